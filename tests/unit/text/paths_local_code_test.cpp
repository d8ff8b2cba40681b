// The path functions under the two rules of the local code: Shift-JIS pairs
// a lead byte with the next byte, UTF-8 never takes a '/' or '\' into a
// character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/local_code.h"
#include "text/paths.h"

namespace vorsal::text {
namespace {

// "データ" and "ファイル" in UTF-8. "日本語" ends in 0x9E, a Shift-JIS lead
// byte, which the Shift-JIS rule would pair with a '/' after it.
const std::string kData = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
const std::string kFile = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB";
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
// "ソ" in UTF-8 and in Shift-JIS (whose trail byte is '\').
const std::string kSoUtf8 = "\xE3\x82\xBD";
const std::string kSoSjis = "\x83\x5C";

class LocalCodeRule : public ::testing::Test {
 protected:
  void TearDown() override { SetLocalCode(LocalCode::kShiftJis); }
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
      // The example splits at its '/' in UTF-8, and by chance also
      // under the Shift-JIS rule (0xBF is a half-width katakana there).
      {kData + "/" + kFile, kFile, kFile, 2, 2, kData + "/" + kFile, kData + "/" + kFile,
       kData + "/" + kFile, kData + "/" + kFile},
      // Read as Shift-JIS, 0x9E takes the '/' for its trail byte.
      {kNihongo + "/" + kFile + ".txt", kNihongo + "/" + kFile + ".txt", kFile + ".txt", 1, 2,
       kNihongo + "/" + kFile + ".txt", kNihongo + "/" + kFile + ".txt",
       kNihongo + "/" + kFile + ".txt", kNihongo + "/" + kFile + ".txt"},
      // Three-byte characters before separators, runs collapsed.
      {"d/" + kNihongo + "//" + kSoUtf8 + "\\x", "x", "x", 4, 5,
       "d/" + kNihongo + "//" + kSoUtf8 + "\\x", "d/" + kNihongo + "/" + kSoUtf8 + "\\x",
       "d/" + kNihongo + "//" + kSoUtf8 + "\\x", "d/" + kNihongo + "//" + kSoUtf8 + "\\x"},
      // A trailing separator after a three-byte character.
      {kNihongo + "/", kNihongo + "/", "", 1, 2, kNihongo + "/", kNihongo + "/", kNihongo + "/",
       kNihongo},
      // Shift-JIS ソ followed by a separator: its trail byte is no separator
      // in Shift-JIS; in UTF-8 both backslashes are.
      {kSoSjis + "\\x", "x", "x", 2, 3, kSoSjis + "\\x", "\x83\\x", kSoSjis + "\\x",
       kSoSjis + "\\x"},
      {"a/b", "b", "b", 2, 2, "a/b", "a/b", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    for (const LocalCode code : {LocalCode::kShiftJis, LocalCode::kUtf8}) {
      SetLocalCode(code);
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
  SetLocalCode(LocalCode::kUtf8);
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
  // NextToken ended the first token with a NUL inside the string.
  EXPECT_EQ(std::string_view(tokens.data()), kData);
  EXPECT_EQ(std::string(next), kFile);
}

}  // namespace
}  // namespace vorsal::text
