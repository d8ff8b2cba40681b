// The job's record (-report): one JSON object per line (JSON Lines, UTF-8)
// appended for every file a transfer job moves or fails, and one for the
// whole job. Each record goes out in one write() on a file opened for
// appending, so that jobs writing to one file at once never interleave.
// The fields are described in docs/REPORT.md.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "ops/ftp_job.h"
#include "platform/descriptor.h"

namespace vorsal::ops {

struct RunRecord {
  platform::Descriptor file;  // opened with platform::OpenOwnLogFile
  std::string command;        // as the job was asked: "PUTB", "DGET", ...
  std::string host;           // as the user wrote it
  std::string user;
  std::string port_text;      // -cp; empty: the service database decides
  uint32_t start_ms = 0;      // the run's clock when the job began
  // Counted by the file records, read by the job's (files of -par
  // connections count at once).
  std::atomic<int64_t> files_done{0};
  std::atomic<int64_t> files_failed{0};
  std::atomic<int64_t> files_confirmed{0};
};

// Appends the record of one file (result: its TransferOneFile result). Does
// nothing without the job's Record.
void WriteFileRecord(const FileJob& file, int result);

// Appends the record of the whole job: its result and the exit status of
// the run. Does nothing without job.Record.
void WriteJobRecord(const FtpJob& job, int result, int exit_status);

// text as a JSON string, quotes included: in the local code's Shift-JIS
// turned into UTF-8 first; a byte that is no part of a UTF-8 character
// written as the six characters \u00XX would be ambiguous, so it is written
// as the text "\xNN" (the backslash itself escaped as JSON wants).
std::string JsonString(std::string_view text);

}  // namespace vorsal::ops
