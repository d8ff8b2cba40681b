#include "platform/locale_codeset.h"

#include <langinfo.h>

#include <clocale>

namespace vorsal::platform {

const char* TakeLocaleCodeset() {
  // Once, at start, before any thread.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return "";  // NOLINT(concurrency-mt-unsafe)
  const char* const codeset = nl_langinfo(CODESET);
  return codeset != nullptr ? codeset : "";
}

}  // namespace vorsal::platform
