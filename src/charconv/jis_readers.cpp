// 7-bit JIS to Shift-JIS and to EUC-JP.
//
// Both readers recognise ESC ( B, ESC ( J, ESC ( I and ESC $ @, ESC $ B,
// ESC $ D; bytes below 0x20 pass unchanged in every mode, also inside an
// escape sequence or between the two bytes of a kanji.
#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "charconv/jis_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv {
namespace {

using namespace detail;

bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }
bool IsJisKatakana(unsigned b) { return b >= 0x21 && b <= 0x5F; }

struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  unsigned char* o;
  bool AtEscape() const { return p == end || *p == kEsc; }
};

// ASCII or JIS-Roman: every byte up to the next ESC is copied.
int32_t CopyAscii(Cursor& c) {
  const std::size_t wide = WideAscii(c.p, static_cast<std::size_t>(c.end - c.p), c.o, true);
  c.p += wide;
  c.o += wide;
  if (c.AtEscape()) return 0;
  do {
    if (*c.p > 0x7E) return -1;
    *c.o++ = *c.p++;
  } while (!c.AtEscape());
  return 0;
}

// Half-width katakana up to the next ESC; the EUC writer prefixes 0x8E.
template <bool kToEuc>
int32_t CopyKatakana(Cursor& c) {
  do {
    const unsigned b = *c.p;
    if (b < 0x20) {
      *c.o++ = static_cast<unsigned char>(b);
    } else if (!IsJisKatakana(b)) {
      return -2;
    } else {
      if (kToEuc) *c.o++ = kSingleShift2;
      *c.o++ = static_cast<unsigned char>(b + 0x80);
    }
    ++c.p;
  } while (!c.AtEscape());
  return 0;
}

// One byte of an escape sequence read a byte at a time (the byte loop takes
// a whole one at once). Each reader numbers the states from its own
// `after_esc` on: after_esc when ESC was read, after_esc + 1 after ESC (,
// after_esc + 2 after ESC $. The last byte sets the mode (0..5).
int32_t EscapeByte(int& st, unsigned b, int after_esc) {
  if (st == after_esc) {
    if (b != 0x24 && b != 0x28) return -10;
    st = after_esc + (b == 0x24 ? 2 : 1);
    return 0;
  }
  const bool paren = st == after_esc + 1;
  const unsigned char sequence[3] = {kEsc, static_cast<unsigned char>(paren ? 0x28 : 0x24), static_cast<unsigned char>(b)};
  const int mode = ModeOfEscape(sequence);
  if (mode < 0) return paren ? -21 : -22;
  st = mode;
  return 0;
}

// The modes 0 (ASCII), 1 (JIS-Roman) and 2 (katakana), the same in both
// readers' state words, and their bytes up to the next ESC.
bool IsSingleByteMode(int st) { return st >= 0 && st <= 2; }

template <bool kToEuc>
int32_t CopySingleBytes(Cursor& c, int st) {
  return st == 2 ? CopyKatakana<kToEuc>(c) : CopyAscii(c);
}

// JisToSjis state: 0, 1, 2 the single-byte modes, 3, 4, 5 kanji after ESC $
// with @, B, D, 16..18 inside an escape sequence, or a held row byte.
constexpr int kSjisAfterEsc = 16;

// Whole kanji up to the next ESC. Returns the state: 3 after a kanji, the
// entry state when none was written, or the row byte when the cell byte is
// not at hand (the caller then handles what follows).
int KanjiToSjis(Cursor& c, int st, int32_t& failure) {
  const std::size_t wide = WidePairs<PairTarget::kSjis>(c.p, static_cast<std::size_t>(c.end - c.p), c.o, 0);
  if (wide != 0) {
    c.p += wide;
    c.o += wide;
    st = 3;
    if (c.AtEscape()) return st;
  }
  do {
    const unsigned b = *c.p;
    if (b < 0x20) {
      *c.o++ = static_cast<unsigned char>(b);
      ++c.p;
    } else if (!IsJisByte(b)) {
      failure = -3;
      return st;
    } else if (c.p + 1 != c.end && IsJisByte(c.p[1])) {
      c.o[0] = SjisLead(b);
      c.o[1] = SjisTrail(b, c.p[1]);
      c.o += 2;
      c.p += 2;
      st = 3;
    } else {
      ++c.p;
      return static_cast<int>(b);
    }
  } while (!c.AtEscape());
  return st;
}

int32_t JisStepToSjis(Cursor& c, int& st) {
  if (IsSingleByteMode(st)) return CopySingleBytes<false>(c, st);
  const unsigned b = *c.p;
  switch (st) {
    case 3:
    case 4:
    case 5: {
      int32_t failure = 0;
      st = KanjiToSjis(c, st, failure);
      return failure;
    }
    case kSjisAfterEsc:
    case kSjisAfterEsc + 1:
    case kSjisAfterEsc + 2:
      if (const int32_t failure = EscapeByte(st, b, kSjisAfterEsc); failure != 0) return failure;
      break;
    default:
      if (!IsJisByte(static_cast<unsigned>(st))) return -3;
      *c.o++ = SjisLead(static_cast<unsigned>(st));
      if (!IsJisByte(b)) return (st & 1) ? -4 : -5;
      *c.o++ = SjisTrail(static_cast<unsigned>(st), b);
      st = 3;
      break;
  }
  ++c.p;
  return 0;
}

// JisToEuc state: 0, 1, 2 as above, 3, 4, 5 kanji awaiting the row byte,
// 6, 7, 8 awaiting the cell byte, 100..102 inside an escape sequence.
constexpr int kEucAfterEsc = 100;
constexpr int kEucCellPending = 3;  // added to a kanji state while the cell byte is due

// Kanji up to the next ESC, each byte written as soon as it is read.
int32_t KanjiToEuc(Cursor& c, int& st) {
  const std::size_t wide = WidePairs<PairTarget::kEuc>(c.p, static_cast<std::size_t>(c.end - c.p), c.o, 0);
  c.p += wide;
  c.o += wide;
  if (c.AtEscape()) return 0;
  do {
    const unsigned b = *c.p;
    if (b < 0x20) {
      *c.o++ = static_cast<unsigned char>(b);
      ++c.p;
    } else if (!IsJisByte(b)) {
      return -3;
    } else if (c.p + 1 != c.end && IsJisByte(c.p[1])) {
      c.o[0] = static_cast<unsigned char>(b | 0x80);
      c.o[1] = static_cast<unsigned char>(c.p[1] | 0x80);
      c.o += 2;
      c.p += 2;
    } else {
      *c.o++ = static_cast<unsigned char>(b | 0x80);
      ++c.p;
      st += kEucCellPending;
      return 0;
    }
  } while (!c.AtEscape());
  return 0;
}

int32_t JisStepToEuc(Cursor& c, int& st) {
  if (IsSingleByteMode(st)) return CopySingleBytes<true>(c, st);
  const unsigned b = *c.p;
  switch (st) {
    case 3:
    case 4:
    case 5:
      return KanjiToEuc(c, st);
    case 6:
    case 7:
    case 8:
      if (!IsJisByte(b)) return -3;
      *c.o++ = static_cast<unsigned char>(b | 0x80);
      st -= kEucCellPending;
      break;
    case kEucAfterEsc:
    case kEucAfterEsc + 1:
    case kEucAfterEsc + 2:
      if (const int32_t failure = EscapeByte(st, b, kEucAfterEsc); failure != 0) return failure;
      break;
    default:
      return -100;
  }
  ++c.p;
  return 0;
}

bool IsMode(int st) { return st >= 0 && st <= 5; }

// The block converter of a reader on a path, or nullptr where there is none.
using Blocks = Progress (*)(const unsigned char*, std::size_t, unsigned char*, int&);
using BlocksFor = Blocks (*)(BlockPath);

Blocks SjisBlocksFor(BlockPath path) {
  if (path == BlockPath::kAvx512) return JisBlocksToSjis512;
  if (path == BlockPath::kAvx2) return JisBlocksToSjis256;
  return nullptr;
}

Blocks EucBlocksFor(BlockPath path) {
  if (path == BlockPath::kAvx512) return JisBlocksToEuc512;
  if (path == BlockPath::kAvx2) return JisBlocksToEuc256;
  return nullptr;
}

void TakeBlocks(Blocks blocks, Cursor& c, int& st) {
  const Progress wide = blocks(c.p, static_cast<std::size_t>(c.end - c.p), c.o, st);
  c.p += wide.read;
  c.o += wide.written;
}

template <int32_t (*Step)(Cursor&, int&), int kAfterEsc, BlocksFor kBlocksFor>
int32_t FromJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  Cursor c{in, in + GivenLength(in, length), out};
  int st = *state;
  const Blocks blocks = kBlocksFor(ActiveBlockPath());
  // The block converter stops before a zero byte, so the end of the input
  // (the first zero) is looked for only in what it leaves.
  if (blocks != nullptr && IsMode(st)) TakeBlocks(blocks, c, st);
  c.end = c.p + InputLength(c.p, static_cast<int32_t>(c.end - c.p));
  while (c.p != c.end) {
    if (blocks != nullptr && IsMode(st)) {
      TakeBlocks(blocks, c, st);
      if (c.p == c.end) break;
    }
    const unsigned b = *c.p;
    if (b == kEsc) {
      // A whole known sequence is taken in one step; anything else goes
      // through the states one byte at a time.
      if (const int mode = c.end - c.p >= 3 ? ModeOfEscape(c.p) : -1; mode >= 0) {
        st = mode;
        c.p += 3;
      } else {
        st = kAfterEsc;
        ++c.p;
      }
    } else if (b < 0x20) {
      *c.o++ = static_cast<unsigned char>(b);
      ++c.p;
    } else if (const int32_t failure = Step(c, st); failure != 0) {
      return Fail(c.o, failure);
    }
  }
  return Finish(out, c.o, state, st);
}

}  // namespace

int32_t JisToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromJis<JisStepToSjis, kSjisAfterEsc, SjisBlocksFor>(out, in, length, state);
}

int32_t JisToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromJis<JisStepToEuc, kEucAfterEsc, EucBlocksFor>(out, in, length, state);
}

}  // namespace vorsal::charconv
