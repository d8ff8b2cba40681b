// 7-bit JIS to Shift-JIS 32 bytes at a time with AVX2, for processors
// without AVX-512: the method of the 64-byte converter (modes carried
// through the runs between escapes, kanji pairs from the parity of the kanji
// bytes, escape sequences packed out), with the block's masks in 32-bit
// words.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_block_masks.h"
#include "charconv/jis_tables.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

using Mask = uint32_t;

VORSAL_AVX2 Mask Bits32(__m256i mask) { return static_cast<Mask>(_mm256_movemask_epi8(mask)); }
VORSAL_AVX2 __m256i Equal(__m256i v, unsigned char b) { return _mm256_cmpeq_epi8(v, Splat(b)); }

// The two bytes after each ESC are read from `p`, which has 34 bytes.
VORSAL_AVX2 Escapes<Mask> FindEscapes(__m256i v, const unsigned char* p) {
  const __m256i second = Load32(p + 1);
  const __m256i third = Load32(p + 2);
  const __m256i esc = Equal(v, kEsc);
  const __m256i paren = _mm256_and_si256(esc, Equal(second, '('));
  const __m256i dollar = _mm256_and_si256(esc, Equal(second, '$'));
  const __m256i third_b = Equal(third, 'B');
  const __m256i kanji = _mm256_or_si256(_mm256_or_si256(Equal(third, '@'), third_b), Equal(third, 'D'));
  Escapes<Mask> e{};
  e.all = Bits32(esc);
  e.kanji = Bits32(_mm256_and_si256(dollar, kanji));
  e.katakana = Bits32(_mm256_and_si256(paren, Equal(third, 'I')));
  e.single = Bits32(_mm256_and_si256(paren, _mm256_or_si256(third_b, Equal(third, 'J'))));
  return e;
}

// Bytes 0x01..0x7E, and those from 0x21 (signed compares: bit 7 is below).
VORSAL_AVX2 ByteClasses<Mask> ClassifyBytes(__m256i v) {
  const __m256i below_7f = _mm256_cmpgt_epi8(Splat(0x7F), v);
  return {Bits32(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_setzero_si256()), below_7f)),
          Bits32(_mm256_and_si256(_mm256_cmpgt_epi8(v, Splat(0x20)), below_7f))};
}

VORSAL_AVX2 JisBlock<Mask> Classify(__m256i v, const unsigned char* p, const JisCarry<Mask>& carry) {
  const Escapes<Mask> e = FindEscapes(v, p);
  const ByteClasses<Mask> classes = ClassifyBytes(v);
  JisBlock<Mask> b = ClassifyJisBlock(e, classes, carry, PrefixParity32(classes.jis & KanjiBytes(e, carry)));
  // Bytes 0x01..0x1F, and the katakana bytes 0x21..0x5F.
  const Mask control = classes.ordinary & ~static_cast<Mask>(BitsAbove(v, 0x1F));
  const Mask kana = classes.jis & ~static_cast<Mask>(BitsAbove(v, 0x5F));
  RefineJisStops(b, e, carry, classes, control, kana);
  return b;
}

VORSAL_AVX2 __m256i ConvertBytes(__m256i v, __m256i previous, const JisBlock<Mask>& b) {
  const __m256i kanji = _mm256_blendv_epi8(SjisTrailBytes(previous, v), SjisLeadBytes(v), ExpandBits32(b.lead));
  const __m256i sjis = _mm256_blendv_epi8(v, kanji, ExpandBits32(b.lead | b.trail));
  if (b.katakana == 0) return sjis;
  return _mm256_blendv_epi8(sjis, _mm256_or_si256(v, Splat(0x80)), ExpandBits32(b.katakana));
}

// Writes the converted bytes of [0, taken) without the escape sequences.
VORSAL_AVX2 std::size_t PutBytes(__m256i sjis, Mask keep, unsigned taken, unsigned char* o) {
  (void)taken;
  return Pack32(sjis, keep, o);
}

}  // namespace

// Every block is taken whole; an escape sequence or a kanji cut by a block's
// end is finished by the next block, so that where a block starts never
// waits for the last one.
VORSAL_AVX2 Progress JisBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  Progress done;
  JisCarry<Mask> carry = CarryOfMode<Mask>(mode);
  LastJisChange<Mask> change;
  __m256i last = _mm256_setzero_si256();
  while (n - done.read >= 34) {
    const unsigned char* const p = in + done.read;
    const __m256i v = Load32(p);
    const JisBlock<Mask> b = Classify(v, p, carry);
    unsigned taken = 32;
    if (b.stop != 0 && !CutBeforeStop(b, taken)) break;
    const auto taken_bits = static_cast<Mask>(BitsBelow(taken));
    done.written += PutBytes(ConvertBytes(v, PreviousBytes(last, v), b), taken_bits & ~b.dropped, taken, out + done.written);
    change.Note(b, taken_bits, done.read);
    done.read += taken;
    if (b.stop != 0) {
      carry = JisCarry<Mask>{};  // a stopped block ends where nothing is open
      break;
    }
    carry = b.next;
    last = v;
  }
  return FinishJisBlocks(done, carry, change, mode, in);
}

}  // namespace vorsal::charconv::detail

#endif
