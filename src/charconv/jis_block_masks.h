// Internal to the JIS block converters: the work on a block's masks that is
// the same in every width, given the masks the vector compares found. Mask
// is the word of one bit per byte: 32 bits for 32-byte blocks, 64 for 64.
//
// The mode of each byte is that of the last escape sequence before it, found
// for the whole block by a carry through the runs of bytes between escapes;
// kanji pairs follow from the parity of the kanji bytes before them; the
// escape sequences, which Shift-JIS drops, are packed out.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "charconv/block_paths.h"
#include "charconv/jis_tables.h"

namespace vorsal::charconv::detail {

// What one block leaves to the next.
template <typename Mask>
struct JisCarry {
  Mask kanji = 0;        // 1 when the block ends in a kanji mode
  Mask katakana = 0;     // 1 when it ends in the katakana mode
  Mask escape_tail = 0;  // bytes 0, 1 that end an escape sequence begun before
  Mask open_lead = 0;    // 1 when a kanji's first byte ends the block
};

template <typename Mask>
JisCarry<Mask> CarryOfMode(int mode) {
  JisCarry<Mask> carry;
  carry.kanji = mode >= 3;
  carry.katakana = mode == 2;
  return carry;
}

template <typename Mask>
struct Escapes {
  Mask all;       // every ESC
  Mask kanji;     // ESC $ @, ESC $ B, ESC $ D
  Mask katakana;  // ESC ( I
  Mask single;    // ESC ( B, ESC ( J
};

template <typename Mask>
struct ByteClasses {
  Mask ordinary;  // 0x01..0x7E
  Mask jis;       // 0x21..0x7E
};

// Bytes whose mode comes from the escapes in `starts` or, before the first
// escape, from the carried mode when `from_carry` is 1: adding one at the
// start of each run of escape-free bytes carries through the run, up to the
// next ESC.
template <typename Mask>
Mask Region(Mask plain, Mask starts, Mask from_carry) {
  return plain & ~(plain + (starts << 1) + from_carry);
}

template <typename Mask>
constexpr unsigned kLastBit = sizeof(Mask) * CHAR_BIT - 1;

template <typename Mask>
struct JisBlock {
  Mask lead;      // a kanji's first byte
  Mask trail;     // a kanji's second byte
  Mask katakana;  // a katakana byte, which takes bit 7
  Mask dropped;   // escape sequences
  Mask stop;      // bytes the byte loop must decide
  Mask cut;       // where a stopped block may end: no escape or kanji is open
  Mask escapes;
  Mask kanji;     // bytes in a kanji mode, escape sequences left out
  Mask inside;    // bytes inside a kanji pair
  JisCarry<Mask> next;
};

// Bytes in a kanji mode, escape sequences left out.
template <typename Mask>
Mask KanjiBytes(const Escapes<Mask>& e, const JisCarry<Mask>& carry) {
  const Mask tails = (e.all << 1) | (e.all << 2) | carry.escape_tail;
  return ~e.all & ~tails & Region<Mask>(~e.all, e.kanji, carry.kanji);
}

// `parity` has bit i set when bits 0..i of the kanji bytes 0x21..0x7E
// (KanjiBytes & jis) hold an odd number of ones.
template <typename Mask>
JisBlock<Mask> ClassifyJisBlock(const Escapes<Mask>& e, const ByteClasses<Mask>& c, const JisCarry<Mask>& carry,
                                Mask parity) {
  const Mask tails = (e.all << 1) | (e.all << 2) | carry.escape_tail;
  const Mask content = ~e.all & ~tails;
  const Mask kanji_region = Region<Mask>(~e.all, e.kanji, carry.kanji);
  const Mask kanji = content & kanji_region;

  // Set inside a pair. A kanji region never ends inside one (that stops the
  // block), so the parity carries from region to region unchanged.
  const Mask rows_and_cells = kanji & c.jis;
  const Mask odd = parity ^ (0 - carry.open_lead);
  const Mask inside = (odd << 1) | carry.open_lead;

  JisBlock<Mask> b{};
  b.lead = rows_and_cells & ~inside;
  b.trail = rows_and_cells & inside;
  b.dropped = e.all | tails;
  b.cut = ~(tails | inside);
  b.escapes = e.all;
  b.kanji = kanji;
  b.inside = inside;
  // The last byte is in the region of the last escape, or is that escape.
  b.next.kanji = (kanji_region | e.kanji) >> kLastBit<Mask>;
  constexpr unsigned last = kLastBit<Mask>;
  const Mask tail_out = e.all >> (last - 1);  // ESC in the last but one place leaves one byte, last two
  b.next.escape_tail = tail_out | (tail_out >> 1);
  b.next.open_lead = odd >> kLastBit<Mask>;
  // Most blocks hold neither katakana nor anything the byte loop must
  // decide; this test finds every block that may, and only those are looked
  // at closely by RefineJisStops.
  b.stop = (e.all & ~(e.kanji | e.katakana | e.single)) | (e.all & inside) | (content & ~c.ordinary) |
           (kanji & ~c.jis) | e.katakana | carry.katakana;
  return b;
}

// Works out what the quick test in ClassifyJisBlock only bounded: the
// katakana bytes and the exact stops, given the bytes 0x01..0x1F (`control`)
// and 0x21..0x5F (`kana`).
template <typename Mask>
void RefineJisStops(JisBlock<Mask>& b, const Escapes<Mask>& e, const JisCarry<Mask>& carry,
                    const ByteClasses<Mask>& c, Mask control, Mask kana) {
  const Mask content = ~b.dropped;
  const Mask katakana_region = Region<Mask>(~e.all, e.katakana, carry.katakana);
  const Mask katakana = content & katakana_region;
  const Mask single = content & ~b.kanji & ~katakana;
  b.katakana = katakana & kana;
  b.stop = (e.all & ~(e.kanji | e.katakana | e.single)) | (e.all & b.inside) | (single & ~c.ordinary) |
           (katakana & ~(kana | control)) | (b.kanji & ~(c.jis | (control & ~b.inside)));
  b.next.katakana = (katakana_region | e.katakana) >> kLastBit<Mask>;
}

// The last block that changed the state word, with an escape sequence (to
// its mode) or, where a kanji sets the state (the Shift-JIS reader's word), a
// kanji (to 3). Noted without branches: blocks with and without escapes
// alternate in most texts, so a branch would be guessed wrong about every
// other block.
template <typename Mask>
struct LastJisChange {
  std::size_t at = 0;  // the block's offset in the input
  Mask escapes = 0;
  Mask trails = 0;

  void Note(Mask e, Mask t, std::size_t block_at) {
    const bool any = (e | t) != 0;
    at = any ? block_at : at;
    escapes = any ? e : escapes;
    trails = any ? t : trails;
  }
  int Mode(int mode, const unsigned char* in) const {
    if (escapes != 0) {
      const auto last = static_cast<unsigned>(std::bit_width(escapes)) - 1;
      if ((trails >> last) == 0) return ModeOfEscape(in + at + last);
    }
    return trails != 0 ? 3 : mode;
  }
};

// The run of blocks of one call, the same in every width: what each block
// leaves to the next, how far the run got, and the state word at its end.
// A block's vector work lies between Take and Advance (the loop is
// RunJisBlocks in jis_block_loop.h).
template <typename Mask, bool kKanjiSetsMode>
struct JisBlockRun {
  Progress done;
  JisCarry<Mask> carry;
  LastJisChange<Mask> change;

  explicit JisBlockRun(int mode) : carry(CarryOfMode<Mask>(mode)) {}

  std::size_t Remaining(std::size_t n) const { return n - done.read; }

  // The bytes of the block to take: all, or those before the escape
  // sequence or kanji that holds the first stop. False when that is the
  // kanji the last block opened: the byte loop takes over there.
  static bool Take(const JisBlock<Mask>& b, unsigned& taken) {
    taken = kLastBit<Mask> + 1;
    if (b.stop == 0) return true;
    const auto first = static_cast<unsigned>(std::countr_zero(b.stop));
    const Mask cuts = b.cut & ((Mask{2} << first) - 1);  // bits 0..first
    if (cuts == 0) return false;
    taken = static_cast<unsigned>(std::bit_width(cuts)) - 1;
    return true;
  }

  // The converted bytes to write: those taken, without escape sequences.
  static Mask Keep(const JisBlock<Mask>& b, unsigned taken) { return Taken(taken) & ~b.dropped; }

  // Counts a block's bytes; false when the run ends with it.
  bool Advance(const JisBlock<Mask>& b, unsigned taken, std::size_t written) {
    const Mask taken_bits = Taken(taken);
    change.Note(b.escapes & taken_bits, kKanjiSetsMode ? b.trail & taken_bits : 0, done.read);
    done.read += taken;
    done.written += written;
    if (b.stop != 0) {
      carry = JisCarry<Mask>{};  // a stopped block ends where nothing is open
      return false;
    }
    carry = b.next;
    return true;
  }

  // The end of the run: the state word after the bytes read; the end of an
  // escape sequence was read with it, an open kanji goes back to the byte
  // loop.
  Progress Finish(int& mode, const unsigned char* in) const {
    mode = change.Mode(mode, in);
    Progress result = done;
    result.read += static_cast<std::size_t>(std::popcount(carry.escape_tail));
    result.read -= carry.open_lead;
    result.written -= carry.open_lead;
    return result;
  }

 private:
  static Mask Taken(unsigned taken) {
    constexpr unsigned kLast = kLastBit<Mask>;
    return taken > kLast ? ~Mask{0} : (Mask{1} << taken) - 1;
  }
};

}  // namespace vorsal::charconv::detail
