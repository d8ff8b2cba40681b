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
#include "transport/notes_route.h"

namespace vorsal::ops {
namespace {

constexpr int kRetryWarningCode = 19000;

// What a failure's attempt had done: the operation, how far it got, and
// the file's ends.
struct Attempt {
  int operation;
  int connections;  // the job's control connections (-par)
  int mark;
  const std::string& source;
  const std::string& dest;
  int append;
};

// A file whose bytes cannot be taken back once its transfer command was
// accepted: read from standard input, written to standard output or to
// something other than a plain file (a FIFO, a device hands on what it was
// given), or appended to (-append).
bool BytesAreFinal(const Attempt& attempt) {
  if (attempt.source == "-" || attempt.dest == "-" || attempt.append != 0) return true;
  struct stat st {};
  return IsReceive(attempt.operation) && ::stat(attempt.dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool MayTakeBack(const Attempt& attempt) {
  if (attempt.mark < mark::kLoggedIn) return true;
  const int op = attempt.operation;
  const bool single = op == kPutFile || op == kGetFile;
  const bool tree = (op == kPutDirectory || op == kGetDirectory) && attempt.connections == 1;
  if (!single && !tree) return false;
  return attempt.mark < mark::kCommandAccepted || !BytesAreFinal(attempt);
}

}  // namespace

int JobRetry::used() const {
  const std::lock_guard<std::mutex> lock(budget_->budget_mutex_);
  return budget_->used_;
}

int JobRetry::Draw() {
  const std::lock_guard<std::mutex> lock(budget_->budget_mutex_);
  if (budget_->used_ >= retries_) return 0;
  return ++budget_->used_;
}

bool JobRetry::Take(int code, int reply, bool may_take_back) {
  if (!IsTransientFailure(code, reply) || !may_take_back) return false;
  if (pending_ == 0) {
    // A retry already pending keeps its number; the later failure names it.
    const int number = Draw();
    if (number == 0) return false;
    pending_number_ = number;
  }
  pending_ = code;
  return true;
}

bool JobRetry::Takes(int code, int reply, const FtpJob& job) {
  return Take(code, reply,
              MayTakeBack({job.Operation, job.Connections, job.ProgressMark, job.SourcePath, job.DestPath,
                           job.AppendOrLong}));
}

// A file's FileJob::Retry is set only where the job may retry its files.
bool JobRetry::Takes(int code, int reply, const FileJob& file) {
  return Take(code, reply,
              MayTakeBack({file.settings.Operation, 1, file.ProgressMark, file.SourcePath, file.DestPath,
                           file.settings.AppendOrLong}));
}

void JobRetry::BeginFile(const std::string& key) {
  if (key == file_key_) return;
  file_ = FileResume{};
  file_key_ = key;
}

void JobRetry::AnnounceAndWait() {
  const int number = pending_number_;
  const int seconds = RetryWaitSeconds(number);
  // Standard output and error, or under -par the file's held streams,
  // written out in the file's turn.
  std::fflush(transport::HashLineOut());
  std::FILE* const out = transport::WarningsOut();
  const std::string failure = platform::LocalText(messages::FailureText(pending_));
  platform::ConsolePrint(out, kTextRetryWarning, kRetryWarningCode,
                         failure.c_str(), -pending_, seconds, retries_ - number, retries_);
  std::fflush(out);
  pending_ = 0;
  platform::SleepMs(seconds * 1000);
  ++file_.attempt;
}

}  // namespace vorsal::ops
