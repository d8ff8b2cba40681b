/*
 * Defines printf formats whose conversions fix the order and types of the arguments.
 */
#include "ops/retry_texts.h"

namespace vorsal::ops {

const char* const kTextRetryWarning =
    "Vorsal-W%05d: %s(E%05d) %d秒後に再接続して続行します.残り再試行回数 [%d/%d]\n";
const char* const kTextRetriesField = "  再試行:%d 回";

}  // namespace vorsal::ops
