/*
 * Checks the path functions under the Shift-JIS rule, where a lead byte takes the next byte into
 * its character. The tests do not set the local code, so they need Shift-JIS to be in force when
 * they start. The danger they guard against is a trail byte equal to the backslash: a scan byte by
 * byte would split, strip or replace inside a character. Most tests are tables of input and
 * expected result, with kSo as the two-byte character and kData as a run of single bytes above
 * 0x7F.
 */
#include "text/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/lead_byte.h"

namespace vorsal::text {
namespace {

// The character "so" of Shift-JIS: its trail byte is the backslash.
const std::string kSo = "\x83\x5C";
// Half-width katakana "deeta": four one-byte characters of 0xA1..0xDF.
const std::string kData = "\xC3\xDE\xB0\xC0";

// The rows sit on both sides of each range edge: 0x80 and 0x81, 0x9F and 0xA0, 0xDF and 0xE0, 0xFC
// and 0xFD.
TEST(LeadByte, OnlyTheTwoByteRangesLead) {
  const struct {
    unsigned char byte;
    bool lead;
  } cases[] = {
      {0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false}, {0x81, true},
      {0x9F, true},  {0xA0, false}, {0xA1, false}, {0xB1, false}, {0xDF, false},
      {0xE0, true},  {0xEF, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
  };
  // The unary plus promotes the byte to int, so a failure prints a number and not a raw character.
  for (const auto& c : cases) EXPECT_EQ(IsLeadByte(static_cast<char>(c.byte)), c.lead) << +c.byte;
}

// No byte of kData is a lead byte, so its last one, 0xC0, must not swallow the separator after it.
TEST(Paths, HalfWidthKatakanaAreSingleBytes) {
  std::vector<std::string> parts;
  EXPECT_EQ(SplitPath(kData + "/x.bin", parts), 2);
  EXPECT_EQ(parts, (std::vector<std::string>{kData}));
  EXPECT_EQ(BaseName(kData + "/x.bin"), "x.bin");
  EXPECT_EQ(BaseName("d\\" + kData), kData);
  EXPECT_EQ(CollapseSeparators(kData + "//" + kData), kData + "/" + kData);
  EXPECT_TRUE(EndsWithSeparator(kData + "\\"));
  std::string path = kData + "/";
  StripTrailingSeparator(path);
  EXPECT_EQ(path, kData);
  path = kData;
  AppendSeparator(path);
  EXPECT_EQ(path, kData + "/");
}

TEST(Paths, EndsWithSeparatorWalksWholeCharacters) {
  EXPECT_FALSE(EndsWithSeparator(kSo));         // the backslash is a trail byte
  EXPECT_TRUE(EndsWithSeparator(kSo + "\\"));   // a pair, then a separator
  EXPECT_TRUE(EndsWithSeparator("\x82\x81\\"));  // 0x81 is the trail here, not a lead
  EXPECT_FALSE(EndsWithSeparator(""));
  EXPECT_TRUE(EndsWithSeparator("/"));
}

TEST(Paths, CollapseSeparatorsKeepsTheFirstOfEachRun) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a//b/c", "a/b/c"},
      {"a\\/b", "a\\b"},  // the first separator of a run is kept as written
      {"///", "/"},
      {"", ""},
      {"abc", "abc"},
      {"\\\\x\\", "\\x\\"},
      {kSo + "/x", kSo + "/x"},
      {kSo + "//x", kSo + "/x"},
      {"d/" + kSo + "\\\\" + kSo, "d/" + kSo + "\\" + kSo},
      {"a/\x83", "a/\x83"},  // a lone lead byte at the end is copied alone
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseSeparators(c.in), c.out) << c.in;
}

// At most one separator goes, so "a//" keeps its first slash, and a path that is just "/" stays
// whole rather than becoming empty.
TEST(Paths, StripTrailingSeparator) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/", "/"},     {"a", "a"},       {"a/", "a"},         {"ab\\", "ab"},
      {"a//", "a/"},  {kSo, kSo},       {"x" + kSo, "x" + kSo},
      {"\x80/", "\x80"},  // 0x80 is not a lead byte: the slash is a separator
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    StripTrailingSeparator(path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

// A path that already ends in either separator is left as it is. kSo ends in the byte 0x5C, but as
// a trail byte it does not count, so a slash is still added.
TEST(Paths, AppendSeparator) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "/"}, {"a", "a/"}, {"a/", "a/"}, {"a\\", "a\\"}, {"/", "/"}, {"\\", "\\"},
      {kSo, kSo + "/"}, {"d/" + kSo, "d/" + kSo + "/"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    AppendSeparator(path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

// The cut value is the index of the last separator, or -1 with the path unchanged when there is
// none. In "d/" + kSo + "/f" the pair fills indexes 2 and 3, so the cut falls at 4.
TEST(Paths, BaseNameAndCutLastComponent) {
  const struct {
    std::string in;
    std::string base;
    int cut;
    std::string after_cut;
  } cases[] = {
      {"a/b/c", "c", 3, "a/b"},
      {"name", "name", -1, "name"},
      {"/name", "name", 0, ""},
      {"dir\\", "", 3, "dir"},
      {"d/" + kSo + "/f", "f", 4, "d/" + kSo},
      {"d/" + kSo, kSo, 1, "d"},
      {kSo, kSo, -1, kSo},
      {"", "", -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseName(c.in), c.base) << c.in;
    // The base name runs to the end of the path, so its position is the size less its length: 4
    // for "dir\", whose base name is empty.
    EXPECT_EQ(BaseNamePos(c.in), c.in.size() - c.base.size()) << c.in;
    std::string path = c.in;
    EXPECT_EQ(CutLastComponent(path), c.cut) << c.in;
    EXPECT_EQ(path, c.after_cut) << c.in;
  }
}

// The return value also counts the last component, which is not stored, and old contents of the
// vector are dropped. "/a\" + kSo + "/" gives 4: an empty name before the first slash, "a", kSo,
// and an empty last one.
TEST(Paths, SplitPathStoresTheComponentsASeparatorFollows) {
  std::vector<std::string> parts{"stale"};
  EXPECT_EQ(SplitPath("x/y/z", parts), 3);
  EXPECT_EQ(parts, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(SplitPath("z", parts), 1);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(SplitPath("/a\\" + kSo + "/", parts), 4);
  EXPECT_EQ(parts, (std::vector<std::string>{"", "a", kSo}));
}

// The bytes in the middle are 5C 83 5C 5C: the first and last are separators and change, while the
// one after 83 belongs to the pair.
TEST(Paths, ReplaceCharLeavesTwoByteCharactersAlone) {
  std::string text = "a\\" + kSo + "\\b";
  ReplaceChar(text, '\\', '/');
  EXPECT_EQ(text, "a/" + kSo + "/b");
  std::string lone = "x\x83";
  ReplaceChar(lone, '\x83', 'y');
  EXPECT_EQ(lone, "xy");  // a lone lead byte at the end is an ordinary byte
}

TEST(Paths, FindSeparatorSkipsTrailBytes) {
  // The result is a byte index, not a character count: the pair takes up 0 and 1.
  EXPECT_EQ(FindSeparator(kSo + "/x", '/', '\\'), 2u);
  EXPECT_EQ(FindSeparator(kSo + kSo, '/', '\\'), kNoPosition);
  EXPECT_EQ(FindSeparator("ab\\c/", '/', '\\'), 2u);
  EXPECT_EQ(FindSeparator("", '/', '\\'), kNoPosition);
  EXPECT_EQ(FindSeparator("x y", ' ', ' '), 1u);
}

// NextToken writes a NUL over the delimiter, so it needs writable arrays here, and it skips a
// whole run of delimiters before the next token.
TEST(Paths, NextToken) {
  char two[] = "a  b";
  char* next = NextToken(two, ' ');
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(two, "a");
  EXPECT_STREQ(next, "b");

  char trailing[] = "a  ";
  // The first token is ended even though no other token follows and the result is null.
  EXPECT_EQ(NextToken(trailing, ' '), nullptr);
  EXPECT_STREQ(trailing, "a");

  char none[] = "abc";
  EXPECT_EQ(NextToken(none, ' '), nullptr);
  EXPECT_STREQ(none, "abc");

  // A trail byte equal to the delimiter is not a delimiter.
  char sjis[] = "\x83\x5C\\x";
  next = NextToken(sjis, '\\');
  ASSERT_NE(next, nullptr);
  // The NUL replaced the second backslash, at index 2, and left the pair before it whole.
  EXPECT_EQ(std::strlen(sjis), 2u);
  EXPECT_STREQ(next, "x");

  char lone[] = "a\x83";
  EXPECT_EQ(NextToken(lone, ' '), nullptr);
  EXPECT_EQ(NextToken(nullptr, ' '), nullptr);
}

}  // namespace
}  // namespace vorsal::text
