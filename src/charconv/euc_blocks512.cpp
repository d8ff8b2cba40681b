// EUC-JP to Shift-JIS 64 bytes at a time with AVX-512, as euc_blocks256.cpp
// does 32 at a time: units found from the high-bit mask, single shifts
// packed out, a unit cut by a block's end finished by the next block.
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/euc_block_masks.h"
#include "charconv/jis_tables.h"
#include "charconv/sjis_block_masks.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

VORSAL_AVX512 EucBlock Classify(__m512i v, OpenEucUnit open) {
  EucBytes bytes{};
  bytes.high = High64(v);
  bytes.shifts = Equal64(v, kSingleShift2);
  // Signed compares: the bytes with bit 7 set are below 0.
  bytes.below_kanji = _mm512_cmpgt_epi8_mask(Splat64(0xA1), v) & bytes.high;
  bytes.bad = Equal64(v, 0xFF) | Equal64(v, 0x7F) | Equal64(v, 0);
  bytes.above_kana = Above64(v, 0xDF) & bytes.high;
  return ClassifyEucBlock<64>(bytes, open);
}

// Shift-JIS bytes for every byte: ASCII and katakana unchanged, kanji
// converted (the single shifts are still in place).
VORSAL_AVX512 __m512i ConvertUnits(const SjisTables& t, __m512i v, __m512i previous, const EucBlock& b) {
  const __m512i kanji = _mm512_mask_blend_epi8(b.lead, SjisTrailBytes64(t, previous, v), SjisLeadBytes64(t, v));
  return _mm512_mask_blend_epi8(b.high & ~b.katakana, v, kanji);
}

}  // namespace

VORSAL_AVX512 Progress EucBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out) {
  const SjisTables tables = LoadSjisTables();
  EucBlockRun<64> run;
  __m512i last = _mm512_setzero_si512();
  while (run.Remaining(n) >= 64) {
    const __m512i v = Load64(in + run.done.read);
    const EucBlock b = Classify(v, run.open);
    unsigned taken = 0;
    if (!run.Take(b, taken)) break;
    const __m512i sjis = ConvertUnits(tables, v, PreviousBytes64(last, v), b);
    if (!run.Advance(b, taken, Pack64(sjis, Below64(taken) & ~b.shift, out + run.done.written))) break;
    last = v;
  }
  return run.Finish();
}

// The same blocks to 7-bit JIS: every byte loses bit 7, the single shifts are
// dropped, and an escape sequence goes before each change of mode.
VORSAL_AVX512 Progress EucBlocksToJis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  EucBlockRun<64> run;
  JisModes modes(mode);
  while (run.Remaining(n) >= 64) {
    const __m512i v = Load64(in + run.done.read);
    const EucBlock b = Classify(v, run.open);
    unsigned taken = 0;
    if (!run.Take(b, taken) || taken == 0) break;
    const EucToJisBytes j = JisBytesOf(b, taken, modes);
    const __m512i jis = _mm512_and_si512(v, Splat64(0x7F));
    const uint64_t keep = Below64(taken) & ~b.shift;
    if (!run.Advance(b, taken, PutJisWithEscapes(jis, keep, j.changes, j.kanji, j.katakana, out + run.done.written))) break;
  }
  mode = modes.Mode();
  return run.Finish();
}

}  // namespace vorsal::charconv::detail

#endif
