// Internal to the JIS block converters: the loop over the blocks of one
// call, the same in every width. A `Lanes` object does the width's vector
// work on the block at hand, so that the loop handles masks alone:
//
//   Lanes()             loads what its conversions need once per call
//   Classify<kTarget>(p, carry)
//                       loads the block at p (kJisBlockWindow bytes: the
//                       two after each ESC are read with it) and finds its
//                       masks
//   Put<kTarget>(b, keep, o)
//                       writes its converted bytes whose bit is set in keep
//   Next()              keeps it as the block before the next one, whose
//                       last byte may begin the kanji the next one ends
#pragma once

#include <cstddef>
#include <cstdint>

#include "charconv/block_paths.h"
#include "charconv/jis_block_masks.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {

// Bytes a block needs at hand: its 64 and the two after its last ESC.
inline constexpr std::size_t kJisBlockWindow = 66;

// Every block is taken whole; an escape sequence or a kanji cut by a block's
// end is finished by the next block, so that where a block starts never
// waits for the last one.
template <class Lanes, PairTarget kTarget>
[[gnu::always_inline]] inline Progress RunJisBlocks(const unsigned char* in, std::size_t n,
                                                   unsigned char* out, int& mode) {
  Lanes lanes;
  JisBlockRun<uint64_t, kTarget == PairTarget::kSjis> run(mode);
  while (run.Remaining(n) >= kJisBlockWindow) {
    const JisBlock<uint64_t> b = lanes.template Classify<kTarget>(in + run.done.read, run.carry);
    unsigned taken = 0;
    if (!run.Take(b, taken)) break;
    if (!run.Advance(b, taken, lanes.template Put<kTarget>(b, run.Keep(b, taken), out + run.done.written))) break;
    lanes.Next();
  }
  return run.Finish(mode, in);
}

}  // namespace vorsal::charconv::detail

#endif
