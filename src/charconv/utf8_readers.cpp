// UTF-8 to Shift-JIS, EUC-JP and 7-bit JIS: one strict UTF-8 reader, three
// writers looking the code point up in their table.
#include <cstring>
#include <memory>

#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv {
namespace {

using namespace detail;

// The state word: bits 0..1 the JIS mode (0 ASCII, 2 katakana, 3 kanji; 0
// for the other targets), bits 2..3 the bytes held of an unfinished
// character (0..3), bits 4..5 its length less two, bits 6..15 what the held
// bytes carry: the lead byte's bits, then (from the second byte on) those and
// the second byte's six. A four-byte character never fits any target, so
// nothing more of it is kept.

struct Held {
  int mode = kModeAscii;
  int count = 0;   // bytes held
  int length = 0;  // bytes of the character
  unsigned bits = 0;
};

Held Unpack(ConvState state) {
  const unsigned s = static_cast<uint16_t>(state);
  Held h;
  h.mode = static_cast<int>(s & 3);
  h.count = static_cast<int>((s >> 2) & 3);
  h.length = h.count == 0 ? 0 : static_cast<int>((s >> 4) & 3) + 2;
  h.bits = s >> 6;
  return h;
}

int Pack(const Held& h) {
  const int length = h.count == 0 ? 0 : h.length - 2;
  return static_cast<int>(h.bits << 6) | length << 4 | h.count << 2 | h.mode;
}

bool ValidState(ConvState state, const Held& h) {
  if (!IsModeState(h.mode)) return false;
  if (h.count == 0) return (static_cast<uint16_t>(state) >> 4) == 0;
  return h.count < h.length && h.length <= 4;
}

// Length of the character a byte starts, or the failure it is.
int LengthOrFailure(unsigned b) {
  if (b < 0x80) return 1;
  if (b < 0xC0) return kUtf8StrayByte;
  if (b < 0xC2) return kUtf8Overlong;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return kUtf8StrayByte;
}

// Whether the second byte may follow the lead byte, or the failure it is.
int SecondByteFailure(unsigned lead, unsigned b) {
  if ((b & 0xC0) != 0x80) return kUtf8BadContinuation;
  if (lead == 0xE0 && b < 0xA0) return kUtf8Overlong;
  if (lead == 0xED && b >= 0xA0) return kUtf8Surrogate;
  if (lead == 0xF0 && b < 0x90) return kUtf8Overlong;
  if (lead == 0xF4 && b >= 0x90) return kUtf8BeyondUnicode;
  return 0;
}

struct SjisTarget {
  static const FromUnicodeTable& Table() { return UnicodeToSjis(); }
  // The block converter of `path` (not kNone).
  static Progress Blocks(BlockPath path, const uint16_t* table, const unsigned char* in, std::size_t n,
                         unsigned char* out, int& /*mode*/);
  static unsigned char* Put(unsigned char* o, int& /*mode*/, unsigned v) {
    if (v < 0x100) {
      *o = static_cast<unsigned char>(v);
      return o + 1;
    }
    o[0] = static_cast<unsigned char>(v >> 8);
    o[1] = static_cast<unsigned char>(v);
    return o + 2;
  }
  static unsigned char* EnterAscii(unsigned char* o, int& /*mode*/) { return o; }
};

struct EucTarget {
  static const FromUnicodeTable& Table() { return UnicodeToEuc(); }
  static Progress Blocks(BlockPath path, const uint16_t* table, const unsigned char* in, std::size_t n,
                         unsigned char* out, int& /*mode*/);
  static unsigned char* Put(unsigned char* o, int& /*mode*/, unsigned v) {
    if (v < 0x100) {
      *o = static_cast<unsigned char>(v);
      return o + 1;
    }
    if ((v & 0x80) != 0) {
      o[0] = static_cast<unsigned char>(v >> 8);
      o[1] = static_cast<unsigned char>(v);
      return o + 2;
    }
    o[0] = 0x8F;
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v | 0x80);
    return o + 3;
  }
  static unsigned char* EnterAscii(unsigned char* o, int& /*mode*/) { return o; }
};

struct JisTarget {
  static const FromUnicodeTable& Table() { return UnicodeToJis(); }
  static Progress Blocks(BlockPath path, const uint16_t* table, const unsigned char* in, std::size_t n,
                         unsigned char* out, int& mode);
  static unsigned char* EnterAscii(unsigned char* o, int& mode) { return EnterMode(o, mode, kModeAscii); }
  static unsigned char* Put(unsigned char* o, int& mode, unsigned v) {
    if (v < 0x80) {
      o = EnterAscii(o, mode);
      *o = static_cast<unsigned char>(v);
      return o + 1;
    }
    if (v < 0x100) {
      o = EnterMode(o, mode, kModeKatakana);
      *o = static_cast<unsigned char>(v - 0x80);
      return o + 1;
    }
    o = EnterMode(o, mode, kModeKanji);
    o[0] = static_cast<unsigned char>(v >> 8);
    o[1] = static_cast<unsigned char>(v);
    return o + 2;
  }
};

// The writer's bytes of every code point (see WrittenBytesTable). Each
// character is written as the byte loop writes it, in JIS in the mode that
// needs no escape sequence before it.
template <class Target>
std::unique_ptr<WrittenBytesTable> BuildWrittenBytes() {
  const FromUnicodeTable& table = Target::Table();
  auto written = std::make_unique<WrittenBytesTable>();
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    if (table.value[cp] == 0) continue;
    for (const int mode : {kModeAscii, kModeKatakana, kModeKanji}) {
      unsigned char bytes[8] = {};
      int after = mode;
      const auto n = static_cast<unsigned>(Target::Put(bytes, after, table.value[cp]) - bytes);
      if (after != mode || n > 2) continue;
      written->by_code_point[cp] = bytes[0] | static_cast<uint32_t>(bytes[1]) << 8 |
                                   static_cast<uint32_t>(mode) << 16 | n << 24;
      break;
    }
  }
  return written;
}

template <class Target>
const WrittenBytesTable& WrittenBytes() {
  static const std::unique_ptr<WrittenBytesTable> written = BuildWrittenBytes<Target>();
  return *written;
}

Progress SjisTarget::Blocks(BlockPath path, const uint16_t* table, const unsigned char* in, std::size_t n,
                            unsigned char* out, int& /*mode*/) {
  if (path == BlockPath::kAvx512) return Utf8BlocksToSjis512(table, in, n, out);
  return Utf8BlocksToPairs256(WrittenBytes<SjisTarget>(), in, n, out);
}

Progress EucTarget::Blocks(BlockPath path, const uint16_t* table, const unsigned char* in, std::size_t n,
                           unsigned char* out, int& /*mode*/) {
  if (path == BlockPath::kAvx512) return Utf8BlocksToEuc512(table, in, n, out);
  return Utf8BlocksToPairs256(WrittenBytes<EucTarget>(), in, n, out);
}

Progress JisTarget::Blocks(BlockPath /*path*/, const uint16_t* /*table*/, const unsigned char* in, std::size_t n,
                           unsigned char* out, int& mode) {
  return Utf8BlocksToJis256(WrittenBytes<JisTarget>(), in, n, out, mode);
}

// Code point of a whole, checked character of 2 or 3 bytes.
inline unsigned CodePoint(const unsigned char* s, int length) {
  if (length == 2) return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
  return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
}

// Checks the bytes s[1..have-1] of a character of `length` bytes led by s[0].
int ContinuationFailure(const unsigned char* s, int have) {
  if (have > 1) {
    if (const int failure = SecondByteFailure(s[0], s[1]); failure != 0) return failure;
  }
  for (int i = 2; i < have; ++i) {
    if ((s[i] & 0xC0) != 0x80) return kUtf8BadContinuation;
  }
  return 0;
}

// One whole character s[0..length-1] (length 2..4) through the table.
template <class Target>
int32_t PutCharacter(const FromUnicodeTable& table, const unsigned char* s, int length, unsigned char*& o,
                     int& mode) {
  if (const int failure = ContinuationFailure(s, length); failure != 0) return failure;
  if (length == 4) return kNotRepresentable;
  const unsigned v = table.value[CodePoint(s, length)];
  if (v == 0) return kNotRepresentable;
  o = Target::Put(o, mode, v);
  return 0;
}

// The lead and continuation bytes a held character's state word stands for:
// enough to check the bytes that complete it and to look it up once whole.
int RebuildHeld(const Held& held, unsigned char (&s)[4]) {
  int have = 0;
  if (held.length == 4) {
    // Only the lead byte's bits are kept: the character fails as
    // unrepresentable once whole, so the later bytes need only be checked.
    s[have++] = static_cast<unsigned char>(0xF0 | (held.bits & 0x07));
    if (held.count >= 2) s[have++] = s[0] == 0xF4 ? 0x80 : 0x90;
    if (held.count == 3) s[have++] = 0x80;
  } else {
    const unsigned lead_bits = held.count == 1 ? held.bits : held.bits >> 6;
    s[have++] = static_cast<unsigned char>((held.length == 2 ? 0xC0 : 0xE0) | (lead_bits & 0x1F));
    if (held.count == 2) s[have++] = static_cast<unsigned char>(0x80 | (held.bits & 0x3F));
  }
  return have;
}

// What a call converts: the text from p to the end, the output at o, the
// JIS mode of the output.
struct Utf8Run {
  const unsigned char* p;
  LazyEnd end;
  unsigned char* o;
  int mode;
};

// Completes the character the state word holds from the start of the text.
// Returns the failure, 0, or 1 when the text ends before the character does
// (its bytes then held again in `held`).
template <class Target>
int32_t CompleteHeld(const FromUnicodeTable& table, Held& held, Utf8Run& r) {
  const unsigned char* const end = r.end.From(r.p);
  unsigned char s[4] = {};
  int have = RebuildHeld(held, s);
  if (LengthOrFailure(s[0]) != held.length || ContinuationFailure(s, have) != 0) return -3;
  while (have < held.length && r.p != end) s[have++] = *r.p++;
  if (have < held.length) {
    if (const int failure = ContinuationFailure(s, have); failure != 0) return failure;
    if (held.count == 1 && held.length == 3) held.bits = (held.bits << 6) | (s[1] & 0x3Fu);
    held.count = have;
    return 1;
  }
  return PutCharacter<Target>(table, s, held.length, r.o, r.mode);
}

// A run of ASCII bytes the target holds as they are.
template <class Target>
int32_t PutAsciiRun(const FromUnicodeTable& table, const unsigned char* end, Utf8Run& r) {
  // DEL has no place in 7-bit JIS, whose readers refuse it.
  if (table.value[*r.p] != *r.p) return kNotRepresentable;
  r.o = Target::EnterAscii(r.o, r.mode);
  const std::size_t wide = WideAscii(r.p, static_cast<std::size_t>(end - r.p), r.o, false);
  r.p += wide;
  r.o += wide;
  while (r.p != end && *r.p < 0x80 && table.value[*r.p] == *r.p) *r.o++ = *r.p++;
  return 0;
}

// Most kanji and kana: three bytes with no lead-specific limit, which the
// table holds. False when the character is another, left to the general
// path.
template <class Target>
bool PutCommonThreeBytes(const FromUnicodeTable& table, const unsigned char* end, Utf8Run& r) {
  const unsigned b = *r.p;
  if (b < 0xE1 || b > 0xEF || b == 0xED || end - r.p < 3) return false;
  const unsigned c1 = r.p[1];
  const unsigned c2 = r.p[2];
  if ((((c1 & 0xC0) ^ 0x80) | ((c2 & 0xC0) ^ 0x80)) != 0) return false;
  const unsigned v = table.value[(b & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu)];
  if (v == 0) return false;
  r.o = Target::Put(r.o, r.mode, v);
  r.p += 3;
  return true;
}

// The state word for the bytes of a character the text ends inside.
int32_t HoldRest(const unsigned char* p, const unsigned char* end, int n, int mode, ConvState* state) {
  const int have = static_cast<int>(end - p);
  if (const int failure = ContinuationFailure(p, have); failure != 0) return failure;
  Held h;
  h.mode = mode;
  h.count = have;
  h.length = n;
  h.bits = p[0] & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
  if (have == 2 && n < 4) h.bits = h.bits << 6 | (p[1] & 0x3Fu);
  *state = static_cast<ConvState>(Pack(h));
  return 0;
}

template <class Target>
int32_t FromUtf8(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const FromUnicodeTable& table = Target::Table();
  Held held = Unpack(*state);
  if (!ValidState(*state, held)) return Fail(out, -3);
  Utf8Run r{in, LazyEnd(in + GivenLength(in, length)), out, held.mode};
  if (r.p == r.end.Known() || *r.p == 0) return Finish(out, r.o, state, *state);
  if (held.count != 0) {
    const int32_t completed = CompleteHeld<Target>(table, held, r);
    if (completed < 0) return Fail(r.o, completed);
    if (completed > 0) return Finish(out, r.o, state, Pack(held));
  }

  // The block converter takes all but what the byte loop must decide.
  const BlockPath path = ActiveBlockPath();
  while (true) {
    if (path != BlockPath::kNone && r.end.Known() - r.p >= 64) {
      const Progress wide = Target::Blocks(path, table.value, r.p, static_cast<std::size_t>(r.end.Known() - r.p), r.o, r.mode);
      r.p += wide.read;
      r.o += wide.written;
    }
    const unsigned char* const end = r.end.From(r.p);
    if (r.p == end) break;
    if (*r.p < 0x80) {
      if (const int32_t failure = PutAsciiRun<Target>(table, end, r); failure != 0) return Fail(r.o, failure);
      continue;
    }
    if (PutCommonThreeBytes<Target>(table, end, r)) continue;
    const int n = LengthOrFailure(*r.p);
    if (n < 0) return Fail(r.o, n);
    if (end - r.p < n) {
      if (const int32_t failure = HoldRest(r.p, end, n, r.mode, state); failure != 0) return Fail(r.o, failure);
      return Finish(out, r.o, state, *state);
    }
    if (const int32_t failure = PutCharacter<Target>(table, r.p, n, r.o, r.mode); failure != 0) return Fail(r.o, failure);
    r.p += n;
  }
  held = Held{};
  held.mode = r.mode;
  return Finish(out, r.o, state, Pack(held));
}

}  // namespace

int32_t UtfToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromUtf8<SjisTarget>(out, in, length, state);
}

int32_t UtfToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromUtf8<EucTarget>(out, in, length, state);
}

int32_t UtfToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  return FromUtf8<JisTarget>(out, in, length, state);
}

}  // namespace vorsal::charconv
