// -retry: a job's retries, and what its file keeps from one attempt to the
// next. One JobRetry lives for the whole job (ops::RunJob); a single file's
// transfer reads and fills its FileResume, and asks it whether a failure is
// tried again before it writes anything about that failure.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/staged_file.h"
#include "transport/byte_observer.h"

namespace vorsal::ops {

struct FtpJob;
struct FileJob;

// What one file's transfer keeps between its attempts.
struct FileResume {
  int attempt = 0;  // 0 the first
  // An earlier attempt answered the questions and made the directories: a
  // later one neither asks again (its own partial file must not look like
  // a file to keep) nor refuses.
  bool asked = false;
  int16_t action_kind = 0;  // what the first attempt found at the destination
  // A send: an earlier attempt's STOR (or APPE of a resumed one) was
  // accepted, so the remote file holds this file's first bytes and nothing
  // else; sent_end is how far into the local file the data went.
  bool remote_written = false;
  int64_t sent_end = 0;
  // A send: the remote file's size the probe of this attempt found; -1 when
  // none.
  int64_t remote_size = -1;
  // A binary receive into a file: the size SIZE gave when the staged file
  // was begun, and the staged file itself, kept until the file is whole (or
  // begun again when the remote file's size changed).
  int64_t receive_size = -1;
  std::unique_ptr<platform::StagedFile> staged;
  // Where this attempt's data begins (REST); 0 from the start.
  int64_t offset = 0;
  // A send whose REST was refused goes on with APPE instead of STOR.
  bool by_append = false;
  // The time the data moved in the attempts that failed, for the report.
  int64_t earlier_ms = 0;
};

class JobRetry {
 public:
  // retries: -retry's n (0: none, and nothing changes).
  explicit JobRetry(int retries) : retries_(retries), budget_(this) {}
  // One connection's retries in a tree job over several connections (-par):
  // its own file and pending retry, the count drawn from job's, which every
  // connection shares (n retries in all for the job).
  explicit JobRetry(JobRetry& job) : retries_(job.retries_), budget_(&job) {}
  JobRetry(const JobRetry&) = delete;
  JobRetry& operator=(const JobRetry&) = delete;

  [[nodiscard]] bool enabled() const { return retries_ > 0; }
  // The retries taken so far (by every connection of the job).
  [[nodiscard]] int used() const;
  // The file a transfer begins with (a tree's next file, or the one tried
  // again): what an earlier file kept is dropped.
  void BeginFile(const std::string& key);
  FileResume& file() { return file_; }

  // Whether the failure `code` of this attempt is tried again: a transient
  // one (IsTransientFailure with reply, the last reply heard), while retries
  // are left, and only where the attempt can be taken back: a failure before
  // the login was done (nothing happened yet), or a single file or a file of
  // a tree over one connection whose bytes went to no standard stream or
  // other than plain file and were not appended (-append). Yes marks
  // the retry pending; the caller then writes nothing about the failure.
  // job: a failure of the job's own steps (connection, login, a tree's
  // step); file: a file's transfer.
  bool Takes(int code, int reply, const FtpJob& job);
  bool Takes(int code, int reply, const FileJob& file);
  // The failure `code` of a new connection's connect, login or return to
  // its start directory, made for a retry: nothing to take back.
  bool TakesReconnect(int code, int reply) { return Take(code, reply, true); }
  [[nodiscard]] bool pending() const { return pending_ != 0; }
  // Prints the warning line of the pending retry, waits its time and starts
  // the next attempt.
  void AnnounceAndWait();

 private:
  bool Take(int code, int reply, bool may_take_back);
  // The number of the next retry of the job (1 for the first) drawn from
  // the count, 0 when none is left.
  int Draw();

  int retries_;
  JobRetry* budget_;  // the job's JobRetry, whose count is drawn on (this one's own without -par)
  mutable std::mutex budget_mutex_;  // guards used_: the connections of a -par job draw on it
  int used_ = 0;
  int pending_ = 0;  // the failure code of the attempt to try again
  int pending_number_ = 0;  // the number of that retry in the job
  FileResume file_;
  std::string file_key_;  // the file file_ belongs to
};

// Counts the wire's bytes of a send for its resume (FileResume::sent_end):
// one more observer of the send's bytes, beside the others (-progress, -c).
class CountedBytes final : public transport::ByteObserver {
 public:
  [[nodiscard]] bool WantsBytes() const override { return false; }
  void Moved(const transport::BytesStep& step) override { moved_ += static_cast<int64_t>(step.wire_count); }
  [[nodiscard]] int64_t moved() const { return moved_; }

 private:
  int64_t moved_ = 0;
};

}  // namespace vorsal::ops
