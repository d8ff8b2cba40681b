/*
 * Checks the summary line printed to stderr after a listing, whose rate is entries * 1000 / ms
 * with one decimal: 2 entries in 7 ms give 285.7.
 */
#include <gtest/gtest.h>

#include <string>

#include "ops/list_texts.h"

namespace vorsal::ops {
namespace {

std::string Summary(int64_t ms, int64_t entries) {
  testing::internal::CaptureStderr();
  PrintListSummary(ms, entries, "10.0.0.1", "pub/");
  return testing::internal::GetCapturedStderr();
}

TEST(ListSummary, RateHasOneTruncatedDecimal) {
  EXPECT_EQ(Summary(2, 3),
            "リスト取得成功.  処理時間:2 msec  エントリ数:3  処理速度:1500.0 entries/s  "
            "リモートホスト:10.0.0.1  対象:pub/\n");
  EXPECT_EQ(Summary(7, 2),
            "リスト取得成功.  処理時間:7 msec  エントリ数:2  処理速度:285.7 entries/s  "
            "リモートホスト:10.0.0.1  対象:pub/\n");
}

// The raised time is also the one printed, and it keeps the rate from dividing by zero.
TEST(ListSummary, NoTimeCountsAsOneMillisecond) {
  EXPECT_EQ(Summary(0, 0),
            "リスト取得成功.  処理時間:1 msec  エントリ数:0  処理速度:0.0 entries/s  "
            "リモートホスト:10.0.0.1  対象:pub/\n");
}

}  // namespace
}  // namespace vorsal::ops
