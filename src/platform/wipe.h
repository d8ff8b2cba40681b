#pragma once

#include <cstddef>

namespace vorsal::platform {

// Overwrites secrets with zero bytes in a way the compiler cannot drop.
void WipeBytes(void* bytes, std::size_t count);

}  // namespace vorsal::platform
