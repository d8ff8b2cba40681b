// Protocol trace: time-stamped lines written to an optional stream. Every
// transport operation takes the stream; nullptr means no trace at all.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vorsal::transport {

// Line kinds: 0 time-stamped, no line end; 1 time-stamped with CR LF;
// 10 continuation (no time stamp), no line end; 11 continuation with CR LF.
inline constexpr int kTraceStamp = 0;
inline constexpr int kTraceStampLine = 1;
inline constexpr int kTraceMore = 10;
inline constexpr int kTraceMoreLine = 11;

// Records the millisecond clock value the elapsed column counts from (the run
// driver calls it once, just before the first network work).
void SetTraceStartTime(uint32_t now_ms);

// Writes one trace line of the given kind. 0; -1 when the stream reports a
// write error. No stream: writes nothing and returns 0.
int TraceLine(int kind, std::FILE* trace, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vorsal::transport
