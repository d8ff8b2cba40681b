// Internal to the block converters to and from UTF-8 that convert the
// characters of a block one by one after classing its bytes with vectors:
// what they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charconv/wide_runs.h"

#if defined(__x86_64__)

#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"

namespace vorsal::charconv::detail {

// Bytes a block needs at hand: its 64 and up to two a character begun at
// its end takes (the loads of each byte's next two read no further). Blocks
// run only while this much input is left, so the output area (whose room at
// a block's output position is at least the input left, plus two, times its
// factor) also has room for the stores, which reach at most 4 bytes past the
// output of the block's last character.
inline constexpr std::size_t kRunBlockWindow = 66;

// The bytes of a block a step took, and whether the blocks go on after it.
struct BlockStep {
  unsigned taken;
  bool go_on;
};

// The block loop of these converters: while kRunBlockWindow bytes remain, a
// block of ASCII alone (bytes 1..kLastAscii) is copied when `copy_ascii()`
// allows; any other goes to `step(p, block, o)`, which converts characters
// from p, moves o past their output and says how far it got.
template <unsigned char kLastAscii, class CopyAscii, class Step>
VORSAL_AVX2 inline Progress RunCharBlocks(const unsigned char* in, std::size_t n, unsigned char* out,
                                          CopyAscii copy_ascii, Step step) {
  std::size_t at = 0;
  unsigned char* o = out;
  while (n - at >= kRunBlockWindow) {
    const unsigned char* const p = in + at;
    const Block64 b = Block64::Load(p);
    if (~b.InRange(0x01, kLastAscii) == 0 && copy_ascii()) {
      Store32(o, b.low);
      Store32(o + 32, b.high);
      o += 64;
      at += 64;
      continue;
    }
    const BlockStep done = step(p, b, o);
    at += done.taken;
    if (!done.go_on) break;
  }
  return {at, static_cast<std::size_t>(o - out)};
}

}  // namespace vorsal::charconv::detail

#endif
