#include "ops/job_retry.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "messages/messages.h"
#include "ops/ftp_job.h"
#include "ops/result_codes.h"
#include "ops/retry_policy.h"
#include "ops/retry_texts.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace vorsal::ops {
namespace {

constexpr int kRetryWarningCode = 19000;

// A file whose bytes cannot be taken back once its transfer command was
// accepted: read from standard input, written to standard output, or
// appended to (-append).
bool BytesAreFinal(const FtpJob& record) {
  if (record.SourcePath == "-" || record.DestPath == "-" || record.AppendOrLong != 0) return true;
  // A receive into something other than a plain file (a FIFO, a device)
  // hands on what it was given.
  struct stat st {};
  const bool receive = record.Operation == kGetFile || record.Operation == kGetDirectory;
  return receive && ::stat(record.DestPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool MayTakeBack(const FtpJob& record) {
  if (record.ProgressMark < mark::kLoggedIn) return true;
  const int op = record.Operation;
  const bool single = op == kPutFile || op == kGetFile;
  const bool tree = (op == kPutDirectory || op == kGetDirectory) && record.Connections == 1;
  if (!single && !tree) return false;
  return record.ProgressMark < mark::kCommandAccepted || !BytesAreFinal(record);
}

}  // namespace

bool JobRetry::Takes(int code, int reply, const FtpJob& record) {
  if (used_ >= retries_ || !IsTransientFailure(code, reply) || !MayTakeBack(record)) return false;
  pending_ = code;
  return true;
}

void JobRetry::BeginFile(const std::string& key) {
  if (key == file_key_) return;
  file_ = FileResume{};
  file_key_ = key;
}

void JobRetry::AnnounceAndWait() {
  ++used_;
  const int seconds = RetryWaitSeconds(used_);
  std::fflush(stdout);
  const std::string failure = platform::LocalText(messages::FailureText(pending_));
  platform::ConsolePrint(stderr, kTextRetryWarning, kRetryWarningCode,
                         failure.c_str(), -pending_, seconds, retries_ - used_, retries_);
  pending_ = 0;
  platform::SleepMs(seconds * 1000);
  ++file_.attempt;
}

}  // namespace vorsal::ops
