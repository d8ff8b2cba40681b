/*
 * Checks how an account name and serial are laid out in a key, by xoring out the key of an empty
 * account so that only the laid-out bytes are left.
 */
#include "password/account_key.h"

#include <gtest/gtest.h>

namespace vorsal::password {
namespace {

// Xor with the key of an empty account leaves the material itself.
std::array<uint8_t, kAccountKeySize> Material(std::string_view name, uint32_t serial) {
  const AccountKey key = BuildAccountKey(name, serial);
  const AccountKey base = BuildAccountKey("", 0);
  std::array<uint8_t, kAccountKeySize> material{};
  for (std::size_t i = 0; i < kAccountKeySize; ++i) material[i] = key[i] ^ base[i];
  return material;
}

TEST(AccountKey, NameCutToSixteenBytesThenSerialLeastSignificantByteFirst) {
  const std::array<uint8_t, kAccountKeySize> expected = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l',
                                                         'm', 'n', 'o', 'p', 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0};
  // Twenty letters go in, so q to t are dropped, and the serial starts at byte 16 as 44 33 22 11.
  EXPECT_EQ(Material("abcdefghijklmnopqrst", 0x11223344), expected);
  const std::array<uint8_t, kAccountKeySize> system = {'S', 'Y', 'S', 'T', 'E', 'M', 0, 0, 0, 0, 0, 0,
                                                       0,   0,   0,   0,   1,   0,   0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Material(kSystemAccount, 1), system);
}

TEST(AccountKey, TheBuildConstantIsMixedIn) {
  // Material cancels the constant out, so only the raw key can show it.
  EXPECT_NE(BuildAccountKey("", 0), AccountKey{});
}

}  // namespace
}  // namespace vorsal::password
