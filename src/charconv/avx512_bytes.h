// Internal to the block converters: 64-byte vector helpers compiled for
// AVX-512 (byte and byte-permute instructions) in a program built for any
// x86-64, so only functions that run after the run-time check may call them.
// A block's masks are 64-bit words, one bit per byte.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"

#define VORSAL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,pclmul")))

namespace vorsal::charconv::detail {

VORSAL_AVX512 inline __m512i Load64(const unsigned char* p) { return _mm512_loadu_si512(p); }
VORSAL_AVX512 inline void Store64(unsigned char* p, __m512i v) { _mm512_storeu_si512(p, v); }
VORSAL_AVX512 inline __m512i Splat64(unsigned char b) { return _mm512_set1_epi8(static_cast<char>(b)); }
VORSAL_AVX512 inline uint64_t Equal64(__m512i v, unsigned char b) { return _mm512_cmpeq_epi8_mask(v, Splat64(b)); }
// Bytes above `b` as signed values: for b < 0x80, the bytes b+1..0x7F.
VORSAL_AVX512 inline uint64_t Above64(__m512i v, unsigned char b) { return _mm512_cmpgt_epi8_mask(v, Splat64(b)); }
// Bytes with bit 7 set.
VORSAL_AVX512 inline uint64_t High64(__m512i v) { return _mm512_movepi8_mask(v); }

// The helpers of a block loop that are inlined into it, so that the vectors
// they pass stay in registers.
#define VORSAL_AVX512_INLINE VORSAL_AVX512 inline __attribute__((always_inline))

// Bytes lo..hi.
VORSAL_AVX512 inline uint64_t InRange64(__m512i v, unsigned char lo, unsigned char hi) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, Splat64(lo)), Splat64(static_cast<unsigned char>(hi - lo)));
}

// 16-bit lanes.
VORSAL_AVX512 inline __m512i Splat16(unsigned w) { return _mm512_set1_epi16(static_cast<short>(w)); }
VORSAL_AVX512 inline __m512i Shr16(__m512i v, unsigned n) { return _mm512_maskz_srli_epi16(~0u, v, n); }
VORSAL_AVX512 inline __m512i Shl16(__m512i v, unsigned n) { return _mm512_maskz_slli_epi16(~0u, v, n); }

// Halves of a vector. (The masked forms avoid a false uninitialised-value
// warning of some compilers about the plain ones.)
VORSAL_AVX512 inline __m256i Low256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 0); }
VORSAL_AVX512 inline __m256i High256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 1); }

// Bits 0..n-1, n <= 64.
VORSAL_AVX512 inline uint64_t Below64(unsigned n) { return _bzhi_u64(~uint64_t{0}, n); }

// Byte 63 + i: the two-source permute picks byte 63 of its first source,
// then bytes 0..62 of its second.
constexpr std::array<unsigned char, 64> MakeShiftByOne() {
  std::array<unsigned char, 64> from{};
  for (unsigned i = 0; i < 64; ++i) from[i] = static_cast<unsigned char>(63 + i);
  return from;
}
alignas(64) inline constexpr std::array<unsigned char, 64> kShiftByOne = MakeShiftByOne();

// The byte before each byte of `v`, the first taken from the end of `last`.
VORSAL_AVX512 inline __m512i PreviousBytes64(__m512i last, __m512i v) {
  return _mm512_permutex2var_epi8(last, _mm512_load_si512(kShiftByOne.data()), v);
}

// Bit i set when bits 0..i of `bits` hold an odd number of ones: a
// carry-less multiplication by all ones.
VORSAL_AVX512 inline uint64_t PrefixParity64(uint64_t bits) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}

// Shift-JIS lead bytes and odd-row trail bytes, looked up by the low seven
// bits of the row or cell byte (the first 64 entries, then the rest), so
// that one two-table permute converts a whole block.
struct SjisTables {
  __m512i lead_low, lead_high;
  __m512i odd_trail_low, odd_trail_high;
};

constexpr std::array<unsigned char, 128> MakeOddTrails() {
  std::array<unsigned char, 128> trails{};
  for (unsigned cell = 0; cell < 128; ++cell) trails[cell] = SjisTrailOfIndex(0x80 | cell);
  return trails;
}
alignas(64) inline constexpr std::array<unsigned char, 128> kOddTrails = MakeOddTrails();

VORSAL_AVX512 inline SjisTables LoadSjisTables() {
  return {_mm512_loadu_si512(kRowToSjisLead.data()), _mm512_loadu_si512(kRowToSjisLead.data() + 64),
          _mm512_load_si512(kOddTrails.data()), _mm512_load_si512(kOddTrails.data() + 64)};
}

VORSAL_AVX512 inline __m512i SjisLeadBytes64(const SjisTables& t, __m512i row) {
  return _mm512_permutex2var_epi8(t.lead_low, row, t.lead_high);
}

// Trail bytes for each cell byte, given the row byte before it: after an
// even row the cell + 0x7E.
VORSAL_AVX512 inline __m512i SjisTrailBytes64(const SjisTables& t, __m512i row, __m512i cell) {
  const __m512i even = _mm512_add_epi8(_mm512_and_si512(cell, Splat64(0x7F)), Splat64(0x7E));
  const __m512i odd = _mm512_permutex2var_epi8(t.odd_trail_low, cell, t.odd_trail_high);
  return _mm512_mask_blend_epi8(_mm512_test_epi8_mask(row, Splat64(1)), even, odd);
}

// Writes the bytes of `v` whose bit is set in `keep`, in order; stores reach
// at most 64 bytes past `o`. Returns their number.
VORSAL_AVX512 inline std::size_t Pack64(__m512i v, uint64_t keep, unsigned char* o) {
  // Two 32-byte packs cost less than one of 64 bytes on the processors
  // measured. (The masked extracts avoid a false uninitialised-value warning
  // of some compilers about the plain ones.)
  const auto low = static_cast<uint32_t>(keep);
  const auto high = static_cast<uint32_t>(keep >> 32);
  const auto low_count = static_cast<std::size_t>(__builtin_popcount(low));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                      _mm256_maskz_compress_epi8(low, _mm512_maskz_extracti64x4_epi64(0xF, v, 0)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + low_count),
                      _mm256_maskz_compress_epi8(high, _mm512_maskz_extracti64x4_epi64(0xF, v, 1)));
  return low_count + static_cast<std::size_t>(__builtin_popcount(high));
}

// The plain forms of these make some compilers warn of an uninitialised
// value inside the intrinsics; the masked forms with every lane set do not.
VORSAL_AVX512 inline __m512i Shr32(__m512i v, unsigned n) { return _mm512_maskz_srli_epi32(0xFFFF, v, n); }
VORSAL_AVX512 inline __m512i Shl32(__m512i v, unsigned n) { return _mm512_maskz_slli_epi32(0xFFFF, v, n); }
VORSAL_AVX512 inline __m512i Permute(__m512i index, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, index, v);
}

// Bytes 16 * kGroup .. 16 * kGroup + 15 of `v`, one to a dword.
template <int kGroup>
VORSAL_AVX512 inline __m512i GroupDwords(__m512i v) {
  return _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, kGroup));
}

// The dwords of a group of sixteen bytes: ESC, `second` and `third` (the
// escape sequence to the byte's mode) and the byte itself, first lowest.
template <int kGroup>
VORSAL_AVX512 inline __m512i EscapeDwords(__m512i second, __m512i third, __m512i jis) {
  return _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(kEsc), Shl32(GroupDwords<kGroup>(second), 8)),
                         _mm512_or_si512(Shl32(GroupDwords<kGroup>(third), 16), Shl32(GroupDwords<kGroup>(jis), 24)));
}

// Writes one group; returns the number of bytes written.
template <int kGroup>
VORSAL_AVX512 inline std::size_t PutJisGroup(__m512i second, __m512i third, __m512i jis, uint64_t keep,
                                            uint64_t changes, unsigned char* o) {
  const uint64_t group_changes = (changes >> (16 * kGroup)) & 0xFFFF;
  const uint64_t group_keep = (keep >> (16 * kGroup)) & 0xFFFF;
  const uint64_t slots = _pdep_u64(group_changes, 0x1111111111111111u) * 7 | _pdep_u64(group_keep, 0x8888888888888888u);
  Store64(o, _mm512_maskz_compress_epi8(slots, EscapeDwords<kGroup>(second, third, jis)));
  return static_cast<std::size_t>(__builtin_popcountll(slots));
}

// The 7-bit JIS bytes of a block, with the escape sequences its mode changes
// need. `jis` holds each byte's JIS byte, `keep` the bytes to write (those
// taken, without dropped bytes), `changes` the bytes before which the mode
// changes, `kanji` and `katakana` the mode of each byte. Each group of
// sixteen bytes is spread to dwords (escape sequence and byte) and the bytes
// to write packed out; stores reach at most 64 bytes past the output of each
// group. Returns the number of bytes written.
VORSAL_AVX512 inline std::size_t PutJisWithEscapes(__m512i jis, uint64_t keep, uint64_t changes, uint64_t kanji,
                                                   uint64_t katakana, unsigned char* o) {
  if (changes == 0 && (keep & (keep + 1)) == 0) {  // nothing to add or drop
    Store64(o, jis);
    return static_cast<std::size_t>(__builtin_popcountll(keep));
  }
  const __m512i second = _mm512_mask_blend_epi8(kanji, Splat64('('), Splat64('$'));
  const __m512i third = _mm512_mask_blend_epi8(katakana, Splat64('B'), Splat64('I'));
  std::size_t n = PutJisGroup<0>(second, third, jis, keep, changes, o);
  n += PutJisGroup<1>(second, third, jis, keep, changes, o + n);
  n += PutJisGroup<2>(second, third, jis, keep, changes, o + n);
  return n + PutJisGroup<3>(second, third, jis, keep, changes, o + n);
}

constexpr std::array<uint16_t, 32> MakeIota16() {
  std::array<uint16_t, 32> iota{};
  for (unsigned i = 0; i < 32; ++i) iota[i] = static_cast<uint16_t>(i);
  return iota;
}
alignas(64) inline constexpr std::array<uint16_t, 32> kIota16 = MakeIota16();

}  // namespace vorsal::charconv::detail

#endif
