/*
 * Defines the password prompt and the list heading, whose columns must match the widths PrintList
 * prints.
 */
#include "password/password_texts.h"

namespace vorsal::password {

const char kPasswordPrompt[] = "パスワードを入力してください: ";
const char kListHeader[] =
    "No 接続先ホスト（ホスト名またはＩＰアドレス）                       ログインユーザ名\n";
const char kListRule[] =
    "-- ---------------------------------------------------------------- --------------------------------\n";

}  // namespace vorsal::password
