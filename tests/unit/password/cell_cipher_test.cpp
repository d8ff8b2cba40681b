/*
 * Encrypts one plaintext twice under the same key and checks that the two cells differ yet both
 * decrypt to it, while a key for another name or serial does not.
 */
#include "password/cell_cipher.h"

#include <gtest/gtest.h>

namespace vorsal::password {
namespace {

TEST(CellCipher, RoundTripWithAFreshPrefixEachTime) {
  const AccountKey key = BuildAccountKey("alice", 0x1234);
  CellPlain plain{};
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i + 1);
  std::array<uint8_t, kCellSize> first{};
  std::array<uint8_t, kCellSize> second{};
  ASSERT_TRUE(EncryptCell(key, plain, first));
  ASSERT_TRUE(EncryptCell(key, plain, second));
  EXPECT_NE(first, second);
  // The prefix fills the bytes from 32 on, so this shows the prefix itself changed.
  EXPECT_NE(std::vector<uint8_t>(first.begin() + 32, first.end()), std::vector<uint8_t>(second.begin() + 32, second.end()));
  EXPECT_EQ(DecryptCell(key, first), plain);
  EXPECT_EQ(DecryptCell(key, second), plain);
  EXPECT_NE(DecryptCell(BuildAccountKey("bob", 0x1234), first), plain);
  EXPECT_NE(DecryptCell(BuildAccountKey("alice", 0x1235), first), plain);
}

}  // namespace
}  // namespace vorsal::password
