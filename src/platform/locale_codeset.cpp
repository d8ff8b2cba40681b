#include "platform/locale_codeset.h"

#include <langinfo.h>

#include <clocale>

namespace vorsal::platform {

const char* TakeLocaleCodeset() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return "";
  const char* const codeset = nl_langinfo(CODESET);
  return codeset != nullptr ? codeset : "";
}

}  // namespace vorsal::platform
