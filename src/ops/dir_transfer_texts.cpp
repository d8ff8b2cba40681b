/*
 * Format strings for the skip lines, the stop line and the summary of a directory transfer. The
 * skip and stop texts are complete lines taking one path each, and kSkipRules picks some of them
 * by result code. The summary texts have no line end, because PrintDirSummary appends optional
 * fields before it prints the newline.
 */
#include "ops/dir_transfer_texts.h"

namespace vorsal::ops {

const char* const kTextSkipDestIsDirectory = "転送スキップ. 転送先ファイル( %s )はすでにディレクトリとして存在しています.\n";
const char* const kTextSkipDestExists = "転送スキップ. 転送先ファイル( %s )はすでに存在しています.\n";
const char* const kTextSkipAppendMissing = "転送スキップ. 追加先ファイル( %s )が存在しません.\n";
const char* const kTextSkipDestDirMissing = "転送スキップ. 転送先ディレクトリ( %s )が存在しません.\n";
const char* const kTextSkipStorRefused = "転送スキップ. 転送先ファイル( %s )の転送要求が拒否されました.\n";
const char* const kTextSkipAppeRefused = "転送スキップ. 転送先ファイル( %s )の追加要求が拒否されました.\n";
const char* const kTextSkipRetrRefused = "転送スキップ. 転送元ファイル( %s )の転送要求が拒否されました.\n";
const char* const kTextSkipByUser = "転送スキップ. ユーザ要求によりファイル( %s )の転送をスキップしました.\n";
const char* const kTextLocalEntrySkipped = "転送スキップ. 転送元( %s )は通常のファイルでもディレクトリでもありません.\n";
// The doubled backslash is C++ escaping; one is printed.
const char* const kTextLocalNameSkipped = "転送スキップ. 転送元( %s )の名前に '\\' が含まれています.\n";
const char* const kTextRemoteNameSkipped = "転送スキップ. 転送元ファイル名( %s )はローカルのファイル名として使用できません.\n";
const char* const kTextLocalLinkSkipped = "転送スキップ. 転送先ファイル( %s )のパスにシンボリックリンクが含まれています.\n";
const char* const kTextSkipSourceNotFile = "転送スキップ. 転送元ファイル( %s )が存在しないか、通常のファイルではありません.\n";
const char* const kTextNameNotRepresentable = "転送スキップ. 転送元( %s )の名前は転送先の文字コードで表せません.\n";
const char* const kTextNameNoRoundTrip = "転送スキップ. 転送元( %s )の名前は文字コードを変換すると元の名前に戻りません.\n";
const char* const kTextNameCollision = "転送スキップ. 転送元( %s )の名前は変換すると同じディレクトリの別の名前と重なります.\n";
const char* const kTextTreeStoppedAt = "転送中止. 転送元( %s )の処理で異常が発生したため、ディレクトリ転送を中止します.\n";

const char* const kTextExtraLoginsWarning = "Vorsal-W17000: 追加の接続でログインできませんでした.接続数 [%d/%d] で続行します.\n";

// Adjacent literals join into one format, whose ten conversions must stay in step with the
// arguments in PrintDirSummary.
const char* const kTextDirSummary =
    "ディレクトリ転送(%s)%s.  転送ファイル数:%d files  転送サイズ:%lld bytes  転送時間:%lld msec  "
    "転送速度:%lld Kbps  リモートホスト:%s  転送元ディレクトリ:%s (%d files)  転送先ディレクトリ:%s";
// Pads to three digits, so 44 prints as 044.
const char* const kTextPermissionField = "  アクセス権:%03d";
// This and the next text are arguments of kTextDirSummary, not formats, and go through LocalText
// first.
const char* const kTextStatusSucceeded = "成功";
const char* const kTextStatusFinished = "終了";

}  // namespace vorsal::ops
