// The local code: the encoding of the console, of local names and of the
// texts a user types. Decided once at start from the locale: UTF-8 when the
// locale's codeset is UTF-8, Shift-JIS (CP932) for any other, the C/POSIX
// locale of schedulers and CI included.
#pragma once

#include <string_view>

namespace vorsal::platform {

enum class LocalCode { kShiftJis, kUtf8 };

// The local code a codeset name (as nl_langinfo(CODESET) gives it) stands
// for: UTF-8 for "UTF-8" or "utf8" in any case, Shift-JIS for anything else.
LocalCode LocalCodeOfCodeset(std::string_view codeset);

// Takes LC_CTYPE from the environment, records the local code it names and
// returns it. Called once, before anything is printed or scanned.
LocalCode DecideLocalCode();

// The recorded local code; Shift-JIS until DecideLocalCode runs.
LocalCode CurrentLocalCode();

// Records a local code directly (DecideLocalCode's last step; tests).
void SetLocalCode(LocalCode code);

}  // namespace vorsal::platform
