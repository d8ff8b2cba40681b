#include "transport/trace.h"

#include <cstdarg>
#include <ctime>

#include "platform/clock.h"

namespace vorsal::transport {
namespace {

uint32_t g_start_ms = 0;

int WriteStamp(std::FILE* trace) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const unsigned long elapsed = platform::NowMs() - g_start_ms;
  return std::fprintf(trace, "%04d/%02d/%02d-%02d:%02d:%02d.%02d  %06lu  : ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(now.tv_nsec / 10000000), elapsed);
}

}  // namespace

void SetTraceStartTime(uint32_t now_ms) { g_start_ms = now_ms; }

int TraceLine(int kind, std::FILE* trace, const char* format, ...) {
  if (trace == nullptr) return 0;
  const bool stamped = kind == kTraceStamp || kind == kTraceStampLine;
  const bool line_end = kind == kTraceStampLine || kind == kTraceMoreLine;
  int failed = stamped ? WriteStamp(trace) < 0
                       : std::fputs("----------------------  ------  : ", trace) < 0;
  va_list args;
  va_start(args, format);
  failed |= std::vfprintf(trace, format, args) < 0;
  va_end(args);
  if (line_end) failed |= std::fputs("\r\n", trace) < 0;
  return failed || std::ferror(trace) ? -1 : 0;
}

}  // namespace vorsal::transport
