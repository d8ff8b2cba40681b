// The one line of live status on the terminal (the progress line of
// -progress). It lives on standard error, only once EnableStatusLine found a
// terminal there, and never shares the screen with other output: every
// console text (ConsoleWrite, ConsolePrint, the held lines of a tree job)
// erases it first under StatusLineQuiet, and a question holds it away until
// answered. Process-wide and guarded by one mutex: with -par, the worker
// threads draw it while the job's thread prints.
#pragma once

#include <cstdio>
#include <string_view>

namespace vorsal::platform {

// Turns the status line on when standard error is a terminal; false (and
// nothing drawn, ever) otherwise.
bool EnableStatusLine();
bool StatusLineEnabled();

// The terminal's width in columns (80 when it cannot be told).
int StatusLineColumns();

// Draws text (columns wide, no line break, at most StatusLineColumns() - 1
// columns) in place of the line drawn before, in one write: the rest of a
// longer old line is covered with blanks, so nothing flickers. Does nothing
// while a question holds the line or another thread is printing.
void DrawStatusLine(std::string_view text, int columns);

// Erases the drawn line (blanks, then the cursor back to the line's start).
void EraseStatusLine();

// While alive: the line is erased and cannot be drawn, so that output to the
// stream starts on a clean line; on leaving, that output is flushed to the
// terminal before the line may come back. Acts only for a stream that shows
// on the terminal (standard error, or standard output when it is one).
class StatusLineQuiet {
 public:
  explicit StatusLineQuiet(std::FILE* stream);
  ~StatusLineQuiet();
  StatusLineQuiet(const StatusLineQuiet&) = delete;
  StatusLineQuiet& operator=(const StatusLineQuiet&) = delete;

 private:
  std::FILE* stream_ = nullptr;  // non-null while the lock is held
};

// While alive (a question and its answer): the line is erased and stays away.
class StatusLineHold {
 public:
  StatusLineHold();
  ~StatusLineHold();
  StatusLineHold(const StatusLineHold&) = delete;
  StatusLineHold& operator=(const StatusLineHold&) = delete;
};

}  // namespace vorsal::platform
