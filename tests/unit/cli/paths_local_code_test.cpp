// The path functions under the two rules of the local code: Shift-JIS pairs
// a byte of 0x80 or above with the next byte, UTF-8 never takes a '/' or '\'
// into a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/paths.h"
#include "platform/local_code.h"

namespace vorsal::cli {
namespace {

using platform::LocalCode;

// "データ" and "ファイル" in UTF-8: the last byte of タ (0xBF) before a '/'
// would pair with it under the Shift-JIS rule.
const std::string kData = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
const std::string kFile = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB";
// "ソ" in UTF-8 and in Shift-JIS (whose trail byte is '\').
const std::string kSoUtf8 = "\xE3\x82\xBD";
const std::string kSoSjis = "\x83\x5C";

class LocalCodeRule : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetLocalCode(LocalCode::kShiftJis); }
};

TEST(Utf8CharWidth, CountsTheContinuationBytesThatArePresent) {
  const struct {
    std::string text;
    std::size_t width;
  } cases[] = {
      {"a", 1},
      {"/", 1},
      {"\xC3\xA9", 2},
      {kData, 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xE3\x83/", 2},   // a cut sequence ends before the '/'
      {"\xE3/", 1},
      {"\xE3", 1},        // a lead byte at the end stands alone
      {"\x80", 1},        // a stray continuation byte
      {"\xC0\xAF", 1},    // overlong lead bytes start nothing
      {"\xF5\x80\x80\x80", 1},
      {"\xC3\xA9\xA9", 2},  // no more than the lead byte announces
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8CharWidth(c.text, 0), c.width) << c.text;
}

// One path, two rules: what each function gives in Shift-JIS and in UTF-8.
struct RuleCase {
  std::string path;
  std::string sjis_base, utf8_base;
  int sjis_parts, utf8_parts;
  std::string sjis_collapsed, utf8_collapsed;
  std::string sjis_stripped, utf8_stripped;
};

TEST_F(LocalCodeRule, PathFunctionsFollowTheLocalCode) {
  const RuleCase cases[] = {
      // The example: the UTF-8 path splits at its '/'; read as
      // Shift-JIS, 0xBF takes the '/' as its trail byte.
      {kData + "/" + kFile + ".txt", kData + "/" + kFile + ".txt", kFile + ".txt", 1, 2,
       kData + "/" + kFile + ".txt", kData + "/" + kFile + ".txt", kData + "/" + kFile + ".txt",
       kData + "/" + kFile + ".txt"},
      // A three-byte character before each separator, runs collapsed.
      {"d/" + kData + "//" + kSoUtf8 + "\\x", kSoUtf8 + "\\x", "x", 3, 5, "d/" + kData + "//" + kSoUtf8 + "\\x",
       "d/" + kData + "/" + kSoUtf8 + "\\x", "d/" + kData + "//" + kSoUtf8 + "\\x",
       "d/" + kData + "//" + kSoUtf8 + "\\x"},
      // A trailing separator after a three-byte character.
      {kData + "/", kData + "/", "", 1, 2, kData + "/", kData + "/", kData + "/", kData},
      // Shift-JIS ソ followed by a separator: its trail byte is no separator
      // in Shift-JIS; in UTF-8 both backslashes are.
      {kSoSjis + "\\x", "x", "x", 2, 3, kSoSjis + "\\x", "\x83\\x", kSoSjis + "\\x",
       kSoSjis + "\\x"},
      {"a/b", "b", "b", 2, 2, "a/b", "a/b", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    for (const LocalCode code : {LocalCode::kShiftJis, LocalCode::kUtf8}) {
      platform::SetLocalCode(code);
      const bool utf8 = code == LocalCode::kUtf8;
      SCOPED_TRACE(std::string(utf8 ? "UTF-8: " : "Shift-JIS: ") + c.path);
      EXPECT_EQ(BaseName(c.path), utf8 ? c.utf8_base : c.sjis_base);
      std::vector<std::string> parts;
      EXPECT_EQ(SplitPath(c.path, parts), utf8 ? c.utf8_parts : c.sjis_parts);
      EXPECT_EQ(CollapseSeparators(c.path), utf8 ? c.utf8_collapsed : c.sjis_collapsed);
      std::string stripped = c.path;
      StripTrailingSeparator(stripped);
      EXPECT_EQ(stripped, utf8 ? c.utf8_stripped : c.sjis_stripped);
      std::string cut = c.path;
      const int at = CutLastComponent(cut);
      const std::size_t base_pos = BaseNamePos(c.path);
      EXPECT_EQ(at, base_pos == 0 ? -1 : static_cast<int>(base_pos) - 1);
    }
  }
}

TEST_F(LocalCodeRule, Utf8NamesSplitIntoTheirComponents) {
  platform::SetLocalCode(LocalCode::kUtf8);
  std::vector<std::string> parts;
  EXPECT_EQ(SplitPath(kData + "/" + kSoUtf8 + "\\" + kFile, parts), 3);
  EXPECT_EQ(parts, (std::vector<std::string>{kData, kSoUtf8}));
  std::string path = kData;
  AppendSeparator(path);
  EXPECT_EQ(path, kData + "/");
  AppendSeparator(path);
  EXPECT_EQ(path, kData + "/");
  EXPECT_TRUE(EndsWithSeparator(kData + "\\"));
  EXPECT_EQ(FindSeparator(kData + "/", '/', '\\'), kData.size());
  std::string replaced = kData + "\\" + kFile;
  ReplaceChar(replaced, '\\', '/');
  EXPECT_EQ(replaced, kData + "/" + kFile);
  std::string tokens = kData + "  " + kFile;
  char* const next = NextToken(tokens.data(), ' ');
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(tokens.c_str()), kData);
  EXPECT_EQ(std::string(next), kFile);
}

}  // namespace
}  // namespace vorsal::cli
