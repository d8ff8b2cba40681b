// Internal to the block converters: 32-byte vector helpers compiled for AVX2
// in a program built for any x86-64, so only functions that run after the
// run-time check may call them. Masks hold one bit per byte of a block, in a
// 64-bit word so that carries and shifts past the block's end stay visible.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "charconv/wide_runs.h"

#define VORSAL_AVX2 __attribute__((target("avx2,bmi,popcnt")))

namespace vorsal::charconv::detail {

constexpr uint64_t kBlockBits = 0xFFFFFFFFu;

VORSAL_AVX2 inline __m256i Load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VORSAL_AVX2 inline void Store32(unsigned char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VORSAL_AVX2 inline __m256i Splat(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
VORSAL_AVX2 inline uint64_t Bits(__m256i mask) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
}
VORSAL_AVX2 inline __m256i EqualBytes(__m256i v, unsigned char b) { return _mm256_cmpeq_epi8(v, Splat(b)); }
VORSAL_AVX2 inline uint64_t BitsEqual(__m256i v, unsigned char b) { return Bits(EqualBytes(v, b)); }
// Bytes above `b` as signed values: for b < 0x80, the bytes b+1..0x7F.
VORSAL_AVX2 inline uint64_t BitsAbove(__m256i v, unsigned char b) { return Bits(_mm256_cmpgt_epi8(v, Splat(b))); }

// A block of 64 bytes as two vectors, and its masks (one bit a byte).
struct Block64 {
  __m256i low;
  __m256i high;

  VORSAL_AVX2 static Block64 Load(const unsigned char* p) { return {Load32(p), Load32(p + 32)}; }
  VORSAL_AVX2 static uint64_t Join(__m256i low_mask, __m256i high_mask) { return Bits(low_mask) | Bits(high_mask) << 32; }
  // Bytes with bit 7 set.
  VORSAL_AVX2 uint64_t Above7F() const { return Join(low, high); }
  VORSAL_AVX2 uint64_t Equal(unsigned char b) const { return Join(EqualBytes(low, b), EqualBytes(high, b)); }
  // Bytes lo..hi.
  VORSAL_AVX2 uint64_t InRange(unsigned char lo, unsigned char hi) const {
    const auto in = [lo, hi](__m256i v) VORSAL_AVX2 {
      const __m256i from_lo = _mm256_sub_epi8(v, Splat(lo));
      return _mm256_cmpeq_epi8(_mm256_min_epu8(from_lo, Splat(static_cast<unsigned char>(hi - lo))), from_lo);
    };
    return Join(in(low), in(high));
  }
};

// Byte mask with 0xFF where `bits` (the low 32) has a bit.
VORSAL_AVX2 inline __m256i ExpandBits32(uint64_t bits) {
  const __m256i word = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(bits)));
  // Bytes 0..7 take mask byte 0, 8..15 byte 1, and so on; each lane of the
  // shuffle sees the whole word.
  const __m256i which = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                         2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(word, which), bit), bit);
}

// The byte before each byte of `v`, the first taken from the end of `last`.
VORSAL_AVX2 inline __m256i PreviousBytes(__m256i last, __m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(last, v, 0x21), 15);
}

inline unsigned LowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// Bit i set when bits 0..i of `bits` hold an odd number of ones: each step
// folds in the prefix of twice the width.
inline uint64_t PrefixParity64(uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  return bits ^ (bits << 32);
}

// Shift-JIS lead byte for each JIS row byte (bit 7 ignored):
// ((row - 0x21) >> 1) + 0x81, and 0x40 more from row 0x5F on.
VORSAL_AVX2 inline __m256i SjisLeadBytes(__m256i row) {
  const __m256i low7 = Splat(0x7F);
  const __m256i r = _mm256_and_si256(_mm256_srli_epi16(_mm256_sub_epi8(_mm256_and_si256(row, low7), Splat(0x21)), 1), low7);
  const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(r, Splat(0x1E)), Splat(0x40));
  return _mm256_add_epi8(_mm256_add_epi8(r, Splat(0x81)), upper);
}

// Shift-JIS trail byte for each JIS cell byte, given the row byte before it
// (bit 7 of both ignored): after an odd row cell + 0x1F, one more from 0x60
// on; after an even row cell + 0x7E.
VORSAL_AVX2 inline __m256i SjisTrailBytes(__m256i row, __m256i cell) {
  const __m256i c = _mm256_and_si256(cell, Splat(0x7F));
  const __m256i odd = _mm256_sub_epi8(_mm256_add_epi8(c, Splat(0x1F)), _mm256_cmpgt_epi8(c, Splat(0x5F)));
  const __m256i even = _mm256_add_epi8(c, Splat(0x7E));
  // Bit 0 of the row moved to bit 7, which is all the blend looks at.
  return _mm256_blendv_epi8(even, odd, _mm256_slli_epi16(row, 7));
}

// Byte positions of the set bits of each 8-bit mask, lowest first.
constexpr std::array<uint64_t, 256> MakePackTable() {
  std::array<uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (mask & (1u << i)) table[mask] |= uint64_t{i} << (8 * n++);
    }
  }
  return table;
}
inline constexpr std::array<uint64_t, 256> kPackTable = MakePackTable();

// Writes the bytes of `v` whose bit is set in `keep` (16 bits), in order,
// with 8-byte stores; returns their number.
VORSAL_AVX2 inline std::size_t Pack16(__m128i v, unsigned keep, unsigned char* o) {
  const unsigned low = keep & 0xFF;
  const unsigned high = keep >> 8;
  const __m128i order = _mm_add_epi8(_mm_set_epi64x(static_cast<long long>(kPackTable[high]), static_cast<long long>(kPackTable[low])),
                                     _mm_set_epi64x(0x0808080808080808ll, 0));
  const __m128i packed = _mm_shuffle_epi8(v, order);
  const auto low_count = static_cast<std::size_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + low_count), _mm_unpackhi_epi64(packed, packed));
  return low_count + static_cast<std::size_t>(__builtin_popcount(high));
}

// Writes the bytes of `v` whose bit is set in `keep` (32 bits), in order;
// stores reach at most 32 bytes past `o`. Returns their number.
VORSAL_AVX2 inline std::size_t Pack32(__m256i v, uint64_t keep, unsigned char* o) {
  const std::size_t n = Pack16(_mm256_castsi256_si128(v), keep & 0xFFFF, o);
  return n + Pack16(_mm256_extracti128_si256(v, 1), (keep >> 16) & 0xFFFF, o + n);
}

// For each 8-bit mask, its bits spread to every fourth bit, at bit 4i + kAt
// for bit i (times kTimes, to fill more than one place).
template <unsigned kAt, unsigned kTimes>
constexpr std::array<uint32_t, 256> MakeSpread4() {
  std::array<uint32_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned i = 0; i < 8; ++i) {
      if (mask & (1u << i)) table[mask] |= kTimes << (4 * i + kAt);
    }
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kEscapePlaces = MakeSpread4<0, 7>();  // bits 4i..4i+2
inline constexpr std::array<uint32_t, 256> kBytePlaces = MakeSpread4<3, 1>();    // bit 4i+3

// Eight bytes, one to a dword.
VORSAL_AVX2 inline __m256i EightDwords(const unsigned char* bytes) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
}

// The 7-bit JIS bytes of a block of 8 * groups bytes, with the escape
// sequences its mode changes need, as PutJisWithEscapes of the 64-byte
// converters writes them: each group of eight bytes spread to dwords of ESC,
// the two bytes of the escape sequence to its byte's mode, and the byte, and
// the bytes to write (`keep`) packed out. `jis`, `second` and `third` hold
// the block's bytes and escape bytes; stores reach at most 32 bytes past the
// output of each group. Returns the number of bytes written.
VORSAL_AVX2 inline std::size_t PutJisGroups(unsigned groups, const unsigned char* jis, const unsigned char* second,
                                            const unsigned char* third, uint64_t keep, uint64_t changes,
                                            unsigned char* o) {
  std::size_t written = 0;
  for (unsigned group = 0; group < groups; ++group) {
    const unsigned at = 8 * group;
    if (((changes >> at) & 0xFF) == 0 && ((keep >> at) & 0xFF) == 0xFF) {  // nothing to add or drop
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + written), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(jis + at)));
      written += 8;
      continue;
    }
    const __m256i dwords = _mm256_or_si256(
        _mm256_or_si256(_mm256_set1_epi32(0x1B), _mm256_slli_epi32(EightDwords(second + at), 8)),
        _mm256_or_si256(_mm256_slli_epi32(EightDwords(third + at), 16), _mm256_slli_epi32(EightDwords(jis + at), 24)));
    const uint64_t places = kEscapePlaces[(changes >> at) & 0xFF] | kBytePlaces[(keep >> at) & 0xFF];
    written += Pack32(dwords, places, o + written);
  }
  return written;
}

// The escape bytes after ESC of a vector's bytes, by the mode of each.
struct EscapeBytes {
  __m256i second, third;
};
VORSAL_AVX2 inline EscapeBytes EscapeBytesOf(uint64_t kanji, uint64_t katakana) {
  return {_mm256_blendv_epi8(Splat('('), Splat('$'), ExpandBits32(kanji)),
          _mm256_blendv_epi8(Splat('B'), Splat('I'), ExpandBits32(katakana))};
}

// Writes bytes[0, taken) of a block of up to 64 converted bytes, leaving out
// those of `dropped` and putting `insert(o, at)` (which returns how many
// bytes it wrote, at most 4) before those of `marks`. The runs between are
// copied 64 bytes at a time, so `bytes` needs 64 bytes of room after the
// block and stores reach at most 64 bytes past the output of each run.
// Returns the number of bytes written.
template <typename Insert>
VORSAL_AVX2 inline std::size_t PutRuns(const unsigned char* bytes, unsigned taken, uint64_t marks, uint64_t dropped,
                                       Insert insert, unsigned char* o) {
  std::size_t written = 0;
  unsigned at = 0;
  for (uint64_t events = (marks | dropped) & BitsBelow(taken); at < taken; events &= events - 1) {
    const unsigned next = events != 0 ? static_cast<unsigned>(__builtin_ctzll(events)) : taken;
    Store32(o + written, Load32(bytes + at));
    Store32(o + written + 32, Load32(bytes + at + 32));
    written += next - at;
    if (next == taken) break;
    if ((marks >> next & 1) != 0) written += insert(o + written, next);
    at = next + static_cast<unsigned>(dropped >> next & 1);
  }
  return written;
}

}  // namespace vorsal::charconv::detail

#endif
