// Expected Japanese texts are written in UTF-8 here and compiled to CP932,
// exactly as the program's own texts are.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "messages/message_tables.h"
#include "messages/messages.h"
#include "platform/console.h"

namespace vorsal::messages {
namespace {

// The streams are kept apart because error lines are expected on stderr and the closing notice on
// stdout.
struct Printed {
  std::string out;
  std::string err;
};

// Runs print between the start and the end of both captures. GoogleTest allows one capture per
// stream at a time, so print must not start one itself.
template <typename F>
Printed Capture(F&& print) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  print();
  Printed printed;
  printed.err = testing::internal::GetCapturedStderr();
  printed.out = testing::internal::GetCapturedStdout();
  return printed;
}

// The category is the code's magnitude divided by 10000, so -43210 belongs to category 4. The
// number is printed without its sign and padded to five digits. -61234 and -100000 fall into
// categories 6 and 10 and get the general text for the unexpected.
TEST(PrintError, TabledKindAndUnexpectedLines) {
  const struct {
    int code;
    std::string err;
  } cases[] = {
      {-12146, "Vorsal-E12146: リモートホストへのログイン中に通信異常が発生しました.\n"},
      {-10125, "Vorsal-E10125: リモートホストへの接続に失敗しました.\n"},
      {-12245, "Vorsal-E12245: リモートホストへのログイン中に通信異常が発生しました.\n"},
      {-25900, "Vorsal-E25900: 変更後名称の存在確認中にＮＧ応答を受信しました.\n"},
      {-39400, "Vorsal-E39400: アクセス権変更が受け付けられませんでした.サーバがサポートしていない可能性があります.\n"},
      {-43210, "Vorsal-E43210: 追加のベースとなる転送先ファイルが存在しません.\n"},
      {-58800, "Vorsal-E58800: リスト対象ディレクトリへの移動中にＮＧ応答を受信しました.\n"},
      {-83152, "Vorsal-E83152: ユーザ名が長すぎます.\n"},
      {-43020, "Vorsal-E43020: 転送対象のリモートパスが長すぎます.(上限1023バイト)\n"},
      {-53820, "Vorsal-E53820: リスト対象のリモートパスが長すぎます.(上限1023バイト)\n"},
      {-42110, "Vorsal-E42110: リストデータが大きすぎます.(上限64Mバイト)\n"},
      {-53410, "Vorsal-E53410: リストデータが大きすぎます.(上限64Mバイト)\n"},
      {-81101, "Vorsal-E81101: パスワードファイル名取得エラー\n"},
      // Codes missing from their table fall back to the text of their kind.
      {-33441, "Vorsal-E33441: リクエスト送信中に通信異常が発生しました.\n"},
      {-33499, "Vorsal-E33499: 不明なエラー.\n"},
      {-41209, "Vorsal-E41209: ローカルリソースエラー(メモリ不足)が発生しました.\n"},
      {-52393, "Vorsal-E52393: ソケットクローズで異常が発生しました.\n"},
      {-32349, "Vorsal-E32349: 名前に改行文字が含まれているため送信できません.\n"},
      {-12147, "Vorsal-E12147: リモートホストへのログイン中に通信タイムアウトが発生しました.\n"},
      // Categories without a table: no line end.
      {-61234, "Vorsal-E61234: 予期しないエラーが発生しました."},
      {-100000, "Vorsal-E100000: 予期しないエラーが発生しました."},
  };
  for (const auto& c : cases) {
    // A fresh zeroed area for each case shows that the text comes from the code, not from an
    // earlier message.
    std::array<char, 256> area{};
    const Printed printed = Capture([&] { PrintError(area, c.code); });
    EXPECT_EQ(printed.err, c.err) << c.code;
    EXPECT_EQ(printed.out, "");
    // The line end also tells the two outcomes apart: a table or fallback line is left in the area
    // without its line end, while the text for a category without a table bypasses the area.
    if (c.err.back() == '\n') {
      EXPECT_EQ(std::string(area.data()) + "\n", c.err) << "the area holds the printed line";
    } else {
      EXPECT_EQ(area[0], '\0') << "the area stays untouched";
    }
  }
}

// Integer division puts -1004 into category 0 and -90001 into category 9. There the area supplies
// the text and the code only the prefix. One area is printed three times, so printing must not
// write the prefix back into it.
TEST(PrintError, CategoryZeroAndNinePrintTheAreaAsGiven) {
  std::array<char, 256> area{};
  const std::string text = "テキスト";
  // copy() adds no terminator; the zeros already in the area end the text.
  text.copy(area.data(), text.size());
  EXPECT_EQ(Capture([&] { PrintError(area, -1004); }).err, "Vorsal-E01004: テキスト\n");
  EXPECT_EQ(Capture([&] { PrintError(area, -90001); }).err, "Vorsal-E90001: テキスト\n");
  EXPECT_EQ(Capture([&] { PrintError(area, 0); }).err, "Vorsal-E00000: テキスト\n");
}

// Codes an operation's own step returns without an area (a CWD back to the
// start directory, the PWD before a tree receive) print their own text when
// the message area holds none; no line ends at the colon.
TEST(PrintError, CodesWithoutAreaPrintTheirStepText) {
  // -1 gets the general text for an unknown error, so its line does not end at the colon either.
  const struct {
    int code;
    std::string err;
  } cases[] = {
      {-5400, "Vorsal-E05400: ディレクトリの移動中にＮＧ応答を受信しました.\n"},
      {-445, "Vorsal-E00445: ディレクトリの移動中に通信異常が発生しました.\n"},
      {-447, "Vorsal-E00447: ディレクトリの移動中に通信タイムアウトが発生しました.\n"},
      {-440, "Vorsal-E00440: ディレクトリの移動中に通信異常が発生しました.\n"},
      {-442, "Vorsal-E00442: ディレクトリの移動中に通信タイムアウトが発生しました.\n"},
      {-449, "Vorsal-E00449: 名前に改行文字が含まれているため送信できません.\n"},
      {-7100, "Vorsal-E07100: カレントディレクトリの取得中にＮＧ応答を受信しました.\n"},
      {-7101, "Vorsal-E07101: カレントディレクトリの取得中に解釈できない応答を受信しました.\n"},
      {-2145, "Vorsal-E02145: カレントディレクトリの取得中に通信異常が発生しました.\n"},
      {-2147, "Vorsal-E02147: カレントディレクトリの取得中に通信タイムアウトが発生しました.\n"},
      {-1, "Vorsal-E00001: 不明なエラー.\n"},
  };
  for (const auto& c : cases) {
    std::array<char, 256> area{};
    EXPECT_EQ(Capture([&] { PrintError(area, c.code); }).err, c.err) << c.code;
  }
}

// Every row of every table: both of its codes print its text (the first
// row that names a code wins, so a code named twice shows here).
TEST(PrintError, EveryTableRowPrintsItsText) {
  // magnitude_floor catches a row filed under too high a category: for category 4 it is 40000, so
  // a row coded -33441 would fail there. It is a lower bound only.
  const auto check = [](std::span<const MessageEntry> table, int magnitude_floor) {
    for (const MessageEntry& row : table) {
      // A first code of 0 marks the end of the rows in use.
      if (row.first == 0) break;
      for (const int code : {row.first, row.second}) {
        // Error codes are negative, so a 1 in a row is no code to print.
        if (code == 1) continue;
        std::array<char, 256> area{};
        char expected[300];
        // The table text goes through LocalText so that the expected bytes are in the same
        // character code as the printed ones.
        std::snprintf(expected, sizeof expected, "Vorsal-E%05d: %s\n", -code,
                      platform::LocalText(row.text).c_str());
        EXPECT_EQ(Capture([&] { PrintError(area, code); }).err, expected) << code;
        EXPECT_GE(-code, magnitude_floor) << code;
      }
    }
  };
  for (const int category : {1, 2, 3, 4, 5, 8}) check(CategoryMessages(category), category * 10000);
  check(OperationStepMessages(), 1);
}

// Every failure code the program can build, whatever its area, step and
// kind, with the message area the dispatcher passes (empty): one line with
// a text after the colon.
TEST(PrintError, EveryFailureCodeHasItsText) {
  std::string printed;
  int lines = 0;
  // One capture spans a whole range and collects its lines in a row. The two sweeps make 59999 +
  // 10000 = 69999 calls. Categories 6 and 7 stay out; -61234 above prints no line end, which would
  // upset the count below.
  const auto sweep = [&](int from, int to) {
    testing::internal::CaptureStderr();
    for (int code = from; code >= to; --code) {
      std::array<char, 256> area{};
      PrintError(area, code);
      ++lines;
    }
    printed += testing::internal::GetCapturedStderr();
  };
  sweep(-1, -59999);
  sweep(-80000, -89999);
  std::size_t at = 0;
  int seen = 0;
  // Cuts the output at each line end. A text without one would merge with the next line, and an
  // extra one would add a line, so seen would no longer match lines.
  for (std::size_t end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = printed.substr(at, end - at);
    ++seen;
    ASSERT_EQ(line.rfind("Vorsal-E", 0), 0U) << line;
    const std::size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    // colon + 2 is the length of the prefix with its colon and space, so a longer line has at
    // least one byte of text.
    EXPECT_GT(line.size(), colon + 2) << line;
  }
  EXPECT_EQ(seen, lines);
  // at stands just behind the last line end, so equality means that nothing trails it.
  EXPECT_EQ(at, printed.size());
}

// Ten bytes hold nine characters and a terminator, which cuts "Vorsal-E10120: " to "Vorsal-E1".
// The byte at index 10 lies just behind the span and must keep its 'x'.
TEST(PrintError, ASmallAreaIsNeverOverrun) {
  std::array<char, 20> area{};
  area.fill('x');
  const Printed printed = Capture([&] { PrintError(std::span<char>(area).first(10), -10120); });
  EXPECT_EQ(printed.err, "Vorsal-E1\n");
  EXPECT_EQ(area[10], 'x');
}

// hint decides the notice on stdout: null prints the abort text alone, without a line end, an
// empty text adds the sentence about "-help", and "PUTA" turns that into "-help PUTA".
TEST(PrintParamError, FormatsAndHints) {
  const std::string abort = "処理を中止しました.  ";
  const std::string closing = "をつけて実行すると指定方法が参照できます.\n";
  // Codes differ in how they use name and text: -16 shows the text as "(-w)", -1004 as "( PA )",
  // and -8001 takes neither, so both may be null there.
  const struct {
    int code;
    const char* name;
    const char* text;
    const char* hint;
    std::string err, out;
  } cases[] = {
      {0, nullptr, nullptr, "", "Vorsal-E00000: パラメータが必要です.\n", abort + "-help  " + closing},
      {-8001, nullptr, nullptr, "", "Vorsal-E08001: パラメータが多すぎます.\n", abort + "-help  " + closing},
      {-2, nullptr, nullptr, "", "Vorsal-E00002: パラメータが不足しています.\n", abort + "-help  " + closing},
      {-4, "-x", nullptr, "", "Vorsal-E00004: -x はサポートしていません.\n", abort + "-help  " + closing},
      {-16, "上書き抑止レベル", "w", nullptr,
       "Vorsal-E00016: 上書き抑止レベル(-w)オプションの指定が正しくありません.\n", abort},
      {-1040, "ヘルプ", "help", nullptr, "Vorsal-E01040: ヘルプ(-help)オプションの指定が正しくありません.\n",
       abort},
      {-1002, "no.such.host", nullptr, nullptr,
       "Vorsal-E01002: ホスト名( no.such.host )からＩＰアドレスへの変換に失敗しました.\n", abort},
      {-1007, "転送先ファイル", nullptr, "PUTA", "Vorsal-E01007: 転送先ファイル が指定されていません.\n",
       abort + "-help PUTA  " + closing},
      {-1004, "転送モード", "PA", nullptr, "Vorsal-E01004: 転送モードの指定( PA )が正しくありません.\n",
       abort},
      {-90001, nullptr, nullptr, nullptr, "Vorsal-E90001: システムユーザで実行する権限がありません.\n", abort},
  };
  for (const auto& c : cases) {
    const Printed printed = Capture([&] { PrintParamError(c.code, c.name, c.text, c.hint); });
    EXPECT_EQ(printed.err, c.err) << c.code;
    EXPECT_EQ(printed.out, c.out) << c.code;
  }
}

// The limit applies to the quoted text: 32 bytes stand whole, while 33 lose the last one and gain
// "...".
TEST(PrintParamError, TextCutAtExactly32Bytes) {
  const std::string exact(32, 'a');
  EXPECT_EQ(Capture([&] { PrintParamError(-5, "N", exact.c_str(), nullptr); }).err,
            "Vorsal-E00005: Nの指定( " + exact + " )が正しくありません.\n");
  const std::string longer = exact + "b";
  EXPECT_EQ(Capture([&] { PrintParamError(-5, "N", longer.c_str(), nullptr); }).err,
            "Vorsal-E00005: Nの指定( " + exact + "... )が正しくありません.\n");
}

// The 127 bytes count the message alone, without the "Vorsal-E00004: " prefix and the line end.
// The name is not shortened to 32 bytes as the quoted text is.
TEST(PrintParamError, MessageCutAt127Bytes) {
  const std::string name(10000, 'n');
  const Printed printed = Capture([&] { PrintParamError(-4, name.c_str(), nullptr, ""); });
  EXPECT_EQ(printed.err, "Vorsal-E00004: " + std::string(127, 'n') + "\n");
  // A message of exactly 127 bytes is whole; one more byte is cut.
  const std::string suffix = " はサポートしていません.";
  // Sized from the compiled suffix, so the sum is 127 however many bytes its characters take.
  const std::string fits(127 - suffix.size(), 'm');
  EXPECT_EQ(Capture([&] { PrintParamError(-4, fits.c_str(), nullptr, nullptr); }).err,
            "Vorsal-E00004: " + fits + suffix + "\n");
  // At 128 bytes the cut drops the suffix's last byte, the single-byte final point, so no two-byte
  // character is split here.
  const std::string over = fits + "m";
  EXPECT_EQ(Capture([&] { PrintParamError(-4, over.c_str(), nullptr, nullptr); }).err,
            "Vorsal-E00004: " + over + suffix.substr(0, suffix.size() - 1) + "\n");
}

}  // namespace
}  // namespace vorsal::messages
