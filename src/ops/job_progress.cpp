/*
 * Keeps one status line for a job from the bytes its transfer threads report. A FileProgress
 * registers its file with Begin, passes on bytes with Moved and leaves with End; Moved draws while
 * bytes arrive, the ticker thread when they stop. Both draw through DrawLocked, which samples the
 * job's byte total for the rate, builds a view and sends its text to the terminal. Methods ending
 * in Locked expect mutex_ to be held. A JobProgress must outlive its FileProgress objects, whose
 * destructors call End.
 */
#include "ops/job_progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/status_line.h"
#include "text/paths.h"

namespace vorsal::ops {
namespace {

constexpr uint32_t kFirstDrawMs = 500;  // a job shorter than this shows no line
constexpr uint32_t kRedrawMs = 200;     // at most five lines a second
constexpr uint32_t kRateWindowMs = 5000;  // the rate is that of the last seconds
constexpr uint32_t kStalledRedrawMs = 1000;  // while no byte comes

bool IsTree(const FtpJob& job) {
  return job.Operation == kPutDirectory || job.Operation == kGetDirectory;
}

bool IsFileTransfer(const FtpJob& job) {
  return job.Operation == kPutFile || job.Operation == kGetFile || IsTree(job);
}

// -1 means a size not known ahead, as for standard input or a pipe; a single file's view then
// computes no percentage or time left.
int64_t LocalFileSize(const std::string& path) {
  struct stat st {};
  if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

int Percent(int64_t done, int64_t total) {
  // An empty file counts as complete, which also avoids dividing by zero.
  if (total <= 0) return 100;
  // Capped for a file that grows while it is sent: 1200 of 1000 bytes gives 100, not 120.
  return static_cast<int>(std::min<int64_t>(100, done * 100 / total));
}

}  // namespace

std::unique_ptr<JobProgress> JobProgress::For(const FtpJob& job) {
  if (job.ProgressFlag != 1 || job.HashFlag == 1 || !IsFileTransfer(job)) return nullptr;
  // A file shown on the terminal itself, or typed there, leaves no room for
  // a line beside it.
  if (job.Operation == kGetFile && job.DestPath == "-" && isatty(STDOUT_FILENO) == 1) return nullptr;
  if (job.Operation == kPutFile && job.SourcePath == "-" && isatty(STDIN_FILENO) == 1) return nullptr;
  if (!platform::EnableStatusLine()) return nullptr;
  auto progress = std::make_unique<JobProgress>(IsTree(job), text::CurrentLocalCode(),
                                                platform::LocalText(kTextTimeLeft), platform::NowMs());
  progress->StartTicker();
  return progress;
}

JobProgress::JobProgress(bool tree, text::LocalCode code, std::string left_word, uint32_t start_ms)
    : tree_(tree), code_(code), left_word_(std::move(left_word)), start_ms_(start_ms) {}

JobProgress::~JobProgress() {
  {
    // The lock ends before the join: the ticker needs the mutex to leave its wait, so joining
    // while holding it would deadlock.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Not joinable when the object was built without For, which is what starts the ticker.
  if (ticker_.joinable()) ticker_.join();
  if (drawn_) platform::EraseStatusLine();
}

void JobProgress::StartTicker() {
  ticker_ = std::thread([this] { Tick(); });
}

// Draws when bytes stopped coming: the first line of a transfer that has
// not begun to move, and a line a second while it stalls.
void JobProgress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The wait releases the mutex, so transfers can report meanwhile; an early wake is harmless,
    // as the times are checked again.
    wake_.wait_for(lock, std::chrono::milliseconds(kRedrawMs));
    if (stopping_ || flights_.empty()) continue;
    const uint32_t now = platform::NowMs();
    const bool first = !drawn_ && now - start_ms_ >= kFirstDrawMs;
    // Moved renews last_draw_ms_ while bytes flow, so this second case comes true only after a
    // full second without a draw.
    if (first || (drawn_ && now - last_draw_ms_ >= kStalledRedrawMs)) DrawLocked(now);
  }
}

void JobProgress::SetFileCount(int files) {
  const std::lock_guard<std::mutex> lock(mutex_);
  files_total_ = files;
}

void JobProgress::FileFound() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++files_found_;
}

void JobProgress::WalkEnded() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Until now the total of a walked tree stays -1, so no percentage is taken from a count still
  // growing.
  files_total_ = files_found_;
}

void JobProgress::FileHandled() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++files_done_;
}

void JobProgress::Begin(const FileProgress* file, std::string name, int64_t total) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The pointer serves only as a key to find the flight again; it is compared, never followed.
  flights_.push_back({file, std::move(name), 0, total});
}

void JobProgress::End(const FileProgress* file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(flights_.begin(), flights_.end(), [file](const Flight& f) { return f.file == file; });
  if (it == flights_.end()) return;
  // Kept so that the line still has a name and counts to show when no file is in flight.
  last_ = *it;
  last_.file = nullptr;
  flights_.erase(it);
}

void JobProgress::Moved(const FileProgress* file, int64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (Flight& flight : flights_) {
    if (flight.file == file) flight.done += bytes;
  }
  // End never lowers this total, so finished files stay in the tree's count and in the rate.
  job_bytes_ += bytes;
  const uint32_t now = platform::NowMs();
  if (now - start_ms_ < kFirstDrawMs || (drawn_ && now - last_draw_ms_ < kRedrawMs)) return;
  DrawLocked(now);
}

void JobProgress::DrawLocked(uint32_t now_ms) {
  last_draw_ms_ = now_ms;
  // With samples at 1000, 1200 and so on, a draw at 6200 finds the second one 5000 ms old and
  // drops the first, so the rate runs from 1200.
  samples_.emplace_back(now_ms, job_bytes_);
  // Keep the samples of the window, and the one just before it as its start.
  while (samples_.size() > 2 && now_ms - samples_[1].first >= kRateWindowMs) samples_.erase(samples_.begin());
  const ProgressText line = FormatProgressLine(ViewLocked(now_ms), platform::StatusLineColumns(), code_, left_word_);
  platform::DrawStatusLine(line.text, line.columns);
  drawn_ = true;
}

ProgressView JobProgress::ViewLocked(uint32_t now_ms) {
  ProgressView view;
  {
    // With several files in flight, the one begun last is shown.
    const Flight& shown = flights_.empty() ? last_ : flights_.back();
    view.name = std::string(text::BaseName(shown.name));
    view.rate = RateLocked(now_ms);
    if (tree_) {
      view.done = job_bytes_;
      view.files_done = files_done_;
      view.files_total = files_total_;
      if (files_total_ > 0) {
        // Files handled, and the part of each file in flight that has moved.
        double handled = files_done_;
        for (const Flight& flight : flights_) {
          if (flight.total > 0) handled += static_cast<double>(std::min(flight.done, flight.total)) / static_cast<double>(flight.total);
        }
        // Two of four files handled and a third half moved give 2.5 * 100 / 4, shown as 62.
        view.percent = std::min(100, static_cast<int>(handled * 100.0 / files_total_));
      }
    } else {
      view.done = shown.done;
      view.total = shown.total;
      if (shown.total >= 0) {
        view.percent = Percent(shown.done, shown.total);
        // Rounded up: 1000 bytes left at 300 a second give 1299 / 300, so 4 seconds. A rate of 0
        // gives no estimate.
        if (view.rate > 0) view.seconds_left = (std::max<int64_t>(0, shown.total - shown.done) + view.rate - 1) / view.rate;
      }
    }
  }
  return view;
}

int64_t JobProgress::RateLocked(uint32_t now_ms) {
  // A lone sample was taken just now and spans no time, so the first rate is measured from the
  // job's start.
  const auto& [from_ms, from_bytes] = samples_.size() > 1 ? samples_.front() : std::pair<uint32_t, int64_t>{start_ms_, 0};
  const uint32_t span = now_ms - from_ms;
  if (span == 0) return 0;
  return (job_bytes_ - from_bytes) * 1000 / span;
}

ProgressView JobProgress::ViewAt(uint32_t now_ms) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ViewLocked(now_ms);
}

FileProgress::FileProgress(const FileJob& file, bool receive) : job_(file.settings.Progress) {
  if (job_ == nullptr) return;
  const int64_t total = receive ? file.SourceBytes : LocalFileSize(file.SourcePath);
  job_->Begin(this, file.SourcePath, total);
}

FileProgress::~FileProgress() {
  if (job_ != nullptr) job_->End(this);
}

void FileProgress::Moved(const transport::BytesStep& step) {
  // Source bytes, not wire bytes, so a send's count is comparable with the local file size.
  if (job_ != nullptr) job_->Moved(this, step.taken);
}

}  // namespace vorsal::ops
