// The block converters of the UTF-8 writers against their byte loops: every
// character the targets hold, in texts long enough for the blocks, and a
// fault (malformed UTF-8, a character without a value, a zero byte, a
// character cut by the end) at every position of the first blocks.
#include <gtest/gtest.h>

#include <string>

#include "charconv/block_paths.h"
#include "charconv/converters.h"
#include "conv_run.h"

namespace vorsal::charconv {
namespace {

using test_support::ConvResult;
using test_support::Convert;

std::string Utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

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

TEST(Utf8Blocks, AFaultAnywhereInABlockAsTheByteLoops) {
  // Kana, kanji, a two-byte sign, half-width katakana and ASCII.
  std::string text;
  for (int i = 0; text.size() < 200; ++i) {
    text += Utf8(0x3042 + i % 80) + Utf8(0x4E00 + i * 37 % 2000) + (i % 5 == 0 ? Utf8(0xA7) : "") +
            (i % 7 == 0 ? Utf8(0xFF71 + i % 40) : "") + (i % 3 == 0 ? "ab" : "");
  }
  const std::string faults[] = {
      "\x80",                      // a stray continuation byte
      "\xC1\xBF",                  // overlong
      "\xE0\x80\x80",              // overlong
      "\xED\xA0\x80",              // a surrogate
      "\xE3\x81",                  // cut short by the next character
      "\xE3",                      // cut short
      "\xF0\x9F\x98\x80",          // beyond the BMP: no target holds it
      "\xE0\xB8\x81",              // Thai: no value
      "\xE2\x82\xAC",              // the euro sign: no value in the targets
      std::string(1, '\0'),        // ends the input
      "\x7F",                      // DEL, which 7-bit JIS refuses
      "\xFF",
  };
  for (const Converter converter : {UtfToSjis, UtfToEuc, UtfToJis}) {
    for (const std::string& fault : faults) {
      for (std::size_t at = 0; at < 140; ++at) {
        // Keep the text before the fault on a character boundary.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        SCOPED_TRACE(testing::Message() << "fault " << std::hex << static_cast<int>(fault[0] & 0xFF)
                                        << std::dec << " at " << at);
        ExpectLoopsResult(converter, text.substr(0, at) + fault + text.substr(at));
      }
      // A character cut by the end of the input, after whole blocks.
      ExpectLoopsResult(converter, text + fault);
    }
  }
}

}  // namespace
}  // namespace vorsal::charconv
