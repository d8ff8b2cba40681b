// The local code: the encoding of the console, of local names and of what a
// user types. Decided once at start from the locale's codeset (main.cpp):
// UTF-8 when the codeset is UTF-8, Shift-JIS (CP932) for any other, the
// C/POSIX locale of schedulers and CI included.
#pragma once

#include <string_view>

namespace vorsal::text {

enum class LocalCode { kShiftJis, kUtf8 };

// The local code a codeset name (as nl_langinfo(CODESET) gives it) stands
// for: UTF-8 for "UTF-8" or "utf8" in any case, Shift-JIS for anything else.
LocalCode LocalCodeOfCodeset(std::string_view codeset);

// The recorded local code; Shift-JIS until SetLocalCode runs.
LocalCode CurrentLocalCode();
void SetLocalCode(LocalCode code);

}  // namespace vorsal::text
