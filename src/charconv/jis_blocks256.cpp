// 7-bit JIS to Shift-JIS and to EUC-JP with AVX2 for processors without AVX-512: the
// method of the 64-byte converter (modes carried through the runs between
// escapes, kanji pairs from the parity of the kanji bytes, escape sequences
// packed out) on blocks of two 32-byte vectors.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_block_loop.h"
#include "charconv/jis_block_masks.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// A block is two vectors; its masks are 64-bit words, so that the mask work
// per byte is that of the 64-byte converter.
using Mask = uint64_t;

struct Vectors {
  __m256i low, high;
};

// The masks of the two vectors (32 bits each) as one word.
Mask Join(Mask low, Mask high) { return low | high << 32; }

// The masks of one vector. The two bytes after each ESC are read from `p`,
// which has 34 bytes.
struct HalfMasks {
  Escapes<Mask> e;
  ByteClasses<Mask> c;
};

// Inlined, as is ConvertHalf: as calls, they pass their vectors through memory.
[[gnu::always_inline]] VORSAL_AVX2 inline HalfMasks ClassifyHalf(__m256i v, const unsigned char* p) {
  const __m256i second = Load32(p + 1);
  const __m256i third = Load32(p + 2);
  const __m256i esc = EqualBytes(v, kEsc);
  const __m256i paren = _mm256_and_si256(esc, EqualBytes(second, '('));
  const __m256i dollar = _mm256_and_si256(esc, EqualBytes(second, '$'));
  const __m256i third_b = EqualBytes(third, 'B');
  const __m256i kanji = _mm256_or_si256(_mm256_or_si256(EqualBytes(third, '@'), third_b), EqualBytes(third, 'D'));
  // Signed compares: the bytes with bit 7 set are below 0.
  const __m256i below_7f = _mm256_cmpgt_epi8(Splat(0x7F), v);
  const __m256i above_20 = _mm256_cmpgt_epi8(v, Splat(0x20));
  HalfMasks m{};
  m.e.all = Bits(esc);
  m.e.kanji = Bits(_mm256_and_si256(dollar, kanji));
  m.e.katakana = Bits(_mm256_and_si256(paren, EqualBytes(third, 'I')));
  m.e.single = Bits(_mm256_and_si256(paren, _mm256_or_si256(third_b, EqualBytes(third, 'J'))));
  m.c.ordinary = Bits(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_setzero_si256()), below_7f));
  m.c.jis = Bits(_mm256_and_si256(above_20, below_7f));
  return m;
}

// Bytes 0x01..0x1F and 0x21..0x5F, wanted only by blocks that may stop.
VORSAL_AVX2 Mask Control(const Vectors& v, const ByteClasses<Mask>& c) {
  return c.ordinary & ~Join(BitsAbove(v.low, 0x1F), BitsAbove(v.high, 0x1F));
}
VORSAL_AVX2 Mask Kana(const Vectors& v, const ByteClasses<Mask>& c) {
  return c.jis & ~Join(BitsAbove(v.low, 0x5F), BitsAbove(v.high, 0x5F));
}

// Katakana, which EUC-JP writes after a single shift, is left to the byte
// loop of the EUC-JP reader.
template <PairTarget kTarget>
VORSAL_AVX2 JisBlock<Mask> Classify(const Vectors& v, const unsigned char* p, const JisCarry<Mask>& carry) {
  const HalfMasks low = ClassifyHalf(v.low, p);
  const HalfMasks high = ClassifyHalf(v.high, p + 32);
  const Escapes<Mask> e{Join(low.e.all, high.e.all), Join(low.e.kanji, high.e.kanji),
                        Join(low.e.katakana, high.e.katakana), Join(low.e.single, high.e.single)};
  const ByteClasses<Mask> classes{Join(low.c.ordinary, high.c.ordinary), Join(low.c.jis, high.c.jis)};
  JisBlock<Mask> b = ClassifyJisBlock(e, classes, carry, PrefixParity64(classes.jis & KanjiBytes(e, carry)));
  if (b.stop != 0) {
    RefineJisStops(b, e, carry, classes, Control(v, classes), Kana(v, classes));
    if (kTarget == PairTarget::kEuc) b.stop |= b.katakana;
  }
  return b;
}

template <PairTarget kTarget>
[[gnu::always_inline]] VORSAL_AVX2 inline __m256i ConvertHalf(__m256i v, __m256i previous, Mask lead, Mask trail, Mask katakana) {
  if (kTarget == PairTarget::kEuc) return _mm256_or_si256(v, _mm256_and_si256(ExpandBits32(lead | trail), Splat(0x80)));
  const __m256i kanji = _mm256_blendv_epi8(SjisTrailBytes(previous, v), SjisLeadBytes(v), ExpandBits32(lead));
  const __m256i sjis = _mm256_blendv_epi8(v, kanji, ExpandBits32(lead | trail));
  if (katakana == 0) return sjis;
  return _mm256_blendv_epi8(sjis, _mm256_or_si256(v, Splat(0x80)), ExpandBits32(katakana));
}

// The vector work of 64-byte blocks as two 32-byte vectors (see
// jis_block_loop.h); stores reach at most 64 bytes past the output.
class Lanes256 {
 public:
  VORSAL_AVX2 Lanes256() : v_{_mm256_setzero_si256(), _mm256_setzero_si256()}, last_(_mm256_setzero_si256()) {}

  template <PairTarget kTarget>
  VORSAL_AVX2 JisBlock<Mask> Classify(const unsigned char* p, const JisCarry<Mask>& carry) {
    v_ = Vectors{Load32(p), Load32(p + 32)};
    return detail::Classify<kTarget>(v_, p, carry);
  }

  template <PairTarget kTarget>
  VORSAL_AVX2 std::size_t Put(const JisBlock<Mask>& b, Mask keep, unsigned char* o) const {
    const __m256i low = ConvertHalf<kTarget>(v_.low, PreviousBytes(last_, v_.low), b.lead & kBlockBits,
                                             b.trail & kBlockBits, b.katakana & kBlockBits);
    const __m256i high = ConvertHalf<kTarget>(v_.high, PreviousBytes(v_.low, v_.high), b.lead >> 32, b.trail >> 32,
                                              b.katakana >> 32);
    const std::size_t n = Pack32(low, keep & kBlockBits, o);
    return n + Pack32(high, keep >> 32, o + n);
  }

  VORSAL_AVX2 void Next() { last_ = v_.high; }

 private:
  Vectors v_;     // the block at hand
  __m256i last_;  // the second half of the block before it
};

}  // namespace

VORSAL_AVX2 Progress JisBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunJisBlocks<Lanes256, PairTarget::kSjis>(in, n, out, mode);
}

VORSAL_AVX2 Progress JisBlocksToEuc256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunJisBlocks<Lanes256, PairTarget::kEuc>(in, n, out, mode);
}

}  // namespace vorsal::charconv::detail

#endif
