// 7-bit JIS to Shift-JIS and to EUC-JP 64 bytes at a time with AVX-512, escape sequences
// included, so text that changes mode every few characters needs no per-byte
// decisions; the method is in jis_block_masks.h.
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_block_loop.h"
#include "charconv/jis_block_masks.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

using Mask = uint64_t;

// The two bytes after each ESC are read from `p`, which has 66 bytes.
VORSAL_AVX512 Escapes<Mask> FindEscapes(__m512i v, const unsigned char* p) {
  const __m512i second = Load64(p + 1);
  const __m512i third = Load64(p + 2);
  Escapes<Mask> e{};
  e.all = Equal64(v, kEsc);
  const uint64_t paren = e.all & Equal64(second, '(');
  const uint64_t dollar = e.all & Equal64(second, '$');
  e.kanji = dollar & (Equal64(third, '@') | Equal64(third, 'B') | Equal64(third, 'D'));
  e.katakana = paren & Equal64(third, 'I');
  e.single = paren & (Equal64(third, 'B') | Equal64(third, 'J'));
  return e;
}

// Katakana, which EUC-JP writes after a single shift, is left to the byte
// loop of the EUC-JP reader.
template <PairTarget kTarget>
VORSAL_AVX512 JisBlock<Mask> Classify(__m512i v, const unsigned char* p, const JisCarry<Mask>& carry) {
  const Escapes<Mask> e = FindEscapes(v, p);
  // Bytes 0x01..0x7E (unsigned, byte - 1 below 0x7E), and those from 0x21.
  const uint64_t ordinary = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Splat64(1)), Splat64(0x7E));
  const ByteClasses<Mask> classes{ordinary, ordinary & Above64(v, 0x20)};
  JisBlock<Mask> b = ClassifyJisBlock(e, classes, carry, PrefixParity64(classes.jis & KanjiBytes(e, carry)));
  if (b.stop != 0) {
    const uint64_t control = ordinary & ~Above64(v, 0x1F);
    const uint64_t kana = classes.jis & ~Above64(v, 0x5F);
    RefineJisStops(b, e, carry, classes, control, kana);
    if (kTarget == PairTarget::kEuc) b.stop |= b.katakana;
  }
  return b;
}

template <PairTarget kTarget>
VORSAL_AVX512 __m512i ConvertBytes(const SjisTables& t, __m512i v, __m512i previous, const JisBlock<Mask>& b) {
  if (kTarget == PairTarget::kEuc) return _mm512_mask_blend_epi8(b.lead | b.trail, v, _mm512_or_si512(v, Splat64(0x80)));
  const __m512i kanji = _mm512_mask_blend_epi8(b.lead, SjisTrailBytes64(t, previous, v), SjisLeadBytes64(t, v));
  const __m512i sjis = _mm512_mask_blend_epi8(b.lead | b.trail, v, kanji);
  if (b.katakana == 0) return sjis;
  return _mm512_mask_blend_epi8(b.katakana, sjis, _mm512_or_si512(v, Splat64(0x80)));
}

// The vector work of 64-byte blocks as one vector (see jis_block_loop.h).
class Lanes512 {
 public:
  VORSAL_AVX512 Lanes512() : tables_(LoadSjisTables()), v_(_mm512_setzero_si512()), last_(_mm512_setzero_si512()) {}

  template <PairTarget kTarget>
  VORSAL_AVX512 JisBlock<Mask> Classify(const unsigned char* p, const JisCarry<Mask>& carry) {
    v_ = Load64(p);
    return detail::Classify<kTarget>(v_, p, carry);
  }

  template <PairTarget kTarget>
  VORSAL_AVX512 std::size_t Put(const JisBlock<Mask>& b, Mask keep, unsigned char* o) const {
    return Pack64(ConvertBytes<kTarget>(tables_, v_, PreviousBytes64(last_, v_), b), keep, o);
  }

  VORSAL_AVX512 void Next() { last_ = v_; }

 private:
  SjisTables tables_;
  __m512i v_;     // the block at hand
  __m512i last_;  // the block before it
};

}  // namespace

VORSAL_AVX512 Progress JisBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunJisBlocks<Lanes512, PairTarget::kSjis>(in, n, out, mode);
}

VORSAL_AVX512 Progress JisBlocksToEuc512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunJisBlocks<Lanes512, PairTarget::kEuc>(in, n, out, mode);
}

}  // namespace vorsal::charconv::detail

#endif
