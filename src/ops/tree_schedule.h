// The entries of a tree job run over several connections at once while
// everything the user sees keeps the order of the one-connection job: each
// entry's lines are held until every earlier entry has printed, a question is
// asked only when all earlier entries have printed, and the first entry in
// that order that ends the job decides how it ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorsal::ops {

class TreeSchedule {
 public:
  static constexpr int kNone = -1;  // Take: nothing left to run

  // out: where the lines go in order. window: how many entries past the
  // first unprinted one may be handed out, which bounds the lines held back.
  TreeSchedule(std::FILE* out, int window, std::FILE* notes = stderr);

  // An entry still to run, in the order of the one-connection job; returns
  // its number.
  int Add();
  // An entry whose outcome is already known (a skip line, a listing that
  // failed): its lines, and stop as for Finish.
  int AddDone(std::string lines, int stop);
  // No more entries will be added.
  void Close();

  // The next entry to run, waiting while the window is full or (when
  // for_producer) the producer has not added it yet; kNone when every entry
  // is handed out or the job has ended before it.
  int Take(bool for_producer = true);
  // Entries added and not handed out yet.
  std::size_t Waiting() const;

  // Waits until every entry before seq has printed, then writes pending (lines
  // the entry produced so far) and returns true: the console is this entry's
  // until its Finish. False when an earlier entry ended the job, so seq must
  // not ask anything.
  bool WaitTurn(int seq, std::string_view pending = {});

  // What WaitTurnUnless ended with.
  enum class Waited { kTurn, kReady, kEnded };
  // As WaitTurn, the lines written first being pending() (asked for only
  // when the turn comes), but stops waiting without taking the turn once
  // ready() holds, even in its turn: kReady. Both are called under the schedule's lock on the
  // caller's thread; whoever changes what ready reads calls Wake afterwards.
  Waited WaitTurnUnless(int seq, const std::function<std::string()>& pending,
                        const std::function<bool()>& ready);
  // Waits until ready(in_turn) holds (true) or an earlier entry than seq has
  // ended the job (false); in_turn tells whether every entry before seq has
  // printed. ready as for WaitTurnUnless; the turn is not taken.
  bool WaitUntil(int seq, const std::function<bool(bool in_turn)>& ready);
  // Makes every waiter look at its condition again.
  void Wake();

  // The entry is done: lines are printed in their turn; stop 0 goes on, any
  // other value ends the job at this entry (a failure code, or a cancel).
  // reached: the entry's file reached its destination (a send the server
  // took): its lines are printed even when an earlier entry ended the job,
  // after that entry's, so that no file that arrived goes without its line.
  // notes: the entry's warnings, written to the notes stream after its lines.
  void Finish(int seq, std::string lines, int stop, bool reached = false, std::string notes = {});
  // Writes notes of the entry that holds the turn.
  void WriteNotes(std::string_view notes);

  // The entry has asked its questions, or will ask none.
  void PassQuestions(int seq);
  // Waits until every entry before seq has asked its questions (a send must
  // not change the server's files past a question still open, whose answer
  // may end the job). False when an earlier entry ended the job.
  bool WaitEarlierQuestions(int seq);

  // The stop of the first entry, in order, that ended the job; 0 when none.
  int Result() const;
  // Entries added so far.
  int Count() const;
  // Where the lines go.
  std::FILE* console() const { return out_; }

 private:
  struct Entry {
    bool done = false;
    bool reached = false;
    bool questions_passed = false;
    int stop = 0;
    std::string lines;
    std::string notes;
  };

  void MarkDone(std::unique_lock<std::mutex>& lock, int seq, std::string lines, int stop,
                bool reached = false, std::string notes = {});
  void PrintReady();
  bool EndedBefore(int seq) const { return stop_seq_ < seq; }

  std::FILE* out_;
  std::FILE* notes_out_;
  std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  bool closed_ = false;
  std::size_t taken_ = 0;    // entries handed out (or done on arrival)
  std::size_t printed_ = 0;  // entries whose lines are out (or passed over, past the end)
  std::size_t asked_ = 0;    // entries before it have all asked their questions
  int stop_seq_;             // first entry that ended the job; past the end when none
  int turn_holder_ = -1;     // entry writing to out directly
};

}  // namespace vorsal::ops
