// EUC-JP to Shift-JIS and to 7-bit JIS.
#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv {
namespace {

using namespace detail;

// Converts EUC-JP streams to Shift-JIS or 7-bit JIS, buffer by buffer. Each converter first
// completes the character that `*state` holds, then alternates between the wide loops and a switch
// on the class of the next byte, which settles what the wide loops leave. The state words differ:
// EucToSjis holds a lead byte with bit 7 cleared, EucToJis holds it whole or keeps the JIS mode,
// so a stream must stay with one converter.
enum class EucByte : unsigned char { kAscii, kLead, kSingleShift, kInvalid };

// 0x8F, which opens three-byte characters in EUC-JP, is invalid here, as are 0x7F and 0xFF. Zero
// counts as ASCII, so the input must be cut at its first zero before the byte loops run.
constexpr EucByte ClassifyEuc(unsigned b) {
  if (b <= 0x7E) return EucByte::kAscii;
  if (b >= 0xA1 && b <= 0xFE) return EucByte::kLead;
  if (b == kSingleShift2) return EucByte::kSingleShift;
  return EucByte::kInvalid;
}

constexpr auto kEucClass = MakeTable<EucByte>(ClassifyEuc);

// `b` is an unchecked table index, so a state word must be known to lie in 0..0xFF first. Cells
// have the same range as lead bytes, so this tests both.
bool IsEucByte(unsigned b) { return kEucClass[b] == EucByte::kLead; }
bool IsKatakana(unsigned b) { return b >= 0xA1 && b <= 0xDF; }

// EucToSjis state: 0 nothing held, 2 single shift held, or the held lead byte
// with bit 7 cleared.
constexpr int kSjisNothingHeld = 0;
// Cannot be mistaken for a held row, since those start at 0x21.
constexpr int kSjisShiftHeld = 2;

bool IsHeldRow(int state) { return state >= 0x21 && state <= 0x7E; }

// Only the row's parity counts, so it may come with or without bit 7: 0x30 and 0xB0 both give -5.
int32_t BadCell(unsigned char* o, unsigned row) { return Fail(o, (row & 1) ? -4 : -5); }

// EucToJis state: the JIS mode (0, 2, 3), 0x8E held, or a held lead byte.

unsigned char* PutJisPair(unsigned char* o, unsigned e1, unsigned e2) {
  o[0] = static_cast<unsigned char>(e1 & 0x7F);
  o[1] = static_cast<unsigned char>(e2 & 0x7F);
  return o + 2;
}

// The longest run of ASCII, kanji and (on the block paths) katakana that the
// wide loops can take at once.
Progress WideEucToSjis(const unsigned char* p, std::size_t n, unsigned char* o, BlockPath path) {
  if (path == BlockPath::kAvx512) return EucBlocksToSjis512(p, n, o);
  if (path == BlockPath::kAvx2) return EucBlocksToSjis256(p, n, o);
  // This loop's output is as long as its input, so one count serves for both.
  const std::size_t wide = MixedEucToSjis(p, n, o);
  return {wide, wide};
}

}  // namespace

int32_t EucToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const int entry = *state;
  const std::size_t given = GivenLength(in, length);
  const unsigned char* p = in;
  unsigned char* o = out;
  // An empty buffer passes the held character on unchanged. The length is tested first because
  // `*p` may not be read when it is 0.
  if (given == 0 || *p == 0) return Finish(out, o, state, entry);
  if (entry != kSjisNothingHeld) {
    // Rejects a word this converter never stores, such as 3 or 0x8E.
    if (entry != kSjisShiftHeld && !IsHeldRow(entry)) return Fail(o, -3);
    if (entry == kSjisShiftHeld) {
      if (!IsKatakana(*p)) return Fail(o, -2);
      *o++ = *p++;
    } else {
      *o++ = SjisLead(static_cast<unsigned>(entry));
      // The Shift-JIS lead byte is already written when the cell is tested, so a bad cell leaves
      // it in the output.
      if (!IsEucByte(*p)) return BadCell(o, static_cast<unsigned>(entry));
      *o++ = SjisTrail(static_cast<unsigned>(entry), *p++);
    }
  }

  // The block converters stop before a zero byte, so the end of the input
  // (the first zero) is looked for only in what they leave.
  const BlockPath path = ActiveBlockPath();
  if (path != BlockPath::kNone) {
    const Progress wide = WideEucToSjis(p, given - static_cast<std::size_t>(p - in), o, path);
    p += wide.read;
    o += wide.written;
  }
  // Must come before the byte loop, which would copy a zero as ASCII.
  const unsigned char* const end = p + InputLength(p, static_cast<int32_t>(in + given - p));
  while (p != end) {
    const Progress wide = WideEucToSjis(p, static_cast<std::size_t>(end - p), o, path);
    p += wide.read;
    o += wide.written;
    if (p == end) break;
    switch (kEucClass[*p]) {
      case EucByte::kAscii:
        *o++ = *p++;
        break;
      case EucByte::kLead:
        // The lead byte is held without bit 7 and nothing is written for it yet: 0xB0 is stored as
        // 0x30.
        if (p + 1 == end) return Finish(out, o, state, *p & 0x7F);
        *o++ = SjisLead(p[0]);
        if (!IsEucByte(p[1])) return BadCell(o, p[0]);
        *o++ = SjisTrail(p[0], p[1]);
        p += 2;
        break;
      case EucByte::kSingleShift:
        // Takes a run of shifted katakana without going back to the wide loops: 8E B1 8E B2 gives
        // B1 B2.
        do {
          if (p + 1 == end) return Finish(out, o, state, kSjisShiftHeld);
          if (!IsKatakana(p[1])) return Fail(o, -2);
          *o++ = p[1];
          p += 2;
        } while (p != end && *p == kSingleShift2);
        break;
      case EucByte::kInvalid:
        return Fail(o, -1);
    }
  }
  return Finish(out, o, state, kSjisNothingHeld);
}

int32_t EucToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const int entry = *state;
  auto [p, end, o] = OpenStream(out, in, length);
  if (p == end) return Finish(out, o, state, entry);
  int mode = EntryMode(entry);
  if (entry == kSingleShift2) {
    // The byte after the single shift is taken as it comes.
    *o++ = static_cast<unsigned char>(*p++ ^ 0x80);
    // The escape sequence into katakana was written by the call that held the shift, so only the
    // variable is set; a second one would be redundant.
    mode = kModeKatakana;
  } else if (!IsModeState(entry)) {
    // The range test comes first because IsEucByte uses the value as a table index.
    if (entry < 0 || entry > 0xFF || !IsEucByte(static_cast<unsigned>(entry))) return Fail(o, -3);
    if (!IsEucByte(*p)) return Fail(o, -4);
    o = PutJisPair(o, static_cast<unsigned>(entry), *p++);
  }

  const BlockPath path = ActiveBlockPath();
  const ModeBlocks blocks = path == BlockPath::kAvx512 ? EucBlocksToJis512
                            : path == BlockPath::kAvx2 ? EucBlocksToJis256
                                                       : nullptr;
  while (p != end) {
    if (blocks != nullptr) {
      // `mode` goes by reference because the blocks write escape sequences themselves; the byte
      // loop must go on from the mode they end in.
      TakeModeBlocks(blocks, p, end, o, mode);
      if (p == end) break;
    }
    // Each case takes a whole run of its class, so EnterMode is called once for the run and not
    // for each character.
    switch (kEucClass[*p]) {
      case EucByte::kAscii: {
        o = EnterMode(o, mode, kModeAscii);
        const std::size_t wide = WideAscii(p, static_cast<std::size_t>(end - p), o, false);
        p += wide;
        o += wide;
        while (p != end && *p <= 0x7E) *o++ = *p++;
        break;
      }
      case EucByte::kLead: {
        o = EnterMode(o, mode, kModeKanji);
        const std::size_t wide = WidePairs<PairTarget::kJis>(p, static_cast<std::size_t>(end - p), o, 0x80);
        p += wide;
        o += wide;
        while (p != end && IsEucByte(*p)) {
          // The lead byte is held with bit 7 set, which keeps it apart from the modes 0, 2 and 3.
          // The kanji escape sequence is already out, so the next call writes just the pair.
          if (p + 1 == end) return Finish(out, o, state, *p);
          if (!IsEucByte(p[1])) return Fail(o, -4);
          o = PutJisPair(o, p[0], p[1]);
          p += 2;
        }
        break;
      }
      case EucByte::kSingleShift:
        o = EnterMode(o, mode, kModeKatakana);
        do {
          if (p + 1 == end) return Finish(out, o, state, kSingleShift2);
          *o++ = static_cast<unsigned char>(p[1] ^ 0x80);
          p += 2;
        } while (p != end && *p == kSingleShift2);
        break;
      case EucByte::kInvalid:
        return Fail(o, -1);
    }
  }
  // Carrying the mode lets the next buffer go on without repeating the escape sequence.
  return Finish(out, o, state, mode);
}

}  // namespace vorsal::charconv
