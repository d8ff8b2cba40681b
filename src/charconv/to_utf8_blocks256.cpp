// Shift-JIS and EUC-JP to UTF-8 64 bytes at a time with AVX2 (also the
// AVX-512 path's: the vector work is the classing, the rest is loads and
// stores). The bytes of a block are classed in two vectors, and the table
// index of a character that would begin at each byte made in four; then
// each character, ASCII included, is one load of its packed UTF-8 and one
// 4-byte store. No branch depends on the kind of a character, so text that
// changes between kanji, kana and ASCII every few bytes costs no
// mispredicted branch.
#include <cstring>

#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/utf8_block_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The bytes of a block that lead a pair. In a block that begins on a
// character boundary they are right up to the first character the table has
// no value for, where the blocks stop.
VORSAL_AVX2 inline uint64_t SjisLeads(const Block64& b) {
  // In each run of bytes that may lead, the first, third, ... lead (the
  // byte before the run ends a character).
  return LeadBits(b.InRange(0x81, 0x9F) | b.InRange(0xE0, 0xFC));
}

VORSAL_AVX2 inline uint64_t EucLeads(const Block64& b) {
  // A single shift leads a half-width katakana, whose byte starts no run of
  // pairs.
  const uint64_t shifts = b.Equal(kSingleShift2);
  return LeadBits(b.InRange(0xA1, 0xFE) & ~(shifts << 1)) | shifts;
}

// The table index of the character that would begin at each of bytes 0..63
// of p: its first byte alone for ASCII (and the zero byte, whose entry is
// 0), first << 8 | second for the others.
VORSAL_AVX2 inline void TableIndexes(const unsigned char* p, uint16_t (&indexes)[64]) {
  for (unsigned k = 0; k < 64; k += 16) {
    const __m256i first = _mm256_cvtepu8_epi16(Load16(p + k));
    const __m256i second = _mm256_cvtepu8_epi16(Load16(p + k + 1));
    const __m256i pair = _mm256_or_si256(_mm256_slli_epi16(first, 8), second);
    const __m256i ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indexes + k), _mm256_blendv_epi8(pair, first, ascii));
  }
}

template <uint64_t (*kLeads)(const Block64&)>
VORSAL_AVX2 inline Progress ToUtf8Blocks(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                         unsigned char* out) {
  alignas(32) uint16_t indexes[64];
  const auto always = []() { return true; };
  return RunCharBlocks<0x7F>(in, n, out, always, [&](const unsigned char* p, const Block64& b, unsigned char*& o) VORSAL_AVX2 {
    const uint64_t leads = kLeads(b);
    TableIndexes(p, indexes);
    // Every byte but a pair's second begins a character.
    for (uint64_t starts = ~(leads << 1); starts != 0; starts &= starts - 1) {
      const unsigned pos = LowestBit(starts);
      const PackedUtf8 packed = table.by_bytes[indexes[pos]];
      if (packed == 0) return BlockStep{pos, false};
      std::memcpy(o, &packed, 4);  // the byte after the character is room the area keeps
      o += packed >> 24;
    }
    // A pair begun at the last byte ends past the block.
    return BlockStep{64 + static_cast<unsigned>(leads >> 63), true};
  });
}

}  // namespace

VORSAL_AVX2 Progress SjisBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                         unsigned char* out) {
  return ToUtf8Blocks<SjisLeads>(table, in, n, out);
}

VORSAL_AVX2 Progress EucBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                        unsigned char* out) {
  return ToUtf8Blocks<EucLeads>(table, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
