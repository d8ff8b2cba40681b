// The block converters from and to UTF-8 against their byte loops: every
// character the targets hold, in texts long enough for the blocks, and a
// fault (malformed input, a character without a value, a zero byte, a
// character cut by the end) at every position of the first blocks.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "conv_run.h"

namespace vorsal::charconv {
namespace {

using test_support::ConvResult;
using test_support::Convert;
using test_support::Utf8;

ConvResult OnPath(detail::BlockPath path, Converter converter, const std::string& in) {
  const detail::BlockPath previous = detail::SetBlockPath(path);
  ConvResult r = Convert(converter, in);
  detail::SetBlockPath(previous);
  return r;
}

// Every path the processor has gives what the byte loops give.
void ExpectLoopsResult(Converter converter, const std::string& in) {
  const ConvResult loops = OnPath(detail::BlockPath::kNone, converter, in);
  for (const detail::BlockPath path : {detail::BlockPath::kAvx2, detail::BlockPath::kAvx512}) {
    if (path > detail::WidestBlockPath()) break;
    EXPECT_EQ(OnPath(path, converter, in), loops) << test_support::PathText(path);
  }
}

// Every BMP character `converter` holds (decided by the byte loops), with an
// ASCII byte now and then so that blocks mix one-, two- and three-byte
// characters.
std::string EveryHeldCharacter(Converter converter) {
  std::string text;
  unsigned n = 0;
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string c = Utf8(cp);
    if (OnPath(detail::BlockPath::kNone, converter, c).result <= 0) continue;
    text += c;
    if (++n % 7 == 0) text += static_cast<char>('a' + n % 26);
  }
  return text;
}

TEST(Utf8Blocks, EveryHeldCharacterAsTheByteLoops) {
  for (const Converter converter : {UtfToSjis, UtfToEuc, UtfToJis}) {
    const std::string text = EveryHeldCharacter(converter);
    ASSERT_GT(text.size(), 10000u);
    const ConvResult loops = OnPath(detail::BlockPath::kNone, converter, text);
    ASSERT_GT(loops.result, 0);
    ExpectLoopsResult(converter, text);
  }
}

// Texts whose blocks need no table lookup (kana and punctuation only), a
// few lookups, and more than one gather's worth (long runs of kanji), each
// after 0 to 3 ASCII bytes, so that characters straddle every block
// boundary at every offset; and a block whose last byte starts a pair.
TEST(Utf8Blocks, LookupsPerBlockAndCharactersAcrossBlocksAsTheByteLoops) {
  // Kanji both targets hold (U+4E9C where one has not got the one asked for).
  auto held = [](unsigned cp) {
    const std::string c = Utf8(cp);
    return Convert(UtfToSjis, c).result > 0 && Convert(UtfToEuc, c).result > 0 ? c : std::string("\xE4\xBA\x9C");
  };
  std::string kana;
  std::string few;
  std::string kanji;
  for (int i = 0; i < 300; ++i) {
    kana += Utf8(0x3041 + i % 83) + Utf8(0x30A1 + i % 86) + (i % 9 == 0 ? Utf8(0x3001) : "");
    few += Utf8(0x3042 + i % 80) + Utf8(0x3001 + i % 3) + (i % 6 == 0 ? held(0x4E00 + i * 13 % 2000) : "") +
           (i % 4 == 0 ? "x" : "");
    kanji += held(0x4E00 + i * 37 % 3000) + held(0x6700 + i * 11 % 900);
  }
  // Greek (two bytes, a Shift-JIS pair) ending at every byte of a block.
  std::string greek;
  for (int i = 0; i < 100; ++i) greek += Utf8(0x391 + i % 17) + (i % 5 == 0 ? "ab" : "");
  for (const Converter converter : {UtfToSjis, UtfToEuc}) {
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"kana", &kana}, {"few", &few},
                                     {"kanji", &kanji}, {"greek", &greek}}) {
      for (int lead = 0; lead < 4; ++lead) {
        SCOPED_TRACE(testing::Message() << name << " after " << lead << " ASCII bytes");
        const std::string in = std::string(static_cast<std::size_t>(lead), 'a') + *text;
        ASSERT_GT(OnPath(detail::BlockPath::kNone, converter, in).result, 0);
        ExpectLoopsResult(converter, in);
      }
    }
  }
}

// Every two-byte cell of Shift-JIS (lead 0x81..0xFC, trail 0x40..0xFC) and
// EUC-JP (0xA1..0xFE twice), mapped or not: each cell that maps (as the
// byte loops decide) goes into one long text, with ASCII and every
// half-width katakana now and then, so the blocks see every table entry.
std::string EveryMappedCell(Converter converter, unsigned first, unsigned last, unsigned trail_first,
                            unsigned trail_last) {
  std::string text;
  unsigned n = 0;
  for (unsigned lead = first; lead <= last; ++lead) {
    if (converter == SjisToUtf && lead >= 0xA0 && lead < 0xE0) continue;  // no lead bytes
    for (unsigned trail = trail_first; trail <= trail_last; ++trail) {
      const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
      if (OnPath(detail::BlockPath::kNone, converter, c).result <= 0) continue;
      text += c;
      if (++n % 7 == 0) text += static_cast<char>('a' + n % 26);
      if (n % 11 == 0) {
        if (converter == EucToUtf) text += '\x8E';  // the single shift before half-width katakana
        text += static_cast<char>(0xA1 + n % 63);
      }
    }
  }
  return text;
}

TEST(Utf8Blocks, EveryMappedCellToUtf8AsTheByteLoops) {
  const std::string sjis = EveryMappedCell(SjisToUtf, 0x81, 0xFC, 0x40, 0xFC);
  const std::string euc = EveryMappedCell(EucToUtf, 0xA1, 0xFE, 0xA1, 0xFE);
  ASSERT_GT(sjis.size(), 15000u);
  ASSERT_GT(euc.size(), 15000u);
  for (const auto& [converter, text] : {std::pair<Converter, std::string>{SjisToUtf, sjis}, std::pair<Converter, std::string>{EucToUtf, euc}}) {
    SCOPED_TRACE(converter == SjisToUtf ? "SjisToUtf" : "EucToUtf");
    ASSERT_GT(OnPath(detail::BlockPath::kNone, converter, text).result, 0);
    ExpectLoopsResult(converter, text);
  }
}

// ASCII runs of every length from none to more than a block between
// characters of one, two and three bytes, so that blocks hold ASCII alone,
// a few characters among ASCII, or none, and every kind of character
// straddles a block's end at every offset; each converter's text is the
// same characters in its source code.
TEST(Utf8Blocks, AsciiRunsOfEveryLengthAsTheByteLoops) {
  std::string utf;
  for (int run = 0; run <= 70; ++run) {
    for (int i = 0; i < run; ++i) utf += static_cast<char>('!' + (run + i) % 90);
    utf += Utf8(0x3042 + run % 80) + Utf8(0x4E9C) + Utf8(0x391 + run % 17) + Utf8(0xFF71 + run % 40);
  }
  const std::string sjis = Convert(UtfToSjis, utf).out;
  const std::string euc = Convert(UtfToEuc, utf).out;
  ASSERT_FALSE(sjis.empty());
  ASSERT_FALSE(euc.empty());
  for (const auto& [converter, text] : {std::pair<Converter, const std::string*>{UtfToSjis, &utf}, {UtfToEuc, &utf},
                                        {UtfToJis, &utf}, {SjisToUtf, &sjis}, {EucToUtf, &euc}}) {
    for (int lead = 0; lead < 3; ++lead) {
      const std::string in = std::string(static_cast<std::size_t>(lead), 'a') + *text;
      ASSERT_GT(OnPath(detail::BlockPath::kNone, converter, in).result, 0);
      ExpectLoopsResult(converter, in);
    }
  }
}

struct FaultCase {
  const char* name;
  Converter converter;
  std::string text;                 // whole characters, longer than two blocks
  std::vector<std::string> faults;  // each put in at every character boundary of the first blocks
};

std::vector<FaultCase> FaultCases() {
  // Kana, kanji, a two-byte sign, half-width katakana and ASCII.
  std::string utf;
  for (int i = 0; utf.size() < 200; ++i) {
    utf += Utf8(0x3042 + i % 80) + Utf8(0x4E00 + i * 37 % 2000) + (i % 5 == 0 ? Utf8(0xA7) : "") +
           (i % 7 == 0 ? Utf8(0xFF71 + i % 40) : "") + (i % 3 == 0 ? "ab" : "");
  }
  const std::vector<std::string> utf_faults = {
      "\x80",              // a stray continuation byte
      "\xC1\xBF",          // overlong
      "\xE0\x80\x80",      // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xE3\x81",          // cut short by the next character
      "\xE3",              // cut short
      "\xF0\x9F\x98\x80",  // beyond the BMP: no target holds it
      "\xE0\xB8\x81",      // Thai: no value
      "\xE2\x82\xAC",      // the euro sign: no value in the targets
      std::string(1, '\0'),  // ends the input
      "\x7F",              // DEL, which 7-bit JIS refuses
      "\xFF",
  };
  // The same without the characters one of Shift-JIS and EUC-JP has not got.
  std::string common;
  for (int i = 0; common.size() < 200; ++i) {
    const std::string c = Utf8(0x4E00 + i * 37 % 2000);
    const bool both = Convert(UtfToSjis, c).result > 0 && Convert(UtfToEuc, c).result > 0;
    common += Utf8(0x3042 + i % 80) + (both ? c : "") + (i % 5 == 0 ? Utf8(0xA7) : "") +
              (i % 7 == 0 ? Utf8(0xFF71 + i % 40) : "") + (i % 3 == 0 ? "ab" : "");
  }
  const std::string sjis = Convert(UtfToSjis, common).out;
  const std::string euc = Convert(UtfToEuc, common).out;
  const std::vector<std::string> sjis_faults = {
      "\x80",              // no lead
      "\xA0",              // no character
      "\xFD",              // no character
      "\x82",              // a lead before the next character's first byte, or cut by the end
      "\x81\x20",          // a lead before a byte that cannot end a pair
      "\x81\x7F",          // a trail byte with no cell
      "\x85\x40",          // an empty row
      "\xF0\x40",          // user-defined: a private-use character
      "\x81\x81\x81\x81",  // leads that end pairs
      std::string(1, '\0'),
  };
  const std::vector<std::string> euc_faults = {
      "\x8E\xB1",          // half-width katakana, for the byte loop
      "\x8F\xB0\xA1",      // the supplement, for the byte loop
      "\x8E",              // a single shift before a byte it cannot shift
      "\x80",              // a C1 control, passed
      "\xA0",              // no character
      "\xFF",              // no character
      "\xA4",              // a lead before ASCII, or cut by the end
      "\xA9\xA1",          // an empty row
      std::string(1, '\0'),
  };
  return {{"UtfToSjis", UtfToSjis, utf, utf_faults}, {"UtfToEuc", UtfToEuc, utf, utf_faults},
          {"UtfToJis", UtfToJis, utf, utf_faults},   {"SjisToUtf", SjisToUtf, sjis, sjis_faults},
          {"EucToUtf", EucToUtf, euc, euc_faults}};
}

// Whether the byte at `at` of `text` in `converter`'s source code begins a
// character.
bool CharacterBoundary(Converter converter, const std::string& text, std::size_t at) {
  if (converter == SjisToUtf || converter == EucToUtf) {
    // A Shift-JIS trail byte may look like any other: count from the start.
    std::size_t i = 0;
    while (i < at) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (converter == EucToUtf) {
        i += b == 0x8F ? 3 : b >= 0xA1 || b == 0x8E ? 2 : 1;
      } else {
        i += (b >= 0x81 && b <= 0x9F) || b >= 0xE0 ? 2 : 1;
      }
    }
    return i == at;
  }
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

TEST(Utf8Blocks, AFaultAnywhereInABlockAsTheByteLoops) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.text.size(), 140u);
    for (const std::string& fault : c.faults) {
      for (std::size_t at = 0; at < 140; ++at) {
        // Keep the text before the fault on a character boundary.
        if (!CharacterBoundary(c.converter, c.text, at)) continue;
        SCOPED_TRACE(testing::Message() << "fault " << std::hex << static_cast<int>(fault[0] & 0xFF)
                                        << std::dec << " at " << at);
        ExpectLoopsResult(c.converter, c.text.substr(0, at) + fault + c.text.substr(at));
      }
      // A character cut by the end of the input, after whole blocks.
      ExpectLoopsResult(c.converter, c.text + fault);
    }
  }
}

}  // namespace
}  // namespace vorsal::charconv
