// The codeset of the locale the environment names.
#pragma once

namespace vorsal::platform {

// Takes LC_CTYPE from the environment (LC_ALL, LC_CTYPE, LANG) and returns
// the name of its codeset ("UTF-8", "ANSI_X3.4-1968", ...); "" when the
// locale cannot be set. Only the character type changes: numbers, dates and
// messages of the C library keep the C locale's forms.
const char* TakeLocaleCodeset();

}  // namespace vorsal::platform
