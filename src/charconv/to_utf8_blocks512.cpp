// Shift-JIS and EUC-JP to UTF-8 64 bytes at a time with AVX-512: the lead
// bytes of a block are found from its byte classes, sixteen characters at a
// time are looked up with one gather of their packed UTF-8, and the UTF-8
// bytes packed out.
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/wide_runs.h"

#include <cstddef>

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// The characters of a block that begins on a character boundary, given its
// ASCII bytes (no zero), its single-byte characters beside ASCII, the bytes
// that lead a character of two, and the second bytes that cannot follow
// their lead. Any other byte, and a lead before such a second byte, end the
// block before the character that holds them; so does a lead whose second
// byte lies beyond the block.
inline CharBlock FindPairs(uint64_t ascii, uint64_t singles, uint64_t leads, uint64_t bad_trails) {
  const uint64_t trails = leads << 1;
  const unsigned limit = (leads >> 63) != 0 ? 63 : 64;
  const uint64_t fault = (bad_trails | ~(ascii | singles | leads | trails)) & Below64(limit);
  CharBlock b{};
  b.taken = limit;
  b.fault = fault != 0;
  if (b.fault) {
    const unsigned first = static_cast<unsigned>(__builtin_ctzll(fault));
    b.taken = (trails >> first & 1) != 0 ? first - 1 : first;
  }
  // A second byte may look like ASCII or a single: it starts nothing.
  b.starts = (((ascii | singles) & ~trails) | leads) & Below64(b.taken);
  return b;
}

// Table index of each character, from its first two bytes (first lowest in
// the dword); ASCII lanes are not looked up.
struct SjisCells {
  VORSAL_AVX512 static CharBlock Find(__m512i v) {
    const uint64_t high = High64(v);
    const uint64_t ascii = ~high & ~Equal64(v, 0);
    const uint64_t katakana = InRange64(v, 0xA1, 0xDF);
    // In each run of bytes that may lead, the first, third, ... lead (the
    // byte before the run ends a character).
    const uint64_t leads = LeadBits(InRange64(v, 0x81, 0x9F) | InRange64(v, 0xE0, 0xFC));
    return FindPairs(ascii, katakana, leads, (leads << 1) & ~InRange64(v, 0x40, 0xFC));
  }
  VORSAL_AVX512 static __mmask16 Computed(__m512i /*b0*/) { return 0; }
  VORSAL_AVX512 static __m512i ComputedValue(__m512i /*b1*/) { return _mm512_setzero_si512(); }
  // Cells by lead (0x81..0x9F, then 0xE0..0xFC) and trail - 0x40; the
  // katakana after the 60 * 189 cells, by byte - 0xA0.
  VORSAL_AVX512 static __m512i Of(__m512i b0, __m512i b1) {
    const __mmask16 katakana = _mm512_cmple_epu32_mask(b0, _mm512_set1_epi32(0xDF)) &
                               _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xA1));
    const __mmask16 upper = _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xE0));
    const __m512i from_first = _mm512_sub_epi32(b0, _mm512_set1_epi32(0x81));
    const __m512i lead = _mm512_mask_sub_epi32(from_first, upper, from_first, _mm512_set1_epi32(0xE0 - 0xA0));
    const __m512i pair = _mm512_add_epi32(_mm512_mullo_epi32(lead, _mm512_set1_epi32(kSjisTrails)),
                                          _mm512_sub_epi32(b1, _mm512_set1_epi32(0x40)));
    return _mm512_mask_add_epi32(pair, katakana, b0, _mm512_set1_epi32(60 * kSjisTrails - 0xA0));
  }
};

struct EucCells {
  VORSAL_AVX512 static CharBlock Find(__m512i v) {
    const uint64_t high = High64(v);
    const uint64_t ascii = ~high & ~Equal64(v, 0);
    const uint64_t euc = InRange64(v, 0xA1, 0xFE);
    // A single shift 0x8E leads a half-width katakana; the katakana byte
    // starts no run of pairs. In each run of the others, the first, third,
    // ... lead.
    const uint64_t shifts = Equal64(v, kSingleShift2);
    const uint64_t pairs = LeadBits(euc & ~(shifts << 1));
    const uint64_t bad = ((pairs << 1) & ~euc) | ((shifts << 1) & ~InRange64(v, 0xA1, 0xDF));
    return FindPairs(ascii, 0, pairs | shifts, bad);
  }
  // Half-width katakana U+FF61.. (0xFEC0 + the byte): EF, then its six-bit
  // groups.
  VORSAL_AVX512 static __mmask16 Computed(__m512i b0) { return _mm512_cmpeq_epi32_mask(b0, _mm512_set1_epi32(kSingleShift2)); }
  VORSAL_AVX512 static __m512i ComputedValue(__m512i b1) {
    const __m512i cp = _mm512_add_epi32(b1, _mm512_set1_epi32(0xFEC0));
    const __m512i middle = Shl32(_mm512_and_si512(Shr32(cp, 6), _mm512_set1_epi32(0x3F)), 8);
    const __m512i last = Shl32(_mm512_and_si512(cp, _mm512_set1_epi32(0x3F)), 16);
    return _mm512_or_si512(_mm512_or_si512(middle, last), _mm512_set1_epi32(0x038080EF));
  }
  VORSAL_AVX512 static __m512i Of(__m512i b0, __m512i b1) {
    return _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(b0, _mm512_set1_epi32(0xA1)),
                                               _mm512_set1_epi32(kEucCells)),
                            _mm512_sub_epi32(b1, _mm512_set1_epi32(0xA1)));
  }
};

// The katakana are looked up as cells past the last: the gather needs them
// right after.
static_assert(offsetof(SjisToUtf8Table, katakana) == sizeof(SjisToUtf8Table::cells));

template <class Cells>
struct ToUtf8 {
  const PackedUtf8* table;
  StartSpread spread;

  VORSAL_AVX512 CharBlock Find(__m512i v) const { return Cells::Find(v); }

  VORSAL_AVX512 __m512i Convert(__m512i v, uint64_t starts, unsigned lanes, uint64_t& keep,
                                __mmask16& missing) const {
    const __m512i c = BytesAtStarts(v, starts, spread);
    const __m512i b0 = _mm512_and_si512(c, _mm512_set1_epi32(0xFF));
    const __m512i b1 = _mm512_and_si512(Shr32(c, 8), _mm512_set1_epi32(0xFF));
    const auto in_chunk = static_cast<__mmask16>(_bzhi_u32(0xFFFF, lanes));
    const __mmask16 computed = Cells::Computed(b0);
    const __mmask16 wide = _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0x80)) & in_chunk & ~computed;
    // ASCII packs as its byte and a count of one.
    const __m512i ascii = _mm512_or_si512(b0, _mm512_set1_epi32(1 << 24));
    const __m512i direct = _mm512_mask_blend_epi32(computed, ascii, Cells::ComputedValue(b1));
    const __m512i packed = _mm512_mask_i32gather_epi32(direct, wide, Cells::Of(b0, b1), table, 4);
    missing = _mm512_testn_epi32_mask(packed, packed) & in_chunk;
    // Byte k of a lane is kept when k is below the count in its top byte.
    keep = _mm512_cmplt_epu8_mask(spread.lane_bytes, _mm512_shuffle_epi8(packed, spread.top_bytes));
    return packed;
  }
};

}  // namespace

VORSAL_AVX512 Progress SjisBlocksToUtf8512(const SjisToUtf8Table& table, const unsigned char* in, std::size_t n,
                                           unsigned char* out) {
  return LookupBlocks(ToUtf8<SjisCells>{table.cells, LoadStartSpread()}, in, n, out);
}

VORSAL_AVX512 Progress EucBlocksToUtf8512(const EucToUtf8Table& table, const unsigned char* in, std::size_t n,
                                          unsigned char* out) {
  return LookupBlocks(ToUtf8<EucCells>{table.cells, LoadStartSpread()}, in, n, out);
}

}  // namespace vorsal::charconv::detail

#endif
