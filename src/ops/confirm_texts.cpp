/*
 * Printf-style pieces of the confirmation messages, joined by successive prints. Only the warning
 * ends its own line. Each conversion must keep matching the type and order of its arguments, so
 * %lld needs a long long.
 */
#include "ops/confirm_texts.h"

namespace vorsal::ops {

const char* const kTextConfirmed = "送達確認(%s)成功.  方式:%s";
const char* const kTextConfirmFailed = "送達確認(%s)失敗. リモートファイル( %s )は転送したデータと一致しません.  方式:%s";
const char* const kTextConfirmSize = "  サイズ:%lld bytes";
const char* const kTextConfirmServerSize = " (サーバ:%lld bytes)";
const char* const kTextConfirmDigest = "  ダイジェスト:%s";
const char* const kTextConfirmServerDigest = " (サーバ:%s)";
const char* const kTextConfirmLineEnds = "  改行:%s";
const char* const kTextConfirmRemote = "  リモートファイル:%s";
const char* const kTextOnlySizeWarning =
    "Vorsal-W%05d: サーバがSIZE以外の送達確認方法を提供していません.ファイルサイズのみで確認します.\n";
const char* const kTextConfirmedFiles = "  送達確認:%d files";

}  // namespace vorsal::ops
