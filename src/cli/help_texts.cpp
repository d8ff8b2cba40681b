// Usage and help texts, printed byte for byte.
#include "cli/help_texts.h"

namespace vorsal::cli {
namespace {

// Row order matters: the texts of DPUTA, DPUTB, DGETA and DGETB say "same as above" and rely on
// the DPUT or DGET row before them. The names are the same fourteen that kCommands accepts, in
// another order, so a new command needs a row in both tables and a line in kExplanation. Commands
// of one kind share the third value: PUTA and GETA both have 10, LIST and RLIST both 20.
const HelpEntry kHelpTable[] = {
    {"PUTA", "１ファイルをアスキーモードで送信", 10},
    {"PUTB", "１ファイルをバイナリモードで送信", 11},
    {"GETA", "１ファイルをアスキーモードで受信", 10},
    {"GETB", "１ファイルをバイナリモードで受信", 11},
    {"DPUT", "ディレクトリ内のすべてのファイルを送信(転送タイプ自動識別)", 12},
    {"DPUTA", "上記と同様であるが,転送タイプはアスキーモード固定", 13},
    {"DPUTB", "上記と同様であるが,転送タイプはバイナリモード固定", 14},
    {"DGET", "ディレクトリ内のすべてのファイルを受信(転送タイプ自動識別)", 12},
    {"DGETA", "上記と同様であるが,転送タイプはアスキーモード固定", 13},
    {"DGETB", "上記と同様であるが,転送タイプはバイナリモード固定", 14},
    {"LIST", "ディレクトリ内をリストアップ", 20},
    {"RLIST", "ディレクトリ内をサブディレクトリも含めてリストアップ", 20},
    {"RENAME", "ファイルの名称変更", 30},
    {"DRENAME", "ディレクトリの名称変更", 31},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run and the caller frees nothing.
std::span<const HelpEntry> HelpTable() { return kHelpTable; }

const char* const kUsageSyntaxHeading = " ◆書式\n";
// Names the -hint option literally, so renaming that option means changing this text too.
const char* const kUsageAbortLine = "処理を中止しました.  -hint をつけて実行すると書式が参照できます.\n";

// Takes three strings. %-7.7s pads the second to seven bytes and also cuts it there: "LIST" gets
// three trailing spaces, while "DRENAME", the longest command name, just fits. A longer name would
// lose its end.
const char* const kCommandHeaderFormat = " %s コマンド詳細説明 -- %-7.7s   (%s)\n";
const char* const kCommandShortHeaderFormat = "\n  [ %s ]\n\n";
const char* const kCommandExplanationHeading = "\n ◆説明\n\n";

const char* const kHelpTopicName = "ヘルプ";
// CheckCommand prints this head, then ", " and a name for each row of CommandTable(), then
// kCommandListTail. The comma therefore comes directly after the head: "指定できるコマンドは, LIST, RLIST"
// and so on. The head has no newline; the tail ends the line.
const char* const kCommandListHead = "指定できるコマンドは";
const char* const kCommandListTail = " です.\n";

// A format with six %s, one at the start of each command form: transfer, list, rename, -pwadd,
// -pwdel and -pwls. The printing call must pass six strings, so a form added or removed here
// changes that call as well. In the list form -p stands without a value, because CheckPermission
// takes an empty -p for listings but refuses it for sends and renames.
const char* const kSynopsis =
    "\n"
    "  Ⅰ.コマンド実行\n"
    "\n"
    "    1.転送\n"
    "\n"
    "        %s  <host> <user> <mode> <command> <source> <destination> \n"
    "                 [-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n"
    "                 [-cp <port>] [-plog <file>] \n"
    "                 [-tls] [-tlsca <file>] \n"
    "                 [-w <n>] [-d <n>] [-append] [-hash] [-dd] [-conv <src>.<dest>] \n"
    "                 [-p <permission>] \n"
    "                 [-par <n>] \n"
    "                 [-c] [-report <file>] \n"
    "\n"
    "    2.リスト表示\n"
    "\n"
    "        %s  <host> <user> <mode> <command> <object> \n"
    "                 [-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n"
    "                 [-cp <port>] [-plog <file>] \n"
    "                 [-tls] [-tlsca <file>] \n"
    "                 [-l] [-p]\n"
    "\n"
    "    3.名称変更\n"
    "\n"
    "        %s  <host> <user> <mode> <command> <beforeName> <afterName> \n"
    "                 [-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n"
    "                 [-cp <port>] [-plog <file>] \n"
    "                 [-tls] [-tlsca <file>] \n"
    "                 [-w <n>] [-d <n>] [-p <permission>] \n"
    "\n"
    "  Ⅱ.パスワード管理\n"
    "\n"
    "    1.追加：  %s  -pwadd  <host> <user> [-pw <password>] [-sys]\n"
    "    2.削除：  %s  -pwdel  <host> <user> [-sys]\n"
    "    3.表示：  %s  -pwls  [-sys]\n";

// Holds no conversions. Several limits are written out here and enforced elsewhere, so they must
// change together: -wt from 1 to 99 in CheckLevels, -cp from 1 to 65535 in CheckPort, ACTV and
// PASV in CheckMode. The lower-case -cs examples work because RemoteCodeName turns the value into
// capitals, and "sjs" is the spelling it maps to SJIS. The text ends inside the password section
// without a blank line; the store texts below open with one and keep its indentation.
const char* const kExplanation =
    "\n"
    "\n"
    " ◆説明\n"
    "\n"
    "  Ⅰ.コマンド実行\n"
    "\n"
    "   リモートホストのＦＴＰサービスにログインし, <command> の指定に合わせてＦＴＰコマンド\n"
    "   (ファイル転送,リスト表示,名称変更など) を実行します.\n"
    "   ここでは,すべての <command> に共通するパラメータ,およびオプションの説明を記述しています.\n"
    "   それぞれの <command> 固有の説明は, \"-help <command>\" で参照してください.\n"
    "\n"
    "\n"
    "    <host>         リモートホスト. ホスト名,またはＩＰアドレスで指定.\n"
    "\n"
    "    <user>         リモートホストのＦＴＰサービスにログインするためのユーザ名.\n"
    "\n"
    "    <mode>         転送モード. アクティブ(ACTV), パッシブ(PASV) のいずれかを指定.\n"
    "\n"
    "    <command>      転送の場合,転送コマンドと転送タイプ(アスキー/バイナリ)を指定.\n"
    "                       PUTA   １ファイルをアスキーモードで送信\n"
    "                       PUTB   １ファイルをバイナリモードで送信\n"
    "                       GETA   １ファイルをアスキーモードで受信\n"
    "                       GETB   １ファイルをバイナリモードで受信\n"
    "                       DPUT   ディレクトリ内のすべてのファイルを送信(転送タイプ自動識別)\n"
    "                       DPUTA  上記と同様であるが,転送タイプはアスキーモード固定\n"
    "                       DPUTB  上記と同様であるが,転送タイプはバイナリモード固定\n"
    "                       DGET   ディレクトリ内のすべてのファイルを受信(転送タイプ自動識別)\n"
    "                       DGETA  上記と同様であるが,転送タイプはアスキーモード固定\n"
    "                       DGETB  上記と同様であるが,転送タイプはバイナリモード固定\n"
    "\n"
    "                   リスト表示の場合,LIST系コマンドを指定.\n"
    "                       LIST   ディレクトリ内をリストアップ\n"
    "                       RLIST  ディレクトリ内をサブディレクトリも含めてリストアップ\n"
    "\n"
    "                   名称変更の場合,RENAME系コマンドを指定.\n"
    "                       RENAME   ファイルの名称変更\n"
    "                       DRENAME  ディレクトリの名称変更\n"
    "\n"
    "     -pw <password>\n"
    "                   リモートホストのＦＴＰサービスにログインするための,パスワードを指定し\n"
    "                   ます.\n"
    "\n"
    "     -pwf          リモートホストのＦＴＰサービスにログインするとき,事前登録されている\n"
    "                   パスワードを使用します. 詳細は,パスワード管理の項を参照.\n"
    "\n"
    "     -wt <times>   通信状態ビジーの時に,通信状態の回復を待ちます.\n"
    "                   デフォルトは６回(約18秒), 待機します.\n"
    "                   １回から９９回の範囲で指定可能ですが,基本的に指定の必要はありません.\n"
    "\n"
    "                      例）  -wt 1      ウエイト回数を１回に設定.（最小回数）\n"
    "\n"
    "     -cs <code>    リモートホストの文字コードを指定します. <code>には文字コード名を指定します.\n"
    "                   ファイル名,およびディレクトリ名に日本語文字(マルチバイト文字)が 含まれて\n"
    "                   いなければ,特に指定する必要はありません.\n"
    "\n"
    "                      例）  -cs euc    リモートホストの文字コードが EUC の場合 (Linuxなど)\n"
    "                            -cs utf    リモートホストの文字コードが UTF-8 の場合\n"
    "                                       上記のほかに jis, sjs(S-JIS) をサポートしています.\n"
    "\n"
    "     -sys          システムユーザとして実行します.システムユーザと同等の権限が必要です.\n"
    "                   ＯＳ標準のスケジューラから実行する場合の動作確認に使用します.\n"
    "\n"
    "     -cp <port>    リモートホストのＦＴＰサービスのポート番号(制御ポート)を指定します.\n"
    "                   １から６５５３５の範囲で指定可能です. 指定しない場合は ftp サービスの\n"
    "                   ポート番号(通常は21)に接続します.\n"
    "\n"
    "                      例）  -cp 2121   ポート番号 2121 に接続.\n"
    "\n"
    "     -plog <file>  ＦＴＰコマンドと応答などの通信記録(プロトコルログ)を <file> に追加書き込み\n"
    "                   します. ファイルが存在しない場合はアクセス権 600 で作成します.\n"
    "                   パスワードは伏せ字で記録します. シンボリックリンク,および実行ユーザ以外\n"
    "                   が所有するファイルには書き込みません.\n"
    "\n"
    "     -tls          リモートホストとの通信を暗号化します.(FTP over TLS)\n"
    "                   ログイン前に暗号化を開始するため,パスワードとファイルの内容は\n"
    "                   暗号化されて送受信されます. サーバ証明書とホスト名を検証し,\n"
    "                   リモートホストが暗号化に応じない場合は処理を中止します.\n"
    "\n"
    "     -tlsca <file> -tls でサーバ証明書の検証に使用する認証局の証明書ファイル(PEM形式)を\n"
    "                   指定します. 省略時はシステムに登録されている認証局を使用します.\n"
    "                   自己署名証明書のサーバには,その証明書ファイルを指定します.\n"
    "\n"
    "     -c            転送したファイル毎に送達確認を行います. リモートファイルのサイズ(SIZE)と,\n"
    "                   サーバが提供する場合はダイジェスト(HASH, XSHA256, XSHA1, XMD5, XCRC)を\n"
    "                   転送中に計算した値と比較し,一致しない場合は転送失敗とします.\n"
    "\n"
    "     -report <file>\n"
    "                   ファイル毎とジョブ全体の転送結果を JSON Lines 形式で <file> に追加書き込み\n"
    "                   します. ファイルの扱いは -plog と同じです.\n"
    "\n"
    "\n"
    "  Ⅱ.パスワード管理\n"
    "\n"
    "    パスワードの事前登録が可能です.\n"
    "    これは,対話によるパスワード入力や,平文による実行時パスワード指定を回避したい場合に有効\n"
    "    です.\n"
    "\n"
    "    事前登録するパスワードは, ホスト名とユーザ名のセットを識別子として管理します.\n"
    "    この識別子が,登録済みパスワードを使用する時のキーとなります.\n"
    "\n"
    "    パスワード管理では以下の操作が可能です.\n"
    "      ・ パスワードの登録\n"
    "      ・ パスワードの削除\n"
    "      ・ 登録済みパスワードの表示(ホスト名,ユーザ名のみ表示)\n"
    "\n"
    "\n"
    "    <host>         リモートホスト.登録または削除するパスワードのキーとなる.\n"
    "                   ホスト名,またはＩＰアドレスで指定可能であるが,登録時と参照時（ファイル\n"
    "                   転送などで使用する時）の指定は一致させる必要がある.\n"
    "\n"
    "    <user>         リモートホストのＦＴＰサービスにログインするためのユーザ名.\n"
    "                   登録または削除するパスワードのキーとなる.\n"
    "\n"
    "    -pw <password>\n"
    "                   リモートホストのＦＴＰサービスにログインするためのパスワードを指定し\n"
    "                   ます.指定したパスワードが登録されます.\n"
    "\n"
    "    -sys           システムユーザとして実行します.システムユーザと同等の権限が必要です.\n"
    "                   ＯＳ標準のスケジューラから実行する場合のパスワード管理に使用します.\n";

// Plain text without conversions, unlike kStoreInstalledFormat, so the two cannot be swapped
// without changing the printing call.
const char* const kStoreBesideProgram =
    "\n"
    "    パスワードファイルは,プログラムと同じディレクトリの .vorsal_<ユーザ名>.dat です.\n"
    "    -sys の場合は .vorsal_SYSTEM.dat です.\n";

// Takes one string, the directory of the system user's password file. $XDG_CONFIG_HOME and ~ are
// printed literally, not expanded.
const char* const kStoreInstalledFormat =
    "\n"
    "    パスワードファイルは $XDG_CONFIG_HOME/vorsal/.vorsal_<ユーザ名>.dat です.\n"
    "    XDG_CONFIG_HOME が設定されていない場合は ~/.config/vorsal に置きます.\n"
    "    -sys の場合は %s/.vorsal_SYSTEM.dat です.\n";

// Only the destination may end in "/". For PUTA, PUTB, GETA, GETB and RENAME, CheckPaths refuses a
// source ending in a separator with -1006, since a single file has to be named.
const char* const kFileOperands =
    "    <source>       転送対象となるファイル.\n"
    "                   ＰＵＴ系の場合はローカルホストにあるファイル.\n"
    "                   ＧＥＴ系の場合はリモートホストにあるファイル.\n"
    "\n"
    "    <destination>  転送先ファイル,またはディレクトリ.\n"
    "                   指定の最後を \"/\" にすると,ファイル名を省略できます.\n"
    "                   ＰＵＴ系の場合はリモートホストのファイル,またはディレクトリ.\n"
    "                   ＧＥＴ系の場合はローカルホストのファイル,またはディレクトリ.\n";

// Says nothing about a trailing "/", because CheckPaths makes no separator test for directory
// operations.
const char* const kDirOperands =
    "    <source>       転送対象となるディレクトリ名.\n"
    "                   ＰＵＴ系の場合はローカルホストにあるディレクトリ.\n"
    "                   ＧＥＴ系の場合はリモートホストにあるディレクトリ.\n"
    "\n"
    "    <destination>  転送先ディレクトリ名.\n"
    "                   ＰＵＴ系の場合はリモートホストのディレクトリ.\n"
    "                   ＧＥＴ系の場合はローカルホストのディレクトリ.\n";

// A listing has one operand: CheckPaths clears DestPath and returns before it would ask for a
// destination.
const char* const kListOperand =
    "    <object>       リストアップ対象. リモートホストにあるファイル,またはディレクトリ.\n";

// The "/" shortcut applies to the new name only; for RENAME the old name passes the same separator
// test as a transfer source.
const char* const kFileRenameOperands =
    "    <beforeName>   名称変更の対象(変更前名称). リモートホストにあるファイル名.\n"
    "\n"
    "    <afterName>    変更後の名称. リモートホストのファイル名,またはディレクトリ名.\n"
    "                   指定の最後を \"/\" にすると,ファイル名を省略できます.\n";

const char* const kDirRenameOperands =
    "    <beforeName>   名称変更の対象(変更前名称). リモートホストにあるディレクトリ名.\n"
    "\n"
    "    <afterName>    変更後の名称. リモートホストのディレクトリ名.\n";

// CheckLevels accepts 0 to 2 for both options and refuses anything higher with -1009 for -w and
// -1010 for -d. With -append the question behind -w is turned round: it then decides what happens
// when the target file does not exist, so -w 2 means "create nothing" instead of "overwrite
// nothing".
const char* const kTransferWdBlock =
    "     -w <n>        転送先ファイルがすでに存在しているときの動作を制御します.\n"
    "                       -w 0   無条件に上書きます.\n"
    "                       -w 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -w 2   上書きを行いません.\n"
    "\n"
    "                   -append が同時に指定されている場合は,転送先ファイルが存在しないときの\n"
    "                   動作を制御します.\n"
    "                       -w 0   無条件に新規作成します.\n"
    "                       -w 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -w 2   新規作成を行いません.\n"
    "\n"
    "     -d <n>        転送先ディレクトリが存在しないときの動作を制御します.\n"
    "                       -d 0   無条件にディレクトリを作成します.\n"
    "                       -d 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -d 2   ディレクトリ作成を行いません.\n"
    "\n"
    "     -append       転送先ファイル作成時の動作を,追加書き込み(append)に変更します.\n"
    "                   ＰＵＴ系,ＧＥＴ系 どちらの場合でも指定可能です.\n";

// Leaves out the -append paragraph of kTransferWdBlock, because SetFlags honours -append for sends
// and receives only.
const char* const kRenameWdBlock =
    "     -w <n>        変更後名称と同名のファイルがすでに存在しているときの動作を制御します.\n"
    "                       -w 0   無条件に上書きます.\n"
    "                       -w 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -w 2   上書きを行いません.\n"
    "\n"
    "     -d <n>        変更後名称のディレクトリが存在しないときの動作を制御します.\n"
    "                       -d 0   無条件にディレクトリを作成します.\n"
    "                       -d 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -d 2   ディレクトリ作成を行いません.\n";

// Describes -d alone, but CheckLevels tests the range of -w for every command, DRENAME included.
const char* const kDirRenameDBlock =
    "     -d <n>        変更後名称のディレクトリ(パス部分)が存在しないときの動作を制御します.\n"
    "                       -d 0   無条件にディレクトリを作成します.\n"
    "                       -d 1   ユーザ確認を行います.中止が可能です.(デフォルト)\n"
    "                       -d 2   ディレクトリ作成を行いません.\n";

// Opens with a blank line because the -w/-d blocks end without one. The extension list is only
// text and nothing reads it, so it has to be kept equal to the rule that picks ASCII or binary by
// extension.
const char* const kConvExtBlock =
    "\n"
    "     -conv <src>.<dest>\n"
    "                   転送ファイルの内容に対して,文字コード変換を行います.\n"
    "                   <src>を転送元文字コード,<dest>を転送先文字コードとして変換します.\n"
    "                   転送タイプ識別で アスキー となった場合のみ変換を行います. \n"
    "                   拡張子が以下の場合,アスキーと識別します.\n"
    "\n"
    "                       html  htm   css   cgi   js    jsp   asp   pl \n"
    "                       csv   txt   log   ini   cnf   conf  cfg \n"
    "                       c     h     cpp   mk \n"
    "                       sh    csh   awk \n"
    "                       java  jav \n"
    "                       sql   bat \n";

// The user writes source first in both directions, while the job keeps the local file's encoding
// first. "sjis.euc" parses to 12; CheckConversions stores 12 for a send but swaps the digits to 21
// for a receive, where the source is the remote file.
const char* const kConvSimpleBlock =
    "\n"
    "     -conv <src>.<dest>\n"
    "                   転送ファイルの内容に対して,文字コード変換を行います.\n"
    "                   <src>を転送元文字コード,<dest>を転送先文字コードとして変換します.\n"
    "\n"
    "                       -conv sjis.euc    S-JIS(転送元)から,EUC(転送先)に変換します.\n"
    "                       -conv euc.sjis    EUC(転送元)から,S-JIS(転送先)に変換します.\n"
    "                       -conv utf.sjis    UTF-8(転送元)から,S-JIS(転送先)に変換します.\n"
    "                                         上記 sjis,euc,utf のほかに jis をサポートしています.\n";

// The value is kept as the decimal number its digits spell, so 644 is stored as six hundred and
// forty-four, not as octal. CheckPermission refuses the digits 8 and 9 with -1026. For receives it
// resets the permission to 0, but only after that test, so a bad value stops a GET too.
const char* const kFileOptions =
    "     -hash         転送経過をハッシュマーク(#)にて表示します.\n"
    "                   大きいファイルを転送するときの経過確認に便利です.\n"
    "\n"
    "     -p <permission>\n"
    "                   ファイル転送後にファイルのアクセス権を更新します. (ＰＵＴ系のみ有効)\n"
    "                   <permission> には, UNIXの chmodコマンドで使用する３桁の数値を指定します.\n";

// -dd matters only for directory transfers: SetFlags always turns the report on for other
// operations. The upper limit of 16 for -par is spelled out here, while CheckConnections compares
// with ops::kMaxConnections, so both must change together.
const char* const kDirOptions =
    "     -hash         転送経過をハッシュマーク(#)にて表示します.\n"
    "                   大きいファイルを転送するときの経過確認に便利です.\n"
    "\n"
    "     -dd           ファイル毎に転送結果を表示します.\n"
    "                   ディレクトリ内に多くのファイルが存在するときの経過確認に便利です.\n"
    "\n"
    "     -par <n>      <n> 本の接続で並行してファイルを転送します.\n"
    "                   デフォルトは１本です. １本から１６本の範囲で指定可能です.\n"
    "                   転送結果の表示順は,１本の場合と同じです.\n"
    "\n"
    "     -p <permission>\n"
    "                   ディレクトリ転送後にトップディレクトリのみのアクセス権を更新します.\n"
    "                    (ＰＵＴ系のみ有効)\n"
    "                   <permission> には, UNIXの chmodコマンドで使用する３桁の数値を指定します.\n";

// Here -p takes no number: CheckPermission stores 999 for an empty value. -l shares the job field
// AppendOrLong with -append, which works because SetFlags reads -l only for listings and -append
// only for transfers.
const char* const kListOptions =
    "     -l            リスト表示内容をロング形式に変更します.(最終更新時刻,ファイルサイズが追加)\n"
    "\n"
    "     -p            ロング形式のリスト内容にアクセス権情報を追加します.\n"
    "                   アクセス権情報は UNIXの lsコマンドで表示されるフォーマットと同様ですが,\n"
    "                   一部 \".\" と表記する場合があります. これは,権限に関する情報を得ていない\n"
    "                   ことを表します.\n";

// The number is required for renames: an empty -p is refused with -1026. Without -p the permission
// stays 0.
const char* const kRenameOptions =
    "     -p <permission>\n"
    "                   名称変更後にアクセス権を更新します.\n"
    "                   <permission> には, UNIXの chmodコマンドで使用する３桁の数値を指定します.\n";

// Opens with a blank line and uses the example indentation, so it reads as the tail of a block
// that ends with -p <permission>: kFileOptions, kDirOptions or kRenameOptions. It does not suit
// kListOptions, whose -p has no number.
const char* const kPermissionExample =
    "\n"
    "                      例）  -p 644     オーナは Read,Write, その他は Read のみを許可する.\n"
    "\n"
    "                   注意：アクセス権更新コマンドを受け付けないＦＴＰサーバに対して,\n"
    "                         -p オプションを使用すると処理が正常終了できません.\n";

}  // namespace vorsal::cli
