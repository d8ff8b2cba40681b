#include "transport/trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace vorsal::transport {
namespace {

std::atomic<uint32_t> g_start_ms{0};

// The time stamp and elapsed column a stamped line opens with.
void AppendStamp(std::string& line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const unsigned long elapsed = platform::NowMs() - g_start_ms.load(std::memory_order_relaxed);
  std::array<char, 64> stamp{};
  const int n = std::snprintf(stamp.data(), stamp.size(), "%04d/%02d/%02d-%02d:%02d:%02d.%02d  %06lu  : ",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, static_cast<int>(now.tv_nsec / 10000000), elapsed);
  if (n > 0) line.append(stamp.data(), std::min(static_cast<std::size_t>(n), stamp.size() - 1));
}

}  // namespace

void SetTraceStartTime(uint32_t now_ms) { g_start_ms.store(now_ms, std::memory_order_relaxed); }

// The line is made whole first and written in one call: the stream's own
// lock then keeps the lines of several connections (-par) from mixing.
int TraceLine(int kind, std::FILE* trace, const char* format, ...) {
  if (trace == nullptr) return 0;
  const bool stamped = kind == kTraceStamp || kind == kTraceStampLine;
  const bool line_end = kind == kTraceStampLine || kind == kTraceMoreLine;
  std::string line;
  if (stamped) {
    AppendStamp(line);
  } else {
    line = "----------------------  ------  : ";
  }
  // Measured first, then written into room made for it.
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  bool failed = length < 0;
  if (!failed) {
    const std::size_t head = line.size();
    line.resize(head + static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(line.data() + head, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    line.pop_back();  // the terminating NUL
  }
  if (line_end) line.append("\r\n");
  failed |= std::fwrite(line.data(), 1, line.size(), trace) != line.size();
  return failed || std::ferror(trace) ? -1 : 0;
}

}  // namespace vorsal::transport
