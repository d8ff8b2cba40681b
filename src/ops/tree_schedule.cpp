/*
 * Keeps the entries in one vector under one mutex, with three cursors over it for what was handed
 * out, printed and asked, which move only forward. A worker gets a number from Take, may wait for
 * its turn, for its own condition or for earlier questions, and reports back through Finish.
 * MarkDone stores the outcome, and PrintReady writes what is then due. Entries are not removed, so
 * a number stays a valid index, and threads waiting on changed_ look again after each notify.
 */
#include "ops/tree_schedule.h"

#include <climits>
#include <utility>

#include "platform/status_line.h"

namespace vorsal::ops {

// A window under 1 is held to 1, since with 0 the test in Take could not pass and workers would
// wait forever. INT_MAX as stop_seq_ makes EndedBefore false for every real number.
TreeSchedule::TreeSchedule(std::FILE* out, int window, std::FILE* notes)
    : out_(out), notes_out_(notes), window_(window < 1 ? 1 : static_cast<std::size_t>(window)), stop_seq_(INT_MAX) {}

int TreeSchedule::Add() {
  const std::lock_guard<std::mutex> lock(mutex_);
  entries_.emplace_back();
  changed_.notify_all();
  return static_cast<int>(entries_.size() - 1);
}

int TreeSchedule::AddDone(std::string lines, int stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Appending and marking done happen under one lock, so Take cannot hand this entry to a worker
  // in between.
  entries_.emplace_back();
  const int seq = static_cast<int>(entries_.size() - 1);
  MarkDone(lock, seq, std::move(lines), stop);
  return seq;
}

void TreeSchedule::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

int TreeSchedule::Take(bool for_producer) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    while (taken_ < entries_.size() && entries_[taken_].done) ++taken_;
    // With a stop at entry 3 and taken_ at 1, entries 1 and 2 still go out, because one of them
    // may end the job earlier; at 4 the answer is kNone.
    if (EndedBefore(static_cast<int>(taken_))) return kNone;
    if (taken_ < entries_.size()) {
      // With a window of 4 and printed_ at 2, entries 2 to 5 may go out; 6 waits until entry 2 has
      // printed.
      if (taken_ < printed_ + window_) return static_cast<int>(taken_++);
    } else if (closed_ || !for_producer) {
      return kNone;
    }
    changed_.wait(lock);
  }
}

std::size_t TreeSchedule::Waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Scans with a copy of the cursor, as the method is const. Done entries behind the first open
  // one still count.
  std::size_t first = taken_;
  while (first < entries_.size() && entries_[first].done) ++first;
  return entries_.size() - first;
}

bool TreeSchedule::WaitTurn(int seq, std::string_view pending) {
  return WaitTurnUnless(seq, [&] { return std::string(pending); }, [] { return false; }) ==
         Waited::kTurn;
}

TreeSchedule::Waited TreeSchedule::WaitTurnUnless(int seq,
                                                  const std::function<std::string()>& pending,
                                                  const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool is_ready = false;
  changed_.wait(lock, [&] {
    // An earlier end wins over ready, which is then not called.
    if (EndedBefore(seq)) return true;
    is_ready = ready();  // before the turn: no turn is held longer than needed
    return is_ready || printed_ == static_cast<std::size_t>(seq);
  });
  if (EndedBefore(seq)) return Waited::kEnded;
  if (is_ready) return Waited::kReady;
  turn_holder_ = seq;
  // Asked for only now, so it includes lines produced during the wait. printed_ stays at seq until
  // Finish, which holds back the lines of later entries.
  const std::string lines = pending();
  const platform::StatusLineQuiet quiet(out_);
  if (!lines.empty()) std::fwrite(lines.data(), 1, lines.size(), out_);
  std::fflush(out_);
  return Waited::kTurn;
}

bool TreeSchedule::WaitUntil(int seq, const std::function<bool(bool in_turn)>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return EndedBefore(seq) || ready(printed_ == static_cast<std::size_t>(seq));
  });
  return !EndedBefore(seq);
}

// Must not be called from ready or pending: they run with this mutex already held.
void TreeSchedule::Wake() {
  // Taking the lock orders the change the waiters read before their next look.
  const std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void TreeSchedule::Finish(int seq, std::string lines, int stop, bool reached, std::string notes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (turn_holder_ == seq) turn_holder_ = -1;
  MarkDone(lock, seq, std::move(lines), stop, reached, std::move(notes));
}

void TreeSchedule::WriteNotes(std::string_view notes) {
  if (notes.empty()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(notes.data(), 1, notes.size(), notes_out_);
  std::fflush(notes_out_);
}

void TreeSchedule::PassQuestions(int seq) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Entries may pass out of order: with asked_ at 2, entry 3 passing leaves it there, and entry 2
  // passing then moves it to 4.
  entries_[static_cast<std::size_t>(seq)].questions_passed = true;
  while (asked_ < entries_.size() && (entries_[asked_].done || entries_[asked_].questions_passed)) ++asked_;
  changed_.notify_all();
}

bool TreeSchedule::WaitEarlierQuestions(int seq) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return EndedBefore(seq) || asked_ >= static_cast<std::size_t>(seq); });
  return !EndedBefore(seq);
}

// The answer can still change while entries run, as an earlier one may yet end the job.
int TreeSchedule::Result() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stop_seq_ == INT_MAX) return 0;
  return entries_[static_cast<std::size_t>(stop_seq_)].stop;
}

int TreeSchedule::Count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

void TreeSchedule::MarkDone(std::unique_lock<std::mutex>& lock, int seq, std::string lines,
                            int stop, bool reached, std::string notes) {
  (void)lock;  // held by the caller
  Entry& entry = entries_[static_cast<std::size_t>(seq)];
  entry.done = true;
  entry.reached = reached;
  entry.stop = stop;
  entry.lines = std::move(lines);
  entry.notes = std::move(notes);
  // The lowest number wins, whatever the order of finishing: stops at 7, then 4, then 9 leave 4.
  // It is set before PrintReady, which decides by it what is shown.
  if (stop != 0 && seq < stop_seq_) stop_seq_ = seq;
  while (asked_ < entries_.size() && (entries_[asked_].done || entries_[asked_].questions_passed)) ++asked_;
  PrintReady();
  changed_.notify_all();
}

// Writes every finished entry whose predecessors are all out, up to and
// including the one that ended the job; after it, only the lines of entries
// whose file reached its destination all the same (they ran before the end
// was known), in order.
void TreeSchedule::PrintReady() {
  bool wrote = false;
  while (printed_ < entries_.size() && entries_[printed_].done) {
    Entry& entry = entries_[printed_];
    const bool shown = !EndedBefore(static_cast<int>(printed_)) || entry.reached;
    if (shown && !entry.lines.empty()) {
      const platform::StatusLineQuiet quiet(out_);
      std::fwrite(entry.lines.data(), 1, entry.lines.size(), out_);
      wrote = true;
    }
    if (shown && !entry.notes.empty()) {
      // The lines are flushed first, so that they come out before the notes even when both streams
      // lead to one console.
      std::fflush(out_);
      std::fwrite(entry.notes.data(), 1, entry.notes.size(), notes_out_);
      std::fflush(notes_out_);
    }
    // Swapping with an empty string gives the memory back, as the entry itself stays in the
    // vector.
    std::string().swap(entry.lines);
    std::string().swap(entry.notes);
    ++printed_;
  }
  if (wrote) std::fflush(out_);
}

}  // namespace vorsal::ops
