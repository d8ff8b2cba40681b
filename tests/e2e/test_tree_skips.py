"""Entries a tree job cannot carry are skipped with a line and the tree goes
on, against the scripted server: links and files that SIZE does not find,
names that do not survive -cs both ways or that the other code cannot hold,
in the C locale and in a UTF-8 one. Each row gives the listing or the local
tree, the exact command bytes the server must receive, the files written
and the skip lines; the exit status is 0 and the summary says 終了."""
import os
import re

import pytest

from ftp_script_server import pasv, step, xfer
from test_dirxfer import local_files, run_script

HOST = "127.0.0.2"
START = step("PWD", '257 "/" is the current directory.')
BACK = step("CWD /", "250 CWD command successful.")
QUIT = step("QUIT", "221 Goodbye.")
ROOT_IS_DIR = [step("SIZE /data/pub", "550 Not a file."), START, step("CWD /data", "250 OK."),
               step("CWD pub", "250 OK."), BACK]

NOT_A_FILE = "転送スキップ. 転送元ファイル( %s )が存在しないか、通常のファイルではありません."
RETR_REFUSED = "転送スキップ. 転送元ファイル( %s )の転送要求が拒否されました."
NOT_REPRESENTABLE = "転送スキップ. 転送元( %s )の名前は転送先の文字コードで表せません."
NO_ROUND_TRIP = "転送スキップ. 転送元( %s )の名前は文字コードを変換すると元の名前に戻りません."
COLLISION = "転送スキップ. 転送元( %s )の名前は変換すると同じディレクトリの別の名前と重なります."
STOPPED_AT = "転送中止. 転送元( %s )の処理で異常が発生したため、ディレクトリ転送を中止します."
LOCALES = {"C": "cp932", "C.UTF-8": "utf-8"}  # LC_ALL: the code of the program's texts
TIMING = re.compile(rb"\d+ msec  (.{4,16}):\d+ Kbps")


def text(locale, s):
    return s.encode(LOCALES[locale])


def skip_line(locale, template, path):
    head, tail = template.split("%s")
    return text(locale, head) + path + text(locale, tail) + b"\n"


def summary(locale, label, ok, size, found, src, dst):
    status = "成功" if ok == found else "終了"
    return (text(locale, f"ディレクトリ転送({label}){status}.  転送ファイル数:{ok} files  転送サイズ:{size} bytes  "
                         "転送時間:") + b"T msec  " + text(locale, "転送速度:") + b"R Kbps"
            + text(locale, f"  リモートホスト:{HOST}  転送元ディレクトリ:") + src
            + text(locale, f" ({found} files)  転送先ディレクトリ:") + dst + b"\n")


def timing_free(out):
    return TIMING.sub(rb"T msec  \1:R Kbps", out)


def unix(*entries):
    """Listing lines: (name, size) a file, (name, None) a folder, (name, "-> target") a link."""
    out = b""
    for name, size in entries:
        if isinstance(size, bytes):
            out += b"lrwxrwxrwx   1 owner    group           6 Jan 01 12:00 " + name + b" " + size + b"\r\n"
            continue
        kind = b"drwxr-xr-x" if size is None else b"-rw-r--r--"
        out += kind + b"   1 owner    group    %8d Jan 01 12:00 " % (size or 0) + name + b"\r\n"
    return out


def level(directory, listing):
    return [step(f"CWD {directory}", "250 OK."), step("TYPE A", "200 OK."), pasv(), xfer("LIST", send=listing), BACK]


def size_of(path, reply):
    return [step("TYPE I", "200 OK."), step(b"SIZE " + path, reply)]


def fetch(path, data):
    return [*size_of(path, f"213 {len(data)}"), step("TYPE I", "200 OK."), pasv(), xfer(b"RETR " + path, send=data)]


def job(command, src, dst, *options):
    return [HOST, "user", "PASV", command, str(src), str(dst), "-pw", "pass", *options]


# ---------------------------------------------------------------------------
# Entries that are not plain files

@pytest.mark.parametrize("locale", LOCALES)
def test_dget_skips_links_and_vanished_files_and_goes_on(script, tmp_path, locale):
    """A link to a folder and a dangling link (SIZE refused), a file gone
    before SIZE and one gone between SIZE and RETR: a line each; a link to a
    file is fetched as a file; the folder a link names is never entered."""
    dst = tmp_path / "dst"
    listing = unix((b"dirlink", b"-> sub"), (b"dangling", b"-> nowhere"), (b"filelink", b"-> a.bin"),
                   (b"gone.bin", 3), (b"late.bin", 3), (b"z.bin", 1))
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", listing),
             *size_of(b"/data/pub/dirlink", "550 Not a regular file."),
             *size_of(b"/data/pub/dangling", "550 No such file."),
             *fetch(b"/data/pub/filelink", b"link"),
             *size_of(b"/data/pub/gone.bin", "550 No such file."),
             *size_of(b"/data/pub/late.bin", "213 3"), step("TYPE I", "200 OK."), pasv(),
             step("RETR /data/pub/late.bin", "550 No such file."),
             *fetch(b"/data/pub/z.bin", b"z"), QUIT]
    r = run_script(script, steps, job("DGETB", "/data/pub", dst, "-d", "0"), locale=locale)
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == (
        skip_line(locale, NOT_A_FILE, b"/data/pub/dirlink") + skip_line(locale, NOT_A_FILE, b"/data/pub/dangling")
        + skip_line(locale, NOT_A_FILE, b"/data/pub/gone.bin") + skip_line(locale, RETR_REFUSED, b"/data/pub/late.bin")
        + summary(locale, "DGETB", 2, 5, 6, b"/data/pub", os.fsencode(dst)))
    assert local_files(dst) == {b"filelink": b"link", b"z.bin": b"z"}


# ---------------------------------------------------------------------------
# Where a tree ends

@pytest.mark.parametrize("dd", [False, True], ids=["quiet", "dd"])
def test_the_failure_that_ends_a_tree_is_named_with_dd_and_in_the_protocol_log(script, tmp_path, dd):
    dst, log = tmp_path / "dst", tmp_path / "trace.log"
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix((b"a.bin", 1), (b"sub", None))), *fetch(b"/data/pub/a.bin", b"a"),
             step("CWD /data/pub/sub", "550 Permission denied."), QUIT]
    options = ["-d", "0", "-plog", str(log)] + (["-dd"] if dd else [])
    r = run_script(script, steps, job("DGETB", "/data/pub", dst, *options))
    assert r.rc == 255 and r.err == "Vorsal-E05400: ディレクトリの移動中にＮＧ応答を受信しました.\n".encode("cp932")
    named = skip_line("C", STOPPED_AT, b"/data/pub/sub")
    assert (named in r.out) == dd
    assert b"** TREE STOPPED AT /data/pub/sub (-5400) **" in log.read_bytes()


# ---------------------------------------------------------------------------
# Names across -cs: the receive

WAVE_DASH, FULLWIDTH_TILDE = "\u301c", "\uff5e"          # 〜 and ～: both Shift-JIS 81 60
NEC_ONE, IBM_ONE = b"\x87\x54", b"\xfa\x4a"               # ROMAN NUMERAL ONE twice in CP932
EUC_ONE, EUC_IBM_ONE = b"\xad\xb5", b"\x8f\xf3\xfd"       # the same two in EUC-JP-MS


def fetched(listed, data, local):
    return ("fetch", listed, data, local)


def skipped(listed, template, shown):
    return ("skip", listed, template, shown)


# id, locale, -cs, entries in listing order
RECEIVE_NAMES = [
    ("wave-dash-utf-C", "C", "utf", [
        skipped(WAVE_DASH.encode() + b".bin", NO_ROUND_TRIP, b"/data/pub/\\xE3\\x80\\x9C.bin"),
        fetched(FULLWIDTH_TILDE.encode() + b".bin", b"t", b"\x81\x60.bin")]),
    ("utf-name-ending-in-a-lead-byte-C", "C", "utf", [  # 語 ends in 9E: a Shift-JIS lead byte before the CR
        fetched("日本語".encode(), b"g", "日本語".encode("cp932")),
        fetched(b"z.bin", b"z", b"z.bin")]),
    ("wave-dash-utf-UTF8", "C.UTF-8", "utf", [  # UTF-8 on both sides: nothing is converted
        fetched(WAVE_DASH.encode() + b".bin", b"w", WAVE_DASH.encode() + b".bin"),
        fetched(FULLWIDTH_TILDE.encode() + b".bin", b"t", FULLWIDTH_TILDE.encode() + b".bin")]),
    ("roman-one-sjs-C", "C", "sjs", [  # Shift-JIS on both sides: two names, two files
        fetched(NEC_ONE + b".bin", b"n", NEC_ONE + b".bin"),
        fetched(IBM_ONE + b".bin", b"i", IBM_ONE + b".bin")]),
    ("roman-one-sjs-UTF8", "C.UTF-8", "sjs", [
        fetched(NEC_ONE + b".bin", b"n", "\u2160.bin".encode()),
        skipped(IBM_ONE + b".bin", NO_ROUND_TRIP, b"/data/pub/\\xFAJ.bin")]),
    ("roman-one-euc-C", "C", "euc", [
        fetched(EUC_ONE + b".bin", b"n", NEC_ONE + b".bin"),
        skipped(EUC_IBM_ONE + b".bin", NOT_REPRESENTABLE, b"/data/pub/\\x8F\\xF3\\xFD.bin")]),
    ("roman-one-euc-UTF8", "C.UTF-8", "euc", [
        fetched(EUC_ONE + b".bin", b"n", "\u2160.bin".encode()),
        skipped(EUC_IBM_ONE + b".bin", NO_ROUND_TRIP, b"/data/pub/\\x8F\\xF3\\xFD.bin")]),
    ("not-euc-C", "C", "euc", [
        skipped(b"\xff.bin", NOT_REPRESENTABLE, b"/data/pub/\\xFF.bin"),
        skipped("\u2014.bin".encode(), NOT_REPRESENTABLE, b"/data/pub/\\xE2\\x80\\x94.bin"),
        fetched("日本.bin".encode("euc_jp"), b"j", "日本.bin".encode("cp932"))]),
    ("not-euc-UTF8", "C.UTF-8", "euc", [
        skipped(b"\xff.bin", NOT_REPRESENTABLE, b"/data/pub/\\xFF.bin"),
        skipped("\u2014.bin".encode(), NOT_REPRESENTABLE, b"/data/pub/\\xE2\\x80\\x94.bin"),
        fetched("日本.bin".encode("euc_jp"), b"j", "日本.bin".encode())]),
    ("listed-twice-C", "C", "sjs", [  # a server that lists one name twice: fetched once
        fetched("表.bin".encode("cp932"), b"h", "表.bin".encode("cp932")),
        skipped("表.bin".encode("cp932"), COLLISION, b"/data/pub/" + "表.bin".encode("cp932"))]),
]


@pytest.mark.parametrize("locale,cs,entries", [r[1:] for r in RECEIVE_NAMES], ids=[r[0] for r in RECEIVE_NAMES])
def test_dget_fetches_a_listed_name_only_when_it_converts_back_to_its_bytes(script, tmp_path, locale, cs, entries):
    dst = tmp_path / "dst"
    listing = unix(*((e[1], 1) for e in entries))
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", listing)]
    lines, written = b"", {}
    for kind, listed, *rest in entries:
        if kind == "fetch":
            data, local = rest
            steps += fetch(b"/data/pub/" + listed, data)  # the listed bytes, exactly
            written[local] = data
        else:
            template, shown = rest
            lines += skip_line(locale, template, shown)
    r = run_script(script, [*steps, QUIT], job("DGETB", "/data/pub", dst, "-d", "0", "-cs", cs), locale=locale)
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == lines + summary(locale, "DGETB", len(written), len(written), len(entries),
                                                 b"/data/pub", os.fsencode(dst))
    assert local_files(dst) == written


# ---------------------------------------------------------------------------
# Names across -cs: the send

def absent(directory, name):
    """SIZE refused, the parent entered, the name not a directory."""
    return [step("TYPE I", "200 OK."), step(b"SIZE " + directory + b"/" + name, "550 No such file."),
            step(b"CWD " + directory, "250 OK."), step(b"CWD " + name, "550 Not a directory.")]


def store(name):
    return [step("TYPE I", "200 OK."), pasv(), xfer(b"STOR " + name, recv=True)]


# id, locale, -cs, local names in path order: (local name, remote name or None, skip line)
SEND_NAMES = [
    ("collision-sjs-UTF8", "C.UTF-8", "sjs", [
        (b"a.bin", b"a.bin", None),
        (WAVE_DASH.encode() + b".txt", None, NO_ROUND_TRIP),  # would land on ～.txt's 81 60.txt
        (FULLWIDTH_TILDE.encode() + b".txt", b"\x81\x60.txt", None)]),
    ("emoji-euc-UTF8", "C.UTF-8", "euc", [
        (b"a.bin", b"a.bin", None),
        ("\U0001F600.bin".encode(), None, NOT_REPRESENTABLE)]),
    ("roman-one-utf-C", "C", "utf", [
        (NEC_ONE + b".bin", "\u2160.bin".encode(), None),
        (IBM_ONE + b".bin", None, NO_ROUND_TRIP)]),
    ("not-sjis-euc-C", "C", "euc", [
        (b"a.bin", b"a.bin", None),
        (b"\xff.bin", None, NOT_REPRESENTABLE)]),
]


@pytest.mark.parametrize("locale,cs,names", [r[1:] for r in SEND_NAMES], ids=[r[0] for r in SEND_NAMES])
def test_dput_sends_a_local_name_only_when_it_converts_back_to_itself(script, tmp_path, locale, cs, names):
    src = tmp_path / "src"
    src.mkdir()
    lines, steps, sent = b"", [START], []
    for i, (local, remote, template) in enumerate(names):
        (src / os.fsdecode(local)).write_bytes(b"%d" % i)
        if remote is None:
            lines += skip_line(locale, template, os.fsencode(src) + b"/" + local)
        else:
            steps += [*absent(b"/pub", remote), *store(remote), BACK]
            sent.append(b"%d" % i)
    r = run_script(script, [*steps, QUIT], job("DPUTB", src, "/pub", "-cs", cs), locale=locale)
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == lines + summary(locale, "DPUTB", len(sent), len(sent), len(names),
                                                 os.fsencode(src), b"/pub")
    assert script.received == sent
