// Internal to the converters: converters of 32-byte blocks for processors
// with AVX2, chosen once at run time. The SSE2 and byte-by-byte loops stay
// for other processors and give the same bytes, results and states.
//
// Each block converter handles the longest prefix it can and reports how far
// it got; the caller's byte loop does the rest and makes every decision about
// invalid bytes, held bytes and the end of the input. The block converters
// treat a zero byte as a byte to stop before, so they may be given the input
// before its end (the first zero) is known.
//
// Stores are 32 bytes wide and may write past the reported output length, but
// never more than 32 bytes past the output position of a block whose 32 input
// bytes are at hand. The target is Shift-JIS, whose output is never longer
// than its input, so the caller's output area has that room.
#pragma once

#include <cstddef>

namespace vorsal::charconv::detail {

struct Progress {
  std::size_t read = 0;
  std::size_t written = 0;
};

// True when the processor can run the block converters.
bool BlockPathsAvailable();
// True while the converters use them: when available, unless switched off.
bool BlockPathsOn();
// Switches them on (where available) or off and returns the previous
// setting; lets tests run every path the processor has.
bool SetBlockPaths(bool on);

// EUC-JP text that starts on a character boundary: ASCII, kanji and
// single-shifted half-width katakana to Shift-JIS.
Progress EucBlocksToSjis(const unsigned char* in, std::size_t n, unsigned char* out);

}  // namespace vorsal::charconv::detail
