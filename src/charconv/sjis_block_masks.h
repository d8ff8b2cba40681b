// Internal to the block converters from Shift-JIS and to 7-bit JIS: the work
// on a block's masks that is the same in every width, given the masks the
// vector compares found (one bit per byte of a 64-byte block).
#pragma once

#include <cstdint>

#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv::detail {

struct SjisBlock {
  uint64_t lead;      // a kanji's first byte
  uint64_t trail;     // a kanji's second byte
  uint64_t katakana;  // a half-width katakana
  uint64_t stop;      // whether a byte after the ones taken is the byte loop's
  unsigned taken;     // bytes of the whole characters the block converts
};

// The characters of a block that begins on a character boundary, given its
// ASCII bytes (no zero), its half-width katakana, the bytes that may lead a
// kanji the arithmetic converts (0x81..0x9F, 0xE0..0xEF) and those that may
// follow a lead (0x40..0xFC). In each run of bytes that may lead, the first,
// third, ... lead (the byte before the run ends a character). The other lead
// bytes (0xF0..0xFC: user-defined and unmapped), a byte of no character and a
// lead before a byte that cannot follow it end the block before the
// character that holds them; so does a lead whose second byte lies beyond
// the block.
inline SjisBlock ClassifySjisBlock(uint64_t ascii, uint64_t katakana, uint64_t may_lead, uint64_t may_trail) {
  const uint64_t leads = LeadBits(may_lead);
  const uint64_t trails = leads << 1;
  const unsigned limit = (leads >> 63) != 0 ? 63 : 64;
  const uint64_t stop = ((trails & ~may_trail) | ~(ascii | katakana | leads | trails)) & BitsBelow(limit);
  SjisBlock b{};
  b.taken = limit;
  b.stop = stop;
  if (stop != 0) {
    const auto first = static_cast<unsigned>(__builtin_ctzll(stop));
    b.taken = (trails >> first & 1) != 0 ? first - 1 : first;
  }
  const uint64_t taken = BitsBelow(b.taken);
  b.lead = leads & taken;
  b.trail = trails & taken;
  b.katakana = katakana & ~trails & taken;
  return b;
}

// The output mode through a run of blocks to 7-bit JIS (or to EUC-JP, whose
// state word keeps the mode too): where it changes, and what it is at the end.
class JisModes {
 public:
  explicit JisModes(int mode) : kanji_(mode == kModeKanji ? 1 : 0), katakana_(mode == kModeKatakana ? 1 : 0) {}

  // The bytes of [0, taken) before which the mode changes, given the bytes
  // in kanji and in katakana mode; the mode moves on to that of the last.
  uint64_t Changes(uint64_t kanji, uint64_t katakana, unsigned taken) {
    if (taken == 0) return 0;
    const uint64_t changes = ((kanji ^ (kanji << 1 | kanji_)) | (katakana ^ (katakana << 1 | katakana_))) & BitsBelow(taken);
    kanji_ = kanji >> (taken - 1) & 1;
    katakana_ = katakana >> (taken - 1) & 1;
    return changes;
  }

  int Mode() const { return kanji_ != 0 ? kModeKanji : katakana_ != 0 ? kModeKatakana : kModeAscii; }

 private:
  uint64_t kanji_;     // 1 when the byte before is in kanji mode
  uint64_t katakana_;  // 1 when it is in katakana mode
};

}  // namespace vorsal::charconv::detail
