// A text converted in pieces gives exactly what one call gives, wherever the
// pieces are cut: lead bytes, single shifts and escape sequences carry over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charconv/converters.h"
#include "conv_run.h"

namespace vorsal::charconv {
namespace {

using test_support::ConvertSplit;
using test_support::ConvResult;

// Letters, kanji, half-width katakana, user-defined characters and line ends
// in every order of modes, and runs long enough to be converted in blocks.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kSjisSample =
    "ab \x82\xA0\x88\x9F\x98\x9F\xEA\xA4\r\n\xB1\xB2\xDF" "c\x81\x40\xB6\x81\x7F"
    "\xE0\x40\xF0\x40\xFA\x55\tend\x82\xA2" +
    Repeat("\x88\x9F\x82\xA0\x98\x9F", 7) + Repeat("text ", 7) + Repeat("\xB1", 20) + "\x82\xA2";

struct Sample {
  const char* name;
  Converter converter;
  std::string text;
};

std::vector<Sample> Samples() {
  const std::string euc = test_support::Convert(SjisToEuc, kSjisSample).out;
  const std::string jis = test_support::Convert(SjisToJis, kSjisSample).out;
  // JIS with the other designations and control bytes inside a kanji and
  // inside an escape sequence.
  const std::string jis_rare =
      "x\x1B(J~\x1B$@\x24\r\n\x22\x1B\n$D\x30\x21\x1B(I\x21\x5F\x1B(B\x1B$B\x7E\x7E" +
      Repeat("\x30\x21", 20) + "\x1B(I" + Repeat("\x21", 20) + "\x1B(J" + Repeat("x", 20);
  // UTF-8 with characters of one to three bytes (none of four fits a target).
  const std::string utf = "ab \xE3\x81\x82\xE4\xBA\x9C\xC2\xA7\r\n\xEF\xBD\xB1\xEF\xBD\xB2" "c\xE2\x80\x94"
                          "\xE2\x91\xA0\xE2\x85\xB0\xEF\xBD\x9E\tend" +
                          Repeat("\xE4\xBA\x9C\xE3\x81\x82", 7) + Repeat("text ", 7) +
                          Repeat("\xEF\xBD\xB1", 20) + "\xE3\x81\x84";
  // The rare JIS without its last row, which CP932 leaves empty.
  std::string utf_jis = test_support::Convert(UtfToJis, utf).out + jis_rare;
  utf_jis.replace(utf_jis.find("\x7E\x7E"), 2, "\x30\x22");
  return {{"SjisToEuc", SjisToEuc, kSjisSample},
          {"UtfToSjis", UtfToSjis, utf},
          {"UtfToEuc", UtfToEuc, utf},
          {"UtfToJis", UtfToJis, utf},
          {"SjisToUtf", SjisToUtf, test_support::Convert(UtfToSjis, utf).out},
          {"EucToUtf", EucToUtf, test_support::Convert(UtfToEuc, utf).out},
          {"JisToUtf", JisToUtf, utf_jis}, {"SjisToJis", SjisToJis, kSjisSample},
          {"EucToSjis", EucToSjis, euc},         {"EucToJis", EucToJis, euc},
          {"JisToSjis", JisToSjis, jis},         {"JisToEuc", JisToEuc, jis},
          {"JisToSjisRare", JisToSjis, jis_rare}, {"JisToEucRare", JisToEuc, jis_rare}};
}

class BufferSplit : public test_support::EveryPath {};

TEST_P(BufferSplit, EveryCutGivesTheUnsplitResult) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    const ConvResult whole = ConvertSplit(s.converter, s.text, {});
    ASSERT_GT(whole.result, 0);
    std::vector<std::size_t> every;
    for (std::size_t cut = 0; cut <= s.text.size(); ++cut) {
      EXPECT_EQ(ConvertSplit(s.converter, s.text, {cut}), whole) << "cut at " << cut;
      every.push_back(cut);
    }
    EXPECT_EQ(ConvertSplit(s.converter, s.text, every), whole) << "one byte per call";
  }
}

TEST_P(BufferSplit, AFailureIsFoundAtTheSameByteWhereverTheCut) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    const std::string bad = s.text + "\xFF";
    const ConvResult whole = ConvertSplit(s.converter, bad, {});
    ASSERT_LT(whole.result, 0);
    for (std::size_t cut = 0; cut <= bad.size(); ++cut) {
      const ConvResult split = ConvertSplit(s.converter, bad, {cut});
      EXPECT_EQ(split.result, whole.result) << "cut at " << cut;
      EXPECT_EQ(split.out, whole.out) << "cut at " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, BufferSplit, test_support::kEveryPath, test_support::PathName);

}  // namespace
}  // namespace vorsal::charconv
