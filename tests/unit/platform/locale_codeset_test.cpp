#include "platform/locale_codeset.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace vorsal::platform {
namespace {

constexpr std::array<const char*, 3> kVariables = {"LC_ALL", "LC_CTYPE", "LANG"};

// The locale variables of the environment, put back after each test.
class LocaleFromEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      const char* const value = std::getenv(kVariables[i]);
      if (value != nullptr) saved_[i] = value;
    }
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "C.UTF-8 is not installed";  // NOLINT(concurrency-mt-unsafe): no other thread runs here
    std::setlocale(LC_CTYPE, "C");  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    std::setlocale(LC_CTYPE, "C");  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);  // NOLINT(concurrency-mt-unsafe): no other thread runs here
    } else {
      setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe): no other thread runs here
    }
  }

 private:
  std::array<std::optional<std::string>, 3> saved_;
};

// The codeset vorsal writes its texts in follows the variable the C library
// gives the last word: a user who sets LC_ALL=C under a UTF-8 LANG gets the
// C locale's texts (CP932), and LC_CTYPE alone is enough for UTF-8. A locale
// the system does not have gives no codeset (vorsal then writes as in C).
TEST_F(LocaleFromEnvironment, LcAllThenLcCtypeThenLangDecide) {
  const struct {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, "C.UTF-8", "C", true},
      {nullptr, "C", "C.UTF-8", false},
      {"C", "C.UTF-8", "C.UTF-8", false},
      {"C.UTF-8", "C", "C", true},
      {nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    Set("LC_ALL", c.all);
    Set("LC_CTYPE", c.ctype);
    Set("LANG", c.lang);
    EXPECT_EQ(std::string(TakeLocaleCodeset()) == "UTF-8", c.utf8)
        << "LC_ALL=" << (c.all ? c.all : "-") << " LC_CTYPE=" << (c.ctype ? c.ctype : "-")
        << " LANG=" << (c.lang ? c.lang : "-");
    std::setlocale(LC_CTYPE, "C");  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
  Set("LC_ALL", "xx_XX.NO-SUCH-CODESET");
  EXPECT_EQ(std::string(TakeLocaleCodeset()), "");
}

}  // namespace
}  // namespace vorsal::platform
