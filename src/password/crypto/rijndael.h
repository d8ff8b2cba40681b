// Rijndael with a 256-bit block, one block per call, no chaining.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorsal::password::crypto {

inline constexpr std::size_t kRijndaelBlock = 32;

// Fills out (32 bytes) with zeros, copies input to its start and enciphers
// that block under key (Nk = key_length / 4 words). Returns out, or nullptr
// without writing anything when input_length or key_length exceeds 32 or
// the key is shorter than one word. out must not overlap input.
uint8_t* RijndaelEncrypt32(uint8_t* out, const uint8_t* input, std::size_t input_length,
                           const uint8_t* key, std::size_t key_length);
uint8_t* RijndaelDecrypt32(uint8_t* out, const uint8_t* input, std::size_t input_length,
                           const uint8_t* key, std::size_t key_length);

}  // namespace vorsal::password::crypto
