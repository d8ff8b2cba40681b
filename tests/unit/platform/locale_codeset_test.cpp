#include "platform/locale_codeset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace vorsal::platform {
namespace {

// TakeLocaleCodeset reads LC_CTYPE from the environment; LC_ALL overrides it.
class LocaleFromEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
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
  }

 private:
  bool had_all_ = false;
  std::string saved_all_;
};

TEST_F(LocaleFromEnvironment, CLocaleNamesItsAsciiCodeset) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(std::string(TakeLocaleCodeset()), "ANSI_X3.4-1968");
}

TEST_F(LocaleFromEnvironment, LocaleThatCannotBeSetGivesNoCodeset) {
  setenv("LC_ALL", "xx_XX.NO-SUCH-CODESET", 1);
  EXPECT_EQ(std::string(TakeLocaleCodeset()), "");
}

TEST_F(LocaleFromEnvironment, UtfEightLocaleNamesUtf8) {
  setenv("LC_ALL", "C.UTF-8", 1);
  if (std::setlocale(LC_CTYPE, "") == nullptr) GTEST_SKIP() << "C.UTF-8 is not installed";
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(std::string(TakeLocaleCodeset()), "UTF-8");
}

}  // namespace
}  // namespace vorsal::platform
