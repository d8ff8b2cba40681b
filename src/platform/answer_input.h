// One answer line from standard input, within a deadline when no one types it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorsal::platform {

enum class LineRead { kLine, kEnded, kTimedOut };

// Reads one line of standard input byte by byte, so that nothing past its
// line end is taken (whatever reads standard input next starts at the next
// line), and keeps its first keep bytes, without the line end, in line.
// When standard input is not a terminal (a pipe, a file, a socket) the whole
// line must arrive within wait_ms: a pipe nobody writes never answers. A
// terminal's user is waited for. kLine; kEnded when the input ends or fails
// before the line end; kTimedOut.
LineRead ReadInputLine(std::string& line, std::size_t keep, int64_t wait_ms);

}  // namespace vorsal::platform
