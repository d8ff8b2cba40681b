#include "platform/answer_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace vorsal::platform {
namespace {

constexpr int kRetryMs = 100;

// Whether a byte can be read before the deadline (always for a terminal).
bool Ready(bool bounded, uint32_t start, int64_t wait_ms) {
  if (!bounded) return true;
  for (;;) {
    const int64_t left = wait_ms - static_cast<int64_t>(static_cast<uint32_t>(NowMs() - start));
    if (left <= 0) return false;
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    const int n = ::poll(&input, 1, static_cast<int>(left));
    if (n > 0) return true;  // data, end of input or an error: the read tells
    if (n < 0 && errno != EINTR) return true;
  }
}

}  // namespace

LineRead ReadInputLine(std::string& line, std::size_t keep, int64_t wait_ms) {
  line.clear();
  const bool bounded = ::isatty(STDIN_FILENO) == 0;
  const uint32_t start = NowMs();
  for (;;) {
    if (!Ready(bounded, start, wait_ms)) return LineRead::kTimedOut;
    char ch = 0;
    const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking input: wait for it (the deadline above bounds a pipe).
      pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      ::poll(&input, 1, bounded ? kRetryMs : -1);
      continue;
    }
    if (n <= 0) return LineRead::kEnded;
    if (ch == '\n') return LineRead::kLine;
    if (line.size() < keep) line.push_back(ch);
  }
}

}  // namespace vorsal::platform
