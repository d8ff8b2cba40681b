// A tree job over several control connections at once: every connection
// takes the next entry of the one-connection job's order and runs it with
// the exchange that job would use; lines, questions and the job's end keep
// that job's order (TreeSchedule).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ops/item_output.h"
#include "ops/made_dirs.h"
#include "ops/tree_schedule.h"

namespace vorsal::ops {

// What one running entry shares with the others.
class TreeEntry {
 public:
  TreeEntry(TreeSchedule& schedule, MadeDirs& made, int seq, ItemOutput& output);
  // Gives up a claim the entry did not use (it failed before making).
  ~TreeEntry();
  TreeEntry(const TreeEntry&) = delete;
  TreeEntry& operator=(const TreeEntry&) = delete;

  // Where the entry's lines go: held in memory and printed in the entry's
  // turn (the console itself when no memory stream could be had: the entry
  // then takes its turn before it starts).
  std::FILE* report() const { return report_; }
  // Where the entry's warnings go: held as its lines are (standard error
  // when no memory stream could be had), printed to standard error in turn.
  std::FILE* notes() const { return notes_.stream() != nullptr ? notes_.stream() : stderr; }
  std::string TakeNotes() { return notes_.Take(); }
  // Waits until every earlier entry has printed: from then on the console,
  // the standard input and the making of directories are this entry's alone.
  // False when an earlier entry ended the job: the entry must stop at once,
  // asking and making nothing.
  bool TakeTurn();
  bool HasTurn() const { return has_turn_; }
  // The entry's destination directory dir is missing. Waits until another
  // entry has made it (the entry may go on into it at once), or, when
  // may_make, until the entry holds the claim to make it itself (it is the
  // first entry that needs dir, or its turn has come), else until the entry's
  // turn (it then decides alone whether to make it). False as for TakeTurn.
  bool WaitForDir(std::string_view dir, bool may_make);
  // Records dir (and every directory above it) as made, gives up the claim
  // and wakes the entries waiting for either.
  void NoteDirMade(std::string_view dir);
  const MadeDirs& made() const { return made_; }
  int seq() const { return seq_; }
  // The entry's questions are behind it (TreeSchedule::PassQuestions).
  void PassQuestions();
  // Waits until every earlier entry has asked its questions; false as for TakeTurn.
  bool WaitEarlierQuestions();
  // The entry's file reached its destination: its lines are shown whatever
  // ends the job.
  void NoteReached() { reached_ = true; }
  bool reached() const { return reached_; }

 private:
  TreeSchedule& schedule_;
  MadeDirs& made_;
  int seq_;
  ItemOutput& output_;
  std::FILE* report_;
  ItemOutput notes_;
  bool has_turn_ = false;
  bool claimed_ = false;
  bool reached_ = false;
};

// One connection's part in the job.
class TreeConnection {
 public:
  virtual ~TreeConnection() = default;
  // A further connection: connects and logs in as the job's user. 0, or the
  // failure code (the job then goes on without it).
  virtual int Start() = 0;
  // Runs one entry. 0 goes on; any other value ends the job at this entry.
  virtual int Run(TreeEntry& entry) = 0;
  // Ends a further connection: QUIT when it is still fit for one.
  virtual void End() = 0;
};

struct TreeRun {
  int connections = 1;           // 1 .. kMaxConnections
  std::FILE* warnings = stderr;  // the one line about connections that could not log in
  // Connection i; 0 is the one already logged in (never started nor ended here).
  std::function<std::unique_ptr<TreeConnection>(int)> make;
  // Run on connection 0 before it takes entries: adds the entries that are
  // not known yet and closes the schedule (a remote walk); false when
  // connection 0 is unfit to take entries afterwards. Empty when the entries
  // were added before.
  std::function<bool(TreeConnection&)> produce;
};

// Takes the next entry of schedule (without waiting for the producer when
// for_producer is false) and runs it on connection, its lines caught in
// output. False when there was none to take.
bool RunNextEntry(TreeConnection& connection, TreeSchedule& schedule, MadeDirs& made, ItemOutput& output,
                  bool for_producer = true);

// Runs every entry of schedule; returns the stop of the first entry, in
// order, that ended the job, or 0.
int RunTree(const TreeRun& run, TreeSchedule& schedule, MadeDirs& made);

// The schedule window for n connections: how many entries may run or wait
// to print past the first unprinted one.
int ScheduleWindow(int connections);

// Descriptors one connection may hold at once: its control and data
// connections, an active mode's listener, and a received file with its folder.
inline constexpr int kDescriptorsPerConnection = 5;
// Kept free besides, for files the libraries open for a moment (the service
// and host databases, a CA file, the TLS library itself).
inline constexpr int kDescriptorsSpare = 4;

// How many of wanted connections a job may run with free descriptors left
// (its own connection's control descriptor already open): a further one only
// while every connection keeps room for all it may hold, so that more
// connections never make a job fail that one connection would finish. At
// least 1.
int ConnectionsWithinRoom(int wanted, int free);

}  // namespace vorsal::ops
