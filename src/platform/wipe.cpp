/*
 * Zeroes memory through explicit_bzero, skipping a null pointer whatever the count.
 */
#include "platform/wipe.h"

#include <string.h>

namespace vorsal::platform {

void WipeBytes(void* bytes, std::size_t count) {
  if (bytes != nullptr) explicit_bzero(bytes, count);
}

}  // namespace vorsal::platform
