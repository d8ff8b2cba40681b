// UTF-8 to Shift-JIS and EUC-JP 64 bytes at a time with AVX-512: the
// characters of a block are found from its byte classes, their code points
// made sixteen at a time with byte permutes, looked up with one gather, and
// the target bytes packed out.
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// Classes of the bytes of a block that begins on a character boundary:
// ASCII (no zero), two-byte characters, and three-byte characters whose lead
// sets no limit on the second byte (E1..EC, EE, EF). Everything else ends
// the block before the character that holds it.
VORSAL_AVX512 CharBlock Classify(__m512i v) {
  const uint64_t high = High64(v);
  const uint64_t cont = _mm512_cmplt_epu8_mask(v, Splat64(0xC0)) & high;
  const uint64_t lead2 = _mm512_cmpge_epu8_mask(v, Splat64(0xC2)) & _mm512_cmple_epu8_mask(v, Splat64(0xDF));
  const uint64_t lead3 = _mm512_cmpge_epu8_mask(v, Splat64(0xE1)) & _mm512_cmple_epu8_mask(v, Splat64(0xEF)) &
                         ~Equal64(v, 0xED);
  const uint64_t starts = (~high & ~Equal64(v, 0)) | lead2 | lead3;
  // A character the block's end cuts is left to the next block.
  const uint64_t cut = (lead3 & (uint64_t{3} << 62)) | (lead2 & (uint64_t{1} << 63));
  const unsigned limit = cut != 0 ? static_cast<unsigned>(__builtin_ctzll(cut)) : 64;
  const uint64_t expected = lead2 << 1 | lead3 << 1 | lead3 << 2;
  const uint64_t fault = ((cont ^ expected) | ~(starts | cont)) & Below64(limit);
  CharBlock b{};
  b.taken = limit;
  b.fault = fault != 0;
  if (b.fault) {
    // A byte that should continue a character stops the block before that
    // character's lead; any other stops it where it is.
    const unsigned first = static_cast<unsigned>(__builtin_ctzll(fault));
    const uint64_t earlier = starts & Below64(first);
    b.taken = (expected >> first & 1) != 0 ? 63 - static_cast<unsigned>(__builtin_clzll(earlier)) : first;
  }
  b.starts = starts & Below64(b.taken);
  return b;
}

// Code points of sixteen characters whose bytes are in the dwords of `c`
// (first byte lowest).
VORSAL_AVX512 __m512i CodePoints(__m512i c) {
  const __m512i b0 = _mm512_and_si512(c, _mm512_set1_epi32(0xFF));
  const __m512i b1 = _mm512_and_si512(Shr32(c, 8), _mm512_set1_epi32(0x3F));
  const __m512i b2 = _mm512_and_si512(Shr32(c, 16), _mm512_set1_epi32(0x3F));
  const __mmask16 two = _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xC0));
  const __mmask16 three = _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xE0));
  const __m512i cp2 = _mm512_or_si512(Shl32(_mm512_and_si512(b0, _mm512_set1_epi32(0x1F)), 6), b1);
  const __m512i cp3 = _mm512_or_si512(
      _mm512_or_si512(Shl32(_mm512_and_si512(b0, _mm512_set1_epi32(0x0F)), 12), Shl32(b1, 6)),
      b2);
  return _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(two, b0, cp2), cp3);
}

// Target bytes of sixteen table values, first byte lowest in each dword, and
// which bytes to keep: Shift-JIS a byte or a pair; EUC-JP also 0x8F and two
// bytes for a value whose low byte is below 0x80.
template <bool kEuc>
VORSAL_AVX512 __m512i TargetBytes(__m512i w, uint64_t& keep) {
  const __mmask16 pair = _mm512_cmpge_epu32_mask(w, _mm512_set1_epi32(0x100));
  const __m512i swapped = _mm512_or_si512(Shr32(w, 8), Shl32(_mm512_and_si512(w, _mm512_set1_epi32(0xFF)), 8));
  __m512i bytes = _mm512_mask_blend_epi32(pair, w, swapped);
  __m512i kept = _mm512_or_si512(_mm512_set1_epi32(0xFF), _mm512_maskz_mov_epi32(pair, _mm512_set1_epi32(0xFF00)));
  if constexpr (kEuc) {
    const __mmask16 triple = pair & _mm512_testn_epi32_mask(w, _mm512_set1_epi32(0x80));
    const __m512i three = _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0x8F), Shl32(Shr32(w, 8), 8)),
                                          Shl32(_mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi32(0x7F)), _mm512_set1_epi32(0x80)), 16));
    bytes = _mm512_mask_blend_epi32(triple, bytes, three);
    kept = _mm512_mask_or_epi32(kept, triple, kept, _mm512_set1_epi32(0xFF0000));
  }
  keep = _mm512_test_epi8_mask(kept, kept);
  return bytes;
}

template <bool kEuc>
struct FromUtf8 {
  const uint16_t* table;
  StartSpread spread;

  VORSAL_AVX512 CharBlock Find(__m512i v) const { return Classify(v); }

  VORSAL_AVX512 __m512i Convert(__m512i v, uint64_t starts, unsigned lanes, uint64_t& keep,
                                __mmask16& missing) const {
    const __m512i cp = CodePoints(BytesAtStarts(v, starts, spread));
    const auto in_chunk = static_cast<__mmask16>(_bzhi_u32(0xFFFF, lanes));
    const __mmask16 wide = _mm512_cmpge_epu32_mask(cp, _mm512_set1_epi32(0x80)) & in_chunk;
    const __m512i w = _mm512_and_si512(_mm512_mask_i32gather_epi32(cp, wide, cp, table, 2), _mm512_set1_epi32(0xFFFF));
    missing = _mm512_testn_epi32_mask(w, w) & in_chunk;
    return TargetBytes<kEuc>(w, keep);
  }
};

}  // namespace

VORSAL_AVX512 Progress Utf8BlocksToSjis512(const uint16_t* table, const unsigned char* in, std::size_t n,
                                           unsigned char* out) {
  return LookupBlocks(FromUtf8<false>{table, LoadStartSpread()}, in, n, out);
}

VORSAL_AVX512 Progress Utf8BlocksToEuc512(const uint16_t* table, const unsigned char* in, std::size_t n,
                                          unsigned char* out) {
  return LookupBlocks(FromUtf8<true>{table, LoadStartSpread()}, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
