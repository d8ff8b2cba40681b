// The overwrite / create question (-w) and the directory-creation question
// (-d). Questions go to standard output; the answer is one line of standard
// input: exactly "y" goes on, exactly "n" declines, anything else cancels,
// and so does an input that ends, or that is no terminal and gives no line
// within wait_count x 4 s (the job's wait budget).
#pragma once

#include <string_view>

namespace vorsal::ops {

// Answers.
inline constexpr int kGoOn = 0;
inline constexpr int kDeclineFile = 1;  // overwrite/create answered "n"
inline constexpr int kDeclineDir = 2;   // directory creation answered "n"
inline constexpr int kCancelFile = 3;
inline constexpr int kCancelDir = 4;

// probe: result of ProbeRemotePath (or the local equivalent); append_flag:
// the job's AppendOrLong; level: -w (0 without asking, 1 ask, 2 refuse).
// 0, 1, 3; -3200 exists and level 2; -3210 append target missing and level 2.
int AskOverwrite(int probe, std::string_view path, int operation, int append_flag, int level,
                 int wait_count);

// Asked when the parent directory of path is missing; level: -d.
// 0, 2, 4; -3300 level 2.
int AskMakeDir(std::string_view path, int operation, int level, int wait_count);

}  // namespace vorsal::ops
