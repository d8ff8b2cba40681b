// Internal to the converters: the Unicode mapping of Shift-JIS (glibc's
// CP932) and of EUC-JP (glibc's EUC-JP-MS), and the tables the UTF-8
// converters look characters up in. 7-bit JIS maps as the Shift-JIS pair its
// row and cell give (docs/ENCODINGS.md says why and where the three differ).
#pragma once

#include <cstdint>

namespace vorsal::charconv::detail {

// Generated cells (unicode_tables.cpp): the code point of each two-byte
// character, 0 where the reference has none.
//   kCp932Cells: Shift-JIS leads 0x81..0x9F, 0xE0..0xFC (60) by trails 0x40..0xFC (189).
//   kEucMsCells: EUC-JP bytes 0xA1..0xFE by 0xA1..0xFE (94 by 94).
//   kEucMsSupplementCells: the same after the single shift 0x8F (three bytes).
inline constexpr int kSjisTrails = 189;
inline constexpr int kEucCells = 94;
extern const uint16_t kCp932Cells[60 * kSjisTrails];
extern const uint16_t kEucMsCells[kEucCells * kEucCells];
extern const uint16_t kEucMsSupplementCells[kEucCells * kEucCells];

// The way back is the inverse of the cells (the first cell of a code point in
// table order wins, except that Shift-JIS cells from lead 0xFA on win over
// earlier ones: the IBM extension before its NEC-selected copy), with these
// exceptions where glibc chooses another cell or maps one way only (value 0:
// no mapping back).
struct UnicodeException {
  uint16_t code_point;
  uint16_t value;
};
extern const UnicodeException kCp932Exceptions[24];
extern const UnicodeException kEucMsExceptions[40];

// Half-width katakana U+FF61..U+FF9F are Shift-JIS 0xA1..0xDF.
inline constexpr uint16_t kFirstHalfWidthKatakana = 0xFF61;

// UTF-8 of one character, packed for a 4-byte store: the bytes from the low
// end, their count in the top byte; 0 where there is no character.
using PackedUtf8 = uint32_t;

constexpr PackedUtf8 PackUtf8(uint32_t cp) {
  if (cp == 0) return 0;
  if (cp < 0x80) return cp | 1u << 24;
  if (cp < 0x800) return (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
  return (0xE0 | cp >> 12) | (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
}

struct SjisToUtf8Table {
  PackedUtf8 cells[60 * kSjisTrails];
  PackedUtf8 katakana[0x40];  // by byte - 0xA0; 0xA0 itself has none
};
struct EucToUtf8Table {
  PackedUtf8 cells[kEucCells * kEucCells];
  PackedUtf8 supplement[kEucCells * kEucCells];
};

// The packed UTF-8 of the character a byte and the byte after it begin, by
// first << 8 | second, and of an ASCII byte by itself (the zero byte's
// entry is 0), for the block converters: one load a character, with no
// decision on its kind. A single-byte character beside ASCII (half-width
// katakana of Shift-JIS, a C1 control of EUC-JP) has its value whatever the
// second byte; 0 where the bytes begin no character the blocks take (a bad
// or missing second byte, a pair the mapping leaves empty, EUC-JP's
// three-byte characters), which the byte loops decide.
struct PairsToUtf8Table {
  PackedUtf8 by_bytes[0x10000];
};

// Unicode (BMP) to the target, by code point, 0 where it has none:
//   Shift-JIS: a single byte (below 0x100) or a pair (lead << 8 | trail).
//   EUC-JP: a single byte (below 0x100), a pair (0x8E or lead << 8 | second),
//     or a three-byte 0x8F character as (second << 8 | third & 0x7F): a low
//     byte below 0x80 marks it.
//   JIS: an ASCII byte (below 0x80), a half-width katakana as its Shift-JIS
//     byte 0xA1..0xDF, or a JIS X 0208 pair (row << 8 | cell, 0x2121..0x7E7E).
struct FromUnicodeTable {
  uint16_t value[0x10000];
  uint16_t gather_room[2];  // read, never used, by 4-byte gathers of the last entry
};

// What a target's writer puts for each code point, for the block converters
// from UTF-8 (utf8_readers.cpp builds it from the writer itself): the bytes
// in the order written (the first lowest), the 7-bit JIS mode they are
// written in (bits 16..17), their number (1 or 2, bits 24..25); 0 where the
// blocks leave the character to the byte loop (none in the table, EUC-JP's
// three bytes).
struct WrittenBytesTable {
  uint32_t by_code_point[0x10000];
};

// Built on first use from the generated cells; never freed.
const SjisToUtf8Table& SjisToUtf8();
const EucToUtf8Table& EucToUtf8();
const PairsToUtf8Table& SjisPairsToUtf8();
const PairsToUtf8Table& EucPairsToUtf8();
const FromUnicodeTable& UnicodeToSjis();
const FromUnicodeTable& UnicodeToEuc();
const FromUnicodeTable& UnicodeToJis();

}  // namespace vorsal::charconv::detail
