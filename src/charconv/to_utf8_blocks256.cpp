// Shift-JIS and EUC-JP to UTF-8 64 bytes at a time with AVX2 (also the
// AVX-512 path's: the vector work is the classing, the rest is loads and
// stores). The bytes of a block are classed in two vectors; then each
// character beside ASCII is one load from a table by its first two bytes
// and one 4-byte store of its packed UTF-8, and the ASCII runs between are
// copied 16 bytes at a time. No branch depends on the kind of a character,
// so text that changes between kanji, kana and ASCII every few bytes costs
// no mispredicted branch.
#include <cstring>

#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/utf8_block_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The bytes of a block that begin a character beside ASCII (a zero byte
// among them, which has no value in the table), and those that lead a pair.
// In a block that begins on a character boundary both are right up to the
// first character the table has no value for, where the blocks stop.
struct Starts {
  uint64_t others;
  uint64_t leads;
};

VORSAL_AVX2 inline Starts SjisStarts(const Block64& b) {
  // In each run of bytes that may lead, the first, third, ... lead (the
  // byte before the run ends a character).
  const uint64_t leads = LeadBits(b.InRange(0x81, 0x9F) | b.InRange(0xE0, 0xFC));
  return {(b.Above7F() | b.Equal(0)) & ~(leads << 1), leads};
}

VORSAL_AVX2 inline Starts EucStarts(const Block64& b) {
  // A single shift leads a half-width katakana, whose byte starts no run of
  // pairs.
  const uint64_t shifts = b.Equal(kSingleShift2);
  const uint64_t leads = LeadBits(b.InRange(0xA1, 0xFE) & ~(shifts << 1)) | shifts;
  return {(b.Above7F() | b.Equal(0)) & ~(leads << 1), leads};
}

template <Starts (*kStarts)(const Block64&)>
VORSAL_AVX2 inline Progress ToUtf8Blocks(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                         unsigned char* out) {
  std::size_t at = 0;
  unsigned char* o = out;
  while (n - at >= kRunBlockWindow) {
    const unsigned char* const p = in + at;
    const Starts s = kStarts(Block64::Load(p));
    unsigned done = 0;  // bytes of the block converted
    for (uint64_t others = s.others; others != 0; others &= others - 1) {
      const unsigned pos = LowestBit(others);
      o = CopyAsciiBytes(p, done, pos, o);
      const PackedUtf8 packed = table.by_bytes[FirstTwoBytes(p + pos)];
      if (packed == 0) return {at + pos, static_cast<std::size_t>(o - out)};
      std::memcpy(o, &packed, 4);  // the byte after the character is room the area keeps
      o += packed >> 24;
      done = pos + 1 + static_cast<unsigned>(s.leads >> pos & 1);
    }
    // A pair begun at the last byte ends past the block.
    const unsigned end = 64 + static_cast<unsigned>(s.leads >> 63);
    o = CopyAsciiBytes(p, done, end, o);
    at += end;
  }
  return {at, static_cast<std::size_t>(o - out)};
}

}  // namespace

VORSAL_AVX2 Progress SjisBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                         unsigned char* out) {
  return ToUtf8Blocks<SjisStarts>(table, in, n, out);
}

VORSAL_AVX2 Progress EucBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n,
                                        unsigned char* out) {
  return ToUtf8Blocks<EucStarts>(table, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
