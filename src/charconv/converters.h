// The six converters between Shift-JIS, EUC-JP and 7-bit JIS.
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

using Converter = int32_t (*)(unsigned char*, const unsigned char*, int32_t, ConvState*);

// Converter for local-to-remote bytes (first digit to second digit of the
// code), or nullptr when the code selects none (0, 11, 22, 33, or unknown).
Converter SendConverter(ConvCode code);
// Converter for remote-to-local bytes (second digit to first), or nullptr.
Converter ReceiveConverter(ConvCode code);

// Bytes the output area of `converter` needs for `input_length` input bytes,
// closing zero included: 4n+1 to JIS, 2n+1 to EUC-JP, n+2 to Shift-JIS, and
// n+1 for nullptr (bytes copied unchanged). A negative length counts as 0.
std::size_t OutputAreaSize(Converter converter, int32_t input_length);

}  // namespace vorsal::charconv
