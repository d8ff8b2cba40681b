// UTF-8 to Shift-JIS and EUC-JP 64 bytes at a time with AVX2 (also the
// AVX-512 path's). The bytes of a block are classed and checked in two
// vectors, and the code point of a character that would begin at each of
// them made in four; then each character beside ASCII is one load from the
// table and one 2-byte store, and the ASCII runs between are copied 16 bytes
// at a time. No target character is longer than its UTF-8 here (a
// three-byte EUC-JP character is left to the byte loop).
#include <immintrin.h>

#include <cstring>

#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/utf8_block_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The code points of the characters of two and three bytes that would
// begin at bytes 0..63 of p (the bytes of other characters make values that
// are not looked up).
VORSAL_AVX2 inline void CodePoints(const unsigned char* p, uint16_t (&cps)[64]) {
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  for (unsigned k = 0; k < 64; k += 16) {
    const __m256i b0 = _mm256_cvtepu8_epi16(Load16(p + k));
    const __m256i b1 = _mm256_cvtepu8_epi16(Load16(p + k + 1));
    const __m256i b2 = _mm256_cvtepu8_epi16(Load16(p + k + 2));
    // The lead's bits above the second byte's six; a word shift keeps the
    // four of a three-byte lead.
    const __m256i two = _mm256_or_si256(_mm256_slli_epi16(b0, 6), _mm256_and_si256(b1, low6));
    const __m256i cp2 = _mm256_and_si256(two, _mm256_set1_epi16(0x7FF));
    const __m256i cp3 = _mm256_or_si256(_mm256_slli_epi16(two, 6), _mm256_and_si256(b2, low6));
    const __m256i three = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cps + k), _mm256_blendv_epi8(cp2, cp3, three));
  }
}

// Whether a table value is no character here: none in the table, or
// (EUC-JP) three bytes, marked by a low byte below 0x80.
template <bool kEuc>
inline bool Missing(unsigned v) {
  if constexpr (kEuc) return v == 0 || (v > 0xFF && (v & 0x80) == 0);
  return v == 0;
}

template <bool kEuc>
VORSAL_AVX2 inline Progress FromUtf8Blocks(const uint16_t* table, const unsigned char* in, std::size_t n,
                                           unsigned char* out) {
  std::size_t at = 0;
  unsigned char* o = out;
  alignas(32) uint16_t cps[64];
  while (n - at >= kRunBlockWindow) {
    const unsigned char* const p = in + at;
    const Block64 b = Block64::Load(p);
    const uint64_t cont = b.InRange(0x80, 0xBF);
    const uint64_t ascii = b.InRange(0x01, 0x7F);
    const uint64_t lead2 = b.InRange(0xC2, 0xDF);
    // E0 and ED limit their second byte: the byte loop takes them.
    const uint64_t lead3 = b.InRange(0xE1, 0xEF) & ~b.Equal(0xED);
    const uint64_t leads = lead2 | lead3;
    const uint64_t expected = leads << 1 | lead3 << 2;
    // Continuation bytes 64 and 65 (bits 0 and 1) that characters begun at
    // the block's end call for, and those there.
    const uint64_t expected_over = leads >> 63 | lead3 >> 62;
    const uint64_t cont_over = static_cast<uint64_t>((p[64] & 0xC0) == 0x80) | static_cast<uint64_t>((p[65] & 0xC0) == 0x80) << 1;
    const uint64_t fault = (cont ^ expected) | ~(ascii | leads | cont);
    const uint64_t over = expected_over & ~cont_over;
    const unsigned stop = (fault | over) != 0 ? Utf8FaultStop(fault, over, ascii | leads, expected) : 64;
    unsigned done = 0;  // bytes of the block converted
    if ((leads & BitsBelow(stop)) != 0) CodePoints(p, cps);
    for (uint64_t chars = leads & BitsBelow(stop); chars != 0; chars &= chars - 1) {
      const unsigned pos = LowestBit(chars);
      o = CopyAsciiBytes(p, done, pos, o);
      const unsigned v = table[cps[pos]];
      if (Missing<kEuc>(v)) return {at + pos, static_cast<std::size_t>(o - out)};
      const bool pair = v > 0xFF;
      const auto bytes = static_cast<uint16_t>(pair ? __builtin_bswap16(static_cast<uint16_t>(v)) : v);
      std::memcpy(o, &bytes, 2);  // a single byte's second is room the area keeps
      o += pair ? 2 : 1;
      done = pos + 2 + static_cast<unsigned>(lead3 >> pos & 1);
    }
    if (stop < 64) {
      o = CopyAsciiBytes(p, done, stop, o);
      return {at + stop, static_cast<std::size_t>(o - out)};
    }
    // A character begun near the end takes bytes past the block.
    const unsigned end = done > 64 ? done : 64;
    o = CopyAsciiBytes(p, done, end, o);
    at += end;
  }
  return {at, static_cast<std::size_t>(o - out)};
}

}  // namespace

VORSAL_AVX2 Progress Utf8BlocksToSjis256(const uint16_t* table, const unsigned char* in, std::size_t n,
                                         unsigned char* out) {
  return FromUtf8Blocks<false>(table, in, n, out);
}

VORSAL_AVX2 Progress Utf8BlocksToEuc256(const uint16_t* table, const unsigned char* in, std::size_t n,
                                        unsigned char* out) {
  return FromUtf8Blocks<true>(table, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
