// EUC-JP to Shift-JIS 32 bytes at a time. A block may mix ASCII, kanji and
// single-shifted katakana freely: every byte with bit 7 set belongs to a
// two-byte unit, so the units are found from the high-bit mask alone, and
// the single shifts, which Shift-JIS drops, are packed out of the result.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The unit the previous block's last byte begins, whose second byte is the
// first of this block.
struct OpenUnit {
  uint64_t lead = 0;   // 1 when there is one
  uint64_t shift = 0;  // 1 when it is a single shift
};

struct EucBlock {
  uint64_t lead;      // first byte of each unit: a kanji's row or a single shift
  uint64_t shift;     // the single shifts among them
  uint64_t trail;     // second bytes: a kanji's cell or a katakana
  uint64_t katakana;  // second bytes after a single shift
  uint64_t stop;      // bytes the byte loop must decide
};

VORSAL_AVX2 EucBlock Classify(__m256i v, OpenUnit open) {
  const uint64_t high = Bits(v);
  EucBlock b{};
  b.lead = LeadBits(high & ~open.lead);
  b.shift = b.lead & BitsEqual(v, kSingleShift2);
  b.trail = high & ~b.lead;
  b.katakana = (b.shift << 1 | open.shift) & kBlockBits;
  // 0x80..0xA0 (signed, below 0xA1) belong to no unit, except a single shift
  // in first place.
  const uint64_t below_kanji = Bits(_mm256_cmpgt_epi8(Splat(0xA1), v)) & high;
  const uint64_t bad = (below_kanji & ~b.shift) | BitsEqual(v, 0xFF) | BitsEqual(v, 0x7F) | BitsEqual(v, 0);
  const uint64_t bad_katakana = b.katakana & BitsAbove(v, 0xDF) & high;
  // A unit the block's end cuts is no fault: the next block continues it.
  const uint64_t lone_lead = ((b.lead & ~(high >> 1)) & (kBlockBits >> 1)) | (open.lead & ~high);
  b.stop = bad | bad_katakana | lone_lead;
  return b;
}

// Shift-JIS bytes for every byte: ASCII and katakana unchanged, kanji
// converted (the single shifts are still in place).
VORSAL_AVX2 __m256i ConvertUnits(__m256i v, __m256i previous, const EucBlock& b) {
  const __m256i kanji = _mm256_blendv_epi8(SjisTrailBytes(previous, v), SjisLeadBytes(v), ExpandBits32(b.lead));
  const __m256i sjis = _mm256_blendv_epi8(v, kanji, v);
  return b.katakana == 0 ? sjis : _mm256_blendv_epi8(sjis, v, ExpandBits32(b.katakana));
}

// Writes the converted bytes of [0, taken) without the single shifts.
VORSAL_AVX2 std::size_t PutUnits(__m256i sjis, const EucBlock& b, unsigned taken, unsigned char* o) {
  const uint64_t shifts = b.shift & BitsBelow(taken);
  if (shifts != 0) return Pack32(sjis, BitsBelow(taken) & ~shifts, o);
  Store32(o, sjis);
  return taken;
}

}  // namespace

// Every block is taken whole; a unit cut by a block's end is finished by the
// next block, so that where a block starts never waits for the last one.
VORSAL_AVX2 Progress EucBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out) {
  Progress done;
  OpenUnit open;
  __m256i last = _mm256_setzero_si256();
  while (n - done.read >= 32) {
    const __m256i v = Load32(in + done.read);
    const EucBlock b = Classify(v, open);
    const unsigned first_stop = b.stop == 0 ? 32 : LowestBit(b.stop);
    if (first_stop == 0 && open.lead != 0) break;  // the open unit is the byte loop's
    // Stop before the unit that holds the first stop.
    const unsigned taken = first_stop - static_cast<unsigned>((b.trail >> first_stop) & 1);
    done.written += PutUnits(ConvertUnits(v, PreviousBytes(last, v), b), b, taken, out + done.written);
    done.read += taken;
    if (b.stop != 0) return done;
    open = {b.lead >> 31, b.shift >> 31};
    last = v;
  }
  // A unit left open goes back to the byte loop.
  done.read -= open.lead;
  done.written -= open.lead & ~open.shift;
  return done;
}

}  // namespace vorsal::charconv::detail

#endif
