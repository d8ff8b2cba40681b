// EUC-JP to Shift-JIS 32 bytes at a time. A block may mix ASCII, kanji and
// single-shifted katakana freely (the method is in euc_block_masks.h); the
// single shifts, which Shift-JIS drops, are packed out of the result.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/euc_block_masks.h"
#include "charconv/jis_tables.h"
#include "charconv/sjis_block_masks.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

VORSAL_AVX2 EucBlock Classify(__m256i v, OpenEucUnit open) {
  EucBytes bytes{};
  bytes.high = Bits(v);
  bytes.shifts = BitsEqual(v, kSingleShift2);
  // Signed compares: the bytes with bit 7 set are below 0.
  bytes.below_kanji = Bits(_mm256_cmpgt_epi8(Splat(0xA1), v)) & bytes.high;
  bytes.bad = BitsEqual(v, 0xFF) | BitsEqual(v, 0x7F) | BitsEqual(v, 0);
  bytes.above_kana = BitsAbove(v, 0xDF) & bytes.high;
  return ClassifyEucBlock<32>(bytes, open);
}

// Shift-JIS bytes for every byte: ASCII and katakana unchanged, kanji
// converted (the single shifts are still in place).
VORSAL_AVX2 __m256i ConvertUnits(__m256i v, __m256i previous, const EucBlock& b) {
  const __m256i kanji = _mm256_blendv_epi8(SjisTrailBytes(previous, v), SjisLeadBytes(v), ExpandBits32(b.lead));
  const __m256i sjis = _mm256_blendv_epi8(v, kanji, v);
  return b.katakana == 0 ? sjis : _mm256_blendv_epi8(sjis, v, ExpandBits32(b.katakana));
}

// Writes the converted bytes of [0, taken) without the single shifts.
VORSAL_AVX2 std::size_t PutUnits(__m256i sjis, const EucBlock& b, unsigned taken, unsigned char* o) {
  const uint64_t shifts = b.shift & BitsBelow(taken);
  if (shifts != 0) return Pack32(sjis, BitsBelow(taken) & ~shifts, o);
  Store32(o, sjis);
  return taken;
}

}  // namespace

VORSAL_AVX2 Progress EucBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out) {
  EucBlockRun<32> run;
  __m256i last = _mm256_setzero_si256();
  while (run.Remaining(n) >= 32) {
    const __m256i v = Load32(in + run.done.read);
    const EucBlock b = Classify(v, run.open);
    unsigned taken = 0;
    if (!run.Take(b, taken)) break;
    if (!run.Advance(b, taken, PutUnits(ConvertUnits(v, PreviousBytes(last, v), b), b, taken, out + run.done.written))) break;
    last = v;
  }
  return run.Finish();
}

// The same blocks to 7-bit JIS: every byte loses bit 7, the single shifts are
// dropped, and an escape sequence goes before each change of mode.
VORSAL_AVX2 Progress EucBlocksToJis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  EucBlockRun<32> run;
  JisModes modes(mode);
  alignas(32) unsigned char bytes[96] = {};
  while (run.Remaining(n) >= 32) {
    const __m256i v = Load32(in + run.done.read);
    const EucBlock b = Classify(v, run.open);
    unsigned taken = 0;
    if (!run.Take(b, taken) || taken == 0) break;
    const EucToJisBytes j = JisBytesOf(b, taken, modes);
    const __m256i jis = _mm256_and_si256(v, Splat(0x7F));
    const uint64_t keep = BitsBelow(taken) & ~b.shift;
    unsigned char* const o = out + run.done.written;
    std::size_t written = taken;
    if (j.changes == 0 && keep == BitsBelow(taken)) {
      Store32(o, jis);
    } else {
      const EscapeBytes escape = EscapeBytesOf(j.kanji, j.katakana);
      Store32(bytes, jis);
      Store32(bytes + 32, escape.second);
      Store32(bytes + 64, escape.third);
      written = PutJisGroups(4, bytes, bytes + 32, bytes + 64, keep, j.changes, o);
    }
    if (!run.Advance(b, taken, written)) break;
  }
  mode = modes.Mode();
  return run.Finish();
}

}  // namespace vorsal::charconv::detail

#endif
