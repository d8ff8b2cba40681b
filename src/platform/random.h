#pragma once

#include <cstdint>
#include <span>

namespace vorsal::platform {

// Fills bytes from the operating system's random source. False when the
// source cannot deliver.
bool FillRandom(std::span<uint8_t> bytes);

}  // namespace vorsal::platform
