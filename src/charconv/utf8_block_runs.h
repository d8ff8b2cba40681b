// Internal to the block converters to and from UTF-8 that convert the
// characters of a block one by one after classing its bytes with vectors:
// what they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charconv/wide_runs.h"

#if defined(__SSE2__)

namespace vorsal::charconv::detail {

// Bytes a block needs at hand: its 64, up to two a character begun at its
// end takes, and the 16 of the copy of an ASCII run that begins there.
// Blocks run only while this much input is left, so the output area (whose
// room at a block's output position is at least the input left, plus two)
// also has room for the stores, which reach at most 16 bytes past the
// output of the block's last byte.
inline constexpr std::size_t kRunBlockWindow = 96;

// Copies the bytes from..to-1 of the block at `in` (to <= from is no
// byte), 16 at a time, to `o`; returns the output position after them.
inline unsigned char* CopyAsciiBytes(const unsigned char* in, unsigned from, unsigned to, unsigned char* o) {
  // One copy takes a run of up to 16 bytes, the usual; the stores may write
  // 16 bytes past the run.
  Store16(o, Load16(in + from));
  for (unsigned at = from + 16; at < to; at += 16) Store16(o + (at - from), Load16(in + at));
  return to > from ? o + (to - from) : o;
}

// The first byte at p in the high half, the second in the low.
inline unsigned FirstTwoBytes(const unsigned char* p) {
  uint16_t word = 0;
  std::memcpy(&word, p, 2);
  return __builtin_bswap16(word);
}

// Where the bytes of a block of UTF-8 stop being the blocks' to convert:
// before the character that holds the first fault (a byte that starts
// nothing here, a missing or unexpected continuation byte), or 64 when there
// is none. `expected` has the continuation bytes the characters call for,
// `over` those beyond the block (bits 0 and 1 for bytes 64 and 65) that are
// missing.
inline unsigned Utf8FaultStop(uint64_t fault, uint64_t over, uint64_t starts, uint64_t expected) {
  if (fault == 0) {
    if (over == 0) return 64;
    // The last character runs past the block without its bytes.
    return 63 - static_cast<unsigned>(__builtin_clzll(starts));
  }
  const auto first = static_cast<unsigned>(__builtin_ctzll(fault));
  const uint64_t earlier = starts & BitsBelow(first);
  // An expected byte that is not there stops the block at its lead.
  if ((expected >> first & 1) != 0 && earlier != 0) return 63 - static_cast<unsigned>(__builtin_clzll(earlier));
  return first;
}

}  // namespace vorsal::charconv::detail

#endif
