// The listing: header, rule, and rows sorted by host then user, with the
// host split into two columns of 32.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vorsal::password::testing {
namespace {

// The wide characters take two terminal columns each, so the spaces line the user heading up with
// the rule by columns, not by character count.
const char kHeader[] = "No 接続先ホスト（ホスト名またはＩＰアドレス）                       ログインユーザ名\n";
const char kRule[] =
    "-- ---------------------------------------------------------------- --------------------------------\n";

// The text must not be longer than the width, because the unsigned subtraction would wrap to a
// huge count.
std::string Pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// Both host columns are always filled and stand without a gap, so they read as one field of 64. A
// host of 48 characters puts 32 in the first and 16 in the second.
std::string Row(int number, const std::string& host, const std::string& user) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%2d ", number);
  const std::string low = host.substr(0, 32);
  const std::string high = host.size() > 32 ? host.substr(32) : "";
  return prefix + Pad(low, 32) + Pad(high, 32) + " " + Pad(user, 32) + "\n";
}

TEST_F(StoreTest, ListingIsSortedAndShowsNoPassword) {
  // A capital L (0x4C) sorts before a small a (0x61), which makes this host row 1.
  const std::string long_host = std::string(32, 'L') + "tail.example.com";
  ASSERT_EQ(Add("b.example", "zed", "pw1"), 0);
  ASSERT_EQ(Add("a.example", "zed", "pw2"), 0);
  ASSERT_EQ(Add(long_host.c_str(), std::string(32, 'u').c_str(), "pw3"), 0);
  ASSERT_EQ(Add("b.example", "amy", "pw4"), 0);
  ASSERT_EQ(Add("\xB1.example", "amy", "pw5"), 0);  // bytes compare unsigned: 0xB1 sorts last
  const auto before = FileBytes();
  ASSERT_EQ(List(), 0);
  const std::string expected = std::string(kHeader) + kRule + Row(1, long_host, std::string(32, 'u')) +
                               Row(2, "a.example", "zed") + Row(3, "b.example", "amy") + Row(4, "b.example", "zed") +
                               Row(5, "\xB1.example", "amy");
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(FileBytes(), before);  // listing never writes
}

TEST_F(StoreTest, ListingWithoutAFileIsHeaderAndRuleOnly) {
  // A missing file counts as an empty store here, not as an error.
  ASSERT_EQ(List(), 0);
  EXPECT_EQ(Output(), std::string(kHeader) + kRule);
}

TEST_F(StoreTest, ThePromptTextIsTheStoresOwn) {
  // The empty password below triggers the prompt, and a non-empty answer lets the add succeed.
  prompt_answer_ = "x";
  ASSERT_EQ(Add("h", "u", ""), 0);
  EXPECT_EQ(last_prompt_, "パスワードを入力してください: ");
}

}  // namespace
}  // namespace vorsal::password::testing
