"""Command-line behaviour of vorsal: parameter errors, run-mode precedence,
help, version and module texts. Each case is an argument vector with the
exact bytes expected on stdout and stderr and the exit status. None of these
runs reaches the network."""
import os
import re
import shutil
import socket
import subprocess
import time

import pytest

from conftest import VORSAL, run_vorsal, run_vorsal_with_mount, sj
import cli_help_texts as T

ABORT = "処理を中止しました.  "
HELP_HINT = "-help  をつけて実行すると指定方法が参照できます.\n"
FAIL = 255


def hint(command):
    return f"-help {command}  をつけて実行すると指定方法が参照できます.\n"


def err(code, text):
    return f"Vorsal-E{code:05d}: {text}\n"


JOB = ["host", "user", "PASV", "PUTA", "src", "dst"]
BAD_HOST = "no-such-host.invalid"
COMMANDS = "LIST, RLIST, DPUT, DPUTA, DPUTB, DGET, DGETA, DGETB, PUTA, PUTB, GETA, GETB, DRENAME, RENAME"
HELP_TOPICS = "PUTA, PUTB, GETA, GETB, DPUT, DPUTA, DPUTB, DGET, DGETA, DGETB, LIST, RLIST, RENAME, DRENAME"
NOT_RESOLVED = "ホスト名,またはネットワーク設定(DNSサーバアドレス, hosts など) に誤りがないか確認してください.\n"


def wrong(name, text):
    return f"{name}の指定( {text} )が正しくありません."


def option_wrong(name, keyword):
    return f"{name}(-{keyword})オプションの指定が正しくありません."


# (id, argument vector, exit status, stdout, stderr); texts in UTF-8.
CASES = [
    ("no-arguments", [], FAIL, ABORT + HELP_HINT, err(0, "パラメータが必要です.")),
    ("surplus-positional", JOB + ["extra"], FAIL, ABORT + HELP_HINT, err(1, "パラメータが多すぎます.")),
    ("too-few", ["h", "u", "PASV", "PUTA"], FAIL, ABORT + HELP_HINT, err(2, "パラメータが不足しています.")),
    ("unknown-option", JOB + ["-W", "1"], FAIL, ABORT + HELP_HINT, err(4, "-W はサポートしていません.")),
    ("disabled-option", JOB + ["-sz", "f"], FAIL, ABORT + HELP_HINT, err(4, "-sz はサポートしていません.")),
    ("plog-without-value", JOB + ["-plog"], FAIL, ABORT + "-plog のあとには必ず値を指定してください.\n",
     err(16, option_wrong("プロトコルログファイル", "plog"))),
    ("cp-without-value", JOB + ["-cp", "-w", "0"], FAIL, ABORT + "-cp のあとには必ず値を指定してください.\n",
     err(16, option_wrong("制御ポート", "cp"))),
    ("cp-letters", JOB + ["-cp", "ftp"], FAIL,
     ABORT + "-cp のあとには数値を指定してください. 英字などは許可していません.\n",
     err(18, option_wrong("制御ポート", "cp"))),
    ("cp-six-digits", JOB + ["-cp", "100000"], FAIL, ABORT + "-cp のあとの値は 5 文字以内で指定してください.\n",
     err(15, option_wrong("制御ポート", "cp"))),
    ("w-without-value", JOB + ["-w"], FAIL, ABORT + "-w のあとには必ず値を指定してください.\n",
     err(16, option_wrong("上書き抑止レベル", "w"))),
    ("w-before-option", JOB + ["-w", "-d", "1"], FAIL, ABORT + "-w のあとには必ず値を指定してください.\n",
     err(16, option_wrong("上書き抑止レベル", "w"))),
    ("w-two-digits", JOB + ["-w", "12"], FAIL, ABORT + "-w のあとの値は 1 文字で指定してください.\n",
     err(19, option_wrong("上書き抑止レベル", "w"))),
    ("w-negative", JOB + ["-w", "-1"], FAIL,
     ABORT + "-w のあとには数値を指定してください. 英字などは許可していません.\n",
     err(18, option_wrong("上書き抑止レベル", "w"))),
    ("wt-too-long", JOB + ["-wt", "100"], FAIL, ABORT + "-wt のあとの値は 2 文字以内で指定してください.\n",
     err(15, option_wrong("ウエイト回数", "wt"))),
    ("cs-sjis-too-long", JOB + ["-cs", "sjis"], FAIL, ABORT + "-cs のあとの値は 3 文字以内で指定してください.\n",
     err(15, option_wrong("リモート文字コード", "cs"))),
    ("cs-before-option", JOB + ["-cs", "-hash"], FAIL, ABORT + "-cs のあとには必ず値を指定してください.\n",
     err(16, option_wrong("リモート文字コード", "cs"))),
    ("p-four-digits", JOB + ["-p", "7555"], FAIL, ABORT + "-p のあとの値は 3 文字で指定してください.\n",
     err(19, option_wrong("アクセス権", "p"))),
    ("p-takes-the-object", ["h", "u", "PASV", "LIST", "-p", "dir"], FAIL,
     ABORT + "-p のあとには数値を指定してください. 英字などは許可していません.\n",
     err(18, option_wrong("アクセス権", "p"))),
    ("host-too-long", ["h" * 65], FAIL, ABORT + "64 文字以内で指定してください.\n",
     err(5, f"リモートホストの指定( {'h' * 32}... )が正しくありません.")),
    ("user-too-long", ["h", "u" * 33], FAIL, ABORT + "32 文字以内で指定してください.\n",
     err(5, f"ユーザの指定( {'u' * 32}... )が正しくありません.")),
    ("mode-with-dash", ["h", "u", "PA-V"], FAIL, ABORT + HELP_HINT, err(8, wrong("転送モード", "PA-V"))),
    ("mode-five-letters", ["h", "u", "PASVX"], FAIL, ABORT + "4 文字以内で指定してください.\n",
     err(5, wrong("転送モード", "PASVX"))),
    # Checks of the FTP job, in their order.
    ("mode-two-letters", ["h", "u", "PA", "PUTA", "s", "d"], FAIL,
     ABORT + "ACTV または PASV を指定してください.\n", err(1004, wrong("転送モード", "PA"))),
    ("empty-texts", ["", "", "", "", ""], FAIL, ABORT + "ACTV または PASV を指定してください.\n",
     err(1004, wrong("転送モード", ""))),
    ("command-put", ["h", "u", "pasv", "PUT", "s", "d"], FAIL,
     ABORT + f"指定できるコマンドは, {COMMANDS} です.\n", err(1005, wrong("コマンド", "PUT"))),
    ("source-ends-in-slash", ["h", "u", "act", "puta", "dir/", "d"], FAIL,
     ABORT + "ファイル名の最後が / または \\ にならないように指定してください.\n",
     err(1006, wrong("転送元ファイル", "dir/"))),
    ("rename-source-backslash", ["h", "u", "ACTV", "RENAME", "a\\", "b"], FAIL,
     ABORT + "ファイル名の最後が / または \\ にならないように指定してください.\n",
     err(1006, wrong("転送元ファイル", "a\\"))),
    ("destination-missing", ["h", "u", "pas", "rename", "s"], FAIL, ABORT + hint("RENAME"),
     err(1007, "転送先ファイル が指定されていません.")),
    ("dput-source-slash-accepted", ["h", "u", "ACT", "dput", "dir/", "d", "-w", "3"], FAIL,
     ABORT + hint("DPUT"), err(1009, wrong("上書き抑止レベル", "w"))),
    ("d-three", JOB + ["-d", "3"], FAIL, ABORT + hint("PUTA"),
     err(1010, wrong("ディレクトリ作成抑止レベル", "d"))),
    ("list-without-destination", ["h", "u", "PASV", "LIST", "obj", "-wt", "0"], FAIL, ABORT + HELP_HINT,
     err(1011, wrong("ウエイト回数", "wt"))),
    ("wt-00", JOB + ["-wt", "00"], FAIL, ABORT + HELP_HINT, err(1011, wrong("ウエイト回数", "wt"))),
    # The control port comes after the wait count and before the conversions.
    ("cp-zero", JOB + ["-cp", "0", "-conv", "euc"], FAIL, ABORT + HELP_HINT, err(1013, wrong("制御ポート", "cp"))),
    ("cp-65536", JOB + ["-cp", "65536"], FAIL, ABORT + HELP_HINT, err(1013, wrong("制御ポート", "cp"))),
    ("cp-after-wt", JOB + ["-cp", "0", "-wt", "0"], FAIL, ABORT + HELP_HINT,
     err(1011, wrong("ウエイト回数", "wt"))),
    # The connections of a tree job come after the control port.
    ("par-after-cp", ["h", "u", "PASV", "DPUTB", "s", "d", "-par", "0", "-cp", "0"], FAIL, ABORT + HELP_HINT,
     err(1013, wrong("制御ポート", "cp"))),
    ("par-0", ["h", "u", "PASV", "DPUTB", "s", "d", "-par", "0"], FAIL, ABORT + hint("DPUTB"),
     err(1034, wrong("並列接続数", "par"))),
    ("par-17", ["h", "u", "PASV", "dgetb", "s", "d", "-par", "17"], FAIL, ABORT + hint("DGETB"),
     err(1034, wrong("並列接続数", "par"))),
    ("par-letters", JOB + ["-par", "x"], FAIL,
     ABORT + "-par のあとには数値を指定してください. 英字などは許可していません.\n",
     err(18, option_wrong("並列接続数", "par"))),
    ("par-too-long", JOB + ["-par", "100"], FAIL, ABORT + "-par のあとの値は 2 文字以内で指定してください.\n",
     err(15, option_wrong("並列接続数", "par"))),
    ("par-without-value", JOB + ["-par"], FAIL, ABORT + "-par のあとには必ず値を指定してください.\n",
     err(16, option_wrong("並列接続数", "par"))),
    # -retry takes one digit: 0 to 9.
    ("retry-10", JOB + ["-retry", "10"], FAIL, ABORT + "-retry のあとの値は 1 文字で指定してください.\n",
     err(19, option_wrong("再試行回数", "retry"))),
    ("retry-letters", JOB + ["-retry", "x"], FAIL,
     ABORT + "-retry のあとには数値を指定してください. 英字などは許可していません.\n",
     err(18, option_wrong("再試行回数", "retry"))),
    ("retry-without-value", JOB + ["-retry"], FAIL, ABORT + "-retry のあとには必ず値を指定してください.\n",
     err(16, option_wrong("再試行回数", "retry"))),
    ("conv-single-name", JOB + ["-conv", "euc"], FAIL, ABORT + hint("PUTA"),
     err(1020, wrong("データ文字コード変換", "conv"))),
    ("conv-two-dots", JOB + ["-conv", "sjis.euc."], FAIL, ABORT + hint("PUTA"),
     err(1020, wrong("データ文字コード変換", "conv"))),
    ("cs-unknown", JOB + ["-cs", "utp"], FAIL, ABORT + HELP_HINT, err(1032, wrong("リモート文字コード", "cs"))),
    ("p-empty-put", JOB + ["-p"], FAIL, ABORT + hint("PUTA"), err(1026, wrong("アクセス権", "p"))),
    ("p-empty-dput", ["h", "u", "PASV", "DPUT", "s", "d", "-p"], FAIL, ABORT + hint("DPUT"),
     err(1026, wrong("アクセス権", "p"))),
    ("p-empty-drename", ["h", "u", "PASV", "DRENAME", "s", "d", "-p"], FAIL, ABORT + hint("DRENAME"),
     err(1026, wrong("アクセス権", "p"))),
    ("p-eight", ["h", "u", "PASV", "GETA", "s", "d", "-p", "648"], FAIL, ABORT + hint("GETA"),
     err(1026, wrong("アクセス権", "p"))),
    # Accepted lines stop only at the name lookup of an unresolvable host.
    ("p-empty-list-accepted", [BAD_HOST, "u", "PASV", "LIST", "obj", "-p", "-l"], FAIL, ABORT + NOT_RESOLVED,
     err(1002, f"ホスト名( {BAD_HOST} )からＩＰアドレスへの変換に失敗しました.")),
    ("p-empty-geta-accepted", [BAD_HOST, "u", "PASV", "GETA", "s", "d", "-p"], FAIL, ABORT + NOT_RESOLVED,
     err(1002, f"ホスト名( {BAD_HOST} )からＩＰアドレスへの変換に失敗しました.")),
    ("all-options-accepted", [BAD_HOST, "u", "pasv", "dgetb", "s", "d", "-w", "0", "-d", "2", "-wt", "99",
                              "-conv", "euc.jis", "-cs", "jis", "-append", "-hash", "-dd", "-p", "644", "-par", "16",
                              "-pw", "-secret"], FAIL, ABORT + NOT_RESOLVED,
     err(1002, f"ホスト名( {BAD_HOST} )からＩＰアドレスへの変換に失敗しました.")),
    # Run-mode precedence.
    ("ver-first", ["-ver", "-x"], 0, "vorsal : Version 1.0.0 : LastUpdate 2026/12/15\n", ""),
    ("ver-after-error-unseen", ["-x", "-ver"], FAIL, ABORT + HELP_HINT, err(4, "-x はサポートしていません.")),
    ("ver-over-help", ["-help", "-ver"], 0, "vorsal : Version 1.0.0 : LastUpdate 2026/12/15\n", ""),
    ("ver-over-parse-error-after-it", ["-ver", "h", "u", "PA-V"], 0,
     "vorsal : Version 1.0.0 : LastUpdate 2026/12/15\n", ""),
    ("help-over-hint", ["-hint", "-help", "list"], 0, None, ""),
    ("pwadd-over-pwls", ["-pwls", "-pwadd", "h", "u", "-pw", ""], FAIL, ABORT + HELP_HINT,
     err(8008, option_wrong("パスワード", "pw"))),
    ("pwadd-third-positional", ["-pwadd", "h", "u", "x"], FAIL, ABORT + HELP_HINT,
     err(8001, "パラメータが多すぎます.")),
    ("pwdel-no-user", ["-pwdel", "h"], FAIL, ABORT + HELP_HINT, err(8002, "パラメータが不足しています.")),
    ("pwadd-host-too-long", ["-pwadd", "h" * 65, "u"], FAIL, ABORT + "64 文字以内で指定してください.\n",
     err(8005, f"リモートホストの指定( {'h' * 32}... )が正しくありません.")),
    ("pwadd-user-too-long", ["-pwadd", "h", "u" * 33], FAIL, ABORT + "32 文字以内で指定してください.\n",
     err(8005, f"ユーザの指定( {'u' * 32}... )が正しくありません.")),
    ("pwadd-unknown-option", ["-pwadd", "h", "u", "-q"], FAIL, ABORT + "64 文字以内で指定してください.\n",
     err(8005, wrong("リモートホスト", "-q"))),
    ("pwadd-pw-without-value", ["-pwadd", "h", "u", "-pw"], FAIL, ABORT + "-pw のあとには必ず値を指定してください.\n",
     err(16, option_wrong("パスワード", "pw"))),
    ("pwls-with-host", ["-pwls", "h"], FAIL, ABORT + HELP_HINT, err(8001, "パラメータが多すぎます.")),
    ("pwls-after-error-unseen", ["-x", "-pwls"], FAIL, ABORT + HELP_HINT, err(4, "-x はサポートしていません.")),
    # Help topics that are no command.
    ("help-unknown", ["-help", "put"], FAIL, ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n",
     err(1040, option_wrong("ヘルプ", "help"))),
    ("help-too-long", ["-help", "TOOLONGX"], FAIL, ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n",
     err(1040, option_wrong("ヘルプ", "help"))),
    ("hint-unknown", ["-hint", "ls"], FAIL, ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n",
     err(1040, option_wrong("ヘルプ", "help"))),
]


@pytest.mark.parametrize("args,rc,out,errout", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_command_line(args, rc, out, errout):
    r = run_vorsal(args)
    assert r.rc == rc, r
    assert r.err == sj(errout)
    if out is not None:
        assert r.out == sj(out)


def test_a_name_server_that_never_answers_fails_the_lookup_within_the_wait_budget(tmp_path):
    """-wt 1 gives the name lookup one wait (4 s): a name server that takes
    every query and answers none, which the resolver itself would wait 30 s
    for, ends the job as an unresolvable host does, after its budget."""
    if os.geteuid() != 0:
        pytest.skip("the silent name server's port 53 needs root")
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    silent.bind(("127.0.0.53", 53))
    resolv = tmp_path / "resolv.conf"
    resolv.write_text("nameserver 127.0.0.53\noptions timeout:30 attempts:1\n")
    host = "ftp.example.test"
    started = time.monotonic()
    try:
        r = run_vorsal_with_mount(resolv, "/etc/resolv.conf", [host, "u", "PASV", "GETB", "a", "b", "-pw", "x", "-wt", "1"],
                                  cwd=tmp_path)
    finally:
        silent.close()
    elapsed = time.monotonic() - started
    assert (r.rc, r.out, r.err) == (
        FAIL, sj(ABORT + NOT_RESOLVED), sj(err(1002, f"ホスト名( {host} )からＩＰアドレスへの変換に失敗しました.")))
    assert 3.5 < elapsed < 10


def test_help_over_hint_prints_the_full_list_help():
    assert run_vorsal(["-hint", "-help", "list"]).out == run_vorsal(["-help", "LIST"]).out


# Raw bytes: over-long texts, bytes 0x80..0xFF and a lone lead byte.
RAW_CASES = [
    ("long-unknown-option", [b"-" + b"x" * 10000], FAIL, sj(ABORT + HELP_HINT),
     b"Vorsal-E00004: -" + b"x" * 126 + b"\n"),
    ("long-host", [b"\x83\x5c" * 5000], FAIL, sj(ABORT + "64 文字以内で指定してください.\n"),
     sj("Vorsal-E00005: リモートホストの指定( ") + b"\x83\x5c" * 16 + sj("... )が正しくありません.\n")),
    ("long-source", [b"h", b"u", b"PASV", b"PUTA", b"s" * 10000], FAIL, sj(ABORT + "256 文字以内で指定してください.\n"),
     sj("Vorsal-E00005: 転送元ファイルの指定( " + "s" * 32 + "... )が正しくありません.\n")),
    ("long-password", [b"h", b"u", b"PASV", b"PUTA", b"s", b"d", b"-pw", b"p" * 10000], FAIL,
     sj(ABORT + "-pw のあとの値は 32 文字以内で指定してください.\n"), sj(err(15, option_wrong("パスワード", "pw")))),
    ("high-bytes-mode", [b"h", b"u", bytes(range(0x80, 0x84))], FAIL, sj(ABORT + HELP_HINT),
     sj("Vorsal-E00008: 転送モードの指定( ") + bytes(range(0x80, 0x84)) + sj(" )が正しくありません.\n")),
    ("high-bytes-command", [b"h", b"u", b"PASV", b"\xff\xfe"], FAIL, sj(ABORT + HELP_HINT),
     sj("Vorsal-E00008: コマンドの指定( ") + b"\xff\xfe" + sj(" )が正しくありません.\n")),
    ("lone-lead-byte-help", [b"-help", b"put\x83"], FAIL, sj(ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n"),
     sj(err(1040, option_wrong("ヘルプ", "help")))),
    ("trail-byte-kept-small", [b"-hint", b"\x82list"], FAIL,
     sj(ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n"), sj(err(1040, option_wrong("ヘルプ", "help")))),
    ("lone-lead-byte-source", [b"h", b"u", b"PASV", b"PUTA", b"dir\x83", b"d", b"-w", b"5"], FAIL,
     sj(ABORT + hint("PUTA")), sj(err(1009, wrong("上書き抑止レベル", "w")))),
    ("sjis-trail-backslash-source", [b"h", b"u", b"PASV", b"GETA", b"\x83\x5c", b"d", b"-d", b"7"], FAIL,
     sj(ABORT + hint("GETA")), sj(err(1010, wrong("ディレクトリ作成抑止レベル", "d")))),
    # An over-long topic leaves the option text itself as the topic.
    ("long-help-topic-name", [b"-hint", b"\xe0" * 10000], FAIL,
     sj(ABORT + f"指定できるコマンドは, {HELP_TOPICS} です.\n"), sj(err(1040, option_wrong("ヘルプ", "help")))),
]


@pytest.mark.parametrize("args,rc,out,errout", [c[1:] for c in RAW_CASES], ids=[c[0] for c in RAW_CASES])
def test_raw_argument_bytes(args, rc, out, errout):
    r = run_vorsal(args)
    assert (r.rc, r.out, r.err) == (rc, out, errout)


# Complete help outputs, byte for byte.
SEPARATOR = "-" * 95 + "\n"
INDENT = " " * 17
COMMON_OPTIONS = (INDENT + "[-pw <password>] [-pwf] [-wt <times>] [-cs <code>] [-sys] \n"
                  + INDENT + "[-cp <port>] [-dp <from>-<to>] [-plog <file>] \n"
                  + INDENT + "[-tls] [-tlsca <file>] \n")


# Transfers end with -progress, -c and -report, -retry; the other commands with -report.
PROGRESS = INDENT + "[-progress] \n" + INDENT + "[-c] [-report <file>] \n"
REPORT = INDENT + "[-report <file>] \n"
RETRY = INDENT + "[-retry <n>] \n"
FILE_OPTIONS = "[-w <n>] [-d <n>] [-append] [-hash] [-p <permission>] \n" + PROGRESS + RETRY
FILE_CONV_OPTIONS = "[-w <n>] [-d <n>] [-append] [-hash] [-conv <src>.<dest>] [-p <permission>] \n" + PROGRESS + RETRY
DIR_CONV_OPTIONS = ("[-w <n>] [-d <n>] [-append] [-hash] [-conv <src>.<dest>] [-dd] \n"
                    + INDENT + "[-p <permission>] \n" + INDENT + "[-par <n>] \n" + PROGRESS + RETRY)
DIR_OPTIONS = ("[-w <n>] [-d <n>] [-append] [-hash] [-dd] [-p <permission>] \n" + INDENT + "[-par <n>] \n"
               + PROGRESS + RETRY)
RENAME_OPTIONS = "[-d <n>] [-p <permission>] \n" + REPORT
LIST_OPTIONS = "[-l] [-p]\n" + REPORT
SAME_ASCII = "上記と同様であるが,転送タイプはアスキーモード固定"
SAME_BINARY = "上記と同様であるが,転送タイプはバイナリモード固定"
TRANSFER = "<source> <destination>"

# Each command's usage: (name, summary, operands, its own option lines,
# the explanation blocks of -help: operands, -w/-d, -conv, options, -p example).
USAGES = {
    "PUTA": ("PUTA", "１ファイルをアスキーモードで送信", TRANSFER, FILE_CONV_OPTIONS, None),
    "GETA": ("GETA", "１ファイルをアスキーモードで受信", TRANSFER, FILE_CONV_OPTIONS,
             (T.FILE_OPERANDS, T.TRANSFER_WD_BLOCK, T.CONV_SIMPLE_BLOCK, T.FILE_OPTIONS, T.PERMISSION_EXAMPLE)),
    "GETB": ("GETB", "１ファイルをバイナリモードで受信", TRANSFER, FILE_OPTIONS,
             (T.FILE_OPERANDS, T.TRANSFER_WD_BLOCK, "", T.FILE_OPTIONS, T.PERMISSION_EXAMPLE)),
    "DGET": ("DGET", "ディレクトリ内のすべてのファイルを受信(転送タイプ自動識別)", TRANSFER, DIR_CONV_OPTIONS,
             (T.DIR_OPERANDS + T.DIR_NOTES, T.TRANSFER_WD_BLOCK, T.CONV_EXT_BLOCK, T.DIR_OPTIONS, T.PERMISSION_EXAMPLE)),
    "DGETA": ("DGETA", SAME_ASCII, TRANSFER, DIR_CONV_OPTIONS, None),
    "DPUTA": ("DPUTA", SAME_ASCII, TRANSFER, DIR_CONV_OPTIONS,
              (T.DIR_OPERANDS + T.DIR_NOTES, T.TRANSFER_WD_BLOCK, T.CONV_SIMPLE_BLOCK, T.DIR_OPTIONS, T.PERMISSION_EXAMPLE)),
    "DPUTB": ("DPUTB", SAME_BINARY, TRANSFER, DIR_OPTIONS,
              (T.DIR_OPERANDS + T.DIR_NOTES, T.TRANSFER_WD_BLOCK, "", T.DIR_OPTIONS, T.PERMISSION_EXAMPLE)),
    "RENAME": ("RENAME", "ファイルの名称変更", "<beforeName> <afterName>", "[-w <n>] " + RENAME_OPTIONS,
               (T.FILE_RENAME_OPERANDS, T.RENAME_WD_BLOCK, "", T.RENAME_OPTIONS, T.PERMISSION_EXAMPLE)),
    "DRENAME": ("DRENAME", "ディレクトリの名称変更", "<beforeName> <afterName>", RENAME_OPTIONS,
                (T.DIR_RENAME_OPERANDS, T.DIR_RENAME_D_BLOCK, "", T.RENAME_OPTIONS, T.PERMISSION_EXAMPLE)),
    "LIST": ("LIST", "ディレクトリ内をリストアップ", "<object>", LIST_OPTIONS,
             (T.LIST_OPERAND, "", "", T.LIST_OPTIONS, "")),
    "RLIST": ("RLIST", "ディレクトリ内をサブディレクトリも含めてリストアップ", "<object>", LIST_OPTIONS,
              (T.LIST_OPERAND, "", "", T.LIST_OPTIONS, "")),
}


def usage_text(topic):
    """The -hint text of a command: its summary and its usage lines."""
    name, summary, operands, options, _ = USAGES[topic]
    return (f"\n  [ {summary} ]\n\n        vorsal  <host> <user> <mode> {name} {operands} \n"
            + COMMON_OPTIONS + INDENT + options)


def help_text(topic):
    """The -help text of a command: a titled header, its usage lines and the
    explanation blocks of its kind, then those of -c (transfers) and -report."""
    name, summary, operands, options, (operand_block, wd, conv, option_block, permission) = USAGES[topic]
    confirm = "\n" + T.CONFIRM_HELP if operands == TRANSFER else ""
    return (SEPARATOR + f" vorsal コマンド詳細説明 -- {name:<7.7}   ({summary})\n" + SEPARATOR + "\n"
            + " ◆書式\n" + f"        vorsal  <host> <user> <mode> {name} {operands} \n" + COMMON_OPTIONS + INDENT + options
            + "\n ◆説明\n\n" + operand_block + "\n" + wd + conv + "\n" + option_block + permission
            + confirm + "\n" + T.REPORT_HELP)


# The topic is taken in any case; DRENAME fills the 7-wide name field exactly.
@pytest.mark.parametrize("mode,topic,expected", [
    ("-hint", "PUTA", usage_text("PUTA")),
    ("-hint", "dgeta", usage_text("DGETA")),  # two option lines
    ("-hint", "DPUTB", usage_text("DPUTB")),  # ends with the connections line
    ("-help", "list", help_text("LIST")),
    ("-help", "DRENAME", help_text("DRENAME")),
    ("-help", "GETB", help_text("GETB")),  # no -conv block
    ("-help", "dget", help_text("DGET")),
    ("-help", "DPUTA", help_text("DPUTA")),
    ("-help", "dputb", help_text("DPUTB")),
    ("-help", "GETA", help_text("GETA")),
    ("-help", "rename", help_text("RENAME")),
    ("-help", "RLIST", help_text("RLIST")),
])
def test_command_help_text(mode, topic, expected):
    r = run_vorsal([mode, topic])
    assert (r.rc, r.out, r.err) == (0, sj(expected), b"")


def test_hint_without_topic_is_the_synopsis():
    r = run_vorsal(["-hint"])
    assert (r.rc, r.out, r.err) == (0, sj(T.SYNOPSIS.replace("%s", "vorsal")), b"")


def test_help_without_topic_full_text():
    header = (SEPARATOR + " " * 41 + "vorsal  ver.1.0.0\n\n"
              + " " * 23 + "Copyright (C) 2026 vorsal developers   Last Update 2026/12/15\n"
              + SEPARATOR + "\n ◆書式\n")
    r = run_vorsal(["-help"])
    assert (r.rc, r.err) == (0, b"")
    assert r.out == sj(header + T.SYNOPSIS.replace("%s", "vorsal") + T.EXPLANATION + T.STORE_BESIDE_PROGRAM)


@pytest.mark.parametrize("long_args, short_args", [
    (["--help"], ["-help"]), (["--help", "getb"], ["-help", "getb"]), (["--version"], ["-ver"]),
    (["--help", "NOSUCH"], ["-help", "NOSUCH"]), (["host", "--version"], ["host", "-ver"])])
def test_long_help_and_version_do_what_help_and_ver_do(long_args, short_args):
    long_run, short_run = run_vorsal(long_args), run_vorsal(short_args)
    assert (long_run.rc, long_run.out, long_run.err) == (short_run.rc, short_run.out, short_run.err)
    assert long_run.out


def test_other_long_spellings_stay_unknown_options():
    r = run_vorsal(["--hint"])
    assert r.rc == 255
    assert r.err == sj("Vorsal-E00004: --hint はサポートしていません.\n")


def tls_library_version():
    """The OpenSSL library the system has, as `openssl version` names it."""
    out = subprocess.run(["openssl", "version"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"\(Library: (.*)\)", out)
    return match.group(1) if match else out.strip()


def test_detailv_module_list():
    expected = (
        "vorsal is compesed of\n"
        "    tarnel_FtpClient.obj\n"
        "        $Revision: cli/run_driver.cpp 1.0.0 2026/12/15 $\n"
        "    tarnel_FtpClientPassword.obj\n"
        "        $Revision: password/password_store.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: password/password_store.h 1.0.0 2026/12/15 $\n"
        "    tarnel_FtpClientPassword.obj contains ...\n"
        "    tarnel_CommonRijndael.obj\n"
        "        $Revision: password/crypto/rijndael.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: password/crypto/rijndael.h 1.0.0 2026/12/15 $\n"
        "    tarnel_CommonSha1.obj\n"
        "        $Revision: password/crypto/sha1.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: password/crypto/sha1.h 1.0.0 2026/12/15 $\n"
        "    \n"
        "    tarnel_CommonFunc1.obj\n"
        "        $Revision: cli/options.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: cli/options.h 1.0.0 2026/12/15 $\n"
        "    tarnel_CharConvBase.obj\n"
        "        $Revision: charconv/converter_selection.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: charconv/converters.h 1.0.0 2026/12/15 $\n"
        "    tarnel_FileAccessRights.obj\n"
        "        $Revision: ops/local_tree.cpp 1.0.0 2026/12/15 $\n"
        "        $Revision: ops/local_tree.h 1.0.0 2026/12/15 $\n"
        f"    TLS: {tls_library_version()}\n")
    r = run_vorsal(["-detailv"])
    assert (r.rc, r.out, r.err) == (0, expected.encode(), b"")
    # Each revision names a source the program is built from.
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    for path in re.findall(r"\$Revision: (\S+) ", expected):
        assert os.path.isfile(os.path.join(src, path)), path


def test_detailv_wins_over_a_later_parse_error_and_hint_over_detailv():
    assert run_vorsal(["-detailv", "-w"]).out.startswith(b"vorsal is compesed of\n")
    assert run_vorsal(["-detailv", "-hint"]).out == sj(T.SYNOPSIS.replace("%s", "vorsal"))


# The system-user privilege check.
SYS_DENIED = (FAIL, sj(ABORT + "システム管理権限を持つユーザで実行してください. ( ex. Administrator )\n"),
              sj(err(90001, "システムユーザで実行する権限がありません.")))


def run_as_nobody(args):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to run as another user")
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VORSAL]
    probe = subprocess.run([*as_nobody, "-ver"], capture_output=True, timeout=60)
    if probe.returncode != 0:
        pytest.skip("the build is not reachable for another user: " + probe.stderr.decode(errors="replace"))
    proc = subprocess.run([*as_nobody, *args], capture_output=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def test_sys_denied_for_an_ordinary_user():
    assert run_as_nobody(["-sys", "-pwls"]) == SYS_DENIED
    assert run_as_nobody(JOB + ["-sys"]) == SYS_DENIED


def test_sys_comes_after_the_informational_modes():
    rc, out, _ = run_as_nobody(["-sys", "-ver"])
    assert (rc, out) == (0, b"vorsal : Version 1.0.0 : LastUpdate 2026/12/15\n")


def test_sys_allowed_for_root_then_the_parse_error_is_reported():
    if os.geteuid() != 0:
        pytest.skip("the superuser is the one allowed")
    r = run_vorsal(["-sys", "h", "u", "PA-V"])
    assert (r.rc, r.out, r.err) == (FAIL, sj(ABORT + HELP_HINT), sj(err(8, wrong("転送モード", "PA-V"))))



def test_password_modes_report_lines(tmp_path):
    """The store keeps its file beside the program, so a private copy is run."""
    binary = tmp_path / "vorsal"
    shutil.copy(VORSAL, binary)

    def run(args):
        r = run_vorsal(args, binary=str(binary))
        return r.rc, r.out, r.err

    assert run(["-pwadd", "h", "u", "-pw", "secret"]) == (
        0, sj("パスワードを登録しました.   ホスト名:h  ユーザ名:u\n"), b"")
    assert run(["-pwadd", "h", "u", "-pw", "other"]) == (
        FAIL, sj("パスワード登録/削除を続行できません. 処理を中止しました.   ホスト名:h  ユーザ名:u\n"),
        sj(err(83200, "登録しようとするパスワードは既に登録されています.")))
    # A stored password lets the job go on to its next check.
    assert run(["h", "u", "PASV", "PUTA", "s", "d", "-pwf", "-wt", "0"]) == (
        FAIL, sj(ABORT + HELP_HINT), sj(err(1011, wrong("ウエイト回数", "wt"))))
    assert run(["x", "u", "PASV", "PUTA", "s", "d", "-pwf"]) == (
        FAIL, sj("処理を中止しました.  -hint をつけて実行すると書式が参照できます.\n"),
        sj(err(81300, "指定のホストとユーザに対応するパスワードが登録されていません.")))
    assert run(["-pwdel", "h", "u"]) == (0, sj("パスワードを削除しました.   ホスト名:h  ユーザ名:u\n"), b"")
    assert run(["-pwdel", "h", "u"]) == (
        FAIL, sj("パスワード登録/削除を続行できません. 処理を中止しました.   ホスト名:h  ユーザ名:u\n"),
        sj(err(83400, "削除しようとするパスワードは登録されていません.")))
