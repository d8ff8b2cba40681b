// EUC-JP to Shift-JIS 64 bytes at a time with AVX-512, as euc_blocks256.cpp
// does 32 at a time: units found from the high-bit mask, single shifts
// packed out, a unit cut by a block's end finished by the next block.
#include "charconv/avx512_bytes.h"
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
  uint64_t high;      // bytes with bit 7 set
  uint64_t lead;      // first byte of each unit: a kanji's row or a single shift
  uint64_t shift;     // the single shifts among them
  uint64_t trail;     // second bytes: a kanji's cell or a katakana
  uint64_t katakana;  // second bytes after a single shift
  uint64_t stop;      // bytes the byte loop must decide
};

VORSAL_AVX512 EucBlock Classify(__m512i v, OpenUnit open) {
  EucBlock b{};
  b.high = High64(v);
  b.lead = LeadBits(b.high & ~open.lead);
  b.shift = b.lead & Equal64(v, kSingleShift2);
  b.trail = b.high & ~b.lead;
  b.katakana = b.shift << 1 | open.shift;
  // 0x80..0xA0 (signed, below 0xA1) belong to no unit, except a single shift
  // in first place.
  const uint64_t below_kanji = _mm512_cmpgt_epi8_mask(Splat64(0xA1), v) & b.high;
  const uint64_t bad = (below_kanji & ~b.shift) | Equal64(v, 0xFF) | Equal64(v, 0x7F) | Equal64(v, 0);
  const uint64_t bad_katakana = b.katakana & Above64(v, 0xDF) & b.high;
  // A unit the block's end cuts is no fault: the next block continues it.
  const uint64_t lone_lead = (b.lead & ~(b.high >> 1) & (~uint64_t{0} >> 1)) | (open.lead & ~b.high);
  b.stop = bad | bad_katakana | lone_lead;
  return b;
}

// Shift-JIS bytes for every byte: ASCII and katakana unchanged, kanji
// converted (the single shifts are still in place).
VORSAL_AVX512 __m512i ConvertUnits(const SjisTables& t, __m512i v, __m512i previous, const EucBlock& b) {
  const __m512i kanji = _mm512_mask_blend_epi8(b.lead, SjisTrailBytes64(t, previous, v), SjisLeadBytes64(t, v));
  return _mm512_mask_blend_epi8(b.high & ~b.katakana, v, kanji);
}

}  // namespace

VORSAL_AVX512 Progress EucBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out) {
  const SjisTables tables = LoadSjisTables();
  Progress done;
  OpenUnit open;
  __m512i last = _mm512_setzero_si512();
  while (n - done.read >= 64) {
    const __m512i v = Load64(in + done.read);
    const EucBlock b = Classify(v, open);
    unsigned taken = 64;
    if (b.stop != 0) {
      const unsigned first = static_cast<unsigned>(__builtin_ctzll(b.stop));
      if (first == 0 && open.lead != 0) break;  // the open unit is the byte loop's
      // Stop before the unit that holds the first stop.
      taken = first - static_cast<unsigned>((b.trail >> first) & 1);
    }
    const __m512i sjis = ConvertUnits(tables, v, PreviousBytes64(last, v), b);
    done.written += Pack64(sjis, Below64(taken) & ~b.shift, out + done.written);
    done.read += taken;
    if (b.stop != 0) return done;
    open = {b.lead >> 63, b.shift >> 63};
    last = v;
  }
  // A unit left open goes back to the byte loop.
  done.read -= open.lead;
  done.written -= open.lead & ~open.shift;
  return done;
}

}  // namespace vorsal::charconv::detail

#endif
