"""Directory send and receive (DPUT, DPUTA, DPUTB, DGET, DGETA, DGETB): whole
trees against real servers, every skip, question and failure against the
scripted server, with exact output bytes, exit status and commands."""
import os
import re

import pytest

from conftest import run_vorsal, sj
from ftp_script_server import Step, auto, login, pasv, port, step, xfer
from odd_entries import ODD_ENTRIES, ROWS

# ---------------------------------------------------------------------------
# Expected lines

TIMING = re.compile(re.escape(sj("転送時間:")) + rb"\d+ msec  " + re.escape(sj("転送速度:")) + rb"\d+ Kbps")
TIMING_SHOWN = sj("転送時間:") + b"T msec  " + sj("転送速度:") + b"R Kbps"
STOPPED = sj("ディレクトリ転送を中止しました.\n")
CANNOT_CONTINUE = sj("ディレクトリ転送を継続できません. 処理を中止しました.\n")
POST_FAILED = sj("ディレクトリ転送は終了しましたが後処理で異常が発生. 処理を中止しました.\n")


def raw(path):
    return path if isinstance(path, bytes) else os.fsencode(str(path))


def timing_free(out):
    """Durations and rates vary from run to run; everything else is compared."""
    return TIMING.sub(TIMING_SHOWN, out)


def summary(label, ok, size, host, src, found, dst, perm=None):
    status = "成功" if ok == found else "終了"
    line = (sj(f"ディレクトリ転送({label}){status}.  転送ファイル数:{ok} files  転送サイズ:{size} bytes  ")
            + TIMING_SHOWN + sj(f"  リモートホスト:{host}  転送元ディレクトリ:") + raw(src)
            + sj(f" ({found} files)  転送先ディレクトリ:") + raw(dst))
    if perm is not None:
        line += sj(f"  アクセス権:{perm}")
    return line + b"\n"


def file_line(label, action, host, src, size, dst):
    return (sj(f"ファイル転送({label})成功.  操作:{action}  ") + TIMING_SHOWN
            + sj(f"  リモートホスト:{host}  転送元ファイル:") + raw(src) + sj(f" ({size} bytes)  転送先ファイル:")
            + raw(dst) + b"\n")


def skip_line(text, path):
    head, tail = text.split("%s")
    return sj(head) + raw(path) + sj(tail) + b"\n"


def error_line(code, text):
    return b"Vorsal-E%05d: " % abs(code) + sj(text) + b"\n"


def tree(base, files):
    """Writes {relative path: bytes} below base (a directory is given as None)."""
    for rel, data in files.items():
        path = base / os.fsdecode(rel)
        if data is None:
            path.mkdir(parents=True, exist_ok=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    return base


def local_files(base):
    """Every file below base: relative path bytes -> contents."""
    found = {}
    for dirpath, _, names in os.walk(os.fsencode(str(base))):
        for name in names:
            full = os.path.join(dirpath, name)
            found[os.path.relpath(full, os.fsencode(str(base)))] = open(full, "rb").read()
    return found


def server_files(server):
    return {os.fsencode(rel): data for rel, data in server.files().items()}


# ---------------------------------------------------------------------------
# Real servers

# ASCII files go out with CR LF lines (an LF becomes CR LF, a CR LF stays as
# it is), binary files byte for byte; a server that honours TYPE A stores CR
# LF as its own line end.
SEND_TREE = {
    "a.txt": b"one\r\ntwo\r\n",          # ASCII by extension
    "sub/b.jpg": b"\r\n" + bytes(range(256)),  # binary
    "sub/deep/c.c": b"int x;\r\n",        # ASCII
    "empty": None,                        # not reproduced
    ".hidden": b"left out",
    ".dot/x.txt": b"left out",
}


def ascii_stored(data):
    """What a server that honours TYPE A (both test servers do) keeps of data sent so."""
    return data.replace(b"\r\n", b"\n")


def ascii_sent(data):
    """What such a server sends of a stored file with TYPE A."""
    return data.replace(b"\n", b"\r\n")


def test_dput_sends_a_tree_with_types_by_extension(ftp_server, tmp_path):
    src = tree(tmp_path / "src", SEND_TREE)
    # relative paths: vsftpd's virtual user is not kept in a changed root
    r = run_vorsal(ftp_server.job("PASV", "DPUT", str(src), "up", "-d", "0"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DPUT", 3, 10 + 258 + 8, ftp_server.host, src, 3, "up")
    assert server_files(ftp_server) == {b"up/a.txt": ascii_stored(SEND_TREE["a.txt"]),
                                        b"up/sub/b.jpg": SEND_TREE["sub/b.jpg"],
                                        b"up/sub/deep/c.c": ascii_stored(SEND_TREE["sub/deep/c.c"])}
    assert not (ftp_server.root / "up" / "empty").exists()


def test_dputb_with_dd_reports_each_file_and_sets_the_directory_permission_once(pyftpd, tmp_path):
    src = tree(tmp_path / "src", {"a.txt": b"one\ntwo\n", "sub/b.jpg": b"\xff" * 5})
    pyftpd.mkdir("up")
    r = run_vorsal(pyftpd.job("ACTV", "DPUTB", str(src) + "/", "up", "-d", "0", "-dd", "-p", "705"))
    assert (r.rc, r.err) == (0, b"")
    host = pyftpd.host
    assert timing_free(r.out) == (
        file_line("PUTB", "create", host, f"{src}/a.txt", 8, "up/a.txt")
        + file_line("PUTB", "create + make directory", host, f"{src}/sub/b.jpg", 5, "up/sub/b.jpg")
        + summary("DPUTB", 2, 13, host, f"{src}/", 2, "up", perm="705"))
    assert server_files(pyftpd) == {b"up/a.txt": b"one\ntwo\n", b"up/sub/b.jpg": b"\xff" * 5}
    assert (pyftpd.root / "up").stat().st_mode & 0o777 == 0o705
    assert (pyftpd.root / "up" / "a.txt").stat().st_mode & 0o777 != 0o705


def test_dget_receives_a_tree_without_its_empty_directories(ftp_server, tmp_path):
    ftp_server.put("pub/a.txt", b"x\ny\n")
    ftp_server.put("pub/sub/b.bin", bytes(range(256)) * 4)
    ftp_server.put("pub/sub/deep/c.txt", b"z\n")
    ftp_server.mkdir("pub/empty")
    dst = tmp_path / "dst"
    r = run_vorsal(ftp_server.job("PASV", "DGET", "pub", str(dst), "-d", "0"))
    assert (r.rc, r.err) == (0, b"")
    # The sizes count what came over the wire; the local text files have LF lines.
    a_txt, c_txt = ascii_sent(b"x\ny\n"), ascii_sent(b"z\n")
    assert timing_free(r.out) == summary("DGET", 3, len(a_txt) + 1024 + len(c_txt), ftp_server.host, "pub", 3, dst)
    assert local_files(dst) == {b"a.txt": b"x\ny\n", b"sub/b.bin": bytes(range(256)) * 4, b"sub/deep/c.txt": b"z\n"}
    assert not (dst / "empty").exists()


@pytest.mark.parametrize("entry", ROWS)
def test_dgetb_of_odd_entries_on_a_real_server(ftp_server, tmp_path, entry):
    fill, _, files = ODD_ENTRIES[entry]
    fill(ftp_server)
    dst = tmp_path / "dst"
    r = run_vorsal(ftp_server.job("PASV", "DGETB", "pub", str(dst), "-d", "0"))
    assert (r.rc, r.err) == (0, b""), r
    size = sum(len(data) for data in files.values())
    assert timing_free(r.out) == summary("DGETB", len(files), size, ftp_server.host, "pub", len(files), dst)
    assert local_files(dst) == files
    assert not any(os.path.islink(os.path.join(d, n)) for d, _, names in os.walk(dst) for n in names)


def test_local_paths_longer_than_255_bytes_are_sent_whole(pyftpd, tmp_path):
    part = "d" * 100
    rel = f"{part}/{part}/{part}.bin"
    src = tree(tmp_path / "src", {rel: b"deep"})
    assert len(f"{src}/{rel}") > 255
    r = run_vorsal(pyftpd.job("PASV", "DPUTB", str(src), "long", "-d", "0"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DPUTB", 1, 4, pyftpd.host, src, 1, "long")
    assert server_files(pyftpd) == {f"long/{rel}".encode(): b"deep"}


def test_japanese_names_travel_in_euc_and_come_back_in_shift_jis(pyftpd, tmp_path):
    names = {"日本語.txt": b"text", "資料/表.bin": b"\x95\x5c binary",   # 表 ends in byte 0x5C
             "ｱ/x.bin": b"kana", "ﾃﾞｰﾀ/ｱ.bin": b"more kana"}   # half-width katakana are one byte each
    src = tree(tmp_path / "src", {n.encode("cp932"): d for n, d in names.items()})
    r = run_vorsal(pyftpd.job("PASV", "DPUT", str(src), "/jp", "-d", "0", "-cs", "euc"))
    assert (r.rc, r.err) == (0, b"")
    assert server_files(pyftpd) == {b"jp/" + n.encode("euc_jp"): d for n, d in names.items()}

    dst = tmp_path / "back"
    r = run_vorsal(pyftpd.job("PASV", "DGET", "/jp", str(dst), "-d", "0", "-cs", "euc"))
    assert (r.rc, r.err) == (0, b"")
    assert local_files(dst) == {n.encode("cp932"): d for n, d in names.items()}


def test_contents_are_converted_with_conv(pyftpd, tmp_path):
    text = "日本語のテキスト\n二行目\n"
    src = tree(tmp_path / "src", {"a.dat": text.encode("cp932"), "sub/b.txt": text.encode("cp932")})
    r = run_vorsal(pyftpd.job("PASV", "DPUTA", str(src), "conv", "-d", "0", "-conv", "sjis.euc"))
    assert (r.rc, r.err) == (0, b"")
    assert server_files(pyftpd) == {b"conv/a.dat": text.encode("euc_jp"), b"conv/sub/b.txt": text.encode("euc_jp")}

    dst = tmp_path / "back"
    r = run_vorsal(pyftpd.job("PASV", "DGETA", "conv", str(dst), "-d", "0", "-conv", "euc.sjis"))
    assert (r.rc, r.err) == (0, b"")
    # pyftpdlib sends CR LF in ASCII mode; the local text files have LF lines.
    back = text.encode("cp932")
    assert local_files(dst) == {b"a.dat": back, b"sub/b.txt": back}


# ---------------------------------------------------------------------------
# Scripted server: the directory send

HOST = "127.0.0.2"
START = step("PWD", '257 "/" is the current directory.')
BACK = step("CWD /", "250 CWD command successful.")
QUIT = step("QUIT", "221 Goodbye.")
A_TXT, B_BIN = b"a\n", b"B\x00"      # a.txt goes with TYPE A, b.bin with TYPE I
A_SENT = b"a\r\n"                     # a.txt on the wire


def job(command, src, dst, *options, mode="PASV"):
    return [HOST, "user", mode, command, str(src), str(dst), "-pw", "pass", *options]


def size_query(path, reply):
    """The send probe asks the size, so binary mode comes before SIZE."""
    return [step("TYPE I", "200 Type set."), step(f"SIZE {path}", reply)]


def absent(directory, name):
    """SIZE refused, the parent entered, the name not a directory."""
    return [*size_query(f"{directory}/{name}", "550 No such file."), step(f"CWD {directory}", "250 OK."),
            step(f"CWD {name}", "550 Not a directory.")]


def existing(directory, name, size=3):
    return [*size_query(f"{directory}/{name}", f"213 {size}"), step(f"CWD {directory}", "250 OK.")]


def store(name, kind="A", verb="STOR", data_step=None):
    return [step(f"TYPE {kind}", "200 Type set."), data_step or pasv(), xfer(f"{verb} {name}", recv=True)]


def run_script(script, steps, args, stdin=b"", locale=None):
    script.load([*login("user", "pass"), *steps])
    r = run_vorsal(args, stdin=stdin, locale=locale)
    script.wait_idle()
    assert script.errors == []
    assert script.steps == [], "the client stopped before the script's end"
    return r


@pytest.fixture
def send_tree(tmp_path):
    return tree(tmp_path / "src", {"b.bin": B_BIN, "a.txt": A_TXT, ".skip": b"x"})


@pytest.mark.parametrize("mode", ["PASV", "ACTV"])
def test_dput_returns_to_the_start_directory_after_every_file(script, send_tree, mode):
    data = pasv() if mode == "PASV" else port()
    steps = [START, *absent("/pub", "a.txt"), *store("a.txt", data_step=data), BACK,
             *absent("/pub", "b.bin"), *store("b.bin", "I", data_step=data), BACK, QUIT]
    r = run_script(script, steps, job("DPUT", send_tree, "/pub", mode=mode))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DPUT", 2, 5, HOST, send_tree, 2, "/pub")
    assert script.received == [A_SENT, B_BIN]


SEND_SKIPS = [
    # code, options, steps of a.txt, skip line, steps of b.bin
    ("-33100", [], [*size_query("/pub/a.txt", "550 No."), step("CWD /pub", "250 OK."), step("CWD a.txt", "250 OK.")],
     skip_line("転送スキップ. 転送先ファイル( %s )はすでにディレクトリとして存在しています.", "/pub/a.txt"),
     absent("/pub", "b.bin") + store("b.bin", "I")),
    ("-33200", ["-w", "2"], existing("/pub", "a.txt"),
     skip_line("転送スキップ. 転送先ファイル( %s )はすでに存在しています.", "/pub/a.txt"),
     absent("/pub", "b.bin") + store("b.bin", "I")),
    ("-33210", ["-append", "-w", "2"], absent("/pub", "a.txt"),
     skip_line("転送スキップ. 追加先ファイル( %s )が存在しません.", "/pub/a.txt"),
     existing("/pub", "b.bin") + store("b.bin", "I", "APPE")),
    ("-33300", ["-d", "2"], [*size_query("/pub/a.txt", "550 No."), step("CWD /pub", "550 No such directory.")],
     skip_line("転送スキップ. 転送先ディレクトリ( %s )が存在しません.", "/pub"),
     absent("/pub", "b.bin") + store("b.bin", "I")),
    ("-37100", [], absent("/pub", "a.txt") + [step("TYPE A", "200 OK."), pasv(), step("STOR a.txt", "553 Denied.")],
     skip_line("転送スキップ. 転送先ファイル( %s )の転送要求が拒否されました.", "/pub/a.txt"),
     absent("/pub", "b.bin") + store("b.bin", "I")),
    ("-37101", ["-append", "-w", "0"],
     existing("/pub", "a.txt") + [step("TYPE A", "200 OK."), pasv(), step("APPE a.txt", "553 Denied.")],
     skip_line("転送スキップ. 転送先ファイル( %s )の追加要求が拒否されました.", "/pub/a.txt"),
     absent("/pub", "b.bin") + store("b.bin", "I", "APPE")),
]


@pytest.mark.parametrize("code,options,a_steps,line,b_steps", SEND_SKIPS, ids=[c[0] for c in SEND_SKIPS])
def test_dput_skips_a_refused_file_and_goes_on(script, send_tree, code, options, a_steps, line, b_steps):
    steps = [START, *a_steps, BACK, *b_steps, BACK, QUIT]
    r = run_script(script, steps, job("DPUT", send_tree, "/pub", *options))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == line + summary("DPUT", 1, 2, HOST, send_tree, 2, "/pub")
    assert script.received == [B_BIN]


def planting_server(plant, data=None):
    """The rest of one file's transfer after the walk: its size is asked
    (plant() runs then), and it is received (data: the remote file's bytes) or
    sent (None: the remote file is missing; the DPUT of sub/b.bin to /pub)."""
    def handle(session, line):
        verb, _, rest = line.partition(b" ")
        if verb == b"SIZE":
            plant()
            session.send(b"550 No such file.\r\n" if data is None else b"213 %d\r\n" % len(data))
        elif verb == b"CWD":
            session.send(b"250 OK.\r\n" if rest in (b"/pub/sub", b"/") else b"550 Not a directory.\r\n")
        elif verb == b"PASV":
            session.open_pasv(Step("PASV", kind="pasv"))
        elif verb in (b"STOR", b"RETR"):
            session.send(b"150 Opening data connection.\r\n")
            session.transfer(Step(kind="xfer", recv=data is None, send=data))
            session.send(b"226 Transfer complete.\r\n")
        elif verb == b"QUIT":
            session.send(b"221 Goodbye.\r\n")
            return False
        else:
            session.send(b"200 OK.\r\n")
        return True
    return auto(handle)


@pytest.mark.parametrize("planted", ["link", "fifo", "folder-link"])
def test_dput_reads_no_link_or_fifo_put_in_a_files_place_after_the_walk(script, tmp_path, planted):
    outside = tree(tmp_path / "outside", {"b.bin": b"SECRET"})
    src = tree(tmp_path / "src", {"sub/b.bin": B_BIN})

    def plant():
        if planted == "folder-link":
            os.rename(src / "sub", src / "moved")
            os.symlink(outside, src / "sub")
            return
        os.unlink(src / "sub/b.bin")
        if planted == "link":
            os.symlink(outside / "b.bin", src / "sub/b.bin")
        else:
            os.mkfifo(src / "sub/b.bin")
    script.load([*login("user", "pass"), START, planting_server(plant)])
    r = run_vorsal(job("DPUTB", src, "/pub"), timeout=30)
    script.wait_idle()
    assert (r.rc, r.out) == (255, CANNOT_CONTINUE)
    assert r.err == error_line(-32202, "ローカルファイルのオープンで異常が発生しました.")
    # The file is opened before its STOR: the server is asked to store nothing.
    assert b"STOR b.bin" not in script.commands and script.commands[-1] == b"QUIT"
    assert script.received == []


OVERWRITE_Q = sj("ファイル( /pub/a.txt ) がすでに存在します。上書きしますか？ (y/n/cancel) ")
MKDIR_Q = sj("転送先にディレクトリ( /pub ) が存在しません。作成しますか？ (y/n/cancel) ")
USER_SKIP = skip_line("転送スキップ. ユーザ要求によりファイル( %s )の転送をスキップしました.", "/pub/a.txt")
PARENT_MISSING = [*size_query("/pub/a.txt", "550 No."), step("CWD /pub", "550 No such directory.")]
MAKE_PUB = [step("MKD /pub", '257 "/pub" created.'), step("CWD /pub", "250 OK.")]


@pytest.mark.parametrize("probe,question,making", [(existing("/pub", "a.txt"), OVERWRITE_Q, []),
                                                   (PARENT_MISSING, MKDIR_Q, MAKE_PUB)],
                         ids=["overwrite", "mkdir"])
@pytest.mark.parametrize("answer", [b"y\n", b"n\n", b"cancel\n", b"Y\n"])
def test_dput_questions_answered_through_stdin(script, send_tree, probe, question, making, answer):
    b_steps = [*absent("/pub", "b.bin"), *store("b.bin", "I"), BACK]
    if answer == b"y\n":
        steps = [START, *probe, *making, *store("a.txt"), BACK, *b_steps, QUIT]
        expected, rc, sent = question + summary("DPUT", 2, 5, HOST, send_tree, 2, "/pub"), 0, [A_SENT, B_BIN]
    elif answer == b"n\n":
        steps = [START, *probe, BACK, *b_steps, QUIT]
        expected, rc, sent = question + USER_SKIP + summary("DPUT", 1, 2, HOST, send_tree, 2, "/pub"), 0, [B_BIN]
    else:  # "cancel" and anything but y or n stop the whole transfer
        steps = [START, *probe, QUIT]
        expected, rc, sent = question + STOPPED, 1, []
    r = run_script(script, steps, job("DPUT", send_tree, "/pub"), stdin=answer)
    assert (r.rc, r.err) == (rc, b"")
    assert timing_free(r.out) == expected
    assert script.received == sent


@pytest.mark.parametrize("make,code,text", [
    (lambda t: t / "absent", 33010, "転送対象ディレクトリが存在しません."),
    (lambda t: tree(t, {"plain": b"x"}) / "plain", 33011, "転送対象ディレクトリが存在しません.（同名のファイルが存在します.）"),
    (lambda t: tree(t / "e", {".hidden": b"x", "sub/.also": b"x", "none": None}), 33012,
     "転送対象ディレクトリは存在しますが、転送すべきファイルが存在しません."),
], ids=["missing", "a-file", "no-files"])
def test_dput_of_no_local_tree_fails_before_any_remote_command(script, tmp_path, make, code, text):
    r = run_script(script, [QUIT], job("DPUT", make(tmp_path), "/pub"))
    assert (r.rc, r.out, r.err) == (255, CANNOT_CONTINUE, error_line(-code, text))


def test_dput_stops_when_pwd_is_refused(script, send_tree):
    r = run_script(script, [step("PWD", "550 No."), QUIT], job("DPUT", send_tree, "/pub"))
    assert (r.rc, r.out, r.err) == (255, CANNOT_CONTINUE, error_line(-35100, "転送先ファイルの存在確認中にＮＧ応答を受信しました."))


def test_dput_stops_on_a_file_failure_that_is_not_a_skip(script, send_tree):
    steps = [START, *absent("/pub", "a.txt"), step("TYPE A", "200 OK."), step("PASV", "502 No passive mode."), QUIT]
    r = run_script(script, steps, job("DPUT", send_tree, "/pub"))
    assert (r.rc, r.out, r.err) == (255, CANNOT_CONTINUE, error_line(-36500, "パッシブモードへの変更が受け付けられませんでした."))


def test_dput_refuses_a_local_name_with_a_line_break_before_sending_it(script, tmp_path):
    src = tree(tmp_path / "src", {"a\nSITE x.txt": b"x", "b.bin": B_BIN})
    r = run_script(script, [START, step("TYPE I", "200 Type set.")], job("DPUT", src, "/pub"))
    assert (r.rc, r.out, r.err) == (255, CANNOT_CONTINUE, error_line(-30049, "名前に改行文字が含まれているため送信できません."))
    assert script.commands[-2:] == [b"PWD", b"TYPE I"]


def test_dput_stops_when_the_start_directory_cannot_be_entered_again(script, send_tree):
    steps = [START, *absent("/pub", "a.txt"), *store("a.txt"), step("CWD /", "550 Gone."), QUIT]
    r = run_script(script, steps, job("DPUT", send_tree, "/pub"))
    assert (r.rc, r.out) == (255, CANNOT_CONTINUE)
    assert r.err.startswith(b"Vorsal-E05400")


def test_dput_permission_goes_once_to_the_destination_directory(script, send_tree):
    files = [START, *absent("/pub", "a.txt"), *store("a.txt"), BACK, *absent("/pub", "b.bin"), *store("b.bin", "I"), BACK]
    r = run_script(script, [*files, step("SITE CHMOD 644 /pub", "200 OK."), QUIT],
                   job("DPUT", send_tree, "/pub", "-p", "644"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DPUT", 2, 5, HOST, send_tree, 2, "/pub", perm="644")

    r = run_script(script, [*files, step("SITE CHMOD 644 /pub", "500 Unknown command."), QUIT],
                   job("DPUT", send_tree, "/pub", "-p", "644"))
    assert (r.rc, r.out) == (255, POST_FAILED)
    assert r.err == error_line(-39400, "アクセス権変更が受け付けられませんでした.サーバがサポートしていない可能性があります.")


# ---------------------------------------------------------------------------
# Scripted server: the directory receive

ROOT_IS_DIR = [step("SIZE /data/pub", "550 Not a file."), START, step("CWD /data", "250 OK."),
               step("CWD pub", "250 OK."), BACK]


def unix(*entries):
    """UNIX-style listing lines: (name, size) for a file, (name, None) for a directory."""
    out = b""
    for name, size in entries:
        kind = b"drwxr-xr-x" if size is None else b"-rw-r--r--"
        out += kind + b"   1 owner    group    %8d Jan 01 12:00 " % (size or 0) + raw(name) + b"\r\n"
    return out


def level(directory, listing, data_step=None):
    return [step(f"CWD {directory}", "250 OK."), step("TYPE A", "200 OK."), data_step or pasv(),
            xfer("LIST", send=listing), BACK]


def fetch(path, data, kind="A", size=None, data_step=None):
    return [step("TYPE I", "200 OK."), step(b"SIZE " + raw(path), f"213 {len(data) if size is None else size}"),
            step(f"TYPE {kind}", "200 OK."), data_step or pasv(), xfer(b"RETR " + raw(path), send=data)]


@pytest.mark.parametrize("mode", ["PASV", "ACTV"])
def test_dget_walks_the_remote_tree_by_listing(script, tmp_path, mode):
    data = pasv() if mode == "PASV" else port()
    dst = tmp_path / "dst"
    steps = [*ROOT_IS_DIR, START,
             *level("/data/pub", unix(("a.txt", 6), ("empty", None), ("sub", None), (".rc", 1)), data),
             *fetch("/data/pub/a.txt", b"x\r\ny\r\n", data_step=data),
             *level("/data/pub/empty", b"", data),
             *level("/data/pub/sub", unix(("b.bin", 3)), data),
             *fetch("/data/pub/sub/b.bin", b"\x00\r\n", "I", data_step=data),
             *fetch("/data/pub/.rc", b"r", "I", data_step=data), QUIT]
    r = run_script(script, steps, job("DGET", "/data/pub", dst, "-d", "0", mode=mode))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DGET", 3, 6 + 3 + 1, HOST, "/data/pub", 3, dst)
    assert local_files(dst) == {b"a.txt": b"x\ny\n", b"sub/b.bin": b"\x00\r\n", b".rc": b"r"}
    assert not (dst / "empty").exists()


def test_dget_of_the_remote_root_joins_names_with_one_slash(script, tmp_path):
    dst = tmp_path / "dst"
    steps = [step("SIZE /", "550 Not a file."), START, BACK, START, *level("/", unix(("a.bin", 1), ("s", None))),
             *fetch("/a.bin", b"a", "I"), *level("/s", unix(("b.bin", 1))[:-2]),  # last line without CR LF
             *fetch("/s/b.bin", b"b", "I"), QUIT]
    r = run_script(script, steps, job("DGET", "/", dst, "-d", "0"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DGET", 2, 2, HOST, "/", 2, dst)
    assert local_files(dst) == {b"a.bin": b"a", b"s/b.bin": b"b"}


def test_dget_skips_listing_names_that_would_leave_the_destination(script, tmp_path):
    dst = tmp_path / "in" / "dst"
    hyo = "表.txt".encode("cp932")          # second byte 0x5C: a character, not a separator
    listing = unix(("../evil.txt", 4), ("a\\..\\evil.txt", 4), ("..", 4), ("../up", None), ("sub/x", None),
                   (hyo, 2), ("ok.bin", 2))
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", listing),
             *fetch(b"/data/pub/" + hyo, b"h\r\n"), *fetch("/data/pub/ok.bin", b"ok", "I"), QUIT]
    r = run_script(script, steps, job("DGET", "/data/pub", dst, "-d", "0"))
    unusable = "転送スキップ. 転送元ファイル名( %s )はローカルのファイル名として使用できません."
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == (
        skip_line(unusable, "/data/pub/../evil.txt") + skip_line(unusable, "/data/pub/a\\..\\evil.txt")
        + skip_line(unusable, "/data/pub/..") + skip_line(unusable, "/data/pub/../up")
        + skip_line(unusable, "/data/pub/sub/x")  # every skipped entry counts among those found, folders too
        + summary("DGET", 2, 3 + 2, HOST, "/data/pub", 7, dst))
    assert local_files(tmp_path) == {b"in/dst/" + hyo: b"h\n", b"in/dst/ok.bin": b"ok"}


def test_dget_does_not_write_through_local_symbolic_links(script, tmp_path):
    outside = tree(tmp_path / "outside", {"target.bin": b"keep"})
    dst = tree(tmp_path / "dst", {"real": None})
    os.symlink(outside, dst / "sub")
    os.symlink(outside / "target.bin", dst / "link.bin")
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix(("link.bin", 4), ("sub", None))),
             *level("/data/pub/sub", unix(("f.bin", 4))), QUIT]
    r = run_script(script, steps, job("DGET", "/data/pub", dst, "-d", "0", "-w", "0"))
    through_link = "転送スキップ. 転送先ファイル( %s )のパスにシンボリックリンクが含まれています."
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == (skip_line(through_link, f"{dst}/link.bin") + skip_line(through_link, f"{dst}/sub/f.bin")
                                  + summary("DGET", 0, 0, HOST, "/data/pub", 2, dst))
    assert local_files(outside) == {b"target.bin": b"keep"}


@pytest.mark.parametrize("options", [[], ["-append"]], ids=["replace", "append"])
def test_dget_does_not_write_through_a_link_planted_after_the_walk(script, tmp_path, options):
    outside = tree(tmp_path / "outside", {"target.bin": b"keep"})
    dst = tree(tmp_path / "dst", {"f.bin": b"old"})

    def plant():
        os.unlink(dst / "f.bin")
        os.symlink(outside / "target.bin", dst / "f.bin")
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix(("f.bin", 4))), planting_server(plant, b"EVIL")]
    script.load([*login("user", "pass"), *steps])
    r = run_vorsal(job("DGETB", "/data/pub", dst, "-d", "0", "-w", "0", *options))
    script.wait_idle()
    assert (r.rc, r.out) == (255, CANNOT_CONTINUE)
    assert r.err == error_line(-42202, "ローカルファイルのオープンで異常が発生しました.")
    assert script.commands[-2:] == [b"RETR /data/pub/f.bin", b"QUIT"]
    assert local_files(outside) == {b"target.bin": b"keep"}
    assert os.path.islink(dst / "f.bin")


@pytest.mark.parametrize("missing", [False, True], ids=["existing-folder", "folder-to-make"])
def test_dget_does_not_write_through_a_folder_swapped_for_a_link_after_the_walk(script, tmp_path, missing):
    outside = tree(tmp_path / "outside", {"f.bin": b"keep"})
    dst = tree(tmp_path / "dst", {"sub/f.bin": b"old"})
    inner = ("new", None) if missing else ("f.bin", 4)

    def plant():
        os.rename(dst / "sub", dst / "moved")
        os.symlink(outside, dst / "sub")
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix(("sub", None))), *level("/data/pub/sub", unix(inner))]
    if missing:  # sub/new/f.bin, whose folder the receive makes
        steps += level("/data/pub/sub/new", unix(("f.bin", 4)))
    script.load([*login("user", "pass"), *steps, planting_server(plant, b"EVIL")])
    r = run_vorsal(job("DGETB", "/data/pub", dst, "-d", "0", "-w", "0"))
    script.wait_idle()
    assert r.rc == 255 and r.out.endswith(CANNOT_CONTINUE), r.out
    # The folder to make fails like any folder that cannot be made.
    assert r.err.startswith(b"Vorsal-E41206: ") if missing else \
        r.err == error_line(-42202, "ローカルファイルのオープンで異常が発生しました.")
    assert sorted(os.listdir(outside)) == ["f.bin"] and local_files(outside) == {b"f.bin": b"keep"}
    assert local_files(dst / "moved") == {b"f.bin": b"old"}


RECEIVE_SKIPS = [
    # code, options, local files before, steps after the size probe, skip line (local path relative to tmp)
    ("-43100", [], {"dst/a.txt": None}, [],
     ("転送スキップ. 転送先ファイル( %s )はすでにディレクトリとして存在しています.", "dst/a.txt")),
    ("-43200", ["-w", "2"], {"dst/a.txt": b"old"}, [], ("転送スキップ. 転送先ファイル( %s )はすでに存在しています.", "dst/a.txt")),
    ("-43210", ["-append", "-w", "2"], {"dst/b.bin": b"x"}, [], ("転送スキップ. 追加先ファイル( %s )が存在しません.", "dst/a.txt")),
    ("-43300", ["-d", "2"], {}, [], ("転送スキップ. 転送先ディレクトリ( %s )が存在しません.", "dst")),
    ("-47100", [], {"dst": None}, [step("TYPE A", "200 OK."), pasv(), step("RETR /data/pub/a.txt", "550 Denied.")],
     ("転送スキップ. 転送元ファイル( %s )の転送要求が拒否されました.", None)),
]


@pytest.mark.parametrize("code,options,before,after,line", RECEIVE_SKIPS, ids=[c[0] for c in RECEIVE_SKIPS])
def test_dget_skips_a_refused_file_and_goes_on(script, tmp_path, code, options, before, after, line):
    tree(tmp_path, before)
    dst = tmp_path / "dst"
    probe = [step("TYPE I", "200 OK."), step("SIZE /data/pub/a.txt", "213 3")]
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix(("a.txt", 3), ("b.bin", 1))), *probe, *after,
             *fetch("/data/pub/b.bin", b"b", "I"), QUIT]
    options = [*options, "-d", "0"] if code != "-43300" else options
    if code == "-43300":
        steps = steps[:-6] + [step("TYPE I", "200 OK."), step("SIZE /data/pub/b.bin", "213 1"), QUIT]
    r = run_script(script, steps, job("DGET", "/data/pub", dst, *options))
    text, path = line
    named = "/data/pub/a.txt" if path is None else tmp_path / path
    ok = 0 if code == "-43300" else 1
    second = skip_line(text, tmp_path / "dst") if code == "-43300" else b""
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == skip_line(text, named) + second + summary("DGET", ok, ok, HOST, "/data/pub", 2, dst)


@pytest.mark.parametrize("answer", [b"y\n", b"n\n", b"cancel\n"])
def test_dget_overwrite_question_answered_through_stdin(script, tmp_path, answer):
    dst = tree(tmp_path / "dst", {"a.txt": b"old"})
    probe = [*ROOT_IS_DIR, START, *level("/data/pub", unix(("a.txt", 4))), step("TYPE I", "200 OK."),
             step("SIZE /data/pub/a.txt", "213 4")]
    question = sj("ファイル( ") + raw(dst / "a.txt") + sj(" ) がすでに存在します。上書きしますか？ (y/n/cancel) ")
    if answer == b"y\n":
        steps = [*probe, step("TYPE A", "200 OK."), pasv(), xfer("RETR /data/pub/a.txt", send=b"new\n"), QUIT]
        expected, rc, content = question + summary("DGET", 1, 4, HOST, "/data/pub", 1, dst), 0, b"new\n"
    elif answer == b"n\n":
        steps = [*probe, QUIT]
        user_skip = skip_line("転送スキップ. ユーザ要求によりファイル( %s )の転送をスキップしました.", dst / "a.txt")
        expected, rc, content = question + user_skip + summary("DGET", 0, 0, HOST, "/data/pub", 1, dst), 0, b"old"
    else:
        steps = [*probe, QUIT]
        expected, rc, content = question + STOPPED, 1, b"old"
    r = run_script(script, steps, job("DGET", "/data/pub", dst), stdin=answer)
    assert (r.rc, r.err) == (rc, b"")
    assert timing_free(r.out) == expected
    assert (dst / "a.txt").read_bytes() == content


def test_dget_names_are_converted_both_ways_with_cs(script, tmp_path):
    dst = tmp_path / "dst"
    nihon, shiryo, hyo = "日本.txt", "資料", "表.bin"
    e = lambda s: s.encode("euc_jp")
    steps = [*ROOT_IS_DIR, START, *level("/data/pub", unix((e(nihon), 2), (e(shiryo), None))),
             *fetch(b"/data/pub/" + e(nihon), b"n\r\n", "I"),
             step(b"CWD /data/pub/" + e(shiryo), "250 OK."), step("TYPE A", "200 OK."), pasv(),
             xfer("LIST", send=unix((e(hyo), 1))), BACK,
             *fetch(b"/data/pub/" + e(shiryo) + b"/" + e(hyo), b"\x95", "I"), QUIT]
    r = run_script(script, steps, job("DGETB", "/data/pub", dst, "-d", "0", "-cs", "euc"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DGETB", 2, 4, HOST, "/data/pub", 2, dst)
    assert local_files(dst) == {nihon.encode("cp932"): b"n\r\n", (shiryo + "/" + hyo).encode("cp932"): b"\x95"}


@pytest.mark.parametrize("steps,code,text", [
    ([step("SIZE /data/pub", "550 No."), START, step("CWD /data", "550 No.")], 43010, "転送対象ディレクトリが存在しません."),
    ([step("SIZE /data/pub", "213 5")], 43011, "転送対象ディレクトリが存在しません.（同名のファイルが存在します.）"),
    ([*ROOT_IS_DIR, START, *level("/data/pub", b"total 0\r\n")], 43012,
     "転送対象ディレクトリは存在しますが、転送すべきファイルが存在しません."),
    ([*ROOT_IS_DIR, START, step("CWD /data/pub", "250 OK."), step("TYPE A", "200 OK."), pasv(),
      step("LIST", "550 Cannot list.")], 47100, "ファイル受信要求が受付られませんでした."),
    ([*ROOT_IS_DIR, START, *level("/data/pub", unix(("sub", None))), step("CWD /data/pub/sub", "550 No.")],
     5400, "ディレクトリの移動中にＮＧ応答を受信しました."),  # -dd names the folder (test_tree_skips.py)
], ids=["missing", "a-file", "no-files", "list-refused", "folder-refused"])
def test_dget_failures_print_the_first_closing_line(script, tmp_path, steps, code, text):
    r = run_script(script, [*steps, QUIT], job("DGET", "/data/pub", tmp_path / "dst", "-d", "0"))
    assert (r.rc, r.out, r.err) == (255, CANNOT_CONTINUE, error_line(-code, text))
