// One 40-byte cell of the password file: 32 enciphered bytes, then the
// cell's own 8-byte key prefix in clear.
#pragma once

#include <cstdint>
#include <span>

#include "password/account_key.h"

namespace vorsal::password {

inline constexpr std::size_t kCellPlainSize = 32;
inline constexpr std::size_t kCellPrefixSize = 8;
inline constexpr std::size_t kCellSize = kCellPlainSize + kCellPrefixSize;

using CellPlain = SecretBytes<kCellPlainSize>;

// Enciphers plain under a fresh random prefix. False when the random
// source fails; the cell is then left as it was.
bool EncryptCell(const AccountKey& key, const CellPlain& plain, std::span<uint8_t, kCellSize> cell);

CellPlain DecryptCell(const AccountKey& key, std::span<const uint8_t, kCellSize> cell);

}  // namespace vorsal::password
