// Shift-JIS to EUC-JP and to 7-bit JIS 64 bytes at a time with AVX-512. The
// lead bytes of a block come from its byte classes (in each run of bytes
// that may lead, the first, third, ... lead); rows and cells follow from the
// arithmetic of JIS X 0208. EUC-JP gets a single shift before each half-width
// katakana, spread in with an expand; 7-bit JIS gets an escape sequence
// before each change of mode (PutJisWithEscapes).
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/sjis_block_loop.h"
#include "charconv/sjis_block_masks.h"
#include "charconv/wide_runs.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

VORSAL_AVX512 SjisBlock Classify(__m512i v) {
  return ClassifySjisBlock(InRange64(v, 0x01, 0x7E), InRange64(v, 0xA1, 0xDF),
                           InRange64(v, 0x81, 0x9F) | InRange64(v, 0xE0, 0xEF), InRange64(v, 0x40, 0xFC));
}

// The 7-bit JIS byte of every byte: row and cell of each kanji, katakana
// without bit 7, ASCII as it is.
VORSAL_AVX512 __m512i JisBytes(__m512i v, const SjisBlock& b) {
  const uint64_t upper_lead = InRange64(v, 0xE0, 0xEF);
  const uint64_t late_trail = _mm512_cmpge_epu8_mask(v, Splat64(0x9F));
  // Row: 2 * (lead - 0x81, or - 0xC1 from 0xE0 on) + 0x21, one more when
  // the trail is 0x9F or above.
  const __m512i from_first = _mm512_sub_epi8(v, Splat64(0x81));
  const __m512i r = _mm512_mask_sub_epi8(from_first, upper_lead, from_first, Splat64(0x40));
  __m512i row = _mm512_add_epi8(_mm512_add_epi8(r, r), Splat64(0x21));
  row = _mm512_mask_add_epi8(row, (late_trail >> 1) & b.lead, row, Splat64(1));
  // Cell: trail - 0x1F, one less from 0x80 on; trail - 0x7E from 0x9F on.
  __m512i cell = _mm512_sub_epi8(v, Splat64(0x1F));
  cell = _mm512_mask_sub_epi8(cell, _mm512_cmpge_epu8_mask(v, Splat64(0x80)), cell, Splat64(1));
  cell = _mm512_mask_sub_epi8(cell, late_trail, cell, Splat64(0x5E));
  const __m512i kanji = _mm512_mask_blend_epi8(b.trail, row, cell);
  const __m512i jis = _mm512_mask_blend_epi8(b.lead | b.trail, v, kanji);
  return _mm512_mask_sub_epi8(jis, b.katakana, jis, Splat64(0x80));
}

// Half of a block to EUC-JP: each katakana byte gets a single shift before
// it. Every input byte has two output places, the shift's (used by
// katakana) and its own; the used ones, packed, say where the expand puts
// the bytes.
VORSAL_AVX512 std::size_t PutEucHalf(__m256i euc, uint64_t katakana, uint64_t taken, unsigned char* o) {
  const uint64_t places = _pdep_u64(katakana, 0x5555555555555555u) | _pdep_u64(taken, 0xAAAAAAAAAAAAAAAAu);
  const uint64_t own = _pext_u64(0xAAAAAAAAAAAAAAAAu, places);
  Store64(o, _mm512_mask_expand_epi8(Splat64(kSingleShift2), own, _mm512_maskz_broadcast_i64x4(0xF, euc)));
  return static_cast<std::size_t>(__builtin_popcountll(places));
}

VORSAL_AVX512 std::size_t PutEuc(__m512i jis, __m512i v, const SjisBlock& b, unsigned char* o) {
  // Kanji bytes take bit 7; ASCII and katakana stay as they are.
  const __m512i out = _mm512_mask_blend_epi8(b.lead | b.trail, v, _mm512_or_si512(jis, Splat64(0x80)));
  if (b.katakana == 0) {
    Store64(o, out);
    return b.taken;
  }
  const uint64_t taken = Below64(b.taken);
  const std::size_t n = PutEucHalf(Low256(out), b.katakana & 0xFFFFFFFFu, taken & 0xFFFFFFFFu, o);
  return n + PutEucHalf(High256(out), b.katakana >> 32, taken >> 32, o + n);
}

// The vector work of 64-byte blocks as one vector (see sjis_block_loop.h).
class Lanes512 {
 public:
  static constexpr std::size_t kWindow = 64;

  VORSAL_AVX512 Lanes512() : v_(_mm512_setzero_si512()) {}

  VORSAL_AVX512 SjisBlock Classify(const unsigned char* p) {
    v_ = Load64(p);
    return detail::Classify(v_);
  }

  template <bool kToJis>
  VORSAL_AVX512 std::size_t Put(const SjisBlock& b, uint64_t changes, unsigned char* o) const {
    const __m512i jis = JisBytes(v_, b);
    if (kToJis) return PutJisWithEscapes(jis, Below64(b.taken), changes, b.lead | b.trail, b.katakana, o);
    return PutEuc(jis, v_, b, o);
  }

 private:
  __m512i v_;  // the block at hand
};

}  // namespace

VORSAL_AVX512 Progress SjisBlocksToEuc512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunSjisBlocks<Lanes512, false>(in, n, out, mode);
}

VORSAL_AVX512 Progress SjisBlocksToJis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunSjisBlocks<Lanes512, true>(in, n, out, mode);
}

}  // namespace vorsal::charconv::detail

#endif
