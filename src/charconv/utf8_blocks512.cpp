// UTF-8 to Shift-JIS and EUC-JP 64 bytes at a time with AVX-512. Blocks
// follow each other at a fixed stride, so no block waits for the one before
// it: the code point of a character that would start at each byte is made
// for all 64 bytes at once (even and odd bytes in two vectors of 16-bit
// words), kana and CJK punctuation (U+3000..U+30FF) are looked up in
// registers, only the other characters (mostly kanji) are gathered from the
// table, and each character's target bytes are put where its UTF-8 began,
// so one compress packs the block. No target character is longer than its
// UTF-8 there (a three-byte EUC-JP character is left to the byte loop).
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

constexpr uint64_t kEvenBits = 0x5555555555555555u;
constexpr uint64_t kOddBits = ~kEvenBits;
// Bytes a block needs: its 64, the two a character begun at its end may
// take, and one more for the word loads of the odd bytes.
constexpr std::size_t kWindow = 67;

// The table's values of sixteen code points (16-bit lanes).
VORSAL_AVX512 inline __m256i Lookup16(const uint16_t* table, __m256i cp) {
  const __m512i index = _mm512_maskz_cvtepu16_epi32(0xFFFF, cp);
  const __m512i found = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index, table, 2);
  return _mm512_maskz_cvtepi32_epi16(0xFFFF, found);
}

// The table's values of U+3000..U+30FF, 32 to a register.
struct KanaRegisters {
  __m512i part[8];
};

VORSAL_AVX512_INLINE KanaRegisters LoadKana(const uint16_t* table) {
  KanaRegisters k{};
  for (int i = 0; i < 8; ++i) k.part[i] = _mm512_loadu_si512(table + 0x3000 + 32 * i);
  return k;
}

// The value of each code point in U+3000..U+30FF (others get another's).
VORSAL_AVX512_INLINE __m512i KanaValues(const KanaRegisters& k, __m512i cp) {
  const __m512i q0 = _mm512_permutex2var_epi16(k.part[0], cp, k.part[1]);
  const __m512i q1 = _mm512_permutex2var_epi16(k.part[2], cp, k.part[3]);
  const __m512i q2 = _mm512_permutex2var_epi16(k.part[4], cp, k.part[5]);
  const __m512i q3 = _mm512_permutex2var_epi16(k.part[6], cp, k.part[7]);
  const __mmask32 bit6 = _mm512_test_epi16_mask(cp, Splat16(0x40));
  const __mmask32 bit7 = _mm512_test_epi16_mask(cp, Splat16(0x80));
  return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, q0, q1), _mm512_mask_blend_epi16(bit6, q2, q3));
}

// Code points of the characters that would start at the bytes whose word
// (that byte lowest, the next above) is in `x`, the byte after those in
// `x2`'s low byte.
VORSAL_AVX512_INLINE __m512i CodePoints16(__m512i x, __m512i x2) {
  const __m512i b0 = _mm512_and_si512(x, Splat16(0xFF));
  const __m512i b1 = _mm512_and_si512(Shr16(x, 8), Splat16(0x3F));
  const __m512i b2 = _mm512_and_si512(x2, Splat16(0x3F));
  const __mmask32 two = _mm512_cmpge_epu16_mask(b0, Splat16(0xC0));
  const __mmask32 three = _mm512_cmpge_epu16_mask(b0, Splat16(0xE0));
  const __m512i cp2 = _mm512_or_si512(Shl16(_mm512_and_si512(b0, Splat16(0x1F)), 6), b1);
  // A word shift keeps the low four bits of the lead.
  const __m512i cp3 = _mm512_or_si512(_mm512_or_si512(Shl16(b0, 12), Shl16(b1, 6)), b2);
  return _mm512_mask_blend_epi16(three, _mm512_mask_blend_epi16(two, b0, cp2), cp3);
}

// One vector of characters (the even or the odd bytes): code points, the
// lanes that start one, and which of those the registers do not answer.
struct Half {
  __m512i cp;
  __m512i value;
  __mmask32 starts;
  __mmask32 ascii;
  __mmask32 lookup;
};

VORSAL_AVX512_INLINE Half MakeHalf(const KanaRegisters& kana, __m512i x, __m512i x2, __mmask32 starts) {
  Half h{};
  h.cp = CodePoints16(x, x2);
  h.starts = starts;
  h.ascii = _mm512_testn_epi16_mask(x, Splat16(0x80));
  const __mmask32 in_kana = _mm512_cmpeq_epi16_mask(Shr16(h.cp, 8), Splat16(0x30));
  h.value = _mm512_mask_blend_epi16(in_kana, h.cp, KanaValues(kana, h.cp));
  h.lookup = starts & ~h.ascii & ~in_kana;
  return h;
}

// Looks the `lookup` lanes of both halves up in `table`, sixteen to a
// gather, and puts their values in place.
VORSAL_AVX512_INLINE void Gather(const uint16_t* table, const __m512i& iota, Half& even, Half& odd) {
  const auto n_even = static_cast<unsigned>(__builtin_popcount(even.lookup));
  const auto n_odd = static_cast<unsigned>(__builtin_popcount(odd.lookup));
  const __m512i from_even = _mm512_maskz_compress_epi16(even.lookup, even.cp);
  const __m512i from_odd = _mm512_maskz_compress_epi16(odd.lookup, odd.cp);
  // The odd ones after the even ones (index 32 and on picks the second).
  const __m512i index = _mm512_mask_add_epi16(iota, ~_bzhi_u32(~0u, n_even), iota, Splat16(32 - n_even));
  const __m512i all = _mm512_permutex2var_epi16(from_even, index, from_odd);
  // Unused lanes are 0, whose entry is there to be read.
  __m512i values = _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), Lookup16(table, Low256(all)), 0);
  if (n_even + n_odd > 16) values = _mm512_mask_inserti64x4(values, 0xFF, values, Lookup16(table, High256(all)), 1);
  even.value = _mm512_mask_expand_epi16(even.value, even.lookup, values);
  const __m512i rest = _mm512_permutexvar_epi16(_mm512_add_epi16(iota, Splat16(n_even)), values);
  odd.value = _mm512_mask_expand_epi16(odd.value, odd.lookup, rest);
}

// Lanes of a half whose character has no value here: none in the table, or
// (EUC-JP) three bytes, marked by a low byte below 0x80.
template <bool kEuc>
VORSAL_AVX512_INLINE __mmask32 Missing(const Half& h) {
  __mmask32 none = _mm512_testn_epi16_mask(h.value, h.value);
  if constexpr (kEuc) {
    none |= _mm512_cmpge_epu16_mask(h.value, Splat16(0x100)) & _mm512_testn_epi16_mask(h.value, Splat16(0x80));
  }
  return none & h.starts & ~h.ascii;
}

template <bool kEuc>
VORSAL_AVX512_INLINE Progress FromUtf8Blocks(const uint16_t* table, const unsigned char* in, std::size_t n,
                                             unsigned char* out) {
  const KanaRegisters kana = LoadKana(table);
  const __m512i iota = _mm512_load_si512(kIota16.data());
  const __m512i previous_byte = _mm512_load_si512(kShiftByOne.data());
  std::size_t at = 0;
  std::size_t written = 0;
  uint64_t carried = 0;  // continuation bytes at the block's start that the last block took
  while (n - at >= kWindow) {
    const unsigned char* p = in + at;
    const __m512i v = Load64(p);
    const uint64_t cont = _mm512_cmplt_epi8_mask(v, Splat64(0xC0));
    const uint64_t ascii = _mm512_cmpgt_epi8_mask(v, _mm512_setzero_si512());
    const uint64_t lead2 = InRange64(v, 0xC2, 0xDF);
    // E0 and ED limit their second byte: the byte loop takes them.
    const uint64_t lead3 = InRange64(v, 0xE1, 0xEF) & ~Equal64(v, 0xED);
    const uint64_t leads = lead2 | lead3;
    const uint64_t starts_all = ascii | leads;
    const uint64_t expected = leads << 1 | lead3 << 2 | carried;
    const uint64_t expected_over = leads >> 63 | lead3 >> 62;
    const uint64_t cont_over = _mm512_cmplt_epi8_mask(Load64(p + 2), Splat64(0xC0)) >> 62;
    const uint64_t fault = (cont ^ expected) | ~(starts_all | cont);
    const uint64_t over = expected_over & ~cont_over;
    unsigned stop = (fault | over) != 0 ? Utf8FaultStop(fault, over, starts_all, expected) : 64;
    const uint64_t starts = starts_all & Below64(stop);

    Half even = MakeHalf(kana, v, Load64(p + 2), static_cast<__mmask32>(_pext_u64(starts, kEvenBits)));
    Half odd = MakeHalf(kana, Load64(p + 1), Load64(p + 3), static_cast<__mmask32>(_pext_u64(starts, kOddBits)));
    if ((even.lookup | odd.lookup) != 0) Gather(table, iota, even, odd);
    const uint64_t missing =
        _pdep_u64(Missing<kEuc>(even), kEvenBits) | _pdep_u64(Missing<kEuc>(odd), kOddBits);
    if (missing != 0) stop = static_cast<unsigned>(__builtin_ctzll(missing));

    // The first target byte where the character starts, the second (of a
    // pair) after it: a word with its bytes swapped.
    const __mmask32 even_pairs = _mm512_cmpge_epu16_mask(even.value, Splat16(0x100)) & even.starts;
    const __mmask32 odd_pairs = _mm512_cmpge_epu16_mask(odd.value, Splat16(0x100)) & odd.starts;
    const __m512i even_bytes = _mm512_mask_shldi_epi16(even.value, even_pairs, even.value, even.value, 8);
    const __m512i odd_words = _mm512_mask_shldi_epi16(odd.value, odd_pairs, odd.value, odd.value, 8);
    const __m512i odd_bytes = Permute(previous_byte, odd_words);
    const uint64_t pairs = _pdep_u64(even_pairs, kEvenBits) | _pdep_u64(odd_pairs, kOddBits);
    const uint64_t limit = Below64(stop);
    const uint64_t from_even = ((starts & kEvenBits) | (pairs & kEvenBits) << 1) & limit;
    const uint64_t keep = (starts & limit) | (pairs & limit) << 1;
    const __m512i bytes = _mm512_mask_blend_epi8(from_even, odd_bytes, even_bytes);
    const std::size_t count = Pack64(bytes, keep, out + written);
    if (stop < 64) return {at + stop, written + count};
    // A pair begun at the last byte ends past the block.
    out[written + count] = static_cast<unsigned char>(_mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, odd_words, 3), 15));
    written += count + (odd_pairs >> 31);
    carried = expected_over;
    at += 64;
  }
  return {at + static_cast<unsigned>(__builtin_popcountll(carried)), written};
}

}  // namespace

VORSAL_AVX512 Progress Utf8BlocksToSjis512(const uint16_t* table, const unsigned char* in, std::size_t n,
                                           unsigned char* out) {
  return FromUtf8Blocks<false>(table, in, n, out);
}

VORSAL_AVX512 Progress Utf8BlocksToEuc512(const uint16_t* table, const unsigned char* in, std::size_t n,
                                          unsigned char* out) {
  return FromUtf8Blocks<true>(table, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
