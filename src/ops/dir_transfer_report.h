// Lines and counts shared by the directory send and receive.
#pragma once

#include <cstdio>
#include <string>

#include "ops/ftp_job.h"

namespace vorsal::ops {

struct DirTotals {
  int succeeded = 0;
  int found = 0;
  int confirmed = 0;  // -c: successes whose remote copy was confirmed
};

// Takes the result of one file's TransferOneFile: a skip code or the answer
// "n" prints its line (to the file's report stream), a success adds the
// file's counts to the job's. Returns 0 to go on with the next file, else the
// result that ends the transfer.
int TakeFileResult(int result, const FileJob& file, FtpJob& job, DirTotals& totals);

// A failure that is no skip ends the tree at path (the source of a file, or
// a remote directory): with -dd a line on report names it, and the protocol
// log (when there is one) always does.
void NoteTreeStoppedAt(const TransferSettings& settings, std::FILE* report, const std::string& path, int code);

// The closing summary; label_stem is "DPUT" or "DGET" (the type letter is
// added), with_permission adds the access-rights field of a send.
void PrintDirSummary(FtpJob& job, const char* label_stem, const DirTotals& totals,
                     bool with_permission);

}  // namespace vorsal::ops
