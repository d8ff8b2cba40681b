/*
 * Turns 32 plain bytes into a 40-byte cell and back, as a single Rijndael block. The 32-byte key
 * is the cell's 8-byte prefix followed by the 24-byte account key, so DecryptCell can rebuild it
 * from the cell.
 */
#include "password/cell_cipher.h"

#include <algorithm>

#include "password/crypto/rijndael.h"
#include "platform/random.h"

namespace vorsal::password {
namespace {

using CellKey = SecretBytes<kCellPrefixSize + kAccountKeySize>;

CellKey MakeCellKey(std::span<const uint8_t, kCellPrefixSize> prefix, const AccountKey& key) {
  CellKey cell_key{};
  std::copy(prefix.begin(), prefix.end(), cell_key.begin());
  std::copy(key.begin(), key.end(), cell_key.begin() + kCellPrefixSize);
  return cell_key;
}

}  // namespace

bool EncryptCell(const AccountKey& key, const CellPlain& plain, std::span<uint8_t, kCellSize> cell) {
  SecretBytes<kCellPrefixSize> prefix{};
  // Must come before any write to cell, which a failure leaves untouched.
  if (!platform::FillRandom(prefix)) return false;
  const CellKey cell_key = MakeCellKey(prefix, key);
  crypto::RijndaelEncrypt32(cell.data(), plain.data(), plain.size(), cell_key.data(), cell_key.size());
  std::copy(prefix.begin(), prefix.end(), cell.begin() + kCellPlainSize);
  return true;
}

// Reports no failure: a wrong account key just yields other bytes, which the caller has to
// recognise.
CellPlain DecryptCell(const AccountKey& key, std::span<const uint8_t, kCellSize> cell) {
  const CellKey cell_key = MakeCellKey(cell.subspan<kCellPlainSize, kCellPrefixSize>(), key);
  CellPlain plain{};
  crypto::RijndaelDecrypt32(plain.data(), cell.data(), kCellPlainSize, cell_key.data(), cell_key.size());
  return plain;
}

}  // namespace vorsal::password
