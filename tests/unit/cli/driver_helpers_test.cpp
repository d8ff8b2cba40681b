/*
 * Pins the results of the command-line text helpers and the command table through tables of
 * literal cases, each test independent of the others. The lookups match capitals only, so typed
 * words have to pass through UpperCopy, or RemoteCodeName for a remote encoding, before
 * ParseCodePair or FindCommand sees them.
 */
#include "cli/driver_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "ops/ftp_job.h"

namespace vorsal::cli {
namespace {

TEST(UpperCopy, TurnsAsciiLettersIntoCapitalsAndKeepsTwoByteCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"puta", "PUTA"},
      {"PaSv", "PASV"},
      {"sjis.euc", "SJIS.EUC"},
      {"a-z_09{}`@", "A-Z_09{}`@"},
      {"\x82\x61x", "\x82\x61X"},  // the trail byte 'a' stays small
      {"x\x83", "X\x83"},          // a lone lead byte at the end is copied alone
      {"\xe0\x7a\x7a", "\xe0\x7a\x5a"},  // 0xE0 leads: its trail 'z' stays small
      {"\xff\x7a", "\xff\x5a"},            // 0xFF leads nothing
      {"\xb1\x7a", "\xb1\x5a"},            // nor does a half-width katakana
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCopy(c.in), c.out) << c.in;
  // A long word must come back whole, not cut to some buffer size.
  const std::string big(10000, 'q');
  EXPECT_EQ(UpperCopy(big), std::string(10000, 'Q'));
}

// A valid pair gives ten times the source's number plus the target's, with SJIS 1, EUC 2, JIS 3
// and UTF 4, so UTF.SJIS is 41. Without a dot the result is -1, an unknown source gives -10 and an
// unknown target -20. The split is at the first dot: SJIS.EUC.JIS fails on its target, "EUC.JIS".
TEST(ParseCodePair, Codes) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"SJIS.EUC", 12}, {"EUC.SJIS", 21}, {"SJIS.JIS", 13}, {"JIS.EUC", 32}, {"EUC.EUC", 22},
      {"SJIS", -1},     {"", -1},         {"XX.EUC", -10},  {".EUC", -10},   {"EUC.", -20},
      {"EUC.XX", -20},  {"SJIS.EUC.JIS", -20}, {"sjis.euc", -10},
      {"UTF.SJIS", 41}, {"EUC.UTF", 24}, {"UTF.JIS", 43}, {"UTF.UTF", 44}, {"UTF8.SJIS", -10}, {"SJS.EUC", -10},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCodePair(c.text), c.code) << c.text;
}

TEST(RemoteCodeName, SjsNamesShiftJisWithinThreeLetters) {
  EXPECT_EQ(RemoteCodeName("sjs"), "SJIS");
  EXPECT_EQ(RemoteCodeName("Utf"), "UTF");
  EXPECT_EQ(RemoteCodeName("euc"), "EUC");
  EXPECT_EQ(RemoteCodeName("sj"), "SJ");
}

TEST(CommandTable, OrderAndCodes) {
  const std::string expected_order[] = {"LIST", "RLIST", "DPUT",  "DPUTA", "DPUTB", "DGET",    "DGETA",
                                        "DGETB", "PUTA", "PUTB", "GETA",  "GETB",  "DRENAME", "RENAME"};
  const auto table = CommandTable();
  // Stops here on a size mismatch, as the loop below would index past expected_order if the table
  // were longer.
  ASSERT_EQ(table.size(), std::size(expected_order));
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, expected_order[i]);
  const struct {
    const char* name;
    int operation;
    int type;
  } cases[] = {
      {"LIST", ops::kList, 0},          {"RLIST", ops::kListRecursive, 0}, {"DPUT", ops::kPutDirectory, 2},
      {"DGETB", ops::kGetDirectory, 1}, {"PUTA", ops::kPutFile, 0},        {"GETB", ops::kGetFile, 1},
      {"RENAME", ops::kRenameFile, 0},  {"DRENAME", ops::kRenameDirectory, 0},
  };
  for (const auto& c : cases) {
    const CommandEntry* entry = FindCommand(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->operation, c.operation) << c.name;
    EXPECT_EQ(entry->type, c.type) << c.name;
  }
  // Names match whole and in capitals: neither a prefix of PUTA nor its small-letter form is
  // found.
  EXPECT_EQ(FindCommand("PUT"), nullptr);
  EXPECT_EQ(FindCommand("puta"), nullptr);
  EXPECT_EQ(FindCommand(""), nullptr);
}

TEST(DecimalValue, DigitsAndSaturation) {
  EXPECT_EQ(DecimalValue(""), 0);
  EXPECT_EQ(DecimalValue("00"), 0);
  EXPECT_EQ(DecimalValue("644"), 644);
  EXPECT_EQ(DecimalValue("99"), 99);
  // Twenty nines overflow even 64 bits, so the limit has to hold while digits accumulate, not just
  // at the end.
  EXPECT_EQ(DecimalValue("99999999999999999999"), 2147483647);
}

}  // namespace
}  // namespace vorsal::cli
