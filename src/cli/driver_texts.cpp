// Advice and report lines of the run driver.
#include "cli/driver_texts.h"

namespace vorsal::cli {

const char* const kAdviceMaxLength = "%d 文字以内で指定してください.\n";
// Has no newline: it is the first half of a sentence that a length line such as kAdviceMaxLength
// completes.
const char* const kAdviceValueOf = "-%s のあとの値は ";
const char* const kAdviceExactLength = "%d 文字で指定してください.\n";
const char* const kAdviceValueRequired = "-%s のあとには必ず値を指定してください.\n";
const char* const kAdviceNumberRequired = "-%s のあとには数値を指定してください. 英字などは許可していません.\n";
const char* const kAdviceSystemUser = "システム管理権限を持つユーザで実行してください. ( ex. Administrator )\n";
const char* const kAdviceMode = "ACTV または PASV を指定してください.\n";
// The doubled backslash prints as one. CheckPaths writes this after error -1006.
const char* const kAdviceSourceEnd = "ファイル名の最後が / または \\ にならないように指定してください.\n";
// Follows error -1002, both for text that is no usable host and for a name that does not resolve.
const char* const kAdviceHostName =
    "ホスト名,またはネットワーク設定(DNSサーバアドレス, hosts など) に誤りがないか確認してください.\n";
const char* const kAdviceProtocolLog =
    "プロトコルログファイルを作成または追加書き込みできません. 実行ユーザが所有する通常ファイル"
    "(シンボリックリンク以外)を指定してください.\n";
const char* const kAdviceReport =
    "送達確認詳細ログファイルを作成または追加書き込みできません. 実行ユーザが所有する通常ファイル"
    "(シンボリックリンク以外)を指定してください.\n";
// The first %s takes kPasswordRegistered or kPasswordDeleted, nouns that the しました after it turns
// into a verb.
const char* const kPasswordDone = "パスワードを%sしました.   ホスト名:%s  ユーザ名:%s\n";
const char* const kPasswordRegistered = "登録";
const char* const kPasswordDeleted = "削除";
const char* const kPasswordChangeStopped =
    "パスワード登録/削除を続行できません. 処理を中止しました.   ホスト名:%s  ユーザ名:%s\n";
const char* const kPasswordListStopped = "パスワードリスト表示を続行できません. 処理を中止しました.\n";

}  // namespace vorsal::cli
