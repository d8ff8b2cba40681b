// Shift-JIS, EUC-JP and 7-bit JIS to UTF-8, by table (CP932, EUC-JP-MS).
#include <algorithm>
#include <cstring>

#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "charconv/jis_tables.h"
#include "charconv/unicode_tables.h"
#include "charconv/wide_runs.h"

namespace vorsal::charconv {
namespace {

using namespace detail;

inline unsigned char* Put(unsigned char* o, PackedUtf8 packed) {
  std::memcpy(o, &packed, 4);  // the byte after the character is room the area keeps
  return o + (packed >> 24);
}

// Index of a Shift-JIS lead byte in the cell table, or -1.
constexpr int LeadIndexOf(unsigned b) {
  if (b >= 0x81 && b <= 0x9F) return static_cast<int>(b - 0x81);
  if (b >= 0xE0 && b <= 0xFC) return static_cast<int>(b - 0xE0 + 31);
  return -1;
}
inline constexpr auto kLeadIndex = MakeTable<int16_t>(LeadIndexOf);

// The character of a lead byte and the byte after it: packed UTF-8, or the
// failure (-4 no trail byte, kNoUnicode a pair the mapping leaves empty).
inline int64_t SjisPair(const SjisToUtf8Table& table, unsigned s1, unsigned s2) {
  if (s2 < 0x40 || s2 > 0xFC) return -4;
  const PackedUtf8 packed = table.cells[kLeadIndex[s1] * kSjisTrails + static_cast<int>(s2 - 0x40)];
  return packed != 0 ? static_cast<int64_t>(packed) : int64_t{kNoUnicode};
}

// Shift-JIS text of whole characters from p to the first zero or
// `given_end`; `held` receives a lead byte left at the end (0 when none).
// Returns the failure or 0.
int32_t SjisRun(const SjisToUtf8Table& table, const unsigned char*& p, const unsigned char* given_end,
                unsigned char*& o, int& held) {
  held = 0;
  const PairsToUtf8Table* const pairs = ActiveBlockPath() != BlockPath::kNone ? &SjisPairsToUtf8() : nullptr;
  LazyEnd input_end(given_end);
  while (true) {
    if (pairs != nullptr && input_end.Known() - p >= 64) {
      const Progress wide = SjisBlocksToUtf8256(*pairs, p, static_cast<std::size_t>(input_end.Known() - p), o);
      p += wide.read;
      o += wide.written;
    }
    const unsigned char* const end = input_end.From(p);
    if (p == end) break;
    const unsigned b = *p;
    if (b < 0x80) {
      CopyAsciiRun(p, end, o);
      continue;
    }
    if (kLeadIndex[b] >= 0) {
      if (p + 1 == end) {
        held = static_cast<int>(b);
        ++p;
        return 0;
      }
      const int64_t c = SjisPair(table, b, p[1]);
      if (c < 0) return static_cast<int32_t>(c);
      o = Put(o, static_cast<PackedUtf8>(c));
      p += 2;
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {
      o = Put(o, table.katakana[b - 0xA0]);
      ++p;
      continue;
    }
    return -1;
  }
  return 0;
}

// EUC-JP state word: 0, kSingleShift2 or kSingleShift3 held, a lead byte held
// as 0x100 | lead, or a lead after kSingleShift3 as 0x8F00 | lead.
constexpr unsigned kSingleShift3 = 0x8F;

inline bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }
inline int EucIndex(unsigned e1, unsigned e2) { return static_cast<int>((e1 - 0xA1) * kEucCells + (e2 - 0xA1)); }

}  // namespace

int32_t SjisToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const SjisToUtf8Table& table = SjisToUtf8();
  const int entry = static_cast<uint16_t>(*state);
  const unsigned char* p = in;
  const unsigned char* const given_end = in + GivenLength(in, length);
  unsigned char* o = out;
  if (p == given_end || *p == 0) return Finish(out, o, state, entry);
  if (entry != 0) {
    if (entry > 0xFF || kLeadIndex[entry] < 0) return Fail(o, -3);
    const int64_t c = SjisPair(table, static_cast<unsigned>(entry), *p);
    if (c < 0) return Fail(o, static_cast<int32_t>(c));
    o = Put(o, static_cast<PackedUtf8>(c));
    ++p;
  }
  int held = 0;
  if (const int32_t failure = SjisRun(table, p, given_end, o, held); failure != 0) return Fail(o, failure);
  return Finish(out, o, state, held);
}

int32_t EucToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  const EucToUtf8Table& table = EucToUtf8();
  unsigned held = static_cast<uint16_t>(*state);
  const unsigned char* p = in;
  // The first zero, looked for only where the byte loop first takes over.
  LazyEnd input_end(in + GivenLength(in, length));
  unsigned char* o = out;
  if (held != 0 && held != kSingleShift2 && held != kSingleShift3 && !((held >> 8) == 1 && IsEucByte(held & 0xFF)) &&
      !((held >> 8) == kSingleShift3 && IsEucByte(held & 0xFF))) {
    return Fail(o, -3);
  }
  const PairsToUtf8Table* const pairs = ActiveBlockPath() != BlockPath::kNone ? &EucPairsToUtf8() : nullptr;
  while (true) {
    if (pairs != nullptr && held == 0 && input_end.Known() - p >= 64) {
      const Progress wide = EucBlocksToUtf8256(*pairs, p, static_cast<std::size_t>(input_end.Known() - p), o);
      p += wide.read;
      o += wide.written;
    }
    const unsigned char* const end = input_end.From(p);
    if (p == end) break;
    const unsigned b = *p;
    if (held == 0) {
      if (b < 0x80) {
        CopyAsciiRun(p, end, o);
        continue;
      }
      if (IsEucByte(b)) {
        if (p + 1 != end && IsEucByte(p[1])) {  // the common case, whole
          const PackedUtf8 c = table.cells[EucIndex(b, p[1])];
          if (c == 0) return Fail(o, kNoUnicode);
          o = Put(o, c);
          p += 2;
          continue;
        }
        held = 0x100 | b;
      } else if (b == kSingleShift2 || b == kSingleShift3) {
        held = b;
      } else if (b < 0xA0) {
        o = Put(o, PackUtf8(b));  // C1 control, as EUC-JP-MS passes it
      } else {
        return Fail(o, -1);
      }
    } else if (held == kSingleShift2) {
      if (b < 0xA1 || b > 0xDF) return Fail(o, -2);
      o = Put(o, PackUtf8(kFirstHalfWidthKatakana + b - 0xA1));
      held = 0;
    } else if (held == kSingleShift3) {
      if (!IsEucByte(b)) return Fail(o, -4);
      held = kSingleShift3 << 8 | b;
    } else {
      if (!IsEucByte(b)) return Fail(o, -4);
      const int index = EucIndex(held & 0xFF, b);
      const PackedUtf8 c = (held >> 8) == 1 ? table.cells[index] : table.supplement[index];
      if (c == 0) return Fail(o, kNoUnicode);
      o = Put(o, c);
      held = 0;
    }
    ++p;
  }
  return Finish(out, o, state, static_cast<int>(held));
}

// JIS goes through the Shift-JIS reader, whose row and cell arithmetic is
// the mapping of JIS, a slice at a time: the slice's Shift-JIS bytes are
// whole characters, since that reader holds an unfinished one in its state.
int32_t JisToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state) {
  constexpr std::size_t kSlice = 16384;
  // Room for a character carried in, and for the block stores past the end.
  unsigned char sjis[kSlice + 2 + 64];
  const SjisToUtf8Table& table = SjisToUtf8();
  const std::size_t n = InputLength(in, length);
  ConvState jis_state = *state;
  unsigned char* o = out;
  for (std::size_t at = 0; at < n; at += kSlice) {
    const auto slice = static_cast<int32_t>(std::min(kSlice, n - at));
    const int32_t got = JisToSjis(sjis, in + at, slice, &jis_state);
    // On a failure the characters before the failing byte are still written.
    const auto sjis_length = static_cast<std::ptrdiff_t>(got >= 0 ? static_cast<std::size_t>(got) : std::strlen(reinterpret_cast<const char*>(sjis)));
    const unsigned char* p = sjis;
    int held = 0;
    if (const int32_t failure = SjisRun(table, p, sjis + sjis_length, o, held); failure != 0) return Fail(o, failure);
    if (got < 0) return Fail(o, got);
  }
  return Finish(out, o, state, jis_state);
}

}  // namespace vorsal::charconv
