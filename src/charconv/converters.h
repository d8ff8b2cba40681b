// The converters between Shift-JIS, EUC-JP, 7-bit JIS and UTF-8.
//
// Every converter reads `length` bytes of `in` (fewer when a zero byte comes
// first: the zero ends the input and is not copied), writes the converted
// bytes to `out` followed by a zero byte, and returns the number of bytes
// written without that zero. A character or escape sequence left open at the
// end of the input is carried to the next call in `*state`, which starts at 0
// for each stream. On invalid input the result is negative, the bytes
// converted so far stay in `out` (zero-terminated) and `*state` is unchanged.
//
// Shift-JIS characters beyond JIS X 0208: lead bytes 0xF0..0xF4 (the first
// user-defined block) go to the free rows 0x75..0x7E of EUC-JP and JIS, where
// those encodings keep user-defined characters; lead bytes 0xF5..0xFC become
// the GETA MARK (JIS 0x222E), the sign for an unrepresentable character.
//
// UTF-8 maps to Shift-JIS as CP932 and to EUC-JP as EUC-JP-MS, the tables of
// glibc's iconv; 7-bit JIS maps as the Shift-JIS character its row and cell
// give (docs/ENCODINGS.md). The UTF-8 reader is strict: a character the
// target cannot hold, and malformed UTF-8, fail with the codes below; nothing
// is replaced. The twelve converters to and from UTF-8 report a character
// left open at the end of a stream through EndOfStream.
//
// `out` must hold OutputAreaSize(converter, length) bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charconv/conv_code.h"

namespace vorsal::charconv {

int32_t SjisToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t EucToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t SjisToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t JisToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t EucToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t JisToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);

int32_t SjisToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t UtfToSjis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t EucToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t UtfToEuc(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t JisToUtf(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);
int32_t UtfToJis(unsigned char* out, const unsigned char* in, int32_t length, ConvState* state);

// Failures of the UTF-8 converters beside those the other six share.
inline constexpr int32_t kUtf8StrayByte = -30;       // 0x80..0xBF with no lead, or 0xF5..0xFF
inline constexpr int32_t kUtf8BadContinuation = -31;  // a character cut short by another byte
inline constexpr int32_t kUtf8Overlong = -32;         // C0, C1, E0 80..9F, F0 80..8F
inline constexpr int32_t kUtf8Surrogate = -33;        // ED A0..BF (U+D800..U+DFFF)
inline constexpr int32_t kUtf8BeyondUnicode = -34;    // F4 90..BF (above U+10FFFF)
inline constexpr int32_t kUtf8CutAtEnd = -35;         // the stream ends inside a UTF-8 character
inline constexpr int32_t kCutAtEnd = -36;             // the stream ends inside a character of the other codes
inline constexpr int32_t kNotRepresentable = -40;     // a character the target code has not got
inline constexpr int32_t kNoUnicode = -41;            // a character of the source code with no Unicode mapping

using Converter = int32_t (*)(unsigned char*, const unsigned char*, int32_t, ConvState*);

// Converter for local-to-remote bytes (first digit to second digit of the
// code), or nullptr when the code selects none (0, 11, 22, 33, 44, or unknown).
Converter SendConverter(ConvCode code);
// Converter for remote-to-local bytes (second digit to first), or nullptr.
Converter ReceiveConverter(ConvCode code);

// After the last buffer of a stream: 0, or kUtf8CutAtEnd / kCutAtEnd when
// a converter to or from UTF-8 was left inside a character. The six older
// converters drop such a character, as they always have: always 0.
int32_t EndOfStream(Converter converter, ConvState state);

// The transport's failure kind for a converter's failure: -43 a character
// the other code cannot hold, -44 malformed UTF-8, -48 any other.
int TransportFailure(int32_t converter_result);

// Bytes the output area of `converter` needs for `input_length` input bytes,
// closing zero included: 4n+1 to JIS, 2n+1 to EUC-JP, n+2 to Shift-JIS, and
// n+1 for nullptr (bytes copied unchanged); from UTF-8 4n+2 to JIS, 2n+3 to
// EUC-JP, n+2 to Shift-JIS; to UTF-8 3n+4. A negative length counts as 0.
std::size_t OutputAreaSize(Converter converter, int32_t input_length);

}  // namespace vorsal::charconv
