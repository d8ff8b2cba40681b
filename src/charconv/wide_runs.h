// Internal to the converters: runs of ASCII bytes and of whole two-byte JIS
// characters converted 16 bytes at a time, so long runs cost no per-byte
// decisions. Each function handles the longest prefix it can and returns its
// length; the byte-by-byte loops of the converters do the rest, and every
// decision about invalid bytes, held bytes and the end of the input.
//
// Stores are 16 bytes wide and may write converted bytes past the returned
// length; they run only while 16 input bytes remain, which every caller's
// output area (sized by OutputAreaSize) has room for at the matching output
// position.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorsal::charconv::detail {

// Bits 0..n-1, n <= 64.
inline uint64_t BitsBelow(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Lead bytes of a block of up to 64 bytes that begins on a character
// boundary, given one bit per byte with bit 7 set: in each run of such bytes
// the first, third, ... byte leads. Adding a run's start bit to the run
// ripples a carry through it, which marks the runs that start on an even
// position (a carry out of the top bit is not needed).
inline uint64_t LeadBits(uint64_t high) {
  constexpr uint64_t kEven = 0x5555555555555555u;
  const uint64_t starts = high & ~(high << 1);
  const uint64_t in_even_runs = ((high + (starts & kEven)) ^ high) & high;
  return (in_even_runs & kEven) | (high & ~in_even_runs & ~kEven);
}

// Where the bytes of a block of UTF-8 stop being the blocks' to convert:
// before the character that holds the first fault (a byte that starts
// nothing here, a missing or unexpected continuation byte), or 64 when there
// is none. `expected` has the continuation bytes the characters call for,
// `over` those beyond the block (bits 0 and 1 for bytes 64 and 65) that are
// missing.
inline unsigned Utf8FaultStop(uint64_t fault, uint64_t over, uint64_t starts, uint64_t expected) {
  if (fault == 0) {
    if (over == 0) return 64;
    // The last character runs past the block without its bytes.
    return 63 - static_cast<unsigned>(__builtin_clzll(starts));
  }
  const auto first = static_cast<unsigned>(__builtin_ctzll(fault));
  const uint64_t earlier = starts & BitsBelow(first);
  // An expected byte that is not there stops the block at its lead.
  if ((expected >> first & 1) != 0 && earlier != 0) return 63 - static_cast<unsigned>(__builtin_clzll(earlier));
  return first;
}

enum class PairTarget { kSjis, kEuc, kJis };

#if defined(__SSE2__)

inline __m128i Load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One bit per byte whose mask byte is set.
inline unsigned BadBits(__m128i bad) { return static_cast<unsigned>(_mm_movemask_epi8(bad)); }
inline std::size_t CleanPrefix(unsigned bad_bits) { return static_cast<std::size_t>(__builtin_ctz(bad_bits)); }

// Shift-JIS pairs of eight JIS pairs (row in the even bytes, cell in the odd).
inline __m128i JisToSjisPairs(__m128i jis) {
  const __m128i row = _mm_and_si128(jis, _mm_set1_epi16(0x00FF));
  const __m128i cell = _mm_srli_epi16(jis, 8);
  const __m128i r = _mm_srli_epi16(_mm_sub_epi16(row, _mm_set1_epi16(0x21)), 1);
  const __m128i upper = _mm_cmpgt_epi16(r, _mm_set1_epi16(0x1E));
  const __m128i lead = _mm_add_epi16(_mm_add_epi16(r, _mm_set1_epi16(0x81)),
                                     _mm_and_si128(upper, _mm_set1_epi16(0xC1 - 0x81)));
  const __m128i odd_row = _mm_cmpeq_epi16(_mm_and_si128(row, _mm_set1_epi16(1)), _mm_set1_epi16(1));
  // Odd row: cell + 0x1F, one more from 0x7F on (cmpgt gives -1, so subtract).
  const __m128i trail_odd = _mm_sub_epi16(_mm_add_epi16(cell, _mm_set1_epi16(0x1F)),
                                          _mm_cmpgt_epi16(cell, _mm_set1_epi16(0x5F)));
  const __m128i trail_even = _mm_add_epi16(cell, _mm_set1_epi16(0x7E));
  const __m128i trail = _mm_or_si128(_mm_and_si128(odd_row, trail_odd), _mm_andnot_si128(odd_row, trail_even));
  return _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
}

// Whole two-byte characters from `in` (EUC-JP when high_bit is 0x80, JIS
// when 0): every byte of a pair must be 0x21..0x7E once high_bit is removed.
template <PairTarget kTarget>
std::size_t WidePairs(const unsigned char* in, std::size_t n, unsigned char* out, unsigned char high_bit) {
  std::size_t done = 0;
  const __m128i flip = _mm_set1_epi8(static_cast<char>(high_bit));
  while (n - done >= 16) {
    const __m128i jis = _mm_xor_si128(Load16(in + done), flip);
    const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(jis, _mm_set1_epi8(0x21)),
                                     _mm_cmpgt_epi8(jis, _mm_set1_epi8(0x7E)));
    if (kTarget == PairTarget::kSjis) Store16(out + done, JisToSjisPairs(jis));
    if (kTarget == PairTarget::kEuc) Store16(out + done, _mm_or_si128(jis, _mm_set1_epi8(static_cast<char>(0x80))));
    if (kTarget == PairTarget::kJis) Store16(out + done, jis);
    // The clean case only adds 16, so the next load need not wait for the
    // test of this block.
    if (const unsigned bad_bits = BadBits(bad); bad_bits != 0) {
      return done + (CleanPrefix(bad_bits) & ~std::size_t{1});
    }
    done += 16;
  }
  return done;
}

// ASCII bytes 0x01..0x7E copied unchanged; with stop_at_esc, ESC ends the run.
inline std::size_t WideAscii(const unsigned char* in, std::size_t n, unsigned char* out, bool stop_at_esc) {
  std::size_t done = 0;
  const __m128i esc = stop_at_esc ? _mm_set1_epi8(0x1B) : _mm_set1_epi8(0x7F);
  while (n - done >= 16) {
    const __m128i v = Load16(in + done);
    const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, esc)));
    Store16(out + done, v);
    if (const unsigned bad_bits = BadBits(bad); bad_bits != 0) return done + CleanPrefix(bad_bits);
    done += 16;
  }
  return done;
}

// One bit per set bit of `bits` (0..0xFFFF), as a byte mask.
inline __m128i ExpandBits(unsigned bits) {
  __m128i t = _mm_cvtsi32_si128(static_cast<int>(bits));
  t = _mm_unpacklo_epi8(t, t);
  t = _mm_unpacklo_epi16(t, t);
  t = _mm_unpacklo_epi32(t, t);  // low byte of bits in bytes 0..7, high byte in 8..15
  const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  return _mm_cmpeq_epi8(_mm_and_si128(t, bit), bit);
}

// EUC-JP text of ASCII bytes and two-byte characters mixed, to Shift-JIS,
// 16 bytes at a time, so text that changes between the two every few
// characters needs no per-byte decisions either. Stops before the first byte
// that is neither (single shift, 0x7F, 0x80..0xA0, 0xFF), before a lead byte
// whose cell byte is not in the block, and before a lead byte followed by an
// invalid byte; the caller's byte loop decides those.
inline std::size_t MixedEucToSjis(const unsigned char* in, std::size_t n, unsigned char* out) {
  std::size_t done = 0;
  while (n - done >= 16) {
    const __m128i v = Load16(in + done);
    const __m128i high_bytes = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1))),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF)))));
    const unsigned high = BadBits(high_bytes);
    const auto lead = static_cast<unsigned>(LeadBits(high));
    unsigned stop = BadBits(bad) | (lead & ~(high >> 1));
    stop |= (stop >> 1) & lead;

    const __m128i byte7f = _mm_set1_epi8(0x7F);
    const __m128i jis = _mm_and_si128(v, byte7f);
    // Lead: ((row - 0x21) >> 1) + 0x81, and 0x40 more from row 0x5F on.
    const __m128i r = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(jis, _mm_set1_epi8(0x21)), 1), byte7f);
    const __m128i lead_out = _mm_add_epi8(_mm_add_epi8(r, _mm_set1_epi8(static_cast<char>(0x81))),
                                          _mm_and_si128(_mm_cmpgt_epi8(r, _mm_set1_epi8(0x1E)), _mm_set1_epi8(0x40)));
    // Trail: after an odd row cell + 0x1F (one more from 0x60 on), after an
    // even row cell + 0x7E. The row is the byte before.
    const __m128i one = _mm_set1_epi8(1);
    const __m128i odd_row = _mm_cmpeq_epi8(_mm_and_si128(_mm_slli_si128(v, 1), one), one);
    const __m128i trail_odd = _mm_sub_epi8(_mm_add_epi8(jis, _mm_set1_epi8(0x1F)),
                                           _mm_cmpgt_epi8(jis, _mm_set1_epi8(0x5F)));
    const __m128i trail_even = _mm_add_epi8(jis, _mm_set1_epi8(0x7E));
    const __m128i trail_out = _mm_or_si128(_mm_and_si128(odd_row, trail_odd), _mm_andnot_si128(odd_row, trail_even));

    const __m128i lead_bytes = ExpandBits(lead);
    const __m128i pair_out = _mm_or_si128(_mm_and_si128(lead_bytes, lead_out), _mm_andnot_si128(lead_bytes, trail_out));
    Store16(out + done, _mm_or_si128(_mm_and_si128(high_bytes, pair_out), _mm_andnot_si128(high_bytes, v)));
    if (stop != 0) return done + CleanPrefix(stop);
    done += 16;
  }
  return done;
}

#else

template <PairTarget>
std::size_t WidePairs(const unsigned char*, std::size_t, unsigned char*, unsigned char) {
  return 0;
}
inline std::size_t WideAscii(const unsigned char*, std::size_t, unsigned char*, bool) { return 0; }
inline std::size_t MixedEucToSjis(const unsigned char*, std::size_t, unsigned char*) { return 0; }

#endif

// Copies the run of bytes below 0x80 at p (at most to end), wide where it
// can, and moves p and o past it.
inline void CopyAsciiRun(const unsigned char*& p, const unsigned char* end, unsigned char*& o) {
  const std::size_t wide = WideAscii(p, static_cast<std::size_t>(end - p), o, false);
  p += wide;
  o += wide;
  while (p != end && *p < 0x80) *o++ = *p++;
}

}  // namespace vorsal::charconv::detail
