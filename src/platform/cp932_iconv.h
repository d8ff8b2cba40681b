// CP932 to UTF-8 through the C library's iconv, in the form of
// platform::TextConverter. Stands in for the program's own converter until
// that converter knows UTF-8.
#pragma once

#include <cstdint>

namespace vorsal::platform {

int32_t Cp932ToUtf8ByIconv(unsigned char* out, const unsigned char* in, int32_t length, int16_t* state);

}  // namespace vorsal::platform
