#pragma once

#include <cstdint>

namespace vorsal::platform {

// Milliseconds of a monotonic clock; only differences are meaningful.
uint32_t NowMs();
void SleepMs(int milliseconds);

}  // namespace vorsal::platform
