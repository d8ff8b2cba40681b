#include "ops/result_codes.h"
#include "ops/tree_connections.h"

#include <memory>
#include <utility>

#include "ops/parallel_tree.h"
#include "ops/run_job.h"
#include "ops/transfer.h"
#include "ops/tree_retry.h"
#include "platform/clock.h"
#include "platform/descriptor_room.h"
#include "platform/wipe.h"
#include "text/paths.h"
#include "transport/control_commands.h"
#include "transport/notes_route.h"

namespace vorsal::ops {
namespace {

// What every connection of the job reads, and the counts they add up.
struct Shared {
  Shared(const FtpJob& job_in, const transport::SessionSettings& settings_in,
         TreeFileBook& book_in, bool send_in)
      : job(job_in), file_settings(job_in), settings(settings_in), book(book_in), send(send_in) {
    if (send) file_settings.Permission = 0;  // the directory's, once, at the end
  }

  const FtpJob& job;  // what the further logins read
  TransferSettings file_settings;  // what each file's step reads
  const transport::SessionSettings& settings;
  TreeFileBook& book;
  bool send;
  std::mutex mutex;
  int succeeded = 0;
  int confirmed = 0;
  int64_t dest_bytes = 0;
  int primary_last = 0;  // the job's own connection's last result (its walk's, or its last file's)
};

class FileConnection final : public TreeConnection {
 public:
  // The job's own connection, logged in and in its start directory.
  FileConnection(Shared& shared, transport::ControlSession& control, std::string start)
      : shared_(shared), control_(&control), start_(std::move(start)), primary_(true) {
    MakeRetry();
  }
  // A further connection, made by Start.
  explicit FileConnection(Shared& shared) : shared_(shared) { MakeRetry(); }

  ~FileConnection() override {
    if (primary_ && ran_) {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.primary_last = last_;
    }
  }

  FileConnection(const FileConnection&) = delete;
  FileConnection& operator=(const FileConnection&) = delete;

  int Start() override {
    const FtpJob& job = shared_.job;
    // The job's own connection's settings: TLS (a further login must not go
    // out in clear) and where its connections come from.
    own_ = std::make_unique<transport::ControlSession>(shared_.settings);
    const int opened = own_->Open(job.HostAddress, job.PortText);
    if (opened < 0) return opened + code::kConnectArea;
    // The job's one password, read by every further login (never empty:
    // the job's own login has sent it).
    const int login = own_->Login(job.UserName, job.Password);
    if (login < 0) {
      if (QuitAfterLoginFailure(login)) {
        own_->Close();
      } else {
        own_->Drop();
      }
      return login + code::kLoginStage;
    }
    control_ = own_.get();
    if (shared_.send) {
      // Each connection returns to its own login directory after a file.
      const int c = transport::GetRemoteDir(*control_, start_);
      if (c < 0) {
        last_ = c - 30100;
        End();
        return last_;
      }
    }
    return 0;
  }

  int Run(TreeEntry& entry) override {
    // The file's timed-out waits are announced in its turn, as its lines are.
    const transport::NotesRoute route(entry.notes(), entry.report());
    const TreeFile file = shared_.book.Take(entry.seq());
    FileJob file_job(shared_.file_settings, {.Type = file.Type,
                                             .SourcePath = file.Source,
                                             .DestPath = file.Dest,
                                             .ReportStream = entry.report(),
                                             .Entry = &entry,
                                             .Retry = retry_.get()});
    // -retry: a transient failure reconnects this connection alone.
    const int r = TransferTreeFile(*control_, file_job, shared_.job, start_);
    FtpJob sums;
    DirTotals totals;
    int stop = TakeFileResult(r, file_job, sums, totals);
    if (stop == 0 && shared_.send) stop = ReturnToStart();
    {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.succeeded += totals.succeeded;
      shared_.confirmed += totals.confirmed;
      shared_.dest_bytes += sums.DestBytes;
    }
    last_ = stop;
    ran_ = true;
    return stop;
  }

  // Back in the start directory after a sent file (over a new connection
  // when -retry takes the failure): 0, or the failure.
  int ReturnToStart() {
    const int c = transport::SimpleCommand(*control_, "CWD", start_, "250");
    if (c >= 0) return 0;
    if (retry_ == nullptr || !retry_->TakesReconnect(c - 400, control_->last_reply_code())) return c - 400;
    return ReopenConnection(*control_, shared_.job, *retry_, start_);
  }

  // The walk on this connection failed: its failure, not a file the
  // connection took while it ran, is what the connection did last.
  void WalkEnded() { ran_ = false; }

  void End() override {
    if (own_ == nullptr || control_ == nullptr) return;
    if (last_ >= 0 || QuitAfterOperationFailure(last_)) {
      own_->Close();
    } else {
      own_->Drop();  // no QUIT on a broken connection
    }
    control_ = nullptr;
  }

 private:
  // -retry: the connection's own retry, drawing on the job's count.
  void MakeRetry() {
    if (shared_.job.Retry != nullptr) retry_ = std::make_unique<JobRetry>(*shared_.job.Retry);
  }

  Shared& shared_;
  std::unique_ptr<JobRetry> retry_;  // nullptr without -retry
  transport::ControlSession* control_ = nullptr;
  std::unique_ptr<transport::ControlSession> own_;  // a further connection's session
  std::string start_;
  bool primary_ = false;
  bool ran_ = false;
  int last_ = 0;
};

}  // namespace

void TreeFileBook::Put(int seq, TreeFile file) {
  std::string dir = file.Dest;
  if (text::CutLastComponent(dir) > 0) made_.Need(dir, seq);
  const std::lock_guard<std::mutex> lock(mutex_);
  files_[seq] = std::move(file);
}

TreeFile TreeFileBook::Take(int seq) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files_.find(seq);
  if (found == files_.end()) return {};
  TreeFile file = std::move(found->second);
  files_.erase(found);
  return file;
}

std::FILE* TreeProducer::out() const { return held_.stream() != nullptr ? held_.stream() : stdout; }

void TreeProducer::AddHeldLines(int stop) {
  std::string lines = held_.Take();
  if (!lines.empty() || stop != 0) schedule_.AddDone(std::move(lines), stop);
}

void TreeProducer::AddFile(TreeFile file) {
  AddHeldLines(0);
  // The one producer numbers its entries: the next is the count so far.
  book_.Put(schedule_.Count(), std::move(file));
  schedule_.Add();
  while (run_one_ && schedule_.Waiting() > limit_ && !Ended()) {
    if (!run_one_()) break;
  }
}

void TreeProducer::Finish(int result) {
  AddHeldLines(result == kWalkAbandoned ? 0 : result);
  schedule_.Close();
}

namespace {

// What a tree job builds before its connections run: the job's order, the
// directories made so far, the files by entry, and where the files come
// from: a send's were all added before (each connection returns to its
// start directory after a file), a receive's are found by its walk as they
// run (walk set).
struct TreeWork {
  explicit TreeWork(int connections) : schedule(stdout, ScheduleWindow(connections)), book(made) {}
  TreeSchedule schedule;
  MadeDirs made;
  TreeFileBook book;
  std::string start;  // a send's: the job's own connection's start directory
  std::function<int(TreeProducer&)> walk;
};

// The remote walk on the job's own connection (connection 0), which takes
// files in between while too many wait; false when the connection is unfit
// to take files afterwards.
bool WalkOnOwnConnection(FileConnection& own, Shared& shared, TreeWork& work, int connections) {
  TreeProducer producer(work.schedule, work.book);
  ItemOutput output;
  producer.KeepPace([&] { return RunNextEntry(own, work.schedule, work.made, output, false); },
                    static_cast<std::size_t>(ScheduleWindow(connections)));
  const int walked = work.walk(producer);
  producer.KeepPace({}, 0);
  if (walked < 0) own.WalkEnded();
  shared.primary_last = walked < 0 ? walked : 0;
  producer.Finish(walked);
  // A listing that failed may have left the connection unfit for files.
  return walked >= 0 || QuitAfterOperationFailure(walked);
}

// Runs the files of work over the job's connections.
int RunFilesOverConnections(transport::ControlSession& control, FtpJob& job, TreeWork& work, DirTotals& totals) {
  Shared shared(job, control.settings(), work.book, !work.walk);
  TreeRun run;
  // Only as many as the descriptor limit leaves room for.
  run.connections = ConnectionsWithinRoom(job.Connections, platform::FreeDescriptors());
  run.make = [&](int index) -> std::unique_ptr<TreeConnection> {
    if (index == 0) return std::make_unique<FileConnection>(shared, control, work.start);
    return std::make_unique<FileConnection>(shared);
  };
  if (work.walk) {
    run.produce = [&](TreeConnection& connection) {
      // Connection 0 is always the job's own FileConnection (run.make).
      return WalkOnOwnConnection(static_cast<FileConnection&>(connection), shared, work, job.Connections);
    };
  }
  const uint32_t started = platform::NowMs();
  const int result = RunTree(run, work.schedule, work.made);
  // The files ran side by side: the job's own time, not their sum, is what
  // the speed is reckoned from.
  const int64_t elapsed_ms = static_cast<uint32_t>(platform::NowMs() - started);
  // Further logins are over: the password is needed no more.
  platform::WipeBytes(job.Password.data(), job.Password.size());
  totals.succeeded += shared.succeeded;
  totals.confirmed += shared.confirmed;
  job.DestBytes += shared.dest_bytes;
  job.ElapsedMs += elapsed_ms;
  const int last = shared.primary_last;
  job.ControlFit = static_cast<int16_t>(last >= 0 || QuitAfterOperationFailure(last) ? 1 : -1);
  return result;
}

}  // namespace

int SendOverConnections(transport::ControlSession& control, FtpJob& job, const std::string& start,
                        const std::vector<TreeFile>& files, DirTotals& totals) {
  TreeWork work(job.Connections);
  for (std::size_t i = 0; i < files.size(); ++i) {
    work.book.Put(static_cast<int>(i), files[i]);
    work.schedule.Add();
  }
  work.schedule.Close();
  work.start = start;
  return RunFilesOverConnections(control, job, work, totals);
}

int ReceiveOverConnections(transport::ControlSession& control, FtpJob& job, const std::function<int(TreeProducer&)>& walk,
                           DirTotals& totals) {
  TreeWork work(job.Connections);
  work.walk = walk;
  return RunFilesOverConnections(control, job, work, totals);
}

}  // namespace vorsal::ops
