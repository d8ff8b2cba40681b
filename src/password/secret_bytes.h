// A fixed-size byte area for keys and plain fields, wiped when it goes away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/wipe.h"

namespace vorsal::password {

template <std::size_t N>
struct SecretBytes : std::array<uint8_t, N> {
  ~SecretBytes() { platform::WipeBytes(this->data(), N); }
};

}  // namespace vorsal::password
