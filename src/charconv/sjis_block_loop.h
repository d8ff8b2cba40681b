// Internal to the block converters from Shift-JIS to EUC-JP and to 7-bit
// JIS: the loop over the blocks of one call, the same in every width. A
// `Lanes` object does the width's vector work on the block at hand, so that
// the loop handles masks alone:
//
//   kWindow             bytes of input a block needs at hand (its 64, and
//                       what keeps its stores inside the output area)
//   Classify(p)         loads the block at p and finds its characters
//   Put<kToJis>(b, changes, o)
//                       writes its converted characters, with an escape
//                       sequence before each byte in `changes` (7-bit JIS)
//                       or a single shift before each katakana (EUC-JP)
#pragma once

#include <cstddef>
#include <cstdint>

#include "charconv/block_paths.h"
#include "charconv/sjis_block_masks.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {

template <class Lanes, bool kToJis>
[[gnu::always_inline]] inline Progress RunSjisBlocks(const unsigned char* in, std::size_t n, unsigned char* out,
                                                    int& mode) {
  Progress done;
  JisModes modes(mode);
  Lanes lanes;
  while (n - done.read >= Lanes::kWindow) {
    const SjisBlock b = lanes.Classify(in + done.read);
    if (b.taken == 0) break;
    const uint64_t changes = modes.Changes(b.lead | b.trail, b.katakana, b.taken);
    done.written += lanes.template Put<kToJis>(b, changes, out + done.written);
    done.read += b.taken;
    if (b.stop != 0) break;
  }
  mode = modes.Mode();
  return done;
}

}  // namespace vorsal::charconv::detail

#endif
