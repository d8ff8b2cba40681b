// Single calls of each converter: the cases each converter names, every failure code,
// and the state word carried in and out.
#include <gtest/gtest.h>

#include <string>

#include "charconv/converters.h"
#include "conv_run.h"

namespace vorsal::charconv {
namespace {

using test_support::ConvResult;
using test_support::Convert;
using namespace std::string_literals;

// One call and what it must give back. The test feeds in and entry_state to the converter and
// compares the result, the written bytes and the state word with the last three fields, so a row
// describes a success and a failure in the same form.
struct Case {
  const char* name;
  Converter converter;
  // A plain literal stops at its first zero byte when it becomes a std::string, so inputs that
  // contain a zero carry the s suffix, as in "ab\0\x82\xA0"s, which keeps its five bytes.
  std::string in;
  // A nonzero value plays the part of an earlier call that stopped midway. With 0x82 the Shift-JIS
  // readers already hold a lead byte, so the lone input byte A0 completes the pair 82 A0.
  ConvState entry_state;
  int32_t result;  // a failure code, or -999 for "the output length"
  std::string out;
  ConvState state;  // on failure: the entry state
};

// Lies outside the failure codes the table expects, which run from -1 down to -100, so it can't be
// mistaken for one of them.
constexpr int32_t kLength = -999;

// Holds no state of its own. It turns a table row into a separate test, so one failing row doesn't
// hide the others.
class ConverterCase : public ::testing::TestWithParam<Case> {};

TEST_P(ConverterCase, GivesTheExpectedBytesResultAndState) {
  const Case& c = GetParam();
  const ConvResult r = Convert(c.converter, c.in, c.entry_state);
  // Taking the length from out keeps the two from disagreeing in the table: SjisKanjiToJis expects
  // 5, three escape bytes and two kanji bytes.
  const int32_t expected = c.result == kLength ? static_cast<int32_t>(c.out.size()) : c.result;
  // Comparing the whole struct means a failure row also checks the bytes written before the fault
  // and that the state word came back unchanged.
  EXPECT_EQ(r, (ConvResult{expected, c.out, c.state}));
}

// State words belong to one converter and differ between them. JisToEuc keeps 3, 4 or 5 for the
// kanji escape it read and adds 3 while a cell byte is due: after ESC $ B the row byte 24 is
// written as A4 and leaves 4 + 3 = 7, then 22 gives A2 and returns to 4. JisToSjis holds the row
// byte itself, 0x24, and ends at 3 whichever kanji escape came first. Literals such as "\xB2" "b"
// are split because a hex escape swallows the hex digits that follow it.
const Case kCases[] = {
    // One kanji through every path.
    {"SjisKanjiToJis", SjisToJis, "\x82\xA0", 0, kLength, "\x1B$B\x24\x22", 3},
    {"SjisKanjiToEuc", SjisToEuc, "\x82\xA0", 0, kLength, "\xA4\xA2", 3},
    {"JisKanjiToSjis", JisToSjis, "\x1B$B\x24\x22", 0, kLength, "\x82\xA0", 3},
    {"EucKanjiToSjis", EucToSjis, "\xA4\xA2", 0, kLength, "\x82\xA0", 0},
    {"JisKanjiToEuc", JisToEuc, "\x1B$B\x24\x22", 0, kLength, "\xA4\xA2", 4},
    {"EucKanjiToJis", EucToJis, "\xA4\xA2", 0, kLength, "\x1B$B\x24\x22", 3},
    // Mixed line: one escape per change of mode, none at the end.
    {"SjisMixedToJis", SjisToJis, "a\xB1\xB2" "b\x82\xA0\r\n", 0, kLength,
     "a\x1B(I12\x1B(Bb\x1B$B\x24\x22\x1B(B\r\n", 0},
    {"EucMixedToJis", EucToJis, "a\x8E\xB1\x8E\xB2" "b\xA4\xA2\r\n", 0, kLength,
     "a\x1B(I12\x1B(Bb\x1B$B\x24\x22\x1B(B\r\n", 0},
    {"JisMixedToSjis", JisToSjis, "a\x1B(I12\x1B(Bb\x1B$B\x24\x22\x1B(B\r\n", 0, kLength,
     "a\xB1\xB2" "b\x82\xA0\r\n", 0},
    {"JisMixedToEuc", JisToEuc, "a\x1B(I12\x1B(Bb\x1B$B\x24\x22\x1B(B\r\n", 0, kLength,
     "a\x8E\xB1\x8E\xB2" "b\xA4\xA2\r\n", 0},
    {"SjisKanjiEndsWithoutAsciiEscape", SjisToJis, "\x82\xA0\x82\xA2", 0, kLength,
     "\x1B$B\x24\x22\x24\x24", 3},
    {"SjisModeCarriedIn", SjisToJis, "\x82\xA0" "a", 3, kLength, "\x24\x22\x1B(Ba", 0},
    {"SjisKatakanaModeCarriedIn", SjisToJis, "\xB1", 2, kLength, "1", 2},
    // Half-width katakana.
    {"SjisKatakanaToEuc", SjisToEuc, "\xB1\xB2", 0, kLength, "\x8E\xB1\x8E\xB2", 2},
    {"EucKatakanaToSjis", EucToSjis, "\x8E\xB1\x8E\xB2", 0, kLength, "\xB1\xB2", 0},
    {"EucSingleShiftTakesAnyByte", EucToJis, "\x8E\x41", 0, kLength, "\x1B(I\xC1", 2},
    // A character open at the end of a buffer, completed by the next.
    {"SjisLeadHeldForJis", SjisToJis, "a\x82", 0, kLength, "a\x1B$B", 0x82},
    {"SjisHeldLeadCompletedToJis", SjisToJis, "\xA0", 0x82, kLength, "\x24\x22", 3},
    {"SjisLeadHeldForEuc", SjisToEuc, "\x82", 0, kLength, "", 0x82},
    {"SjisHeldLeadCompletedToEuc", SjisToEuc, "\xA0", 0x82, kLength, "\xA4\xA2", 3},
    {"EucLeadHeldForSjis", EucToSjis, "\xA4", 0, kLength, "", 0x24},
    {"EucHeldLeadCompletedToSjis", EucToSjis, "\xA2", 0x24, kLength, "\x82\xA0", 0},
    {"EucShiftHeldForSjis", EucToSjis, "\x8E", 0, kLength, "", 2},
    {"EucHeldShiftCompletedToSjis", EucToSjis, "\xB1", 2, kLength, "\xB1", 0},
    {"EucLeadHeldForJis", EucToJis, "\xA4", 0, kLength, "\x1B$B", 0xA4},
    {"EucHeldLeadCompletedToJis", EucToJis, "\xA2", 0xA4, kLength, "\x24\x22", 3},
    {"EucShiftHeldForJis", EucToJis, "\x8E", 0, kLength, "\x1B(I", 0x8E},
    {"EucHeldShiftCompletedToJis", EucToJis, "\xB1", 0x8E, kLength, "1", 2},
    {"JisRowHeldForSjis", JisToSjis, "\x1B$B\x24", 0, kLength, "", 0x24},
    {"JisHeldRowCompletedToSjis", JisToSjis, "\x22", 0x24, kLength, "\x82\xA0", 3},
    {"JisRowWrittenAtOnceToEuc", JisToEuc, "\x1B$B\x24", 0, kLength, "\xA4", 7},
    {"JisPendingCellCompletedToEuc", JisToEuc, "\x22", 7, kLength, "\xA2", 4},
    {"JisEscapeSplitForSjis", JisToSjis, "x\x1B", 3, kLength, "", 16},
    {"JisEscapeCompletedForSjis", JisToSjis, "(Bx", 16, kLength, "x", 0},
    {"JisEscapeSplitForEuc", JisToEuc, "\x1B(", 0, kLength, "", 101},
    {"JisEscapeCompletedForEuc", JisToEuc, "Bx", 101, kLength, "x", 0},
    // The six escape sequences a JIS reader accepts.
    {"JisRomanPassedLikeAscii", JisToSjis, "\x1B(J\\~", 0, kLength, "\\~", 1},
    {"JisKanjiAfterEscDollarAt", JisToSjis, "\x1B$@\x24\x22", 0, kLength, "\x82\xA0", 3},
    {"JisKanjiAfterEscDollarD", JisToSjis, "\x1B$D\x24\x22", 0, kLength, "\x82\xA0", 3},
    {"JisStateAfterEscDollarD", JisToSjis, "\x1B$D", 0, kLength, "", 5},
    {"JisEucAfterEscDollarAt", JisToEuc, "\x1B$@\x24\x22", 0, kLength, "\xA4\xA2", 3},
    {"JisEucAfterEscDollarD", JisToEuc, "\x1B$D\x24\x22", 0, kLength, "\xA4\xA2", 5},
    {"JisKatakanaToSjis", JisToSjis, "\x1B(I12", 0, kLength, "\xB1\xB2", 2},
    // Control bytes pass in every mode, also inside a kanji or an escape.
    {"ControlsInsideKanjiToSjis", JisToSjis, "\x1B$B\x24\r\n\x22", 0, kLength, "\r\n\x82\xA0", 3},
    {"ControlsInsideKanjiToEuc", JisToEuc, "\x1B$B\x24\r\n\x22", 0, kLength, "\xA4\r\n\xA2", 4},
    {"ControlInsideEscape", JisToSjis, "\x1B\n$B\x24\x22", 0, kLength, "\n\x82\xA0", 3},
    {"ShiftOutPasses", JisToSjis, "a\x0E" "b", 0, kLength, "a\x0E" "b", 0},
    {"ShiftOutPassesInKanji", JisToEuc, "\x1B$B\x0E", 0, kLength, "\x0E", 4},
    {"EscapeDropsHeldRow", JisToSjis, "\x1B(Bx", 0x24, kLength, "x", 0},
    // A zero byte ends the input.
    {"ZeroEndsSjisToEuc", SjisToEuc, "ab\0\x82\xA0"s, 0, kLength, "ab", 0},
    {"ZeroEndsSjisToJis", SjisToJis, "\x82\xA0\0" "cd"s, 0, kLength, "\x1B$B\x24\x22", 3},
    {"ZeroEndsEucToSjis", EucToSjis, "a\0\xFF"s, 0, kLength, "a", 0},
    {"ZeroEndsEucToJis", EucToJis, "\xA4\0\xA2"s, 0, kLength, "\x1B$B", 0xA4},
    {"ZeroEndsJisToSjis", JisToSjis, "ab\0\x1B"s, 0, kLength, "ab", 0},
    {"ZeroEndsJisToEuc", JisToEuc, "\0ab"s, 0, kLength, "", 0},
    {"EmptyInputKeepsState", JisToSjis, "", 0x24, kLength, "", 0x24},
    // User-defined Shift-JIS characters: the first five lead bytes go to the
    // free rows 0x75..0x7E, the rest become the GETA MARK.
    {"UserDefinedFirstToEuc", SjisToEuc, "\xF0\x40", 0, kLength, "\xF5\xA1", 3},
    {"UserDefinedLastMappedToJis", SjisToJis, "\xF4\xFC", 0, kLength, "\x1B$B\x7E\x7E", 3},
    {"UserDefinedBeyondRowsToEuc", SjisToEuc, "\xF5\x40\xFC\xFC", 0, kLength, "\xA2\xAE\xA2\xAE", 3},
    {"UserDefinedHeldLead", SjisToEuc, "\x9F", 0xF9, kLength, "\xA2\xAE", 3},
    {"UserDefinedBadTrail", SjisToEuc, "\xFA\x3F", 0, -4, "", 0},

    // Failures: the output up to the failing byte, the state as at entry.
    {"SjisByte80", SjisToEuc, "a\x80", 0, -1, "a", 0},
    {"SjisByte7F", SjisToJis, "\x7F", 2, -1, "", 2},
    {"SjisByteA0", SjisToJis, "\xA0", 0, -1, "", 0},
    {"SjisByteFD", SjisToEuc, "\xFD", 0, -1, "", 0},
    {"SjisByteFF", SjisToJis, "a\xFF", 0, -1, "a", 0},
    {"SjisBadTrailLow", SjisToJis, "\x82\x3F", 0, -4, "\x1B$B", 0},
    {"SjisBadTrailHigh", SjisToEuc, "\x82\xFD", 0, -4, "", 0},
    {"SjisBadTrailAfterHeldLead", SjisToJis, "\x0A", 0x82, -4, "", 0x82},
    {"SjisTrail7FLikeTrail80", SjisToEuc, "\x81\x7F\x81\x80", 0, kLength, "\xA1\xE0\xA1\xE0", 3},
    {"SjisUnknownStateToJis", SjisToJis, "a", 1, -3, "", 1},
    {"SjisUnknownStateToEuc", SjisToEuc, "a", 0xA0, -3, "", 0xA0},
    {"EucByte80", EucToSjis, "a\x80", 0, -1, "a", 0},
    {"EucByte8F", EucToJis, "\x8F", 0, -1, "", 0},
    {"EucByteA0", EucToSjis, "\xA0", 0, -1, "", 0},
    {"EucByteFF", EucToJis, "\xFF", 3, -1, "", 3},
    {"EucBadKatakana", EucToSjis, "\x8E\xE0", 0, -2, "", 0},
    {"EucBadKatakanaLow", EucToSjis, "\x8E\x41", 0, -2, "", 0},
    {"EucBadCellAfterEvenRow", EucToSjis, "\xA4\x41", 0, -5, "\x82", 0},
    {"EucBadCellAfterOddRow", EucToSjis, "\xA5\xFF", 0, -4, "\x83", 0},
    {"EucBadCellAfterHeldRow", EucToSjis, "\x41", 0x24, -5, "\x82", 0x24},
    {"EucBadSecondByteToJis", EucToJis, "\xA4\x41", 0, -4, "\x1B$B", 0},
    {"EucUnknownStateToSjis", EucToSjis, "a", 1, -3, "", 1},
    {"EucUnknownStateToJis", EucToJis, "a", 0x80, -3, "", 0x80},
    {"JisHighByteInAscii", JisToSjis, "a\x80", 0, -1, "a", 0},
    {"JisDeleteInRoman", JisToEuc, "\x1B(J\x7F", 0, -1, "", 0},
    {"JisSpaceInKatakana", JisToSjis, "\x1B(I\x20", 0, -2, "", 0},
    {"JisBeyondKatakana", JisToEuc, "\x1B(I\x60", 0, -2, "", 0},
    {"JisSpaceInKanji", JisToSjis, "\x1B$B\x20", 0, -3, "", 0},
    {"JisBadRowToEuc", JisToEuc, "\x1B$B\x7F", 0, -3, "", 0},
    {"JisBadCellAfterEvenRow", JisToSjis, "\x1B$B\x24\x7F", 0, -5, "\x82", 0},
    {"JisBadCellAfterOddRow", JisToSjis, "\x1B$B\x25\x20", 0, -4, "\x83", 0},
    {"JisBadCellToEuc", JisToEuc, "\x1B$B\x24\x20", 0, -3, "\xA4", 0},
    {"JisEscNotSequence", JisToSjis, "\x1BN", 0, -10, "", 0},
    {"JisEscNotSequenceToEuc", JisToEuc, "\x1BN", 0, -10, "", 0},
    {"JisEscParenH", JisToSjis, "\x1B(H", 0, -21, "", 0},
    {"JisEscParenHToEuc", JisToEuc, "\x1B(H", 0, -21, "", 0},
    {"JisEscDollarParen", JisToSjis, "\x1B$(D", 0, -22, "", 0},
    {"JisEscDollarA", JisToEuc, "\x1B$A", 0, -22, "", 0},
    {"JisUnknownStateToSjis", JisToSjis, "a", 6, -3, "", 6},
    {"JisRowStateAboveRange", JisToSjis, "a", 0x7F, -3, "", 0x7F},
    {"JisUnknownStateToEuc", JisToEuc, "a", 9, -100, "", 9},
    {"JisFailureKeepsEscapeState", JisToEuc, "x", 102, -22, "", 102},
};

// The row's name becomes the test's name. GoogleTest wants such names unique and made of letters
// and digits, so a new row needs a name no other row has.
INSTANTIATE_TEST_SUITE_P(Charconv, ConverterCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tens digit names the encoding on the sending side and the units digit the one it is sent in:
// 1 Shift-JIS, 2 EUC, 3 JIS, 4 UTF-8. Code 13 therefore sends through SjisToJis and receives
// through the reverse, JisToSjis.
TEST(ConverterSelection, FollowsTheConversionCode) {
  struct Row {
    ConvCode code;
    Converter send;
    Converter receive;
  };
  // Holds the twelve codes with two different digits from 1 to 4. The others must select nothing
  // in both directions: equal digits need no conversion, and -12 and 123 would catch a selection
  // that dropped the sign or looked at the last two digits alone.
  const Row rows[] = {
      {0, nullptr, nullptr},           {11, nullptr, nullptr},          {22, nullptr, nullptr},
      {33, nullptr, nullptr},          {12, SjisToEuc, EucToSjis},      {13, SjisToJis, JisToSjis},
      {21, EucToSjis, SjisToEuc},      {23, EucToJis, JisToEuc},        {31, JisToSjis, SjisToJis},
      {32, JisToEuc, EucToJis},        {14, SjisToUtf, UtfToSjis},      {41, UtfToSjis, SjisToUtf},
      {24, EucToUtf, UtfToEuc},        {42, UtfToEuc, EucToUtf},        {34, JisToUtf, UtfToJis},
      {43, UtfToJis, JisToUtf},        {44, nullptr, nullptr},          {15, nullptr, nullptr},
      {-12, nullptr, nullptr},         {123, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    // The code is streamed into the message because the loop would otherwise not tell which row
    // failed.
    EXPECT_EQ(SendConverter(row.code), row.send) << row.code;
    EXPECT_EQ(ReceiveConverter(row.code), row.receive) << row.code;
  }
}

// For n input bytes the sizes are 4n + 1 to JIS, 2n + 1 to EUC, n + 2 to Shift-JIS and n + 1
// without a converter. One byte of each is for the closing zero. JIS needs the factor 4 because a
// single byte can cost a three-byte escape and itself.
TEST(ConverterSelection, OutputAreaCoversTheWorstCase) {
  EXPECT_EQ(OutputAreaSize(SjisToJis, 10), 41u);
  EXPECT_EQ(OutputAreaSize(EucToJis, 10), 41u);
  EXPECT_EQ(OutputAreaSize(SjisToEuc, 10), 21u);
  EXPECT_EQ(OutputAreaSize(JisToEuc, 10), 21u);
  EXPECT_EQ(OutputAreaSize(EucToSjis, 10), 12u);
  EXPECT_EQ(OutputAreaSize(JisToSjis, 10), 12u);
  EXPECT_EQ(OutputAreaSize(nullptr, 10), 11u);
  // A negative length counts as zero, which leaves the one byte for the closing zero.
  EXPECT_EQ(OutputAreaSize(SjisToJis, -5), 1u);
  // The expected value, 8589934589, doesn't fit in 32 bits, so the product must be formed in
  // std::size_t and not in int32_t.
  EXPECT_EQ(OutputAreaSize(SjisToJis, INT32_MAX), 4 * static_cast<std::size_t>(INT32_MAX) + 1);
  // The worst cases fill the area exactly (the helper's area has no slack).
  EXPECT_EQ(Convert(SjisToJis, "\xB1" "a\xB1" "a").result, 16);
  // The escape writes nothing, while the katakana bytes 31 and 32 become 8E B1 and 8E B2, two
  // bytes for one.
  EXPECT_EQ(Convert(JisToEuc, "\x1B(I12").result, 4);
  // One input byte closes the held row 0x24 and gives both bytes 82 A0. This is the extra byte in
  // n + 2.
  EXPECT_EQ(Convert(JisToSjis, "\x22", 0x24).result, 2);
  // From and to UTF-8: a held character finished by one byte, the widest
  // growth of each (escape and kanji for one byte, a three-byte EUC-JP
  // character for a two-byte one, three bytes for a katakana byte).
  EXPECT_EQ(Convert(UtfToJis, "\x82", 0xC1 << 6 | 1 << 4 | 2 << 2).result, 5);  // held E3 81
  // The upper part of the state word carries the payload bits read so far. C2 leaves 0x02, and A6
  // adds 0x26 to make U+00A6.
  EXPECT_EQ(Convert(UtfToEuc, "\xA6", 0x02 << 6 | 0 << 4 | 1 << 2).result, 3);  // held C2
  EXPECT_EQ(Convert(UtfToEuc, "\xC2\xA6\xC2\xA6").result, 6);
  // Here the held bits are 0xC1, from E3 81. The byte 82 completes U+3042, which is 82 A0 in
  // Shift-JIS.
  EXPECT_EQ(Convert(UtfToSjis, "\x82", 0xC1 << 6 | 1 << 4 | 2 << 2).result, 2);
  // Half-width katakana lie at U+FF61 to U+FF9F, where UTF-8 takes three bytes, so two input bytes
  // give six.
  EXPECT_EQ(Convert(SjisToUtf, "\xB1\xB1").result, 6);
  EXPECT_EQ(Convert(JisToUtf, "\x1B(I12").result, 6);
  EXPECT_EQ(Convert(EucToUtf, "\xA2", 0x1A4).result, 3);
}

TEST(ConverterInput, NegativeLengthConvertsNothing) {
  // The filler is nonzero, so a zero in out[0] must have been written by the call.
  unsigned char out[4] = {0xCC, 0xCC, 0xCC, 0xCC};
  const unsigned char in[] = "ab";
  ConvState state = 3;
  EXPECT_EQ(SjisToJis(out, in, -1, &state), 0);
  EXPECT_EQ(out[0], 0);
  // Had the input been read, its 'a' would have left kanji mode and set the state to 0.
  EXPECT_EQ(state, 3);
}

}  // namespace
}  // namespace vorsal::charconv
