"""RENAME and DRENAME: the probes of both names, questions answered through
standard input, DELE or directory creation, RNFR/RNTO, SITE CHMOD, the
success line and every failure code."""
import os
import re

import pytest

from conftest import run_vorsal, sj
from ftp_script_server import close, login, step

HOST = "127.0.0.2"
CANNOT = sj("名称変更を継続できません. 処理を中止しました.\n")
AFTER = sj("名称変更は成功しましたが後処理が継続できません. 処理を中止しました.\n")
STOPPED = sj("名称変更を中止しました.\n")
OVERWRITE_Q = sj("ファイル( b.txt ) がすでに存在します。上書きしますか？ (y/n) ")
MAKEDIR_Q = sj("名称変更後のディレクトリ( new ) が存在しません。作成しますか？ (y/n) ")
MAKEDIR_Q_DIR = sj("転送先にディレクトリ( arc ) が存在しません。作成しますか？ (y/n/cancel) ")


def job(command, old, new, *options):
    return [HOST, "u", "PASV", command, old, new, "-pw", "p", *options]


def error_line(code, text):
    return b"Vorsal-E%05d: " % -code + sj(text) + b"\n"


def report(old, new, action="rename", size=None, rights=None, host=HOST):
    """The success line; the processing time is measured, so it is a pattern."""
    if size is None:
        head = sj(f"ディレクトリ名変更成功.  操作:{action}  処理時間:")
        tail = sj(f" msec  リモートホスト:{host}  変更前:{old}  変更後:{new}")
    else:
        head = sj(f"ファイル名変更成功.  操作:{action}  処理時間:")
        tail = sj(f" msec  リモートホスト:{host}  変更前:{old} ({size} bytes)  変更後:{new}")
    if rights is not None:
        tail += sj(f"  アクセス権:{rights:03d}")
    return re.escape(head) + rb"\d+" + re.escape(tail + b"\n")


PWD = step("PWD", '257 "/home" is the current directory.')
BACK = step("CWD /home", "250 ok")


def old_file(name, size=5):
    return [step("TYPE I", "200 ok"), step(f"SIZE {name}", f"213 {size}")]


def old_dir(name):
    return [step("TYPE I", "200 ok"), step(f"SIZE {name}", "550 no"), PWD, step(f"CWD {name}", "250 ok"), BACK]


def new_absent(name):
    return [step(f"SIZE {name}", "550 no"), PWD, step(f"CWD {name}", "550 no"), BACK]


def new_file(name, size=3):
    return [step(f"SIZE {name}", f"213 {size}")]


def new_dir(name):
    return [step(f"SIZE {name}", "550 no"), PWD, step(f"CWD {name}", "250 ok"), BACK]


def new_parent_missing(name, parent):
    return [step(f"SIZE {name}", "550 no"), PWD, step(f"CWD {parent}", "550 no")]


RN = [step("RNFR a.txt", "350 ready"), step("RNTO b.txt", "250 renamed")]
MAKE_NEW = [PWD, step("MKD new", '257 "new" created'), step("CWD new", "250 ok"), BACK]

SUCCESSES = {
    # name: (command, old, new, options, stdin, steps after login, expected stdout pattern)
    "plain rename": ("RENAME", "a.txt", "b.txt", [], b"", [*old_file("a.txt"), *new_absent("b.txt"), *RN],
                     report("a.txt", "b.txt", size=5)),
    "overwrite without asking": (
        "RENAME", "a.txt", "b.txt", ["-w", "0"], b"",
        [*old_file("a.txt"), *new_file("b.txt"), step("DELE b.txt", "250 deleted"), *RN],
        report("a.txt", "b.txt", "overwrite", 5)),
    "overwrite answered y": (
        "RENAME", "a.txt", "b.txt", ["-w", "1"], b"y\n",
        [*old_file("a.txt", 12), *new_file("b.txt"), step("DELE b.txt", "250 deleted"), *RN],
        re.escape(OVERWRITE_Q) + report("a.txt", "b.txt", "overwrite", 12)),
    "missing directory made without asking": (
        "RENAME", "a.txt", "new/b.txt", ["-d", "0"], b"",
        [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new"), *MAKE_NEW,
         step("RNFR a.txt", "350 ready"), step("RNTO new/b.txt", "250 renamed")],
        report("a.txt", "new/b.txt", "rename + make directory", 5)),
    "missing directory answered y": (
        "RENAME", "a.txt", "new/b.txt", ["-d", "1"], b"y\n",
        [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new"), *MAKE_NEW,
         step("RNFR a.txt", "350 ready"), step("RNTO new/b.txt", "250 renamed")],
        re.escape(MAKEDIR_Q) + report("a.txt", "new/b.txt", "rename + make directory", 5)),
    "permission set after the rename": (
        "RENAME", "a.txt", "b.txt", ["-p", "600"], b"",
        [*old_file("a.txt"), *new_absent("b.txt"), *RN, step("SITE CHMOD 600 b.txt", "200 ok")],
        report("a.txt", "b.txt", size=5, rights=600)),
    "directory rename": (
        "DRENAME", "docs/", "docs2", [], b"",
        [*old_dir("docs"), *new_absent("docs2"), step("RNFR docs", "350 ready"), step("RNTO docs2", "250 ok")],
        report("docs", "docs2")),
    "directory into a missing directory, answered y": (
        "DRENAME", "docs", "arc/docs", ["-d", "1"], b"y\n",
        [*old_dir("docs"), *new_parent_missing("arc/docs", "arc"), PWD, step("MKD arc", "257 ok"),
         step("CWD arc", "250 ok"), BACK, step("RNFR docs", "350 ready"), step("RNTO arc/docs", "250 ok")],
        re.escape(MAKEDIR_Q_DIR) + report("docs", "arc/docs", "rename + make directory")),
}


@pytest.mark.parametrize("name", SUCCESSES)
def test_rename_succeeds(script, name):
    command, old, new, options, stdin, steps, pattern = SUCCESSES[name]
    script.load([*login("u", "p"), *steps, step("QUIT", "221 Bye.")])
    r = run_vorsal(job(command, old, new, *options), stdin=stdin)
    assert (r.rc, r.err) == (0, b""), r
    assert re.fullmatch(pattern, r.out), r.out
    assert [c.decode("cp932") for c in script.commands[2:]] == \
        [s.expect for s in steps] + ["QUIT"]
    assert script.errors == []


UNKNOWN = "不明なエラー."
FAILURES = {
    # name: (command, old, new, options, stdin, steps, rc, stdout, error line or None, QUIT sent)
    "overwrite answered n": ("RENAME", "a.txt", "b.txt", ["-w", "1"], b"n\n",
                             [*old_file("a.txt"), *new_file("b.txt")], 1, OVERWRITE_Q + STOPPED, None, True),
    "overwrite answered cancel": ("RENAME", "a.txt", "b.txt", ["-w", "1"], b"cancel\n",
                                  [*old_file("a.txt"), *new_file("b.txt")], 1, OVERWRITE_Q + STOPPED, None, True),
    "overwrite answered Y": ("RENAME", "a.txt", "b.txt", [], b"Y\n",
                             [*old_file("a.txt"), *new_file("b.txt")], 1, OVERWRITE_Q + STOPPED, None, True),
    "overwrite refused by -w 2": ("RENAME", "a.txt", "b.txt", ["-w", "2"], b"",
                                  [*old_file("a.txt"), *new_file("b.txt")], 255, CANNOT,
                                  (-23200, "変更後名称はすでに存在しています."), True),
    "directory answered n": ("RENAME", "a.txt", "new/b.txt", [], b"n\n",
                             [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new")],
                             1, MAKEDIR_Q + STOPPED, None, True),
    "directory refused by -d 2": ("RENAME", "a.txt", "new/b.txt", ["-d", "2"], b"",
                                  [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new")], 255, CANNOT,
                                  (-23300, "名称変更後のディレクトリが存在しません."), True),
    "directory inside itself": ("DRENAME", "docs", "docs/old", [], b"", [], 255, CANNOT,
                                (-20000, "変更後ディレクトリ名に変更前ディレクトリ名が含まれています."), True),
    "new directory name is a file": ("DRENAME", "docs", "docs2", [], b"", [*old_dir("docs"), *new_file("docs2")],
                                     255, CANNOT, (-23101, "変更後名称はファイルとして存在しています."), True),
    "new name is a directory": ("DRENAME", "docs", "docs2", [], b"", [*old_dir("docs"), *new_dir("docs2")],
                                255, CANNOT, (-23100, "変更後名称はディレクトリとして存在しています."), True),
    "file rename of a directory": ("RENAME", "docs", "x", [], b"", old_dir("docs"), 255, CANNOT,
                                   (-23001, "変更対象はディレクトリとして存在しています."), True),
    "directory rename of a file": ("DRENAME", "a.txt", "x", [], b"", old_file("a.txt"), 255, CANNOT,
                                   (-23002, "変更対象はファイルとして存在しています."), True),
    "missing old name": ("RENAME", "a.txt", "b.txt", [], b"",
                         [step("TYPE I", "200 ok"), *new_absent("a.txt")], 255, CANNOT,
                         (-23000, "名称変更対象が存在しません."), True),
    "return after probing the old name refused": (
        "DRENAME", "docs", "docs2", [], b"",
        [step("TYPE I", "200 ok"), step("SIZE docs", "550 no"), PWD, step("CWD docs", "250 ok"),
         step("CWD /home", "550 no")], 255, CANNOT, (-25400, "名称変更対象の存在確認中にＮＧ応答を受信しました."), True),
    "return after probing the new name refused": (
        "RENAME", "a.txt", "b.txt", [], b"",
        [*old_file("a.txt"), step("SIZE b.txt", "550 no"), PWD, step("CWD b.txt", "550 no"),
         step("CWD /home", "550 no")], 255, CANNOT, (-25900, "変更後名称の存在確認中にＮＧ応答を受信しました."), True),
    "connection lost while probing": ("RENAME", "a.txt", "b.txt", [], b"",
                                      [step("TYPE I", "200 ok"), close("SIZE a.txt")], 255, CANNOT,
                                      (-20045, "レスポンス受信中に通信異常が発生しました."), False),
    "DELE refused": ("RENAME", "a.txt", "b.txt", ["-w", "0"], b"",
                     [*old_file("a.txt"), *new_file("b.txt"), step("DELE b.txt", "550 no")], 255, CANNOT,
                     (-26000, UNKNOWN), True),
    "MKD refused": ("RENAME", "a.txt", "new/b.txt", ["-d", "0"], b"",
                    [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new"), PWD, step("MKD new", "550 no")],
                    255, CANNOT, (-26200, "名称変更後のディレクトリ作成中にＮＧ応答を受信しました."), True),
    "created directory not entered": (
        "RENAME", "a.txt", "new/b.txt", ["-d", "0"], b"",
        [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new"), PWD, step("MKD new", "257 ok"),
         step("CWD new", "550 no")], 255, CANNOT, (-26100, "ディレクトリ作成が失敗しました."), True),
    "return after creating refused": (
        "RENAME", "a.txt", "new/b.txt", ["-d", "0"], b"",
        [*old_file("a.txt"), *new_parent_missing("new/b.txt", "new"), *MAKE_NEW[:3], step("CWD /home", "550 no")],
        255, CANNOT, (-26300, UNKNOWN), True),
    "RNFR refused": ("RENAME", "a.txt", "b.txt", [], b"",
                     [*old_file("a.txt"), *new_absent("b.txt"), step("RNFR a.txt", "550 no")], 255, CANNOT,
                     (-27100, "名称変更対象の指定が受け付けられませんでした."), True),
    "RNTO refused": ("RENAME", "a.txt", "b.txt", [], b"",
                     [*old_file("a.txt"), *new_absent("b.txt"), RN[0], step("RNTO b.txt", "553 no")], 255, CANNOT,
                     (-27200, "変更後名称の指定が受け付けられませんでした."), True),
    "SITE CHMOD refused after the rename": (
        "RENAME", "a.txt", "b.txt", ["-p", "600"], b"",
        [*old_file("a.txt"), *new_absent("b.txt"), *RN, step("SITE CHMOD 600 b.txt", "502 no")], 255, AFTER,
        (-29300, "アクセス権変更が受け付けられませんでした.サーバがサポートしていない可能性があります."), True),
}


@pytest.mark.parametrize("name", FAILURES)
def test_rename_stops_or_fails(script, name):
    command, old, new, options, stdin, steps, rc, out, error, quit_sent = FAILURES[name]
    script.load([*login("u", "p"), *steps, step("QUIT", "221 Bye.")])
    r = run_vorsal(job(command, old, new, *options), stdin=stdin)
    assert (r.rc, r.out, r.err) == (rc, out, error_line(*error) if error else b""), r
    sent = [c.decode("cp932") for c in script.commands[2:]]
    assert sent == [s.expect for s in steps] + (["QUIT"] if quit_sent else [])
    assert script.errors == []


# ---------------------------------------------------------------------------
# Real servers: the names really change.

def test_rename_a_file_on_a_real_server(ftp_server):
    ftp_server.put("a.txt", b"alpha")
    r = run_vorsal(ftp_server.job("PASV", "RENAME", "a.txt", "b.txt"))
    assert r.rc == 0, r
    assert re.fullmatch(report("a.txt", "b.txt", size=5, host=ftp_server.host), r.out), r.out
    assert ftp_server.files() == {"b.txt": b"alpha"}


def test_overwrite_and_move_into_new_directories_on_a_real_server(ftp_server):
    ftp_server.put("a.txt", b"alpha")
    ftp_server.put("b.txt", b"old")
    r = run_vorsal(ftp_server.job("PASV", "RENAME", "a.txt", "b.txt", "-w", "0"))
    assert r.rc == 0, r
    assert ftp_server.files() == {"b.txt": b"alpha"}
    r = run_vorsal(ftp_server.job("PASV", "RENAME", "b.txt", "new/deeper/c.txt", "-d", "0", "-p", "600"))
    assert r.rc == 0, r
    assert ftp_server.files() == {"new/deeper/c.txt": b"alpha"}
    assert os.stat(ftp_server.root / "new/deeper/c.txt").st_mode & 0o777 == 0o600


def test_directory_rename_on_a_real_server(ftp_server):
    ftp_server.put("docs/a.txt", b"a")
    ftp_server.put("docs/sub/b.txt", b"b")
    r = run_vorsal(ftp_server.job("PASV", "DRENAME", "docs", "arc/docs", "-d", "0"))
    assert r.rc == 0, r
    assert ftp_server.files() == {"arc/docs/a.txt": b"a", "arc/docs/sub/b.txt": b"b"}
    r = run_vorsal(ftp_server.job("PASV", "DRENAME", "arc", "arc/inner"))
    assert r.rc == 255
    assert ftp_server.files() == {"arc/docs/a.txt": b"a", "arc/docs/sub/b.txt": b"b"}


def test_names_go_out_in_the_server_code(script):
    """-cs euc: every name in SIZE, DELE, RNFR and RNTO is sent in EUC-JP; the
    report shows the names as given (Shift-JIS; 表 ends in the byte 0x5C)."""
    old, new = "表.txt", "新.txt"
    steps = [step("TYPE I", "200 ok"), step(b"SIZE " + old.encode("euc_jp"), "213 4"),
             step(b"SIZE " + new.encode("euc_jp"), "213 1"), step(b"DELE " + new.encode("euc_jp"), "250 ok"),
             step(b"RNFR " + old.encode("euc_jp"), "350 ok"), step(b"RNTO " + new.encode("euc_jp"), "250 ok")]
    script.load([*login("u", "p"), *steps, step("QUIT", "221 Bye.")])
    r = run_vorsal([HOST, "u", "PASV", "RENAME", sj(old), sj(new), "-pw", "p", "-w", "0", "-cs", "euc"])
    assert (r.rc, r.err) == (0, b""), r
    assert re.fullmatch(report(old, new, "overwrite", 4), r.out), r.out
    assert script.commands[2:] == [s.expect if isinstance(s.expect, bytes) else s.expect.encode() for s in steps] + [b"QUIT"]
    assert script.errors == []
