/*
 * Checks how codeset names map to the two local codes, and how DecideLocalCode picks one from the
 * environment and stores it for CurrentLocalCode. The environment, the C locale and the stored
 * code are shared by the whole process, so the fixture resets them after each test.
 */
#include "platform/local_code.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace vorsal::platform {
namespace {

// Letter case does not matter and the single hyphen may be left out, but the whole name must
// match: "UTF-8x" and "UTF--8" count as Shift-JIS.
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

// DecideLocalCode reads LC_CTYPE from the environment: LC_ALL overrides it.
class DecideFromEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable and an empty one are kept apart, since TearDown must remove the first and
    // set the second. The value is copied because a later setenv may invalidate the pointer.
    const char* const all = std::getenv("LC_ALL");
    had_all_ = all != nullptr;
    if (had_all_) saved_all_ = all;
  }
  void TearDown() override {
    if (had_all_) {
      setenv("LC_ALL", saved_all_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    std::setlocale(LC_CTYPE, "C");
    SetLocalCode(LocalCode::kShiftJis);
  }

 private:
  bool had_all_ = false;
  std::string saved_all_;
};

TEST_F(DecideFromEnvironment, CLocaleIsShiftJis) {
  // Starts from the opposite code, so that a Shift-JIS result cannot be a leftover.
  SetLocalCode(LocalCode::kUtf8);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(DecideLocalCode(), LocalCode::kShiftJis);
  EXPECT_EQ(CurrentLocalCode(), LocalCode::kShiftJis);
}

TEST_F(DecideFromEnvironment, UnknownLocaleIsShiftJis) {
  SetLocalCode(LocalCode::kUtf8);
  setenv("LC_ALL", "xx_XX.NO-SUCH-CODESET", 1);
  EXPECT_EQ(DecideLocalCode(), LocalCode::kShiftJis);
}

TEST_F(DecideFromEnvironment, UtfEightLocaleIsUtf8) {
  setenv("LC_ALL", "C.UTF-8", 1);
  // Only probes whether the locale is installed. The next line goes back to "C", so that
  // DecideLocalCode has to find UTF-8 from the environment by itself.
  if (std::setlocale(LC_CTYPE, "") == nullptr) GTEST_SKIP() << "C.UTF-8 is not installed";
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(DecideLocalCode(), LocalCode::kUtf8);
  EXPECT_EQ(CurrentLocalCode(), LocalCode::kUtf8);
}

}  // namespace
}  // namespace vorsal::platform
