/*
 * Checks that FillRandom succeeds and gives new bytes on each of two calls.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>

namespace vorsal::platform {
namespace {

TEST(Random, FillsDifferentBytesEachTime) {
  std::array<uint8_t, 64> first{};
  std::array<uint8_t, 64> second{};
  ASSERT_TRUE(FillRandom(first));
  ASSERT_TRUE(FillRandom(second));
  // Two random 64-byte arrays are equal by chance once in 2^512 runs.
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<uint8_t, 64>{}));
}

}  // namespace
}  // namespace vorsal::platform
