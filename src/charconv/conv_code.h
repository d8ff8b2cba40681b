// Conversion codes and the state word shared by the converters.
#pragma once

#include <cstdint>

namespace vorsal::charconv {

// Encoding numbers, in the order of the encoding-name table.
inline constexpr int kSjis = 1;
inline constexpr int kEuc = 2;
inline constexpr int kJis = 3;
inline constexpr int kUtf = 4;

// ConvCode: local encoding * 10 + remote encoding; 0 (or equal digits) means none.
using ConvCode = int16_t;
// ConvState: carried between buffers of one stream; 0 at the start.
using ConvState = int16_t;

}  // namespace vorsal::charconv
