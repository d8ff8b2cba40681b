/*
 * Builds the account part of a cell key. The compiler checks and parses the build's hex constant,
 * so a malformed one stops the build; at run time only the name and serial are laid out and xored
 * with it.
 */
#include "password/account_key.h"

#include <algorithm>
#include <array>

namespace vorsal::password {
namespace {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ParseKeyConstant relies on this check: it would work the -1 of a bad digit into a byte without
// notice.
constexpr bool IsKeyConstant(std::string_view hex) {
  if (hex.size() != 2 * kAccountKeySize) return false;
  return std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; });
}

constexpr std::string_view kKeyConstantHex = VORSAL_PASSWORD_KEY_CONSTANT_HEX;
static_assert(IsKeyConstant(kKeyConstantHex), "VORSAL_PASSWORD_KEY_CONSTANT must be 48 hex digits");

constexpr std::array<uint8_t, kAccountKeySize> ParseKeyConstant(std::string_view hex) {
  std::array<uint8_t, kAccountKeySize> bytes{};
  for (std::size_t i = 0; i < kAccountKeySize; ++i) {
    // High digit first: "3f" gives 3 * 16 + 15 = 63.
    bytes[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  }
  return bytes;
}

constexpr std::array<uint8_t, kAccountKeySize> kKeyConstant = ParseKeyConstant(kKeyConstantHex);

constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kSerialOffset = 16;

}  // namespace

AccountKey BuildAccountKey(std::string_view account_name, uint32_t serial) {
  AccountKey key{};
  std::copy_n(account_name.begin(), std::min(account_name.size(), kNameBytes), key.begin());
  // Serial 0x12345678 is stored as 78 56 34 12 in bytes 16 to 19.
  for (std::size_t i = 0; i < 4; ++i) key[kSerialOffset + i] = static_cast<uint8_t>(serial >> (8 * i));
  for (std::size_t i = 0; i < kAccountKeySize; ++i) key[i] ^= kKeyConstant[i];
  return key;
}

}  // namespace vorsal::password
