/*
 * Checks that SleepMs lasts at least as long as asked, measured by NowMs.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, SleepAdvancesTheMonotonicClock) {
  const uint32_t start = vorsal::platform::NowMs();
  vorsal::platform::SleepMs(20);
  // The unsigned difference stays right if the counter wraps between the readings.
  const uint32_t elapsed = vorsal::platform::NowMs() - start;
  EXPECT_GE(elapsed, 20u);
}
