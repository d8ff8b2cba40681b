// The UTF-8 converters against glibc's iconv on every cell of each table, in
// both directions; 7-bit JIS against CP932 through the row and cell
// arithmetic of the Shift-JIS converters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "charconv/converters.h"
#include "conv_run.h"
#include "iconv_oracle.h"

namespace vorsal::charconv {
namespace {

using test_support::Convert;
using test_support::Utf8;
using test_support::Iconv;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

// One whole character through a converter: its bytes, or "" when it fails.
std::string Whole(Converter converter, const std::string& in) {
  const auto r = Convert(converter, in);
  if (r.result < 0) return {};
  EXPECT_EQ(EndOfStream(converter, r.state), 0) << "a whole character left open";
  return r.out;
}

bool IsSjisLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

class Utf8Mapping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Iconv("UTF-8", "CP932").ok() || !Iconv("UTF-8", "EUC-JP-MS").ok()) {
      GTEST_SKIP() << "glibc has no CP932 or EUC-JP-MS here";
    }
  }
};

TEST_F(Utf8Mapping, EveryShiftJisCellAsGlibcCp932) {
  Iconv reference("UTF-8", "CP932");
  int mapped = 0;
  for (int s1 = 1; s1 < 0x100; ++s1) {
    if (!IsSjisLead(s1)) {
      EXPECT_EQ(Whole(SjisToUtf, Bytes({s1})), reference(Bytes({s1}))) << std::hex << s1;
      continue;
    }
    for (int s2 = 1; s2 < 0x100; ++s2) {
      const std::string sjis = Bytes({s1, s2});
      const std::string expected = reference(sjis);
      // A pair glibc rejects may still be a lead and a single byte for it.
      if (expected.empty()) {
        EXPECT_LT(Convert(SjisToUtf, sjis).result, 0) << std::hex << s1 << ' ' << s2;
        continue;
      }
      EXPECT_EQ(Whole(SjisToUtf, sjis), expected) << std::hex << s1 << ' ' << s2;
      ++mapped;
    }
  }
  EXPECT_GT(mapped, 7000);  // JIS X 0208, the NEC and IBM extensions and the user-defined area
}

TEST_F(Utf8Mapping, EveryEucJpCellAsGlibcEucJpMs) {
  Iconv reference("UTF-8", "EUC-JP-MS");
  for (int b = 1; b < 0x100; ++b) {
    if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) continue;
    EXPECT_EQ(Whole(EucToUtf, Bytes({b})), reference(Bytes({b}))) << std::hex << b;
  }
  for (int b = 1; b < 0x100; ++b) {
    const std::string kana = Bytes({0x8E, b});
    const std::string expected = reference(kana);
    if (expected.empty()) {
      EXPECT_LT(Convert(EucToUtf, kana).result, 0) << std::hex << b;
    } else {
      EXPECT_EQ(Whole(EucToUtf, kana), expected) << std::hex << b;
    }
  }
  int mapped = 0;
  for (const std::string prefix : {"", "\x8F"}) {
    for (int e1 = 0xA1; e1 <= 0xFE; ++e1) {
      for (int e2 = 0xA1; e2 <= 0xFE; ++e2) {
        const std::string euc = prefix.empty() ? Bytes({e1, e2}) : prefix + Bytes({e1, e2});
        const std::string expected = reference(euc);
        if (expected.empty()) {
          EXPECT_LT(Convert(EucToUtf, euc).result, 0) << prefix.size() << std::hex << ' ' << e1 << ' ' << e2;
          continue;
        }
        EXPECT_EQ(Whole(EucToUtf, euc), expected) << prefix.size() << std::hex << ' ' << e1 << ' ' << e2;
        ++mapped;
      }
    }
  }
  EXPECT_GT(mapped, 12000);
}

// Every code point of the BMP (surrogates aside) back to Shift-JIS and EUC-JP.
TEST_F(Utf8Mapping, EveryCodePointAsGlibcOnTheWayBack) {
  Iconv to_sjis("CP932", "UTF-8");
  Iconv to_euc("EUC-JP-MS", "UTF-8");
  int mapped = 0;
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const std::string utf = Utf8(cp);
    const std::string sjis = to_sjis(utf);
    const std::string euc = to_euc(utf);
    EXPECT_EQ(Whole(UtfToSjis, utf), sjis) << std::hex << cp;
    EXPECT_EQ(Whole(UtfToEuc, utf), euc) << std::hex << cp;
    if (sjis.empty()) {
      EXPECT_EQ(Convert(UtfToSjis, utf).result, kNotRepresentable) << std::hex << cp;
    }
    if (euc.empty()) {
      EXPECT_EQ(Convert(UtfToEuc, utf).result, kNotRepresentable) << std::hex << cp;
    }
    mapped += !sjis.empty();
  }
  EXPECT_GT(mapped, 7500);
}

// JIS is CP932 by the row and cell arithmetic: each JIS cell gives what its
// Shift-JIS pair gives in glibc's CP932; each code point goes to the JIS cell
// of glibc's Shift-JIS pair, the first copy below the user-defined area when
// that pair lies beyond the arithmetic's reach.
TEST_F(Utf8Mapping, EveryJisCellAndCodePointThroughCp932) {
  Iconv to_utf("UTF-8", "CP932");
  Iconv to_sjis("CP932", "UTF-8");
  std::map<std::string, std::string> first_copy;  // UTF-8 -> Shift-JIS pair below lead 0xF0
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string sjis = Whole(JisToSjis, "\x1B$B" + Bytes({j1, j2}));
      const std::string expected = to_utf(sjis);
      EXPECT_EQ(Whole(JisToUtf, "\x1B$B" + Bytes({j1, j2})), expected) << std::hex << j1 << ' ' << j2;
      if (!expected.empty()) first_copy.emplace(expected, sjis);
    }
  }
  for (int b = 0x21; b <= 0x5F; ++b) {
    EXPECT_EQ(Whole(JisToUtf, "\x1B(I" + Bytes({b})), Utf8(0xFF61 + b - 0x21));
  }
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const std::string utf = Utf8(cp);
    std::string sjis = to_sjis(utf);
    if (sjis.size() == 2 && static_cast<unsigned char>(sjis[0]) >= 0xF0) {
      const auto copy = first_copy.find(to_utf(sjis));
      sjis = copy == first_copy.end() ? "" : copy->second;
    }
    if (sjis == "\x7F") sjis.clear();  // JIS readers refuse DEL
    const std::string expected = sjis.empty() ? "" : Whole(SjisToJis, sjis);
    EXPECT_EQ(Whole(UtfToJis, utf), expected) << std::hex << cp;
  }
}

// The differences between the Windows and the JIS tables, as decided.
TEST(Utf8Decisions, WindowsAndJisVariantsMeetInOneCell) {
  struct Row {
    unsigned cp;
    const char* sjis;
    const char* euc;
  };
  const Row rows[] = {
      {0xFF5E, "\x81\x60", "\xA1\xC1"}, {0x301C, "\x81\x60", "\xA1\xC1"},  // FULLWIDTH TILDE, WAVE DASH
      {0xFF0D, "\x81\x7C", "\xA1\xDD"}, {0x2212, "\x81\x7C", "\xA1\xDD"},  // FULLWIDTH HYPHEN-MINUS, MINUS SIGN
      {0x2015, "\x81\x5C", "\xA1\xBD"}, {0x2014, "\x81\x5C", "\xA1\xBD"},  // HORIZONTAL BAR, EM DASH
      {0x2225, "\x81\x61", "\xA1\xC2"}, {0x2016, "\x81\x61", "\xA1\xC2"},  // PARALLEL TO, DOUBLE VERTICAL LINE
      {0xFFE0, "\x81\x91", "\xA1\xF1"}, {0x00A2, "\x81\x91", "\xA1\xF1"},  // cent signs
      {0xFFE2, "\x81\xCA", "\xA2\xCC"}, {0x00AC, "\x81\xCA", "\xA2\xCC"},  // not signs
      {0x2252, "\x81\xE0", "\xA2\xE2"},                                    // in JIS row 2 and NEC row 13: row 2
      {0x2160, "\x87\x54", "\xAD\xB5"},                                    // ROMAN NUMERAL ONE: NEC row 13, not IBM
      {0x2170, "\xFA\x40", "\x8F\xF3\xF3"},                                // SMALL ROMAN ONE: IBM, not NEC-selected
      {0x7E8A, "\xFA\x5C", "\x8F\xD4\xE3"},                                // an IBM extension kanji
      {0x00A5, "\x5C", "\x5C"},             {0x203E, "\x7E", "\x7E"},      // YEN SIGN, OVERLINE: one way
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Whole(UtfToSjis, Utf8(row.cp)), row.sjis) << std::hex << row.cp;
    EXPECT_EQ(Whole(UtfToEuc, Utf8(row.cp)), row.euc) << std::hex << row.cp;
  }
  // The Windows forms come back.
  EXPECT_EQ(Whole(SjisToUtf, "\x81\x60"), Utf8(0xFF5E));
  EXPECT_EQ(Whole(EucToUtf, "\xA1\xC1"), Utf8(0xFF5E));
  EXPECT_EQ(Whole(JisToUtf, "\x1B$B\x21\x41"), Utf8(0xFF5E));
  // The IBM extension goes to JIS as its NEC-selected copy (row 0x7C).
  EXPECT_EQ(Whole(UtfToJis, Utf8(0x2170)), Whole(SjisToJis, "\xEE\xEF"));
  // The user-defined area has no place in JIS.
  EXPECT_EQ(Convert(UtfToJis, Utf8(0xE000)).result, kNotRepresentable);
}

// Malformed UTF-8 fails with its own code, at the same byte in each target.
TEST(Utf8Decoding, BoundaryCasesFailOrPassAsUnicodeSays) {
  struct Row {
    const char* in;
    int32_t result;  // result for UtfToSjis: the bytes written, or the failure
  };
  const Row rows[] = {
      {"\x7F", 1},
      {"\xC2\x80", kNotRepresentable},           // U+0080, lowest two-byte
      {"\xC2\xA7", 2},                           // SECTION SIGN
      {"\xDF\xBF", kNotRepresentable},           // U+07FF
      {"\xE0\xA0\x80", kNotRepresentable},       // U+0800, lowest three-byte
      {"\xED\x9F\xBF", kNotRepresentable},       // U+D7FF
      {"\xEE\x80\x80", 2},                       // U+E000, user-defined F040
      {"\xEF\xBF\xBF", kNotRepresentable},       // U+FFFF
      {"\xF0\x90\x80\x80", kNotRepresentable},   // U+10000, lowest four-byte
      {"\xF4\x8F\xBF\xBF", kNotRepresentable},   // U+10FFFF
      {"\xC0\x80", kUtf8Overlong},
      {"\xC1\xBF", kUtf8Overlong},
      {"\xE0\x80\x80", kUtf8Overlong},
      {"\xE0\x9F\xBF", kUtf8Overlong},
      {"\xF0\x80\x80\x80", kUtf8Overlong},
      {"\xF0\x8F\xBF\xBF", kUtf8Overlong},
      {"\xED\xA0\x80", kUtf8Surrogate},
      {"\xED\xBF\xBF", kUtf8Surrogate},
      {"\xF4\x90\x80\x80", kUtf8BeyondUnicode},
      {"\xF5\x80\x80\x80", kUtf8StrayByte},
      {"\xFE", kUtf8StrayByte},
      {"\xFF", kUtf8StrayByte},
      {"\x80", kUtf8StrayByte},
      {"\xBF", kUtf8StrayByte},
      {"\xE3\x81" "A", kUtf8BadContinuation},
      {"\xE3" "A", kUtf8BadContinuation},
      {"\xC2\xC2\xA7", kUtf8BadContinuation},
      {"\xF0\x90\x80" "A", kUtf8BadContinuation},
      {"\xE3\x81\x82\xE3\x81\x84", 4},           // two hiragana, 82 A0 82 A2
  };
  for (const Row& row : rows) {
    for (const Converter c : {UtfToSjis, UtfToEuc, UtfToJis}) {
      const auto r = Convert(c, row.in);
      if (c == UtfToSjis || (row.result < 0 && row.result != kNotRepresentable)) {
        EXPECT_EQ(r.result, row.result) << &row - rows;
        if (row.result < 0) {
          EXPECT_EQ(r.state, 0);
        }
      } else {
        // EUC-JP-MS has some characters CP932 lacks; DEL and the
        // user-defined area have no place in JIS.
        EXPECT_TRUE(r.result >= 0 || r.result == kNotRepresentable) << r.result;
      }
    }
  }
}

TEST(Utf8Decoding, ACharacterCutAtTheEndIsHeldAndReportedAtTheStreamsEnd) {
  for (const char* cut : {"\xC2", "\xE3", "\xE3\x81", "\xF0", "\xF0\x90", "\xF0\x90\x80"}) {
    for (const Converter c : {UtfToSjis, UtfToEuc, UtfToJis}) {
      const auto r = Convert(c, std::string("a") + cut);
      EXPECT_EQ(r.result, 1) << cut;
      EXPECT_NE(r.state, 0);
      EXPECT_EQ(EndOfStream(c, r.state), kUtf8CutAtEnd);
      // A byte that cannot continue it fails in the next buffer.
      EXPECT_EQ(Convert(c, "b", r.state).result, kUtf8BadContinuation);
    }
  }
  // The other codes' new readers report a cut character too.
  EXPECT_EQ(EndOfStream(SjisToUtf, Convert(SjisToUtf, "\x82").state), kCutAtEnd);
  EXPECT_EQ(EndOfStream(EucToUtf, Convert(EucToUtf, "\x8F\xA2").state), kCutAtEnd);
  EXPECT_EQ(EndOfStream(JisToUtf, Convert(JisToUtf, "\x1B$").state), kCutAtEnd);
  EXPECT_EQ(EndOfStream(JisToUtf, Convert(JisToUtf, "\x1B$B\x30").state), kCutAtEnd);
  EXPECT_EQ(EndOfStream(JisToUtf, Convert(JisToUtf, "\x1B$B\x30\x21").state), 0);
  // The six older converters keep dropping it.
  EXPECT_EQ(EndOfStream(SjisToEuc, Convert(SjisToEuc, "\x82").state), 0);
}

TEST(Utf8Decoding, FailuresReachTheTransportAsTheirOwnKinds) {
  EXPECT_EQ(TransportFailure(kNotRepresentable), -43);
  EXPECT_EQ(TransportFailure(kNoUnicode), -43);
  for (const int32_t code : {kUtf8StrayByte, kUtf8BadContinuation, kUtf8Overlong, kUtf8Surrogate,
                             kUtf8BeyondUnicode, kUtf8CutAtEnd}) {
    EXPECT_EQ(TransportFailure(code), -44) << code;
  }
  for (const int32_t code : {-1, -2, -3, -4, -5, -10, -21, -22, -100, kCutAtEnd}) {
    EXPECT_EQ(TransportFailure(code), -48) << code;
  }
  // A Shift-JIS pair CP932 leaves empty, and an unknown state word.
  EXPECT_EQ(Convert(SjisToUtf, "\x85\x40").result, kNoUnicode);
  EXPECT_EQ(Convert(UtfToSjis, "a", 0x7FF0).result, -3);
  EXPECT_EQ(Convert(SjisToUtf, "a", 0x41).result, -3);
  EXPECT_EQ(Convert(EucToUtf, "a", 0x41).result, -3);
}

}  // namespace
}  // namespace vorsal::charconv
