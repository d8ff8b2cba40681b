/*
 * Holds the transport's Japanese console messages as printf-style formats. AnnounceTimeout fills
 * the send and receive warnings with two ints, the attempt and then the wait count, so a reworded
 * text must keep both placeholders in that order.
 */
#include "transport/texts.h"

namespace vorsal::transport::texts {

const char kAcceptTimeoutWarning[] = "Vorsal-W00034: 接続リクエスト待ちタイムアウト.試行回数 [%d/%d]\n";
const char kSendTimeoutWarning[] = "Vorsal-W00042: データ送信タイムアウト.試行回数 [%d/%d]\n";
const char kReceiveTimeoutWarning[] = "Vorsal-W00047: データ受信タイムアウト.試行回数 [%d/%d]\n";
const char kPasswordPrompt[] = "パスワードを入力してください： ";
const char kResolveHostNotFound[] =
    "         ** ERROR!! %d ** (gethostbyname - %s ) 指定したホストが見つからない";
const char kResolveTemporary[] =
    "         ** ERROR!! %d ** (gethostbyname - %s ) aurhoritative なネームサーバーで一時的なエラーが起こった";
const char kResolveNonRecoverable[] =
    "         ** ERROR!! %d ** (gethostbyname - %s ) ネームサーバーの復旧不能なエラーが起こった";
const char kResolveNoAddress[] =
    "         ** ERROR!! %d ** (gethostbyname - %s ) 指定した名前は有効だが IP アドレスを持っていない";
// Has no placeholder, unlike the four resolver texts above.
const char kResolveUnknownError[] = "不明なエラーコード\n";

}  // namespace vorsal::transport::texts
