// Shift-JIS to EUC-JP and to 7-bit JIS with AVX2 for processors without
// AVX-512: the method of the 64-byte converter (sjis_blocks512.cpp) on
// blocks of two 32-byte vectors, the single shifts put in between runs of
// converted bytes, the escape sequences packed in from dwords.
#include "charconv/avx2_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/sjis_block_loop.h"
#include "charconv/sjis_block_masks.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

struct Vectors {
  __m256i low, high;
};

// Bytes lo..hi.
VORSAL_AVX2 inline __m256i InRange(__m256i v, unsigned char lo, unsigned char hi) {
  const __m256i from_lo = _mm256_sub_epi8(v, Splat(lo));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(from_lo, Splat(static_cast<unsigned char>(hi - lo))), from_lo);
}

VORSAL_AVX2 inline uint64_t InRangeBits(const Vectors& v, unsigned char lo, unsigned char hi) {
  return Bits(InRange(v.low, lo, hi)) | Bits(InRange(v.high, lo, hi)) << 32;
}

VORSAL_AVX2 SjisBlock Classify(const Vectors& v) {
  return ClassifySjisBlock(InRangeBits(v, 0x01, 0x7E), InRangeBits(v, 0xA1, 0xDF),
                           InRangeBits(v, 0x81, 0x9F) | InRangeBits(v, 0xE0, 0xEF), InRangeBits(v, 0x40, 0xFC));
}

// The 7-bit JIS byte of every byte of one vector (see JisBytes in
// sjis_blocks512.cpp); `late_lead` marks the leads whose trail is 0x9F or above.
[[gnu::always_inline]] VORSAL_AVX2 inline __m256i JisHalf(__m256i v, uint64_t lead, uint64_t trail, uint64_t katakana,
                                                        uint64_t late_lead) {
  const __m256i from_first = _mm256_sub_epi8(v, Splat(0x81));
  const __m256i r = _mm256_sub_epi8(from_first, _mm256_and_si256(InRange(v, 0xE0, 0xEF), Splat(0x40)));
  const __m256i row = _mm256_sub_epi8(_mm256_add_epi8(_mm256_add_epi8(r, r), Splat(0x21)), ExpandBits32(late_lead));
  const __m256i late_trail = _mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat(0x9F)), v);
  // Bytes from 0x80 on are below 0 as signed bytes: the compare gives -1.
  const __m256i cell = _mm256_sub_epi8(_mm256_add_epi8(_mm256_sub_epi8(v, Splat(0x1F)), _mm256_cmpgt_epi8(_mm256_setzero_si256(), v)),
                                       _mm256_and_si256(late_trail, Splat(0x5E)));
  const __m256i kanji = _mm256_blendv_epi8(row, cell, ExpandBits32(trail));
  const __m256i jis = _mm256_blendv_epi8(v, kanji, ExpandBits32(lead | trail));
  return _mm256_blendv_epi8(jis, _mm256_xor_si256(v, Splat(0x80)), ExpandBits32(katakana));
}

// The vector work of 64-byte blocks as two 32-byte vectors (see
// sjis_block_loop.h).
class Lanes256 {
 public:
  // The runs between single shifts are copied 64 bytes at a time: 32 bytes
  // of input beyond the block keep those stores inside the output area.
  static constexpr std::size_t kWindow = 96;

  VORSAL_AVX2 Lanes256() : v_{_mm256_setzero_si256(), _mm256_setzero_si256()} {}

  VORSAL_AVX2 SjisBlock Classify(const unsigned char* p) {
    v_ = Vectors{Load32(p), Load32(p + 32)};
    return detail::Classify(v_);
  }

  template <bool kToJis>
  VORSAL_AVX2 std::size_t Put(const SjisBlock& b, uint64_t changes, unsigned char* o) {
    const Vectors& v = v_;
    const uint64_t late = (Bits(_mm256_cmpeq_epi8(_mm256_max_epu8(v.low, Splat(0x9F)), v.low)) |
                           Bits(_mm256_cmpeq_epi8(_mm256_max_epu8(v.high, Splat(0x9F)), v.high)) << 32);
    const uint64_t late_lead = (late >> 1) & b.lead;
    __m256i low = JisHalf(v.low, b.lead, b.trail, b.katakana, late_lead);
    __m256i high = JisHalf(v.high, b.lead >> 32, b.trail >> 32, b.katakana >> 32, late_lead >> 32);
    const uint64_t kanji = b.lead | b.trail;
    if (!kToJis) {
      // Kanji bytes take bit 7; katakana keeps its byte.
      low = _mm256_or_si256(low, _mm256_and_si256(ExpandBits32(kanji | b.katakana), Splat(0x80)));
      high = _mm256_or_si256(high, _mm256_and_si256(ExpandBits32((kanji | b.katakana) >> 32), Splat(0x80)));
    }
    const uint64_t marks = kToJis ? changes : b.katakana;
    if (marks == 0) {
      Store32(o, low);
      Store32(o + 32, high);
      return b.taken;
    }
    Store32(bytes_, low);
    Store32(bytes_ + 32, high);
    if (!kToJis) {
      return PutRuns(bytes_, b.taken, marks, 0, [](unsigned char* at, unsigned) {
        *at = kSingleShift2;
        return 1u;
      }, o);
    }
    const EscapeBytes low_escape = EscapeBytesOf(kanji, b.katakana);
    const EscapeBytes high_escape = EscapeBytesOf(kanji >> 32, b.katakana >> 32);
    Store32(escapes_, low_escape.second);
    Store32(escapes_ + 32, high_escape.second);
    Store32(escapes_ + 64, low_escape.third);
    Store32(escapes_ + 96, high_escape.third);
    return PutJisGroups(8, bytes_, escapes_, escapes_ + 64, BitsBelow(b.taken), changes, o);
  }

 private:
  Vectors v_;  // the block at hand
  alignas(32) unsigned char bytes_[128] = {};
  alignas(32) unsigned char escapes_[128] = {};
};

}  // namespace

VORSAL_AVX2 Progress SjisBlocksToEuc256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunSjisBlocks<Lanes256, false>(in, n, out, mode);
}

VORSAL_AVX2 Progress SjisBlocksToJis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  return RunSjisBlocks<Lanes256, true>(in, n, out, mode);
}

}  // namespace vorsal::charconv::detail

#endif
