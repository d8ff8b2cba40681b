/*
 * Checks how a codeset name picks one of two local codes and how the chosen code is stored for
 * later reads. The stored code is shared state: the second test expects Shift-JIS on entry and
 * sets it back at the end.
 */
#include "text/local_code.h"

#include <gtest/gtest.h>

namespace vorsal::text {
namespace {

// The whole name has to match, in either case and with at most one hyphen, so "UTF-8x" falls to
// Shift-JIS.
TEST(LocalCode, UtfEightCodesetsAreUtf8AndEveryOtherIsShiftJis) {
  const struct {
    const char* codeset;
    LocalCode code;
  } cases[] = {
      {"UTF-8", LocalCode::kUtf8},         {"utf8", LocalCode::kUtf8},
      {"UTF8", LocalCode::kUtf8},          {"Utf-8", LocalCode::kUtf8},
      {"ANSI_X3.4-1968", LocalCode::kShiftJis},  // the C/POSIX locale
      {"EUC-JP", LocalCode::kShiftJis},    {"SHIFT_JIS", LocalCode::kShiftJis},
      {"UTF-16", LocalCode::kShiftJis},    {"UTF-8x", LocalCode::kShiftJis},
      {"UTF--8", LocalCode::kShiftJis},    {"", LocalCode::kShiftJis},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalCodeOfCodeset(c.codeset), c.code) << c.codeset;
}

TEST(LocalCode, RecordedOnceAndReadEverywhere) {
  EXPECT_EQ(CurrentLocalCode(), LocalCode::kShiftJis);  // until the program sets it
  SetLocalCode(LocalCode::kUtf8);
  EXPECT_EQ(CurrentLocalCode(), LocalCode::kUtf8);
  SetLocalCode(LocalCode::kShiftJis);
  EXPECT_EQ(CurrentLocalCode(), LocalCode::kShiftJis);
}

}  // namespace
}  // namespace vorsal::text
