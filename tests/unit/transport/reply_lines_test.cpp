/*
 * Checks how JudgeReplyLines finds the line that decides an FTP reply and how IsFinalReplyLine
 * recognizes such a line. The table judges whole texts from offset 0 and compares the outcome and
 * the count of scanned bytes. The cut test then feeds that count back as the next starting offset,
 * which is how a reply arriving in pieces is read.
 */
#include "transport/reply_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace vorsal::transport {
namespace {

struct JudgeCase {
  const char* name;
  std::string text;
  const char* expected;
  int outcome;
  // Counts bytes through the last complete line judged, leaving out an unfinished one: "226-a",
  // "226-b" and "226 do" give 7 + 7 = 14.
  std::size_t scanned;
};

class JudgeReplyLinesTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeReplyLinesTest, FirstFinalLineDecides) {
  const JudgeCase& c = GetParam();
  const ReplyEnd end = JudgeReplyLines(c.text, 0, c.expected);
  EXPECT_EQ(end.outcome, c.outcome);
  EXPECT_EQ(end.scanned, c.scanned);
}

// Outcome 0 means a listed code and 1 another final code. A 1xx line is passed over unless listed:
// with "226" expected, 150 Opening (13 bytes) and 226 Done (10) end at 23, while "150,125" stops
// at 13.
INSTANTIATE_TEST_SUITE_P(
    Replies, JudgeReplyLinesTest,
    ::testing::Values(
        JudgeCase{"Plain", "220 ready\r\n", "220", 0, 11},
        JudgeCase{"FirstByteOnly", "2", "220", kReplyIncomplete, 0},
        JudgeCase{"CodeWithoutLineEnd", "226 done", "226", kReplyIncomplete, 0},
        JudgeCase{"CrWithoutLf", "226 done\r", "226", kReplyIncomplete, 0},
        JudgeCase{"HyphenLinesThenUnfinishedFinal", "226-a\r\n226-b\r\n226 do", "226",
                  kReplyIncomplete, 14},
        JudgeCase{"TextLineInsideMultiLine", "220-Hello\r\nsecond line\r\n", "220",
                  kReplyIncomplete, 24},
        JudgeCase{"MultiLineComplete", "220-Hello\r\nsecond line\r\n220 Ready\r\n", "220", 0, 35},
        JudgeCase{"PreliminaryThenExpected", "150 Opening\r\n226 Done\r\n", "226", 0, 23},
        JudgeCase{"PreliminaryExpected", "150 Opening\r\n226 Done\r\n", "150,125", 0, 13},
        JudgeCase{"SecondOfList", "125 Open\r\n", "150,125", 0, 10},
        JudgeCase{"Refused", "421 Busy\r\n220 late\r\n", "220", 1, 10},
        JudgeCase{"AnyFinalWithoutList", "502 No\r\n", "", 0, 8},
        JudgeCase{"BareCode", "226\r\n", "226", 0, 5},
        JudgeCase{"DigitsThenText", "2005 was a year\r\n226 ok\r\n", "226", 0, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// Resuming where the last call stopped judges the same as judging at once,
// wherever the text was cut.
TEST(JudgeReplyLines, EveryCutReadsTheSame) {
  const std::string reply = "230-Welcome\r\n text\r\n150 Wait\r\n230 Done\r\n";
  for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
    const ReplyEnd first = JudgeReplyLines(std::string_view(reply).substr(0, cut), 0, "230");
    ReplyEnd end = first;
    // A cut at 25 falls inside the 150 line, so the first call reports 13 + 7 = 20 and the second
    // rereads that line from its start.
    if (first.outcome == kReplyIncomplete) end = JudgeReplyLines(reply, first.scanned, "230");
    EXPECT_EQ(end.outcome, 0) << cut;
    EXPECT_EQ(end.scanned, reply.size()) << cut;
  }
}

TEST(IsFinalReplyLine, ThreeDigitsAndASpaceOrNothing) {
  EXPECT_TRUE(IsFinalReplyLine("200 ok"));
  EXPECT_TRUE(IsFinalReplyLine("200"));
  EXPECT_FALSE(IsFinalReplyLine("200-ok"));
  EXPECT_FALSE(IsFinalReplyLine("20 ok"));
  EXPECT_FALSE(IsFinalReplyLine("2000"));
  EXPECT_FALSE(IsFinalReplyLine(" 200 ok"));
  EXPECT_FALSE(IsFinalReplyLine(""));
}

}  // namespace
}  // namespace vorsal::transport
