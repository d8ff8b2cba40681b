// Internal to the EUC-JP block converters: the work on a block's masks that
// is the same in every width, given the masks the vector compares found.
// Every byte with bit 7 set belongs to a two-byte unit (a kanji, or a single
// shift and its katakana), so the units follow from the high-bit mask alone;
// a unit cut by a block's end is finished by the next block, so that where a
// block starts never waits for the last one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "charconv/block_paths.h"
#include "charconv/sjis_block_masks.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv::detail {

// The unit the previous block's last byte begins, whose second byte is the
// first of this block.
struct OpenEucUnit {
  uint64_t lead = 0;   // 1 when there is one
  uint64_t shift = 0;  // 1 when it is a single shift
};

struct EucBlock {
  uint64_t high;      // bytes with bit 7 set
  uint64_t lead;      // first byte of each unit: a kanji's row or a single shift
  uint64_t shift;     // the single shifts among them
  uint64_t trail;     // second bytes: a kanji's cell or a katakana
  uint64_t katakana;  // second bytes after a single shift
  uint64_t stop;      // bytes the byte loop must decide
};

// What the compares of a block of kWidth bytes found, one bit per byte.
struct EucBytes {
  uint64_t high;          // 0x80..0xFF
  uint64_t shifts;        // 0x8E
  uint64_t below_kanji;   // 0x80..0xA0
  uint64_t bad;           // 0x00, 0x7F, 0xFF
  uint64_t above_kana;    // 0xE0..0xFF
};

template <unsigned kWidth>
constexpr uint64_t kEucBlockBits = kWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << (kWidth % 64)) - 1;

template <unsigned kWidth>
EucBlock ClassifyEucBlock(const EucBytes& bytes, OpenEucUnit open) {
  EucBlock b{};
  b.high = bytes.high;
  b.lead = LeadBits(b.high & ~open.lead);
  b.shift = b.lead & bytes.shifts;
  b.trail = b.high & ~b.lead;
  b.katakana = (b.shift << 1 | open.shift) & kEucBlockBits<kWidth>;
  // 0x80..0xA0 belong to no unit, except a single shift in first place.
  const uint64_t bad = (bytes.below_kanji & ~b.shift) | bytes.bad;
  const uint64_t bad_katakana = b.katakana & bytes.above_kana;
  // A unit the block's end cuts is no fault: the next block continues it.
  const uint64_t lone_lead = (b.lead & ~(b.high >> 1) & (kEucBlockBits<kWidth> >> 1)) | (open.lead & ~b.high);
  b.stop = bad | bad_katakana | lone_lead;
  return b;
}

// The run of blocks of one call, the same in every width. A block's vector
// work lies between Take and Advance:
//
//   while (run.Remaining(n) >= kWidth) {
//     const EucBlock b = Classify(..., run.open);
//     unsigned taken = 0;
//     if (!run.Take(b, taken)) break;
//     if (!run.Advance(b, taken, Put(..., taken, out + run.done.written))) break;
//   }
//   return run.Finish();
template <unsigned kWidth>
struct EucBlockRun {
  Progress done;
  OpenEucUnit open;

  std::size_t Remaining(std::size_t n) const { return n - done.read; }

  // The bytes of the block to take: all, or those before the unit that
  // holds the first stop. False when that is the unit the last block
  // opened: the byte loop takes over there.
  bool Take(const EucBlock& b, unsigned& taken) const {
    taken = kWidth;
    if (b.stop == 0) return true;
    const auto first = static_cast<unsigned>(std::countr_zero(b.stop));
    if (first == 0 && open.lead != 0) return false;
    taken = first - static_cast<unsigned>((b.trail >> first) & 1);
    return true;
  }

  // Counts a block's bytes; false when the run ends with it.
  bool Advance(const EucBlock& b, unsigned taken, std::size_t written) {
    done.read += taken;
    done.written += written;
    if (b.stop != 0) {
      open = OpenEucUnit{};  // a stopped block ends where no unit is open
      return false;
    }
    open = {b.lead >> (kWidth - 1), b.shift >> (kWidth - 1)};
    return true;
  }

  // The end of the run: a unit left open goes back to the byte loop.
  Progress Finish() const {
    Progress result = done;
    result.read -= open.lead;
    result.written -= open.lead & ~open.shift;
    return result;
  }
};

// A block's taken bytes as 7-bit JIS sees them: the bytes in katakana mode
// (single shifts and their katakana), those in kanji mode, and those before
// which the mode changes (`modes` moves on to the mode of the last).
struct EucToJisBytes {
  uint64_t katakana;
  uint64_t kanji;
  uint64_t changes;
};

inline EucToJisBytes JisBytesOf(const EucBlock& b, unsigned taken, JisModes& modes) {
  const uint64_t taken_bits = BitsBelow(taken);
  EucToJisBytes j{};
  j.katakana = (b.shift | b.katakana) & taken_bits;
  j.kanji = b.high & ~j.katakana & taken_bits;
  j.changes = modes.Changes(j.kanji, j.katakana, taken);
  return j;
}

}  // namespace vorsal::charconv::detail
