// UTF-8 to Shift-JIS, EUC-JP and 7-bit JIS 64 bytes at a time with AVX2
// (to JIS also the AVX-512 path's). The bytes of a block are classed and
// checked in two vectors, and the code point of a character that would begin
// at each of them made in four; then each character is one load of what the
// target's writer puts for it and one 2-byte store (a block of ASCII alone
// is copied). No Shift-JIS or EUC-JP character is longer than its UTF-8 here
// (a three-byte EUC-JP character is left to the byte loop); to JIS an escape
// sequence may come before a character, within the fourfold area.
#include <immintrin.h>

#include <cstring>

#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/utf8_block_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The code points of the characters of one, two and three bytes that would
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
    const __m256i ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
    const __m256i cp = _mm256_blendv_epi8(_mm256_blendv_epi8(cp2, cp3, three), b0, ascii);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cps + k), cp);
  }
}

// The escape sequence of each mode, by mode (0, 2, 3), for a 4-byte store.
constexpr uint32_t EscapeWord(const unsigned char (&escape)[3]) {
  return escape[0] | static_cast<uint32_t>(escape[1]) << 8 | static_cast<uint32_t>(escape[2]) << 16;
}
inline constexpr uint32_t kEscapeWords[4] = {EscapeWord(kEscAscii), 0, EscapeWord(kEscKatakana),
                                             EscapeWord(kEscKanji)};

// Shift-JIS and EUC-JP: the bytes as they are.
struct PairBytes {
  static constexpr unsigned char kLastAscii = 0x7F;
  static constexpr bool kModes = false;
};

// 7-bit JIS: an escape sequence before each change of mode, written always
// and kept only there, since in mixed text the mode changes every few
// characters; DEL, which the JIS readers refuse, stops the blocks.
struct JisBytes {
  static constexpr unsigned char kLastAscii = 0x7E;
  static constexpr bool kModes = true;
};

template <class Target>
VORSAL_AVX2 inline Progress FromUtf8Blocks(const WrittenBytesTable& table, const unsigned char* in, std::size_t n,
                                           unsigned char* out, int& mode) {
  alignas(32) uint16_t cps[64];
  // A block of ASCII alone is as it is but after another mode of JIS.
  const auto in_ascii = [&mode]() { return mode == kModeAscii; };
  return RunCharBlocks<Target::kLastAscii>(in, n, out, in_ascii, [&](const unsigned char* p, const Block64& b, unsigned char*& o) VORSAL_AVX2 {
    const uint64_t cont = b.InRange(0x80, 0xBF);
    const uint64_t ascii = b.InRange(0x01, Target::kLastAscii);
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
    CodePoints(p, cps);
    for (uint64_t starts = (ascii | leads) & BitsBelow(stop); starts != 0; starts &= starts - 1) {
      const unsigned pos = LowestBit(starts);
      const uint32_t bytes = table.by_code_point[cps[pos]];
      if (bytes == 0) return BlockStep{pos, false};
      if constexpr (Target::kModes) {
        const auto next = static_cast<int>(bytes >> 16 & 3);
        std::memcpy(o, &kEscapeWords[next], 4);  // the byte after the sequence is room the area keeps
        o += 3 * static_cast<unsigned>(next != mode);
        mode = next;
      }
      std::memcpy(o, &bytes, 2);  // a single byte's second is room the area keeps
      o += bytes >> 24;
    }
    if (stop < 64) return BlockStep{stop, false};
    // A character begun near the end takes bytes past the block.
    return BlockStep{64 + static_cast<unsigned>(__builtin_popcountll(expected_over)), true};
  });
}

}  // namespace

VORSAL_AVX2 Progress Utf8BlocksToPairs256(const WrittenBytesTable& table, const unsigned char* in, std::size_t n,
                                          unsigned char* out) {
  int mode = kModeAscii;
  return FromUtf8Blocks<PairBytes>(table, in, n, out, mode);
}

VORSAL_AVX2 Progress Utf8BlocksToJis256(const WrittenBytesTable& table, const unsigned char* in, std::size_t n,
                                        unsigned char* out, int& mode) {
  // Kept in a register: the stores through `out` might otherwise write it.
  int local_mode = mode;
  const Progress done = FromUtf8Blocks<JisBytes>(table, in, n, out, local_mode);
  mode = local_mode;
  return done;
}

}  // namespace vorsal::charconv::detail

#endif
