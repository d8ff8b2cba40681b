// The text of the progress line (-progress), as a pure function of what a
// job has moved so far: the unit tests see every form of it.
//
//   one file:  image.bin  42% [=======>          ]  27.0 MiB / 64.0 MiB  5.1 MiB/s  残り 0:07
//   no SIZE:   image.bin  27.0 MiB  5.1 MiB/s
//   a tree:    12/40 files  b.bin  30% [====>        ]  48.2 MiB  5.1 MiB/s
//
// The line never takes the terminal's last column (no wrap); what does not
// fit goes in this order: the bar, the name's tail (cut with ".."), the time
// left, the sizes, the name. Names are shown in the local code with every
// control character (and every byte that is no character) as '?', so a
// name cannot move the cursor or colour the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/local_code.h"

namespace vorsal::ops {

struct ProgressView {
  std::string name;          // local code
  int64_t done = 0;          // bytes moved: of the file, or of the whole tree
  int64_t total = -1;        // bytes the file has (SIZE or the local file); -1 unknown
  int percent = -1;          // -1: none shown
  int64_t rate = 0;          // bytes per second
  int64_t seconds_left = -1; // -1: none shown
  int files_done = -1;       // a tree: files handled; -1 for a single file
  int files_total = -1;      // a tree: files the walk found, once it knows them all
};

struct ProgressText {
  std::string text;  // bytes for the terminal
  int columns = 0;   // the columns they take
};

// The line for a terminal of `columns` columns; `left_word` is the program
// text before the time left, in the local code.
ProgressText FormatProgressLine(const ProgressView& view, int columns, text::LocalCode code,
                                std::string_view left_word);

// A name as the terminal shows it, at most max_columns wide.
ProgressText ScreenName(std::string_view name, text::LocalCode code, int max_columns);

// 512 B, 5.2 KiB, 27.0 MiB, 123 MiB, 1.5 GiB.
std::string ByteSize(int64_t bytes);
// 0:07, 12:34, 1:02:03.
std::string ClockTime(int64_t seconds);

}  // namespace vorsal::ops
