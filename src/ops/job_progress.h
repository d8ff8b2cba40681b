// The progress line of a job (-progress): one line on the terminal for the
// whole job, a single file's or a tree's, whatever number of connections
// moves its files. The transfer loops feed it through a FileProgress per
// file (a transport::ByteObserver); the tree walks tell it how many files
// there are. It draws at most five times a second, not before the job has
// run half a second (a short job shows nothing), and erases itself when it
// ends; any other output erases it first (platform/status_line.h). While no
// byte comes, a ticker thread redraws it once a second, so a stalled
// transfer shows its rate falling to 0 instead of a rate that is no more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ops/ftp_job.h"
#include "ops/progress_line.h"
#include "transport/byte_observer.h"

namespace vorsal::ops {

class FileProgress;

class JobProgress {
 public:
  // The line for a job that asks for it with -progress, when it can be
  // shown: standard error is a terminal, no -hash (hash marks win), a file
  // or tree transfer, and no file received onto a terminal's standard
  // output or sent from a terminal's standard input. nullptr otherwise.
  static std::unique_ptr<JobProgress> For(const FtpJob& job);

  JobProgress(bool tree, text::LocalCode code, std::string left_word, uint32_t start_ms);
  ~JobProgress();
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // A tree: every file is known (a local tree), or the walk found one more
  // and, at its end, knows them all (a remote tree).
  void SetFileCount(int files);
  void FileFound();
  void WalkEnded();
  // A tree's file is handled (sent, received, skipped or declined).
  void FileHandled();

  // What the line shows at a moment (now_ms); the drawn line is its text.
  ProgressView ViewAt(uint32_t now_ms);

 private:
  friend class FileProgress;
  struct Flight {
    const FileProgress* file;
    std::string name;
    int64_t done;
    int64_t total;
  };

  void Begin(const FileProgress* file, std::string name, int64_t total);
  void End(const FileProgress* file);
  void Moved(const FileProgress* file, int64_t bytes);
  void StartTicker();
  void Tick();
  void DrawLocked(uint32_t now_ms);
  ProgressView ViewLocked(uint32_t now_ms);
  int64_t RateLocked(uint32_t now_ms);

  std::mutex mutex_;  // guards everything below: -par moves files on several threads
  const bool tree_;
  const text::LocalCode code_;
  const std::string left_word_;
  const uint32_t start_ms_;
  int files_total_ = -1;
  int files_found_ = 0;
  int files_done_ = 0;
  int64_t job_bytes_ = 0;
  std::vector<Flight> flights_;
  Flight last_{nullptr, "", 0, -1};
  uint32_t last_draw_ms_ = 0;
  bool drawn_ = false;
  std::vector<std::pair<uint32_t, int64_t>> samples_;  // (time, job bytes), the last few seconds
  bool stopping_ = false;
  std::condition_variable wake_;  // ends the ticker's wait early when the job ends
  std::thread ticker_;
};

// One file's transfer, while its data moves: the observer its loop tells.
class FileProgress final : public transport::ByteObserver {
 public:
  // receive: the file comes from the server (its size is file.SourceBytes);
  // else it is the local file.SourcePath. Inert when the job has no line.
  FileProgress(const FileJob& file, bool receive);
  ~FileProgress();
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  // Counts the bytes taken from the source.
  [[nodiscard]] bool WantsBytes() const override { return false; }
  void Moved(const transport::BytesStep& step) override;
  // What the loop is given: this, or nullptr when the job has no line.
  transport::ByteObserver* observer() { return job_ != nullptr ? this : nullptr; }

 private:
  JobProgress* job_;
};

// The program text before the time left ("残り"), as a program text.
extern const char* const kTextTimeLeft;

}  // namespace vorsal::ops
