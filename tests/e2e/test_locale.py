"""The local code follows the locale: in a UTF-8 locale every text reaches
the console in UTF-8 (the same text the C locale writes in CP932, converted
by iconv) while names pass unchanged, and the path functions read local
names as UTF-8. The rest of the suite runs in the C locale."""
import os
import re
import subprocess

import pytest

from conftest import UTF8_LOCALE, run_vorsal
from test_dirxfer import local_files, tree
from test_password import Store

C = "C"


def iconv_cp932(data):
    """The C locale's CP932 output as a UTF-8 terminal would show it."""
    return subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8"], input=data, capture_output=True,
                          check=True).stdout


MEASURED = re.compile(rb"\d+ msec|\d+ Kbps|\d+\.\d entries/s")


def steady(data):
    """Durations and rates vary from run to run; everything else is compared."""
    return MEASURED.sub(b"#", data)


def fill_server(server, tmp_path):
    server.put("r.txt", b"remote one\nremote two\n")
    server.put("pub/a.txt", b"x\n")
    server.put("pub/sub/b.bin", b"\x00\x01")
    server.put("up/t.txt", b"old")        # both runs overwrite
    server.put("up/sub/u.bin", b"old")
    (tmp_path / "a.txt").write_bytes(b"local\n")
    (tmp_path / "exists.bin").write_bytes(b"keep")
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True, exist_ok=True)
    (tree / "t.txt").write_bytes(b"t\n")
    (tree / "sub" / "u.bin").write_bytes(b"u")


# Representative commands: help, job reports, errors, a question. Each gives
# the argument vector (s the server), the standard input and the exit status.
MESSAGE_CASES = {
    "help": (lambda s: ["-help"], b"", 0),
    "command help": (lambda s: ["-help", "DGETA"], b"", 0),
    "hint": (lambda s: ["-hint", "PUTA"], b"", 0),
    "unknown help topic": (lambda s: ["-help", "NOPE"], b"", 255),
    "no parameters": (lambda s: [], b"", 255),
    "unsupported command": (lambda s: ["h", "u", "PASV", "PUTX", "a", "b"], b"", 255),
    "wrong mode": (lambda s: ["h", "u", "SIDEWAYS", "PUTA", "a", "b"], b"", 255),
    "wait count": (lambda s: ["h", "u", "PASV", "PUTA", "a", "b", "-wt", "0"], b"", 255),
    "send report": (lambda s: s.job("PASV", "PUTA", "a.txt", "r.txt", "-w", "0"), b"", 0),
    "receive report to stdout": (lambda s: s.job("PASV", "GETA", "r.txt", "-"), b"", 0),
    "tree report": (lambda s: s.job("PASV", "DPUT", "tree", "up", "-d", "0", "-w", "0", "-dd"), b"", 0),
    "listing": (lambda s: s.job("PASV", "RLIST", "pub", "-l"), b"", 0),
    "remote file missing": (lambda s: s.job("PASV", "GETB", "nothing.bin", "n.bin"), b"", 255),
    "overwrite question": (lambda s: s.job("PASV", "GETB", "r.txt", "exists.bin"), b"n\n", 1),
    "login refused": (lambda s: [s.host, s.user, "PASV", "LIST", "/", "-pw", "wrong"], b"", 255),
}


@pytest.mark.parametrize("case", MESSAGE_CASES, ids=list(MESSAGE_CASES))
def test_every_message_in_a_utf8_locale_is_the_c_locale_text_converted(pyftpd, tmp_path, case):
    make_args, stdin, rc = MESSAGE_CASES[case]
    fill_server(pyftpd, tmp_path)
    args = make_args(pyftpd)
    c = run_vorsal(args, stdin=stdin, cwd=tmp_path, locale=C)
    utf8 = run_vorsal(args, stdin=stdin, cwd=tmp_path, locale=UTF8_LOCALE)
    assert (c.rc, utf8.rc) == (rc, rc), (c, utf8)
    assert steady(utf8.out) == steady(iconv_cp932(c.out)), (c, utf8)
    assert steady(utf8.err) == steady(iconv_cp932(c.err)), (c, utf8)
    # Japanese text was there to convert, and the UTF-8 run wrote UTF-8.
    assert (c.out + c.err).decode("ascii", "replace") != (utf8.out + utf8.err).decode("utf-8")


def test_password_messages_and_list_follow_the_locale(tmp_path):
    store = Store(tmp_path)
    shown = {}
    for locale in (C, UTF8_LOCALE):
        runs = [run_vorsal(args, binary=store.bin, locale=locale)
                for args in (["-pwadd", "ftp.example.com", "bob", "-pw", "pw"], ["-pwls"],
                             ["-pwdel", "ftp.example.com", "bob"], ["-pwdel", "ftp.example.com", "bob"])]
        assert [r.rc for r in runs] == [0, 0, 0, 255], runs
        shown[locale] = [(r.out, r.err) for r in runs]
    assert shown[UTF8_LOCALE] == [(iconv_cp932(out), iconv_cp932(err)) for out, err in shown[C]]
    assert b"ftp.example.com" in shown[UTF8_LOCALE][1][0]


def test_a_name_inside_a_message_passes_unchanged(pyftpd, tmp_path):
    name = "データ.bin"
    pyftpd.put(name, b"remote")
    (tmp_path / name).write_bytes(b"local")
    r = run_vorsal(pyftpd.job("PASV", "GETB", name, name), stdin=b"n\n", cwd=tmp_path, locale=UTF8_LOCALE)
    assert (r.rc, r.err) == (1, b"")
    assert r.out == f"ファイル( {name} ) がすでに存在します。上書きしますか？ (y/n) ファイル転送を中止しました.\n".encode()
    assert (tmp_path / name).read_bytes() == b"local"


# Three-byte characters right before every '/': タ (E3 82 BF), ソ (E3 82 BD)
# and 料 (E6 96 99); 表 and モ end names, so a listing line ends right after them.
UTF8_TREE = {
    "データ/ファイル.txt": b"text\n",
    "データ/ソ/表": b"\x00\x01\x02",
    "資料/メモ": b"memo\r\n",
}


def tree_summary(label, count, size, host, src, dst):
    return steady((f"ディレクトリ転送({label})成功.  転送ファイル数:{count} files  転送サイズ:{size} bytes  "
                   f"転送時間:0 msec  転送速度:0 Kbps  リモートホスト:{host}  転送元ディレクトリ:{src} "
                   f"({count} files)  転送先ディレクトリ:{dst}\n").encode())


def test_utf8_names_travel_as_they_are_without_cs(pyftpd, tmp_path):
    src = tree(tmp_path / "src", UTF8_TREE)
    size = sum(len(d) for d in UTF8_TREE.values())
    r = run_vorsal(pyftpd.job("PASV", "DPUTB", str(src), "jp", "-d", "0"), locale=UTF8_LOCALE)
    assert (r.rc, r.err) == (0, b""), r
    assert steady(r.out) == tree_summary("DPUTB", 3, size, pyftpd.host, src, "jp")
    stored = {os.fsencode(rel): data for rel, data in pyftpd.files().items()}
    assert stored == {("jp/" + rel).encode(): data for rel, data in UTF8_TREE.items()}

    dst = tmp_path / "back"
    r = run_vorsal(pyftpd.job("PASV", "DGETB", "jp", str(dst), "-d", "0"), locale=UTF8_LOCALE)
    assert (r.rc, r.err) == (0, b""), r
    assert steady(r.out) == tree_summary("DGETB", 3, size, pyftpd.host, "jp", dst)
    assert local_files(dst) == {rel.encode(): data for rel, data in UTF8_TREE.items()}


@pytest.mark.parametrize("cs,server_code", [("euc", "euc_jp"), ("sjs", "cp932")], ids=["EUC-JP", "Shift-JIS"])
def test_utf8_names_go_in_the_servers_code_with_cs(pyftpd, tmp_path, cs, server_code):
    src = tree(tmp_path / "src", UTF8_TREE)
    r = run_vorsal(pyftpd.job("PASV", "DPUTB", str(src), "日本", "-d", "0", "-cs", cs), locale=UTF8_LOCALE)
    assert (r.rc, r.err) == (0, b""), r
    stored = {os.fsencode(rel): data for rel, data in pyftpd.files().items()}
    assert stored == {("日本/" + rel).encode(server_code): data for rel, data in UTF8_TREE.items()}

    dst = tmp_path / "back"
    r = run_vorsal(pyftpd.job("PASV", "DGETB", "日本", str(dst), "-d", "0", "-cs", cs), locale=UTF8_LOCALE)
    assert (r.rc, r.err) == (0, b""), r
    assert local_files(dst) == {rel.encode(): data for rel, data in UTF8_TREE.items()}
