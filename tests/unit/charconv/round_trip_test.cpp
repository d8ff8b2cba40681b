// Every JIS X 0208 cell, every half-width katakana and every printable ASCII
// byte through the three round trips, with glibc's EUC-JP/Shift-JIS tables
// as an independent check of the assigned characters.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "charconv/converters.h"
#include "conv_run.h"
#include "iconv_oracle.h"

namespace vorsal::charconv {
namespace {

using test_support::Convert;

const std::string kEscKanji = "\x1B$B";

// Converts with one call and expects success.
std::string Ok(Converter converter, const std::string& in) {
  const auto r = Convert(converter, in);
  EXPECT_GE(r.result, 0) << "input bytes " << in.size();
  return r.out;
}

std::string EucCell(int j1, int j2) {
  return {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
}

class RoundTrip : public test_support::EveryPath {};

TEST_P(RoundTrip, EveryJisX0208CellSurvivesAllThreePaths) {
  std::set<std::string> sjis_seen;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string euc = EucCell(j1, j2);
      const std::string jis = kEscKanji + std::string{static_cast<char>(j1), static_cast<char>(j2)};
      const std::string sjis = Ok(EucToSjis, euc);
      ASSERT_EQ(sjis.size(), 2u);
      EXPECT_TRUE(sjis_seen.insert(sjis).second) << "two cells share one Shift-JIS code";
      EXPECT_EQ(Ok(SjisToEuc, sjis), euc);            // SJIS -> EUC -> SJIS
      EXPECT_EQ(Ok(SjisToJis, sjis), jis);            // SJIS -> JIS -> SJIS
      EXPECT_EQ(Ok(JisToSjis, jis), sjis);
      EXPECT_EQ(Ok(EucToJis, euc), jis);              // EUC -> JIS -> EUC
      EXPECT_EQ(Ok(JisToEuc, jis), euc);
    }
  }
  EXPECT_EQ(sjis_seen.size(), 94u * 94u);
}

// Whole rows in one text, as the wide paths see them, with an ASCII byte or
// a half-width katakana now and then to move the characters across block
// boundaries; each character must come out as it does alone.
TEST_P(RoundTrip, RowsInOneTextGiveWhatEachCellGivesAlone) {
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    std::string euc, jis = kEscKanji, sjis_euc, sjis_jis;
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string cell = EucCell(j1, j2);
      const std::string alone = Ok(EucToSjis, cell);
      euc += cell;
      jis += {static_cast<char>(j1), static_cast<char>(j2)};
      sjis_euc += alone;
      sjis_jis += alone;
      if (j2 % 7 == 0) {
        euc += "a";
        sjis_euc += "a";
      } else if (j2 % 11 == 0) {
        euc += "\x8E\xB1";
        sjis_euc += "\xB1";
      }
      if (j2 % 13 == 0) {
        jis += "\x1B(Bab\x1B$B";
        sjis_jis += "ab";
      }
    }
    EXPECT_EQ(Ok(EucToSjis, euc), sjis_euc) << std::hex << j1;
    EXPECT_EQ(Ok(JisToSjis, jis), sjis_jis) << std::hex << j1;
  }
}

TEST_P(RoundTrip, HalfWidthKatakanaAndAsciiSurvive) {
  std::string sjis;
  for (int b = 0xA1; b <= 0xDF; ++b) sjis += static_cast<char>(b);
  sjis += "\r\n";
  for (int b = 0x20; b <= 0x7E; ++b) sjis += static_cast<char>(b);
  EXPECT_EQ(Ok(EucToSjis, Ok(SjisToEuc, sjis)), sjis);
  EXPECT_EQ(Ok(JisToSjis, Ok(SjisToJis, sjis)), sjis);
  const std::string euc = Ok(SjisToEuc, sjis);
  EXPECT_EQ(Ok(JisToEuc, Ok(EucToJis, euc)), euc);
}

// glibc converts the assigned characters; where it does, it must agree.
TEST_P(RoundTrip, AgreesWithGlibcOnAssignedCharacters) {
  using test_support::Iconv;
  Iconv euc_to_sjis("SHIFT_JIS", "EUC-JP");
  Iconv sjis_to_euc("EUC-JP", "SHIFT_JIS");
  if (!euc_to_sjis.ok() || !sjis_to_euc.ok()) GTEST_SKIP() << "glibc has no Japanese converters here";
  int agreed = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string euc = EucCell(j1, j2);
      const std::string oracle = euc_to_sjis(euc);
      if (oracle.empty()) continue;
      const std::string sjis = Ok(EucToSjis, euc);
      EXPECT_EQ(sjis, oracle) << std::hex << j1 << ' ' << j2;
      EXPECT_EQ(Ok(SjisToEuc, sjis), sjis_to_euc(sjis));
      ++agreed;
    }
  }
  // JIS X 0208 assigns 6879 characters.
  EXPECT_GE(agreed, 6879);
}

INSTANTIATE_TEST_SUITE_P(Paths, RoundTrip, test_support::kEveryPath, test_support::PathName);

}  // namespace
}  // namespace vorsal::charconv
