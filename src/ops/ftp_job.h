// The record of one FTP job: filled by the run driver, carried by the
// dispatcher and every operation. One name for each field wherever it is
// read, so that codes, marks and counters read the same everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ops/confirm_outcome.h"
#include "platform/tree_path.h"

namespace vorsal::ops {

class TreeEntry;
class JobProgress;
class JobRetry;
class ConfirmPlan;
struct RunRecord;

inline constexpr int kHostTextMax = 64;
inline constexpr int kUserTextMax = 32;
inline constexpr int kPasswordTextMax = 32;
inline constexpr int kMessageAreaSize = 256;

// OperationCode values of the command table.
enum Operation : int32_t {
  kPutFile = 0,
  kGetFile = 1,
  kList = 2,
  kListRecursive = 3,
  kRenameFile = 4,
  kPutDirectory = 20,
  kGetDirectory = 21,
  kRenameDirectory = 24,
};

// Whether an operation sends files (PUT*, DPUT*) or receives them (GET*, DGET*).
inline bool IsSend(int32_t operation) { return operation == kPutFile || operation == kPutDirectory; }
inline bool IsReceive(int32_t operation) { return operation == kGetFile || operation == kGetDirectory; }

// TransferType values.
enum TransferType : int32_t { kAscii = 0, kBinary = 1, kByExtension = 2 };

// What a file's transfer reads of the job: decided once, before it
// connects, and the same for every file of a tree job. A file's step reads it
// through FileJob::settings and never writes it; nothing of the login (the
// account, the password, the host's names and addresses) is here.
struct TransferSettings {
  std::string HostAddress;  // the server's address (IPv4 or IPv6 text): the one connected to
  int32_t Operation = kPutFile;
  int32_t ActiveMode = 0;  // 1 ACTV, 0 PASV
  int16_t AppendOrLong = 0;
  int16_t OverwriteLevel = 1;
  int16_t MkdirLevel = 1;
  int16_t DataConv = 0;
  std::FILE* TraceStream = nullptr;  // the -plog file, or none
  int16_t WaitCount = 6;
  int16_t HashFlag = 0;
  int16_t ReportFlag = 1;
  int16_t Permission = 0;
  int32_t BufferSize = 2048;
  // A tree job: the length of its local paths' first part, the tree's folder
  // as given; no symbolic link below it is followed. kNotInTree otherwise.
  std::size_t LocalTreeRoot = platform::kNotInTree;
  // The job's progress line (-progress), shared by every file of a tree;
  // nullptr when none is shown.
  JobProgress* Progress = nullptr;
  // -c: the job's choice of confirmation method, shared by its files
  // (nullptr without -c).
  std::shared_ptr<ConfirmPlan> Confirm;
  // -report: the record file and what every record of the job repeats
  // (nullptr without -report).
  std::shared_ptr<RunRecord> Record;
};

// What the job decides once, before it connects: what its files read, and
// what only the job's connections and its tree read.
struct JobSettings : TransferSettings {
  std::vector<std::string> HostAddresses;  // every address of the host, in the order to try them
  std::string HostName;     // the host as the user wrote it: the name a TLS certificate must carry
  int16_t TlsMode = 0;      // 1: FTP over TLS on the control and every data connection
  std::string TlsCaFile;    // PEM file of the CAs trusted for TLS; empty: the system's store
  std::string PortText;     // -cp; empty: the service database decides
  int32_t DataPortFirst = 0;  // -dp: active-mode listeners take a port of first..last;
  int32_t DataPortLast = 0;   // 0: a port the system chooses
  std::string UserName;
  // The job's one password: a view of the run driver's area (typed at the
  // prompt into it, perhaps), never a copy. It is wiped after the login, or,
  // when further connections log in with it, once they have; the driver
  // wipes it again when the run ends.
  std::span<char> Password;
  int16_t NameConv = 0;
  int16_t ProgressFlag = 0;  // 1: -progress, a live line on the terminal
  int16_t Connections = 1;  // -par: control connections of a tree job
  int16_t RetryCount = 0;   // -retry: how often a transient failure is tried again
};

// What one file has (or the job as a whole, for its one file, listing or
// rename): its paths, its type, its sizes, and where its lines go.
struct FileFacts {
  int32_t Type = kAscii;
  std::string SourcePath{};  // {}: a file's facts may be given in part, by name
  std::string DestPath{};
  // A file of a tree job run over several connections: where its report
  // lines and hash marks go (held until its turn), and its place in the
  // job's order. Both nullptr otherwise (standard output, no order to keep).
  std::FILE* ReportStream = nullptr;
  TreeEntry* Entry = nullptr;
  // Byte counters and times are 64-bit so multi-GiB transfers report true sizes and rates.
  int64_t SourceBytes = 0;
  int64_t LineCount = 0;
  int64_t DestBytes = 0;
  int64_t ElapsedMs = 0;
  // -c: what the confirmation of this file found.
  ConfirmOutcome Confirmation{};
  // -retry: the job's retries and what the file keeps between its attempts
  // (a single file, or a tree's over one connection); nullptr without
  // -retry and for the files of -par.
  JobRetry* Retry = nullptr;
};

// The record an operation runs on: the job's settings, its file's facts
// (the job's one file, listing or rename), and how far it got.
struct FtpJob : JobSettings, FileFacts {
  int16_t ProgressMark = 0;
  int16_t ActionKind = 0;
  std::array<char, kMessageAreaSize> Message{};
  // When files ran over several connections, the job's own connection may
  // be fit for QUIT although another one failed: 1 fit, -1 not fit, 0 judge
  // by the job's result as usual.
  int16_t ControlFit = 0;
};

// One file's transfer, a single file's or one of a tree's: the job's
// settings, read only (a tree's files all read one record), the file's own
// facts, and how far its transfer got.
struct FileJob : FileFacts {
  FileJob(const TransferSettings& job_settings, FileFacts facts)
      : FileFacts(std::move(facts)), settings(job_settings) {}

  const TransferSettings& settings;
  int16_t ProgressMark = 0;
  int16_t ActionKind = 0;  // what stood at the destination (kAbsent .. kParentMissing)
};

// Where a job's report lines and hash marks go when it has no terminal of
// its own to keep apart from them.
inline std::FILE* ReportOut(const FileFacts& job) {
  return job.ReportStream != nullptr ? job.ReportStream : stdout;
}

}  // namespace vorsal::ops
