// EUC-JP to Shift-JIS 32 bytes at a time. A block may mix ASCII, kanji and
// single-shifted katakana freely (the method is in euc_block_masks.h); the
// single shifts, which Shift-JIS drops, are packed out of the result.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/euc_block_masks.h"
#include "charconv/jis_tables.h"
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

}  // namespace vorsal::charconv::detail

#endif
