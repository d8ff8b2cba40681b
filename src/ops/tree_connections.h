// A tree job's files over several FTP control connections (-par): the job's
// own connection and further ones, each logged in as the job's user, each
// file with the exchange the one-connection job uses for it.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ops/dir_transfer_report.h"
#include "ops/ftp_job.h"
#include "ops/item_output.h"
#include "ops/made_dirs.h"
#include "ops/tree_files.h"
#include "ops/tree_schedule.h"
#include "transport/control_session.h"

namespace vorsal::ops {

// The files of a tree job by entry number (entries known on arrival hold an
// empty one). Written by one producer, read by every connection. Each file's
// destination directory is named to made as needed by its entry.
class TreeFileBook {
 public:
  explicit TreeFileBook(MadeDirs& made) : made_(made) {}
  void Put(int seq, TreeFile file);
  MadeDirs& made() { return made_; }
  // The entry's file, which the book holds no longer.
  TreeFile Take(int seq);

 private:
  MadeDirs& made_;
  std::mutex mutex_;
  std::unordered_map<int, TreeFile> files_;  // put and not taken yet
};

// The remote walk of a receive over several connections, run on the job's
// own connection before it takes files: each file found becomes an entry,
// and what the walk prints (skip lines, a listing's hash marks) is held and
// becomes an entry at its place.
class TreeProducer {
 public:
  TreeProducer(TreeSchedule& schedule, TreeFileBook& book) : schedule_(schedule), book_(book) {}

  // Where the walk's lines go.
  std::FILE* out() const;
  void AddFile(TreeFile file);
  // A file has already ended the job: nothing the walk finds now is shown.
  bool Ended() const { return schedule_.Result() != 0; }
  // While more than limit files wait for a connection, the walk's own
  // connection takes them with run_one (false: none was left), so that the
  // walk never holds more of the tree than the connections keep up with.
  void KeepPace(std::function<bool()> run_one, std::size_t limit) {
    run_one_ = std::move(run_one);
    limit_ = limit;
  }
  // The walk's end: its last lines, with result (a failure ends the job at
  // this place; 0 or kWalkAbandoned do not), and no more entries.
  void Finish(int result);

  // A walk's result when it stopped because Ended() said so.
  static constexpr int kWalkAbandoned = 100;

 private:
  void AddHeldLines(int stop);

  TreeSchedule& schedule_;
  TreeFileBook& book_;
  ItemOutput held_;
  std::function<bool()> run_one_;
  std::size_t limit_ = 0;
};

// A send's files (in the one-connection order) over job.Connections
// connections: control, logged in and in its start directory start, and
// further ones. The successes go into job (DestBytes, ElapsedMs) and
// totals.succeeded; job.ControlFit tells whether control is fit for QUIT.
// Returns 0 or the stop of the first file, in order, that ended the job.
int SendOverConnections(transport::ControlSession& control, FtpJob& job, const std::string& start,
                        const std::vector<TreeFile>& files, DirTotals& totals);

// A receive: walk runs first on control, adding the files it finds to the
// producer, and returns 0, a failure, or TreeProducer::kWalkAbandoned; the
// files go over the connections as they are found. As SendOverConnections.
int ReceiveOverConnections(transport::ControlSession& control, FtpJob& job, const std::function<int(TreeProducer&)>& walk,
                           DirTotals& totals);

}  // namespace vorsal::ops
