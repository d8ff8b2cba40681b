// Internal to the converters: byte classes and the row/cell arithmetic of the
// Shift-JIS mapping of JIS X 0208, precomputed as tables so that the loops
// look a byte up instead of branching on its range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charconv/conv_code.h"

namespace vorsal::charconv::detail {

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kSingleShift2 = 0x8E;
inline constexpr unsigned char kEscKanji[3] = {0x1B, 0x24, 0x42};     // ESC $ B
inline constexpr unsigned char kEscKatakana[3] = {0x1B, 0x28, 0x49};  // ESC ( I
inline constexpr unsigned char kEscAscii[3] = {0x1B, 0x28, 0x42};     // ESC ( B

// Shift-JIS lead bytes 0xF0..0xFC (user-defined area and vendor extensions)
// lie beyond the 94 rows of JIS X 0208; see SjisLeadValue for what they give.
inline constexpr unsigned char kFirstUserLead = 0xF0;
inline constexpr unsigned char kFirstUnmappedLead = 0xF5;
// GETA MARK, the JIS X 0208 sign for a character that cannot be represented.
inline constexpr uint16_t kGetaMark = 0x222E;

enum class SjisByte : unsigned char { kAscii, kLead, kKatakana, kInvalid };

constexpr SjisByte ClassifySjis(unsigned b) {
  if (b <= 0x7E) return SjisByte::kAscii;
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return SjisByte::kLead;
  if (b >= 0xA1 && b <= 0xDF) return SjisByte::kKatakana;
  return SjisByte::kInvalid;
}

// Row byte j1 (without the odd/even flag of the trail byte) in the high byte.
// The first five user-defined lead bytes 0xF0..0xF4 go to the ten rows
// 0x75..0x7E that JIS X 0208 leaves free, where EUC-JP and 7-bit JIS keep
// their user-defined characters (the placement of the common Windows and
// eucJP-ms code pages), so the remote side sees the same private characters.
// 0xF5..0xFC have no two-byte place left; they become the GETA MARK (value 0
// here marks them). Both stay two bytes, as every Shift-JIS character does.
constexpr uint16_t SjisLeadValue(unsigned s1) {
  if (s1 >= 0x81 && s1 <= 0x9F) return static_cast<uint16_t>((2 * (s1 - 0x81) + 0x21) << 8);
  if (s1 >= 0xE0 && s1 < kFirstUserLead) return static_cast<uint16_t>((2 * (s1 - 0xC1) + 0x21) << 8);
  if (s1 >= kFirstUserLead && s1 < kFirstUnmappedLead) {
    return static_cast<uint16_t>((2 * (s1 - kFirstUserLead) + 0x75) << 8);
  }
  return 0;
}

// Cell byte j2 in the low byte plus the odd/even flag as 0x100, added to the
// lead value to give the JIS pair; 0 for a byte that cannot be a trail byte.
constexpr uint16_t SjisTrailValue(unsigned s2) {
  if (s2 >= 0x40 && s2 <= 0x7F) return static_cast<uint16_t>(s2 - 0x1F);
  if (s2 >= 0x80 && s2 <= 0x9E) return static_cast<uint16_t>(s2 - 0x20);
  if (s2 >= 0x9F && s2 <= 0xFC) return static_cast<uint16_t>(0x100 + s2 - 0x7E);
  return 0;
}

template <typename T, typename F>
constexpr std::array<T, 256> MakeTable(F f) {
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<T>(f(i));
  return table;
}

inline constexpr auto kSjisClass = MakeTable<SjisByte>(ClassifySjis);
inline constexpr auto kSjisLeadToRow = MakeTable<uint16_t>(SjisLeadValue);
inline constexpr auto kSjisTrailToCell = MakeTable<uint16_t>(SjisTrailValue);

// JIS pair (j1 << 8 | j2) of a Shift-JIS pair, or 0 when s2 is no trail byte.
// s1 must be a lead byte.
inline uint16_t SjisPairToJis(unsigned s1, unsigned s2) {
  const uint16_t trail = kSjisTrailToCell[s2];
  if (trail == 0) return 0;
  if (s1 >= kFirstUnmappedLead) return kGetaMark;
  return static_cast<uint16_t>(kSjisLeadToRow[s1] + trail);
}

// Shift-JIS lead byte for a row byte 0x21..0x7E (any byte: only bits 0..6 count).
constexpr unsigned char SjisLeadOfRow(unsigned j1) {
  const unsigned r = ((j1 & 0x7F) - 0x21) >> 1;
  return static_cast<unsigned char>(r <= 0x1E ? r + 0x81 : r + 0xC1);
}

// Shift-JIS trail byte; index = (row & 1) << 7 | (cell & 0x7F).
constexpr unsigned char SjisTrailOfIndex(unsigned index) {
  const unsigned j2 = index & 0x7F;
  if ((index & 0x80) == 0) return static_cast<unsigned char>(j2 + 0x7E);  // even row
  const unsigned s2 = j2 + 0x1F;
  return static_cast<unsigned char>(s2 >= 0x7F ? s2 + 1 : s2);
}

inline constexpr auto kRowToSjisLead = MakeTable<unsigned char>(SjisLeadOfRow);
inline constexpr auto kCellToSjisTrail = MakeTable<unsigned char>(SjisTrailOfIndex);

// Shift-JIS bytes of JIS row j1 and cell j2 (bit 7 of each ignored).
inline unsigned char SjisLead(unsigned j1) { return kRowToSjisLead[j1]; }
inline unsigned char SjisTrail(unsigned j1, unsigned j2) {
  return kCellToSjisTrail[((j1 & 1) << 7) | (j2 & 0x7F)];
}

// Mode (0..5, as in both state words) of the escape sequence at p, or -1.
inline int ModeOfEscape(const unsigned char* p) {
  if (p[1] == 0x28) {
    if (p[2] == 'B') return 0;
    if (p[2] == 'J') return 1;
    if (p[2] == 'I') return 2;
  } else if (p[1] == 0x24) {
    if (p[2] == 0x40) return 3;
    if (p[2] == 'B') return 4;
    if (p[2] == 'D') return 5;
  }
  return -1;
}

inline unsigned char* Put3(unsigned char* o, const unsigned char (&bytes)[3]) {
  std::memcpy(o, bytes, 3);
  return o + 3;
}

// The modes the 7-bit JIS writers keep in the low bits of their state words
// (as ModeOfEscape numbers them): the character set the output is in.
inline constexpr int kModeAscii = 0;
inline constexpr int kModeKatakana = 2;
inline constexpr int kModeKanji = 3;

inline bool IsModeState(int state) {
  return state == kModeAscii || state == kModeKatakana || state == kModeKanji;
}

// The mode a writer to 7-bit JIS starts in: the one its state word holds, or
// kanji when the word holds a byte of a character instead.
inline int EntryMode(int state) { return IsModeState(state) ? state : kModeKanji; }

// Switches the output to mode `next`: an escape sequence only where the mode
// changes.
inline unsigned char* EnterMode(unsigned char* o, int& mode, int next) {
  if (mode == next) return o;
  mode = next;
  if (next == kModeKanji) return Put3(o, kEscKanji);
  if (next == kModeKatakana) return Put3(o, kEscKatakana);
  return Put3(o, kEscAscii);
}

// Number of bytes the caller gives: 0 for a negative length or no input.
inline std::size_t GivenLength(const unsigned char* in, int32_t length) {
  return length > 0 && in != nullptr ? static_cast<std::size_t>(length) : 0;
}

// The first zero byte from p on, or `end` when there is none before it.
inline const unsigned char* FirstZeroOr(const unsigned char* p, const unsigned char* end) {
  if (p == end) return end;
  const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
  return zero ? static_cast<const unsigned char*>(zero) : end;
}

// Number of input bytes before the end or the first zero byte.
inline std::size_t InputLength(const unsigned char* in, int32_t length) {
  const std::size_t given = GivenLength(in, length);
  if (given == 0) return 0;
  return static_cast<std::size_t>(FirstZeroOr(in, in + given) - in);
}

// The bytes a call converts, up to the end of the input or its first zero,
// and where its output goes: a converter's first line.
struct Stream {
  const unsigned char* p;
  const unsigned char* end;
  unsigned char* o;
};

inline Stream OpenStream(unsigned char* out, const unsigned char* in, int32_t length) {
  return {in, in + InputLength(in, length), out};
}

// The end of the input (its first zero, or the end of what was given),
// looked for only where a converter's byte loop first takes over from its
// block converter, which stops before a zero by itself: text the blocks take
// is not read twice.
class LazyEnd {
 public:
  explicit LazyEnd(const unsigned char* given_end) : given_end_(given_end) {}
  // How far a block converter may read: the end once found, else all given.
  const unsigned char* Known() const { return end_ != nullptr ? end_ : given_end_; }
  // The end, looked for from p the first time.
  const unsigned char* From(const unsigned char* p) {
    if (end_ == nullptr) end_ = FirstZeroOr(p, given_end_);
    return end_;
  }

 private:
  const unsigned char* given_end_;
  const unsigned char* end_ = nullptr;
};

// Closes the output with its zero byte and gives the call's result.
inline int32_t Finish(unsigned char* out, unsigned char* o, ConvState* state, int next_state) {
  *o = 0;
  *state = static_cast<ConvState>(next_state);
  return static_cast<int32_t>(o - out);
}

// Closes the output after a failure; the state word keeps its entry value.
inline int32_t Fail(unsigned char* o, int32_t code) {
  *o = 0;
  return code;
}

}  // namespace vorsal::charconv::detail
