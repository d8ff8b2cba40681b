"""LIST and RLIST: exact output of the three print forms, the summary on
standard error, the commands sent per level, and every failure stage."""
import os
import re
import time

import pytest

from conftest import run_vorsal, sj
from ftp_script_server import close, dos_listing, login, pasv, port, step, xfer
from odd_entries import ODD_ENTRIES, ROWS

HOST = "127.0.0.2"
STOPPED = sj("リスト取得を中止しました.\n")
NOTHING = sj("ファイル、またはディレクトリが存在しません.\n")


def job(command, path, *options, mode="PASV"):
    return [HOST, "u", mode, command, path, "-pw", "p", *options]


def error_line(code, text):
    return b"Vorsal-E%05d: " % -code + sj(text) + b"\n"


def check_summary(err, entries, host, target):
    """The summary line: the time is measured, the rate must follow from it."""
    pattern = (re.escape(sj("リスト取得成功.  処理時間:")) + rb"(\d+)"
               + re.escape(sj(f" msec  エントリ数:{entries}  処理速度:")) + rb"(\d+)\.(\d)"
               + re.escape(sj(f" entries/s  リモートホスト:{host}  対象:")) + re.escape(target) + rb"\n")
    m = re.fullmatch(pattern, err)
    assert m, err
    ms = int(m[1])
    assert ms >= 1
    assert int(m[2]) == entries * 1000 // ms
    assert int(m[3]) == entries * 10000 // ms % 10


def data_steps(active):
    return [port() if active else pasv()]


def probe_dir(path):
    """SIZE refused, CWD into the directory accepted (no parent part)."""
    return [step("TYPE I", "200 Type set to I."), step(f"SIZE {path}", "550 Not a regular file."),
            step(f"CWD {path}", "250 Directory changed.")]


def listing_steps(listing, argument="", active=False):
    command = "LIST" if not argument else f"LIST {argument}"
    return [step("TYPE A", "200 Type set to A."), *data_steps(active), xfer(command, send=listing)]


DOS = dos_listing([("12-31-06", "08:15PM", None, "sub"), ("01-02-07", "12:05AM", 1234, "a b.txt"),
                   ("10-05-09", "11:59AM", 7, "\u30bd\u30d5\u30c8.txt")])  # ソフト: trail byte 0x5C
SOFT = sj("\u30bd\u30d5\u30c8.txt")

FORMS = {
    "names": ([], b"pub/\npub/sub/\npub/a b.txt\npub/" + SOFT + b"\n"),
    "long": (["-l"], b" " * 10 + b" " + b" " * 5 + b" " * 12 + b"pub/\n"
             b"2006/12/31 20:15            pub/sub/\n"
             b"2007/01/02 00:05      1234  pub/a b.txt\n"
             b"2009/10/05 11:59         7  pub/" + SOFT + b"\n"),
    "rights": (["-p"], b"d......... " + b" " * 10 + b" " + b" " * 5 + b" " * 12 + b"pub/\n"
               b"d......... 2006/12/31 20:15            pub/sub/\n"
               b"-......... 2007/01/02 00:05      1234  pub/a b.txt\n"
               b"-......... 2009/10/05 11:59         7  pub/" + SOFT + b"\n"),
    "rights and long": (["-l", "-p", "644"], None),
}


@pytest.mark.parametrize("form", FORMS)
def test_list_of_a_directory_in_each_print_form(script, form):
    options, expected = FORMS[form]
    expected = expected or FORMS["rights"][1]
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(DOS), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "pub", *options))
    assert (r.rc, r.out) == (0, expected), r
    check_summary(r.err, 4, HOST, b"pub")
    assert script.commands == [b"USER u", b"PASS p", b"TYPE I", b"SIZE pub", b"CWD pub", b"TYPE A",
                               b"PASV", b"LIST", b"QUIT"]
    assert script.errors == []


UNIX_TOP = (b"total 12\r\n"
            b"drwxr-xr-x   4 u g 4096 Jan 12  2005 .\r\n"
            b"drwxr-xr-x   3 u g 4096 Jan 12  2005 ..\r\n"
            b"-rw-r--r--   1 u g    5 Jan 12  2005 a\r\n"
            b"-rw-r--r--   1 u g    9 Jan 12  2005 .hidden\r\n"
            b"drwxr-xr-x   2 u g 4096 Jan 12  2005 sub\r\n"
            b"-rw-r--r--   1 u g    3 Jan 12  2005 z\r\n")
UNIX_SUB = b"total 4\r\n-rw-r--r--   1 u g    1 Mar 03  2004 f\r\n"


@pytest.mark.parametrize("active", [False, True])
def test_rlist_descends_with_cwd_and_comes_back(script, active):
    mode = "ACTV" if active else "PASV"
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(UNIX_TOP, active=active),
                 step("CWD sub", "250 ok"), *listing_steps(UNIX_SUB, active=active),
                 step("CWD ..", "250 ok"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("RLIST", "pub/", mode=mode))
    assert (r.rc, r.out) == (0, b"pub/\npub/a\npub/sub/\npub/sub/f\npub/z\n"), r
    check_summary(r.err, 5, HOST, b"pub/")
    data = b"PORT" if active else b"PASV"
    assert [c.split(b" ")[0] if c.startswith(b"PORT") else c for c in script.commands] == \
        [b"USER u", b"PASS p", b"TYPE I", b"SIZE pub", b"CWD pub", b"TYPE A", data, b"LIST",
         b"CWD sub", b"TYPE A", data, b"LIST", b"CWD ..", b"QUIT"]
    assert script.errors == []


def test_list_of_a_file_lists_it_from_its_parent(script):
    line = b"-rw-r--r--   1 u g    5 Jan 12  2005 a.txt\r\n"
    script.load([*login("u", "p"), step("TYPE I", "200 ok"), step("SIZE pub/a.txt", "213 5"),
                 step("CWD pub", "250 ok"), *listing_steps(line, "a.txt"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "pub/a.txt", "-l"))
    assert (r.rc, r.out) == (0, b"2005/01/12 00:00         5  pub/a.txt\n"), r
    check_summary(r.err, 1, HOST, b"pub/a.txt")
    assert script.errors == []


def test_list_of_the_root(script):
    script.load([*login("u", "p"), step("TYPE I", "200 ok"), step("SIZE /", "550 no"),
                 *listing_steps(b"-rw-r--r--   1 u g    5 Jan 12  2005 x\r\n"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "/"))
    assert (r.rc, r.out) == (0, b"/\n/x\n"), r
    check_summary(r.err, 2, HOST, b"/")
    assert script.errors == []


def test_list_of_a_missing_path_finds_nothing(script):
    script.load([*login("u", "p"), step("TYPE I", "200 ok"), step("SIZE gone", "550 no"),
                 step("CWD gone", "550 no"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "gone"))
    assert (r.rc, r.out) == (1, NOTHING), r
    check_summary(r.err, 0, HOST, b"gone")
    assert script.commands[-1] == b"QUIT"
    assert script.errors == []


def test_an_unterminated_last_line_is_not_an_entry(script):
    listing = b"-rw-r--r-- 1 u g 5 Jan 12 2005 a\r\n-rw-r--r-- 1 u g 5 Jan 12 2005 b"
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(listing), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "pub"))
    assert (r.rc, r.out) == (0, b"pub/\npub/a\n"), r
    check_summary(r.err, 2, HOST, b"pub")


UNKNOWN = "不明なエラー."
FAILURES = {
    # name: (path, steps after login, code, message, QUIT expected)
    "parent of a found file refused": (
        "pub/a.txt", [step("TYPE I", "200 ok"), step("SIZE pub/a.txt", "213 5"), step("CWD pub", "550 no")],
        -55100, "リスト対象の存在確認中にＮＧ応答を受信しました.", True),
    "connection lost at SIZE": (
        "pub/a.txt", [step("TYPE I", "200 ok"), close("SIZE pub/a.txt")],
        -50045, "レスポンス受信中に通信異常が発生しました.", False),
    "PASV refused": ("pub", [*probe_dir("pub"), step("TYPE A", "200 ok"), step("PASV", "502 no")],
                     -58200, UNKNOWN, True),
    "LIST refused": ("pub", [*probe_dir("pub"), step("TYPE A", "200 ok"), pasv(), step("LIST", "550 no")],
                     -58300, UNKNOWN, True),
    "completion not 226": ("pub", [*probe_dir("pub"), step("TYPE A", "200 ok"), pasv(),
                                   xfer("LIST", send=b"", final="451 aborted")], -58500, UNKNOWN, True),
}


@pytest.mark.parametrize("name", FAILURES)
def test_listing_failures(script, name):
    path, steps, code, message, quit_sent = FAILURES[name]
    script.load([*login("u", "p"), *steps, step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", path, "-wt", "1"))
    own_line = b"pub/\n" if path == "pub" else b""
    assert (r.rc, r.err, r.out) == (255, error_line(code, message), own_line + STOPPED), r
    assert (script.commands[-1] == b"QUIT") == quit_sent, script.commands


def test_refused_cwd_into_a_subdirectory_keeps_the_printed_lines(script):
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(UNIX_TOP),
                 step("CWD sub", "550 Permission denied."), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("RLIST", "pub"))
    assert r.rc == 255
    assert r.out == b"pub/\npub/a\npub/sub/\n" + STOPPED
    assert r.err == error_line(-58800, "リスト対象ディレクトリへの移動中にＮＧ応答を受信しました.")
    assert script.commands[-1] == b"QUIT"


def test_active_connection_never_made_times_out(script):
    script.load([*login("u", "p"), *probe_dir("pub"), step("TYPE A", "200 ok"), port(),
                 xfer("LIST", connect=False, final="425 Can't open data connection."),
                 step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "pub", "-wt", "1", mode="ACTV"))
    assert r.rc == 255
    assert r.out == b"pub/\n" + STOPPED
    assert r.err == (sj("Vorsal-W00034: 接続リクエスト待ちタイムアウト.試行回数 [1/1]\n")
                     + error_line(-53134, "アクティブモードのデータセッション確立中にタイムアウトが発生しました."))
    assert b"QUIT" not in script.commands


def test_listing_data_that_stops_coming_times_out(script):
    script.load([*login("u", "p"), *probe_dir("pub"), step("TYPE A", "200 ok"), pasv(),
                 xfer("LIST", hold_data=True, final=None), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("LIST", "pub", "-wt", "1"))
    assert r.rc == 255
    assert r.out == b"pub/\n" + STOPPED
    assert r.err == (sj("Vorsal-W00047: データ受信タイムアウト.試行回数 [1/1]\n")
                     + error_line(-53447, "リストデータ受信中にタイムアウトが発生しました."))
    assert b"QUIT" not in script.commands


# ---------------------------------------------------------------------------
# Real servers: a nested tree, listed recursively in both data-connection modes.

OLD = time.mktime((2005, 1, 12, 12, 0, 0, 0, 0, -1))


def make_tree(server):
    for rel, data in {"pub/a.txt": b"hello", "pub/sub/f.bin": b"\x00" * 2048,
                      "pub/sub/deep/x y.txt": b"xy", "pub/empty/.keep": b""}.items():
        server.put(rel, data)
    for p in sorted(server.root.rglob("*"), reverse=True):
        os.utime(p, (OLD, OLD))


def split_levels(lines, prefix, found):
    """Reads one directory's block of a recursive listing: its entries, each
    subdirectory's block directly after the subdirectory's own line."""
    names = found.setdefault(prefix, set())
    while lines and lines[0].startswith(prefix + "/"):
        rest = lines.pop(0)[len(prefix) + 1:]
        assert "/" not in rest.rstrip("/"), rest
        names.add(rest)
        if rest.endswith("/"):
            split_levels(lines, prefix + "/" + rest[:-1], found)
    return found


@pytest.mark.parametrize("mode", ["PASV", "ACTV"])
def test_rlist_of_a_nested_tree_on_a_real_server(ftp_server, mode):
    make_tree(ftp_server)
    r = run_vorsal(ftp_server.job(mode, "RLIST", "pub"))
    assert r.rc == 0, r
    lines = r.out.decode().splitlines()
    assert lines[0] == "pub/"
    found = split_levels(lines[1:], "pub", {})
    assert found == {"pub": {"a.txt", "sub/", "empty/"}, "pub/sub": {"f.bin", "deep/"},
                     "pub/sub/deep": {"x y.txt"}, "pub/empty": set()}
    check_summary(r.err, 7, ftp_server.host, b"pub")


def test_long_listing_with_rights_on_a_real_server(ftp_server):
    make_tree(ftp_server)
    r = run_vorsal(ftp_server.job("PASV", "LIST", "pub/sub", "-p"))
    assert r.rc == 0, r
    assert sorted(r.out.splitlines()) == sorted([
        b"d......... " + b" " * 28 + b"pub/sub/",
        b"-rw-r--r-- 2005/01/12 00:00      2048  pub/sub/f.bin",
        b"drwxr-xr-x 2005/01/12 00:00            pub/sub/deep/"])
    check_summary(r.err, 3, ftp_server.host, b"pub/sub")


@pytest.mark.parametrize("entry", ROWS)
def test_rlist_of_odd_entries_on_a_real_server(ftp_server, entry):
    fill, lines, _ = ODD_ENTRIES[entry]
    fill(ftp_server)
    r = run_vorsal(ftp_server.job("PASV", "RLIST", "pub"))
    assert (r.rc, sorted(r.out.decode().splitlines())) == (0, lines), r
    check_summary(r.err, len(lines), ftp_server.host, b"pub")


def test_missing_path_on_a_real_server(ftp_server):
    r = run_vorsal(ftp_server.job("PASV", "LIST", "nothing/here"))
    assert (r.rc, r.out) == (1, NOTHING), r
    check_summary(r.err, 0, ftp_server.host, b"nothing/here")


def test_names_travel_in_the_server_code_and_print_in_shift_jis(script):
    """-cs euc: the listing arrives in EUC-JP and prints in Shift-JIS (表 ends
    in the byte 0x5C there); the CWD into a subdirectory goes out in EUC-JP."""
    euc = lambda text: text.encode("euc_jp")
    top = b"drwxr-xr-x   2 u g 4096 Jan 12  2005 " + euc("日本") + b"\r\n"
    inner = b"-rw-r--r--   1 u g    3 Jan 12  2005 " + euc("表.txt") + b"\r\n"
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(top),
                 step(b"CWD " + euc("日本"), "250 ok"), *listing_steps(inner),
                 step("CWD ..", "250 ok"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("RLIST", "pub", "-cs", "euc"))
    assert (r.rc, r.out) == (0, b"pub/\npub/" + sj("日本") + b"/\npub/" + sj("日本/表.txt") + b"\n"), r
    check_summary(r.err, 3, HOST, b"pub")
    assert script.errors == []


def test_rlist_does_not_descend_into_dot_directories_of_the_second_style(script):
    """The second style keeps "." and ".." as directories: they are listed,
    but a walk into them would never end."""
    top = dos_listing([("12-31-06", "08:15PM", None, "."), ("12-31-06", "08:15PM", None, ".."),
                       ("12-31-06", "08:15PM", None, "sub")])
    inner = dos_listing([("12-31-06", "08:15PM", None, "."), ("01-02-07", "09:00AM", 42, "f")])
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(top), step("CWD sub", "250 ok"),
                 *listing_steps(inner), step("CWD ..", "250 ok"), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("RLIST", "pub"))
    assert (r.rc, r.out) == (0, b"pub/\npub/./\npub/../\npub/sub/\npub/sub/./\npub/sub/f\n"), r
    check_summary(r.err, 6, HOST, b"pub")
    assert script.errors == []


def test_a_listed_directory_name_with_a_line_break_is_never_sent(script):
    """A server could smuggle a command into a CWD through a name: the walk
    lists the entry, skips the directory with a line and goes on, and nothing
    of the name goes out."""
    top = (b"drwxr-xr-x   2 u g 4096 Jan 12  2005 a\nDELE x\r\n"
           b"-rw-r--r--   1 u g    5 Jan 12  2005 after\r\n")
    script.load([*login("u", "p"), *probe_dir("pub"), *listing_steps(top), step("QUIT", "221 Bye.")])
    r = run_vorsal(job("RLIST", "pub"))
    skipped = sj("リストスキップ. ディレクトリ名( ") + b"pub/a\nDELE x" + \
        sj(" )はリモートのパスとして使用できません.\n")
    assert (r.rc, r.out) == (0, b"pub/\npub/a\nDELE x/\n" + skipped + b"pub/after\n"), r
    check_summary(r.err, 3, HOST, b"pub")
    assert script.commands[-1] == b"QUIT"
    assert not any(c.startswith(b"DELE") or c.startswith(b"CWD a") for c in script.commands)