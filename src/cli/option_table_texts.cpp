// The option table: every positional parameter and keyword option.
#include "cli/options.h"

#include <cstring>

namespace vorsal::cli {
namespace {

// Supplies the data that drives ParseOptions, plus a small map from long spellings to keywords.
// The parser fills slots by a row's position and reads Row only to find the end row, while the run
// modes index slots by the kRow constants, so position and Row must agree. Disabled rows therefore
// keep their places: removing row 2 would shift every later slot. Positional rows must stand
// before the keyword rows, because the parser refuses a further positional once it reaches a
// keyword row. EDefault texts are stored without passing CheckOptionValue, so they must already
// obey their row.
const OptionSpec kOptionTable[] = {
    {.Enabled = 1, .Name = "リモートホスト", .Row = 0, .E = kRequired, .SC = kAtMostSize, .Size = 64},
    {.Enabled = 1, .Name = "ユーザ", .Row = 1, .E = kRequired, .SC = kAtMostSize, .Size = 32},
    {.Enabled = 0, .Name = "--パスワード", .Row = 2},
    {.Enabled = 1, .Name = "転送モード", .Row = 3,
     .E = kRequired, .TC = kLettersAndDigits, .SC = kAtMostSize, .Size = 4},
    {.Enabled = 1, .Name = "コマンド", .Row = 4,
     .E = kRequired, .TC = kLettersAndDigits, .SC = kAtMostSize, .Size = 7},
    {.Enabled = 1, .Name = "転送元ファイル", .Row = 5, .E = kRequired, .SC = kAtMostSize, .Size = 256},
    {.Enabled = 1, .Name = "転送先ファイル", .Row = 6, .SC = kAtMostSize, .Size = 256},
    {.Enabled = 1, .Name = "プロトコルログファイル", .KeyWord = "plog", .Row = 7,
     .F = kValue, .SC = kAtMostSize, .Size = 256},
    {.Enabled = 1, .Name = "上書き抑止レベル", .KeyWord = "w", .Row = 8,
     .E = kOptionalWithDefault, .EDefault = "1", .F = kValue, .TC = kDigits, .SC = kExactSize, .Size = 1},
    {.Enabled = 1, .Name = "ディレクトリ作成抑止レベル", .KeyWord = "d", .Row = 9,
     .E = kOptionalWithDefault, .EDefault = "1", .F = kValue, .TC = kDigits, .SC = kExactSize, .Size = 1},
    {.Enabled = 1, .Name = "ウエイト回数", .KeyWord = "wt", .Row = 10,
     .E = kOptionalWithDefault, .EDefault = "6", .F = kValue, .TC = kDigits, .SC = kAtMostSize, .Size = 2},
    {.Enabled = 1, .Name = "パスワード", .KeyWord = "pw", .Row = 11,
     .F = kAnyValue, .SC = kAtMostSize, .Size = 32},
    {.Enabled = 1, .Name = "制御ポート", .KeyWord = "cp", .Row = 12,
     .F = kValue, .TC = kDigits, .SC = kAtMostSize, .Size = 5},
    {.Enabled = 1, .Name = "データポート", .KeyWord = "dp", .Row = 13,
     .F = kValue, .TC = kDigitsAndDashes, .SC = kAtMostSize, .Size = 11},
    {.Enabled = 1, .Name = "送達確認", .KeyWord = "c", .Row = 14},
    {.Enabled = 0, .Name = "--スクリプトファイル", .KeyWord = "s", .Row = 15},
    {.Enabled = 1, .Name = "追加書き込み", .KeyWord = "append", .Row = 16},
    {.Enabled = 0, .Name = "--転送速度制御", .KeyWord = "delay", .Row = 17},
    {.Enabled = 0, .Name = "--圧縮", .KeyWord = "pack", .Row = 18},
    {.Enabled = 1, .Name = "データ文字コード変換", .KeyWord = "conv", .Row = 19,
     .E = kOptionalWithDefault, .EDefault = "none", .F = kValue, .SC = kAtMostSize, .Size = 9},
    {.Enabled = 1, .Name = "ディレクトリ転送詳細", .KeyWord = "dd", .Row = 20},
    {.Enabled = 1, .Name = "転送経過表示", .KeyWord = "hash", .Row = 21},
    {.Enabled = 1, .Name = "システムユーザ実行", .KeyWord = "sys", .Row = 22},
    {.Enabled = 1, .Name = "パスワードファイル使用", .KeyWord = "pwf", .Row = 23},
    {.Enabled = 0, .Name = "転送バッファサイズ", .KeyWord = "sz", .Row = 24},
    {.Enabled = 1, .Name = "アクセス権", .KeyWord = "p", .Row = 25,
     .F = kOptionalValue, .TC = kDigits, .SC = kExactSize, .Size = 3},
    {.Enabled = 0, .Name = "--実行ログ", .KeyWord = "xx", .Row = 26},
    {.Enabled = 1, .Name = "送達確認詳細ログ", .KeyWord = "report", .Row = 27,
     .F = kValue, .SC = kAtMostSize, .Size = 256},
    {.Enabled = 0, .Name = "--ログ表示形式", .KeyWord = "xx", .Row = 28},
    {.Enabled = 1, .Name = "暗号化", .KeyWord = "tls", .Row = 29},
    {.Enabled = 1, .Name = "ロング表示形式", .KeyWord = "l", .Row = 30},
    {.Enabled = 1, .Name = "リモート文字コード", .KeyWord = "cs", .Row = 31,
     .F = kValue, .SC = kAtMostSize, .Size = 3},
    {.Enabled = 1, .Name = "暗号化認証局ファイル", .KeyWord = "tlsca", .Row = 32,
     .F = kValue, .SC = kAtMostSize, .Size = 256},
    {.Enabled = 1, .Name = "並列接続数", .KeyWord = "par", .Row = 33,
     .E = kOptionalWithDefault, .EDefault = "1", .F = kValue, .TC = kDigits, .SC = kAtMostSize, .Size = 2},
    {.Enabled = 0, .Name = "--？？？", .KeyWord = "xx", .Row = 34},
    {.Enabled = 1, .Name = "パスワード管理 追加", .KeyWord = "pwadd", .Row = 35},
    {.Enabled = 1, .Name = "パスワード管理 削除", .KeyWord = "pwdel", .Row = 36},
    {.Enabled = 1, .Name = "パスワード管理 表示", .KeyWord = "pwls", .Row = 37},
    {.Enabled = 1, .Name = "ヴァージョン", .KeyWord = "ver", .Row = 38},
    {.Enabled = 1, .Name = "使い方説明", .KeyWord = "help", .Row = 39,
     .F = kOptionalValue, .SC = kAtMostSize, .Size = 7},
    {.Enabled = 1, .Name = "簡易使い方説明", .KeyWord = "hint", .Row = 40,
     .F = kOptionalValue, .SC = kAtMostSize, .Size = 7},
    {.Enabled = 1, .Name = "詳細ヴァージョン", .KeyWord = "detailv", .Row = 41},
    {.Enabled = 1, .Name = "転送経過行表示", .KeyWord = "progress", .Row = 42},
    {.Enabled = 1, .Name = "再試行回数", .KeyWord = "retry", .Row = 43,
     .F = kValue, .TC = kDigits, .SC = kExactSize, .Size = 1},
    {.Enabled = 1, .Name = "終了フラグ", .KeyWord = "EOD", .Row = kEndRow},
};

}  // namespace

// The span includes the end row, so it is one longer than the rows that get parsed; CountRows cuts
// it off. The table has static storage, which keeps the span and the default texts that slots
// point to valid for the whole run.
std::span<const OptionSpec> OptionTable() { return kOptionTable; }

// FindKeywordRow asks here first, because removing one dash from "--help" would leave "-help",
// which matches no keyword. A nullptr answer sends the argument down that ordinary path. The
// keyword returned is still looked up in the table, so it must be spelled exactly like the KeyWord
// of an enabled row, or the long spelling ends as an unknown option (-4).
const char* LongSpellingKeyWord(const char* arg) {
  static constexpr struct {
    const char* spelling;
    const char* keyword;
  } kLongSpellings[] = {{"--help", "help"}, {"--version", "ver"}};
  for (const auto& row : kLongSpellings) {
    // The whole argument must match, case included: "--Help" and "--help=get" both fall through to
    // nullptr. A value has to follow as its own argument, as in "--help get", and then obeys the
    // rules of the help row.
    if (std::strcmp(arg, row.spelling) == 0) return row.keyword;
  }
  return nullptr;
}

}  // namespace vorsal::cli
