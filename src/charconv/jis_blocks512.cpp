// 7-bit JIS to Shift-JIS 64 bytes at a time with AVX-512, escape sequences
// included, so text that changes mode every few characters needs no per-byte
// decisions. The mode of each byte is that of the last escape sequence
// before it, found for the whole block by a carry through the runs of bytes
// between escapes; kanji pairs follow from the parity of the kanji bytes
// before them; the escape sequences, which Shift-JIS drops, are packed out.
#include "charconv/avx512_bytes.h"
#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"

#if defined(__x86_64__)

namespace vorsal::charconv::detail {
namespace {

// What one block leaves to the next.
struct Carry {
  uint64_t kanji = 0;        // 1 when the block ends in a kanji mode
  uint64_t katakana = 0;     // 1 when it ends in the katakana mode
  uint64_t escape_tail = 0;  // bytes 0, 1 that end an escape sequence begun before
  uint64_t open_lead = 0;    // 1 when a kanji's first byte ends the block
};

struct Escapes {
  uint64_t all;       // every ESC
  uint64_t kanji;     // ESC $ @, ESC $ B, ESC $ D
  uint64_t katakana;  // ESC ( I
  uint64_t single;    // ESC ( B, ESC ( J
};

// The two bytes after each ESC are read from `p`, which has 66 bytes.
VORSAL_AVX512 Escapes FindEscapes(__m512i v, const unsigned char* p) {
  const __m512i second = Load64(p + 1);
  const __m512i third = Load64(p + 2);
  Escapes e{};
  e.all = Equal64(v, kEsc);
  const uint64_t paren = e.all & Equal64(second, '(');
  const uint64_t dollar = e.all & Equal64(second, '$');
  e.kanji = dollar & (Equal64(third, '@') | Equal64(third, 'B') | Equal64(third, 'D'));
  e.katakana = paren & Equal64(third, 'I');
  e.single = paren & (Equal64(third, 'B') | Equal64(third, 'J'));
  return e;
}

// Bytes whose mode comes from the escapes in `starts` or, before the first
// escape, from the carried mode when `from_carry` is 1: adding one at the
// start of each run of escape-free bytes carries through the run, up to the
// next ESC.
uint64_t Region(uint64_t plain, uint64_t starts, uint64_t from_carry) {
  return plain & ~(plain + (starts << 1) + from_carry);
}

struct JisBlock {
  uint64_t lead;      // a kanji's first byte
  uint64_t trail;     // a kanji's second byte
  uint64_t katakana;  // a katakana byte, which takes bit 7
  uint64_t dropped;   // escape sequences
  uint64_t stop;      // bytes the byte loop must decide
  uint64_t cut;       // where a stopped block may end: no escape or kanji is open
  uint64_t escapes;
  Carry next;
};

// Works out what the quick test in Classify only bounded: the katakana
// bytes and the exact stops.
VORSAL_AVX512 void RefineStops(JisBlock& b, __m512i v, const Escapes& e, const Carry& carry, uint64_t kanji,
                               uint64_t inside, uint64_t ordinary, uint64_t jis) {
  const uint64_t content = ~b.dropped;
  const uint64_t katakana_region = Region(~e.all, e.katakana, carry.katakana);
  const uint64_t katakana = content & katakana_region;
  const uint64_t single = content & ~kanji & ~katakana;
  const uint64_t control = ordinary & ~Above64(v, 0x1F);
  const uint64_t kana = jis & ~Above64(v, 0x5F);
  b.katakana = katakana & kana;
  b.stop = (e.all & ~(e.kanji | e.katakana | e.single)) | (e.all & inside) | (single & ~ordinary) |
           (katakana & ~(kana | control)) | (kanji & ~(jis | (control & ~inside)));
  b.next.katakana = (katakana_region | e.katakana) >> 63;
}

VORSAL_AVX512 JisBlock Classify(__m512i v, const unsigned char* p, const Carry& carry) {
  const Escapes e = FindEscapes(v, p);
  const uint64_t plain = ~e.all;
  const uint64_t tails = (e.all << 1) | (e.all << 2) | carry.escape_tail;
  const uint64_t content = plain & ~tails;
  const uint64_t kanji_region = Region(plain, e.kanji, carry.kanji);
  const uint64_t kanji = content & kanji_region;
  // Bytes 0x01..0x7E (unsigned, byte - 1 below 0x7E), and those from 0x21.
  const uint64_t ordinary = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Splat64(1)), Splat64(0x7E));
  const uint64_t jis = ordinary & Above64(v, 0x20);

  // Parity of the kanji bytes before each byte: set inside a pair. A kanji
  // region never ends inside one (that stops the block), so the parity
  // carries from region to region unchanged.
  const uint64_t rows_and_cells = kanji & jis;
  const uint64_t odd = PrefixParity64(rows_and_cells) ^ (0 - carry.open_lead);
  const uint64_t inside = (odd << 1) | carry.open_lead;

  JisBlock b{};
  b.lead = rows_and_cells & ~inside;
  b.trail = rows_and_cells & inside;
  b.dropped = e.all | tails;
  b.cut = ~(tails | inside);
  b.escapes = e.all;
  // The last byte is in the region of the last escape, or is that escape.
  b.next.kanji = (kanji_region | e.kanji) >> 63;
  const uint64_t tail_out = e.all >> 62;  // ESC at 62 leaves one byte, at 63 two
  b.next.escape_tail = tail_out | (tail_out >> 1);
  b.next.open_lead = odd >> 63;
  // Most blocks hold neither katakana nor anything the byte loop must
  // decide; this test finds every block that may, and only those are looked
  // at closely.
  b.stop = (e.all & ~(e.kanji | e.katakana | e.single)) | (e.all & inside) | (content & ~ordinary) |
           (kanji & ~jis) | e.katakana | carry.katakana;
  if (b.stop != 0) RefineStops(b, v, e, carry, kanji, inside, ordinary, jis);
  return b;
}

VORSAL_AVX512 __m512i ConvertBytes(const SjisTables& t, __m512i v, __m512i previous, const JisBlock& b) {
  const __m512i kanji = _mm512_mask_blend_epi8(b.lead, SjisTrailBytes64(t, previous, v), SjisLeadBytes64(t, v));
  const __m512i sjis = _mm512_mask_blend_epi8(b.lead | b.trail, v, kanji);
  if (b.katakana == 0) return sjis;
  return _mm512_mask_blend_epi8(b.katakana, sjis, _mm512_or_si512(v, Splat64(0x80)));
}

// The last block that changed the state word, with an escape sequence (to
// its mode) or a kanji (to 3). Noted without branches: blocks with and
// without escapes alternate in most texts, so a branch would be guessed
// wrong about every other block.
struct LastChange {
  std::size_t at = 0;  // the block's offset in the input
  uint64_t escapes = 0;
  uint64_t trails = 0;

  VORSAL_AVX512 void Note(const JisBlock& b, unsigned taken, std::size_t block_at) {
    const uint64_t e = b.escapes & Below64(taken);
    const uint64_t t = b.trail & Below64(taken);
    const bool any = (e | t) != 0;
    at = any ? block_at : at;
    escapes = any ? e : escapes;
    trails = any ? t : trails;
  }
  int Mode(int mode, const unsigned char* in) const {
    if (escapes != 0) {
      const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(escapes));
      if ((trails >> last) == 0) return ModeOfEscape(in + at + last);
    }
    return trails != 0 ? 3 : mode;
  }
};

}  // namespace

// Every block is taken whole; an escape sequence or a kanji cut by a block's
// end is finished by the next block, so that where a block starts never
// waits for the last one.
VORSAL_AVX512 Progress JisBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode) {
  const SjisTables tables = LoadSjisTables();
  Progress done;
  Carry carry;
  carry.kanji = mode >= 3;
  carry.katakana = mode == 2;
  LastChange change;
  __m512i last = _mm512_setzero_si512();
  while (n - done.read >= 66) {
    const unsigned char* const p = in + done.read;
    const __m512i v = Load64(p);
    const JisBlock b = Classify(v, p, carry);
    unsigned taken = 64;
    if (b.stop != 0) {
      // Stop before the escape sequence or kanji that holds the first stop.
      const uint64_t cuts = b.cut & Below64(static_cast<unsigned>(__builtin_ctzll(b.stop)) + 1);
      if (cuts == 0) break;  // it is in the kanji the last block opened
      taken = 63 - static_cast<unsigned>(__builtin_clzll(cuts));
    }
    done.written += Pack64(ConvertBytes(tables, v, PreviousBytes64(last, v), b), Below64(taken) & ~b.dropped, out + done.written);
    change.Note(b, taken, done.read);
    done.read += taken;
    if (b.stop != 0) {
      carry = Carry{};  // a stopped block ends where nothing is open
      break;
    }
    carry = b.next;
    last = v;
  }
  mode = change.Mode(mode, in);
  // The end of an escape sequence was read with it; an open kanji goes back
  // to the byte loop.
  done.read += static_cast<std::size_t>(__builtin_popcountll(carry.escape_tail));
  done.read -= carry.open_lead;
  done.written -= carry.open_lead;
  return done;
}

}  // namespace vorsal::charconv::detail

#endif
