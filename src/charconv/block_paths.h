// Internal to the converters: block converters with 32-byte vectors for
// processors with AVX2 (32-byte blocks for EUC-JP, 64-byte blocks of two
// vectors for JIS and Shift-JIS) and with 64-byte vectors for processors
// with AVX-512 (64-byte blocks), chosen once at run time. The SSE2 and
// byte-by-byte loops stay for other processors; every path gives the same
// bytes, results and states.
//
// Each block converter handles the longest prefix it can and reports how far
// it got; the caller's byte loop does the rest and makes every decision about
// invalid bytes, held bytes and the end of the input. The block converters
// treat a zero byte as a byte to stop before, so they may be given the input
// before its end (the first zero) is known.
//
// Stores may write past the reported output length, but never past the room
// the output area keeps for the input at hand: a block converter whose
// output is no longer than its input stores at most a block's width past the
// output position of a block whose input bytes (and, for JIS, the two after
// them) are at hand; one whose output grows (single shifts, escape
// sequences) stores at most as far past its output as the area's factor
// (twice the input for EUC-JP, four times for JIS) leaves room for, which
// each says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorsal::charconv::detail {

struct PairsToUtf8Table;
struct WrittenBytesTable;

enum class BlockPath { kNone, kAvx2, kAvx512 };

// The widest path the processor can run.
BlockPath WidestBlockPath();
// The path the converters use: the widest, unless switched to a narrower one.
BlockPath ActiveBlockPath();
// Switches to `path` (at most the widest) and returns the previous one; lets
// tests run every path the processor has.
BlockPath SetBlockPath(BlockPath path);

struct Progress {
  std::size_t read = 0;
  std::size_t written = 0;
};

// EUC-JP text that starts on a character boundary: ASCII, kanji and
// single-shifted half-width katakana to Shift-JIS.
Progress EucBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out);
Progress EucBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out);

// 7-bit JIS in mode `mode` (0..5, as in the JisToSjis state word) to
// Shift-JIS, escape sequences included; `mode` is updated to the state word
// after the bytes read.
Progress JisBlocksToSjis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress JisBlocksToSjis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
// The same to EUC-JP; katakana is left to the byte loop, and `mode` changes
// only with an escape sequence, as in the JisToEuc state word.
Progress JisBlocksToEuc256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress JisBlocksToEuc512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);

// Shift-JIS text that starts on a character boundary (ASCII, kanji of the
// lead bytes 0x81..0x9F and 0xE0..0xEF, half-width katakana) to EUC-JP or
// 7-bit JIS; `mode` (0, 2, 3: ASCII, katakana, kanji) is the mode of the
// character before and is updated to that of the last one converted. To JIS
// an escape sequence goes before each change of mode.
Progress SjisBlocksToEuc256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress SjisBlocksToEuc512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress SjisBlocksToJis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress SjisBlocksToJis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);

using ModeBlocks = Progress (*)(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);

// Runs `blocks` where at least a block is left before `end`, and moves p
// and o past what it took.
inline void TakeModeBlocks(ModeBlocks blocks, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
                           int& mode) {
  if (end - p < 64) return;
  const Progress wide = blocks(p, static_cast<std::size_t>(end - p), o, mode);
  p += wide.read;
  o += wide.written;
}

// EUC-JP text that starts on a character boundary to 7-bit JIS, as
// EucBlocksToSjis512 reads it, with an escape sequence before each change of
// mode; `mode` as above.
Progress EucBlocksToJis256(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);
Progress EucBlocksToJis512(const unsigned char* in, std::size_t n, unsigned char* out, int& mode);

// UTF-8 text that starts on a character boundary: ASCII, two-byte and most
// three-byte characters through `table` (FromUnicodeTable::value, which a
// gather may read two bytes past its last entry) to Shift-JIS or EUC-JP. A
// character the table has no value for, and one of three EUC-JP bytes, is
// left to the byte loop. Blocks follow each other at a fixed stride while 67
// input bytes remain; the output never outgrows the input it came from, and
// stores reach at most 65 bytes past a block's output position.
Progress Utf8BlocksToSjis512(const uint16_t* table, const unsigned char* in, std::size_t n, unsigned char* out);
Progress Utf8BlocksToEuc512(const uint16_t* table, const unsigned char* in, std::size_t n, unsigned char* out);
// The same with AVX2 through the writer's bytes of the target (`table`),
// every character one table load and one store; blocks run while 66 input
// bytes remain and stores reach at most 2 bytes past the output of a block's
// last character.
Progress Utf8BlocksToPairs256(const WrittenBytesTable& table, const unsigned char* in, std::size_t n,
                              unsigned char* out);
// The same to 7-bit JIS, with an escape sequence before each change of mode
// (`mode` as for SjisBlocksToJis256): also the AVX-512 path's. The output
// grows at most fourfold, the factor of its area.
Progress Utf8BlocksToJis256(const WrittenBytesTable& table, const unsigned char* in, std::size_t n,
                            unsigned char* out, int& mode);

// Shift-JIS (ASCII, pairs, half-width katakana) and EUC-JP (ASCII, pairs,
// single-shifted half-width katakana, C1 controls) text that starts on a
// character boundary to UTF-8 through `table` (SjisPairsToUtf8,
// EucPairsToUtf8): AVX2, also run on the AVX-512 path. A character the table
// has no value for is left to the byte loop. Blocks run while 66 input bytes
// remain; stores reach at most 4 bytes past the output of a block's last
// character, which the threefold output area of these converters has room
// for.
Progress SjisBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n, unsigned char* out);
Progress EucBlocksToUtf8256(const PairsToUtf8Table& table, const unsigned char* in, std::size_t n, unsigned char* out);

}  // namespace vorsal::charconv::detail
