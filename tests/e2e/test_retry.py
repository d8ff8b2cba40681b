"""-retry: a job tried again after a transient failure, against the scripted
server (each attempt is a new session that takes the script's next steps).
Each row checks the commands the server received (REST with the right
offset), the file byte for byte, the lines, the exit status; one test holds
the time of the waits against the stated schedule."""
import dataclasses
import socket
import struct
import hashlib
import random
import time

import pytest

from conftest import run_vorsal, sj
from digest_server import DigestStore
from ftp_script_server import ScriptServer, Step, auto, close, greet, login, pasv, step, xfer
from transfer_lines import ABORT, TRANSFER_FAILED, error, lit, match, report

H = "127.0.0.70"
MiB = 1 << 20
DATA = random.Random(27).randbytes(32 * MiB)   # no period a wrong offset could hide in
CUT = 12 * MiB
OLD = b"the old local copy\n"
LINES = b"line of text\n" * (32 * MiB // 13)   # the server's text file
WIRE_LINES = LINES.replace(b"\n", b"\r\n")
LOGIN = ["USER user", "PASS pass"]


@pytest.fixture(scope="module")
def srv():
    server = ScriptServer(H)
    yield server
    server.stop()


def job(command, src, dst, *opts):
    return [H, "user", "PASV", command, src, dst, "-pw", "pass", *opts]


def retry_line(code, text, seconds, left, of):
    return f"Vorsal-W19000: {text}(E{-code:05d}) {seconds}秒後に再接続して続行します.残り再試行回数 [{left}/{of}]\n"


RECEIVE_RESET = retry_line(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.", 1, 1, 2)
SEND_RESET = retry_line(-32240, "ファイルのコンテンツデータ送信中に異常が発生しました.", 1, 1, 2)


def quit_ok():
    return step("QUIT", "221 Goodbye.")


def get_probe(size=len(DATA)):
    return [step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {size}"), step("TYPE I", "200 ok"), pasv()]


GET_PROBE = ["TYPE I", "SIZE a.bin", "TYPE I", "PASV"]
NEW_REMOTE = [step("TYPE I", "200 ok"), step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No."),
              step("TYPE I", "200 ok"), pasv()]
NEW_REMOTE_CMDS = ["TYPE I", "SIZE a.bin", "CWD a.bin", "TYPE I", "PASV"]


def partial_remote(size):
    return [step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {size}"), step("TYPE I", "200 ok"), pasv()]


PARTIAL_REMOTE_CMDS = ["TYPE I", "SIZE a.bin", "TYPE I", "PASV"]


@dataclasses.dataclass
class Case:
    id: str
    args: list
    steps: list
    commands: list
    out: list
    err: list
    rc: int = 0
    local: bytes = None       # a.bin in the working directory before
    received: bytes = None    # what the server's data connections took, joined
    file: bytes = None        # a.bin in the working directory afterwards


CASES = [
    Case("receive-reset-at-12-mib-continues-with-rest",
         job("GETB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *get_probe(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None),
          *login(), *get_probe(), step(f"REST {CUT}", "350 Restarting."), xfer("RETR a.bin", send=DATA[CUT:]),
          quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin"] + LOGIN + GET_PROBE + [f"REST {CUT}", "RETR a.bin", "QUIT"],
         out=[report("GETB", "overwrite", H, "a.bin", len(DATA), "a.bin")], err=[RECEIVE_RESET],
         local=OLD, file=DATA),
    Case("receive-with-rest-refused-starts-over",
         job("GETB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *get_probe(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None),
          *login(), *get_probe(), step(f"REST {CUT}", "502 REST not implemented."), xfer("RETR a.bin", send=DATA),
          quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin"] + LOGIN + GET_PROBE + [f"REST {CUT}", "RETR a.bin", "QUIT"],
         out=[report("GETB", "create", H, "a.bin", len(DATA), "a.bin")], err=[RECEIVE_RESET], file=DATA),
    Case("receive-of-a-file-that-changed-size-starts-over",
         job("GETB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *get_probe(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None),
          *login(), *get_probe(len(DATA) - 5), xfer("RETR a.bin", send=DATA[5:]), quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin"] + LOGIN + GET_PROBE + ["RETR a.bin", "QUIT"],
         out=[report("GETB", "create", H, "a.bin", len(DATA) - 5, "a.bin")], err=[RECEIVE_RESET],
         file=DATA[5:]),
    Case("send-reset-at-12-mib-continues-with-rest-and-stor",
         job("PUTB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *NEW_REMOTE, xfer("STOR a.bin", recv=True, reset_after=CUT, final=None),
          *login(), *partial_remote(CUT), step(f"REST {CUT}", "350 Restarting."),
          xfer("STOR a.bin", recv=True), quit_ok()],
         LOGIN + NEW_REMOTE_CMDS + ["STOR a.bin"] + LOGIN + PARTIAL_REMOTE_CMDS + [f"REST {CUT}", "STOR a.bin", "QUIT"],
         out=[report("PUTB", "create", H, "a.bin", len(DATA), "a.bin")], err=[SEND_RESET],
         local=DATA, received=DATA),
    Case("send-with-rest-refused-appends-the-rest",
         job("PUTB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *NEW_REMOTE, xfer("STOR a.bin", recv=True, reset_after=CUT, final=None),
          *login(), *partial_remote(CUT), step(f"REST {CUT}", "502 REST not implemented."),
          xfer("APPE a.bin", recv=True), quit_ok()],
         LOGIN + NEW_REMOTE_CMDS + ["STOR a.bin"] + LOGIN + PARTIAL_REMOTE_CMDS + [f"REST {CUT}", "APPE a.bin", "QUIT"],
         out=[report("PUTB", "create", H, "a.bin", len(DATA), "a.bin")], err=[SEND_RESET],
         local=DATA, received=DATA),
    Case("send-onto-a-remote-file-longer-than-sent-starts-over",
         job("PUTB", "a.bin", "a.bin", "-retry", "2"),
         [*login(), *NEW_REMOTE, xfer("STOR a.bin", recv=True, reset_after=CUT, final=None),
          *login(), *partial_remote(len(DATA) + 1), xfer("STOR a.bin", recv=True), quit_ok()],
         LOGIN + NEW_REMOTE_CMDS + ["STOR a.bin"] + LOGIN + PARTIAL_REMOTE_CMDS + ["STOR a.bin", "QUIT"],
         out=[report("PUTB", "create", H, "a.bin", len(DATA), "a.bin")], err=[SEND_RESET],
         local=DATA, received=DATA[:CUT] + DATA),
    Case("ascii-receive-starts-over",
         job("GETA", "a.txt", "a.bin", "-retry", "2"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", f"213 {len(LINES)}"), step("TYPE A", "200 ok"),
          pasv(), xfer("RETR a.txt", send=WIRE_LINES, reset_after=CUT, final=None),
          *login(), step("TYPE I", "200 ok"), step("SIZE a.txt", f"213 {len(LINES)}"), step("TYPE A", "200 ok"),
          pasv(), xfer("RETR a.txt", send=WIRE_LINES), quit_ok()],
         (LOGIN + ["TYPE I", "SIZE a.txt", "TYPE A", "PASV", "RETR a.txt"]) * 2 + ["QUIT"],
         out=[report("GETA", "create", H, "a.txt", len(WIRE_LINES), "a.bin")], err=[RECEIVE_RESET], file=LINES),
    Case("421-on-the-seventh-command-logs-in-again",
         job("GETB", "a.bin", "a.bin", "-retry", "1"),
         [*login(), *get_probe(), close("RETR a.bin", "421 Service not available, closing control connection."),
          *login(), *get_probe(), xfer("RETR a.bin", send=DATA), quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin"] + LOGIN + GET_PROBE + ["RETR a.bin", "QUIT"],
         out=[report("GETB", "create", H, "a.bin", len(DATA), "a.bin")],
         err=[retry_line(-47100, "ファイル受信要求が受付られませんでした.", 1, 0, 1)], file=DATA),
    Case("421-at-the-greeting-connects-again",
         job("GETB", "a.bin", "a.bin", "-retry", "1"),
         [greet("421 Too many users."), *login(), *get_probe(), xfer("RETR a.bin", send=DATA), quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin", "QUIT"],
         out=[report("GETB", "create", H, "a.bin", len(DATA), "a.bin")],
         err=[retry_line(-15100, "リモートホストへの接続は成功しましたが,ＮＧ応答を受信しました.", 1, 0, 1)],
         file=DATA),
    Case("a-5xx-is-not-retried",
         job("GETB", "a.bin", "a.bin", "-retry", "3"),
         [*login(), *get_probe(), xfer("RETR a.bin", mark="550 Permission denied.", connect=False, final=None),
          quit_ok()],
         LOGIN + GET_PROBE + ["RETR a.bin", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-47100, "ファイル受信要求が受付られませんでした.")],
         rc=255, local=OLD, file=OLD),
    Case("a-wrong-password-is-not-retried",
         job("GETB", "a.bin", "a.bin", "-retry", "3"),
         [greet(), step("USER user", "331 Password required."), step("PASS pass", "530 Login incorrect."),
          quit_ok()],
         LOGIN + ["QUIT"],
         out=[ABORT], err=[error(-17200, "リモートホストへのログインに失敗しました.")], rc=255),
    Case("retries-used-up-end-as-the-last-attempt-failed-and-keep-the-old-file",
         job("GETB", "a.bin", "a.bin", "-retry", "1"),
         [*login(), *get_probe(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None),
          *login(), *get_probe(), step(f"REST {CUT}", "350 Restarting."),
          xfer("RETR a.bin", send=DATA[CUT:], reset_after=CUT, final=None)],
         LOGIN + GET_PROBE + ["RETR a.bin"] + LOGIN + GET_PROBE + [f"REST {CUT}", "RETR a.bin"],
         out=[TRANSFER_FAILED],
         err=[retry_line(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.", 1, 0, 1),
              error(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.")],
         rc=255, local=OLD, file=OLD),
    Case("without-retry-a-reset-ends-the-job",
         job("GETB", "a.bin", "a.bin"),
         [*login(), *get_probe(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None)],
         LOGIN + GET_PROBE + ["RETR a.bin"],
         out=[TRANSFER_FAILED], err=[error(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.")],
         rc=255, local=OLD, file=OLD),
    Case("standard-output-is-not-taken-back",
         job("GETB", "a.bin", "-", "-retry", "2"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {len(DATA)}"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None)],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin"],
         out=[rb".*"], err=[error(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.")],
         rc=255),
]


def _commands(srv):
    return [c.decode("cp932") for c in srv.commands]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_retry(srv, tmp_path, case):
    if case.local is not None:
        (tmp_path / "a.bin").write_bytes(case.local)
    srv.load(case.steps)
    r = run_vorsal([*case.args, "-w", "0"], cwd=tmp_path, timeout=120)
    srv.wait_idle()
    assert _commands(srv) == case.commands, r
    assert srv.errors == [], srv.errors
    match(case.out, r.out, r)
    match(case.err, r.err, r)
    assert r.rc == case.rc, r
    if case.received is not None:
        assert b"".join(srv.received) == case.received
    if case.file is not None:
        assert (tmp_path / "a.bin").read_bytes() == case.file
    # Nothing staged is left beside the file.
    assert sorted(p.name for p in tmp_path.iterdir()) == (["a.bin"] if (tmp_path / "a.bin").exists() else [])


FEAT_MD5 = "211-Features:\n SIZE\n XMD5\n211 End"


def confirmed(label, data, remote):
    return (f"送達確認({label})成功.  方式:XMD5  サイズ:{len(data)} bytes  ダイジェスト:{hashlib.md5(data).hexdigest()}"
            f"  リモートファイル:{remote}\n")


@pytest.mark.parametrize("command", ["GETB", "PUTB"])
def test_a_resumed_file_is_confirmed_whole(srv, tmp_path, command):
    """-c: the digest of a file joined from two attempts covers all of it
    (the kept part is read once more), and FEAT is asked once a job."""
    digest = [step("SIZE a.bin", f"213 {len(DATA)}"), step("XMD5 a.bin", f"250 {hashlib.md5(DATA).hexdigest()}")]
    if command == "GETB":
        steps = [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {len(DATA)}"), step("FEAT", FEAT_MD5),
                 step("TYPE I", "200 ok"), pasv(), xfer("RETR a.bin", send=DATA, reset_after=CUT, final=None),
                 *login(), *get_probe(), step(f"REST {CUT}", "350 Restarting."),
                 xfer("RETR a.bin", send=DATA[CUT:]), *digest, quit_ok()]
        first = ["TYPE I", "SIZE a.bin", "FEAT", "TYPE I", "PASV", "RETR a.bin"]
        again = GET_PROBE + [f"REST {CUT}", "RETR a.bin"]
        err = [RECEIVE_RESET]
    else:
        (tmp_path / "a.bin").write_bytes(DATA)
        steps = [*login(), *NEW_REMOTE[:3], step("FEAT", FEAT_MD5), *NEW_REMOTE[3:],
                 xfer("STOR a.bin", recv=True, reset_after=CUT, final=None),
                 *login(), *partial_remote(CUT), step(f"REST {CUT}", "350 Restarting."),
                 xfer("STOR a.bin", recv=True), *digest, quit_ok()]
        first = NEW_REMOTE_CMDS[:3] + ["FEAT"] + NEW_REMOTE_CMDS[3:] + ["STOR a.bin"]
        again = PARTIAL_REMOTE_CMDS + [f"REST {CUT}", "STOR a.bin"]
        err = [SEND_RESET]
    srv.load(steps)
    r = run_vorsal(job(command, "a.bin", "a.bin", "-retry", "2", "-c"), cwd=tmp_path, timeout=120)
    srv.wait_idle()
    assert _commands(srv) == LOGIN + first + LOGIN + again + ["SIZE a.bin", "XMD5 a.bin", "QUIT"], r
    assert srv.errors == [], srv.errors
    match([report(command, "create", H, "a.bin", len(DATA), "a.bin"), confirmed(command, DATA, "a.bin")], r.out, r)
    match(err, r.err, r)
    assert r.rc == 0, r
    assert (tmp_path / "a.bin").read_bytes() == DATA


def test_the_waits_follow_the_schedule_and_stay_within_the_stated_bound(srv, tmp_path):
    """-retry 3 against a server that is always busy: four attempts, waits of
    1, 2 and 4 s (7 s, the stated sum for three retries), then the last
    attempt's failure ends the job."""
    busy = "リモートホストへの接続は成功しましたが,ＮＧ応答を受信しました."
    srv.load([greet("421 Too many users, try later.")] * 4)
    start = time.monotonic()
    r = run_vorsal(job("GETB", "a.bin", "a.bin", "-retry", "3", "-wt", "1"), cwd=tmp_path, timeout=120)
    elapsed = time.monotonic() - start
    srv.wait_idle()
    assert srv.sessions == 4
    match([retry_line(-15100, busy, 1, 2, 3), retry_line(-15100, busy, 2, 1, 3), retry_line(-15100, busy, 4, 0, 3),
           error(-15100, busy)], r.err, r)
    match([ABORT], r.out, r)
    assert r.rc == 255
    # The waits alone take 7 s; four attempts that fail at once add little.
    assert 7.0 <= elapsed < 7.0 + 4 * 2.0, elapsed
    assert not (tmp_path / "a.bin").exists()


# ---------------------------------------------------------------------------
# A tree over one connection: the step that failed is tried again over a new
# connection; the files done before are neither sent nor shown again.

TREE = {"a.bin": b"A" * 1000, "b.bin": b"B" * 2000, "c.bin": b"C" * 3000}


def tree_file(name, data):
    return [step("TYPE I", "200 ok"), step(f"SIZE /pub/{name}", "550 No."), step("CWD /pub", "250 ok"),
            step(f"CWD {name}", "550 No."), step("TYPE I", "200 ok"), pasv(), xfer(f"STOR {name}", recv=True),
            step("CWD /", "250 ok")]


def tree_file_cmds(name):
    return ["TYPE I", f"SIZE /pub/{name}", "CWD /pub", f"CWD {name}", "TYPE I", "PASV", f"STOR {name}", "CWD /"]


def tree_line(name, size):
    return report("PUTB", "create", H, f"src/{name}", size, f"/pub/{name}")


def tree_summary(retries):
    return (lit("ディレクトリ転送(DPUTB)成功.  転送ファイル数:3 files  転送サイズ:6000 bytes  転送時間:") + rb"\d+" +
            lit(" msec  転送速度:") + rb"\d+" +
            lit(f" Kbps  リモートホスト:{H}  転送元ディレクトリ:src (3 files)  転送先ディレクトリ:/pub  再試行:{retries} 回\n"))


def test_a_tree_goes_on_over_a_new_connection_with_the_file_that_failed(srv, tmp_path):
    (tmp_path / "src").mkdir()
    for name, data in TREE.items():
        (tmp_path / "src" / name).write_bytes(data)
    pwd = step("PWD", '257 "/" is the current directory.')
    srv.load([*login(), pwd, *tree_file("a.bin", TREE["a.bin"]),
              close("TYPE I"),   # the control connection ends in the middle of the tree
              *login(), step("CWD /", "250 ok"), *tree_file("b.bin", TREE["b.bin"]),
              *tree_file("c.bin", TREE["c.bin"]), quit_ok()])
    r = run_vorsal([H, "user", "PASV", "DPUTB", "src", "/pub", "-pw", "pass", "-dd", "-retry", "2"], cwd=tmp_path,
                   timeout=60)
    srv.wait_idle()
    assert _commands(srv) == (LOGIN + ["PWD"] + tree_file_cmds("a.bin") + ["TYPE I"] + LOGIN + ["CWD /"]
                              + tree_file_cmds("b.bin") + tree_file_cmds("c.bin") + ["QUIT"]), r
    assert srv.errors == [], srv.errors
    # Each file's line once, in order; the summary counts the retry.
    match([tree_line("a.bin", 1000), tree_line("b.bin", 2000), tree_line("c.bin", 3000), tree_summary(1)], r.out, r)
    match([retry_line(-30045, "レスポンス受信中に通信異常が発生しました.", 1, 1, 2)], r.err, r)
    assert r.rc == 0
    assert srv.received == [TREE["a.bin"], TREE["b.bin"], TREE["c.bin"]]


def test_without_retry_the_tree_summary_is_as_before(srv, tmp_path):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "a.bin").write_bytes(TREE["a.bin"])
    srv.load([*login(), step("PWD", '257 "/" is the current directory.'), *tree_file("a.bin", TREE["a.bin"]),
              quit_ok()])
    r = run_vorsal([H, "user", "PASV", "DPUTB", "src", "/pub", "-pw", "pass"], cwd=tmp_path, timeout=60)
    srv.wait_idle()
    assert b"\x8d\xc4\x8e\x8e\x8ds" not in r.out   # no retry field (CP932 of the word) without -retry
    assert r.rc == 0, r


def receiving_tree(files, cut_name, cut_at):
    """A server of /pub holding files (name -> bytes) that resets the data
    connection of the first RETR of cut_name after cut_at bytes; REST is
    taken."""
    state = {"cut": False, "rest": 0}

    def handle(session, line):
        if line is None:
            session.send(b"220 tree server ready\r\n")
            return True
        verb, _, arg = line.partition(b" ")
        arg = arg.decode()
        name = arg.rsplit("/", 1)[-1]
        if verb == b"USER":
            session.send(b"331 Password required.\r\n")
        elif verb == b"PASS":
            session.send(b"230 Logged in.\r\n")
        elif verb == b"PWD":
            session.send(b'257 "/" is the current directory.\r\n')
        elif verb == b"SIZE":
            session.send(b"213 %d\r\n" % len(files[name]) if name in files else b"550 Not a plain file.\r\n")
        elif verb == b"PASV":
            session.open_pasv(Step("PASV", kind="pasv"))
        elif verb == b"LIST":
            listing = b"".join(b"-rw-r--r--   1 u g %8d Jan 12  2005 %s\r\n" % (len(d), n.encode())
                               for n, d in files.items())
            session.send(b"150 Here it comes.\r\n")
            session.transfer(Step(kind="xfer", send=listing))
            session.send(b"226 Transfer complete.\r\n")
        elif verb == b"REST":
            state["rest"] = int(arg)
            session.send(b"350 Restarting.\r\n")
        elif verb == b"RETR":
            data, state["rest"] = files[name][state["rest"]:], 0
            session.send(b"150 Opening data connection.\r\n")
            if name == cut_name and not state["cut"]:
                state["cut"] = True
                session.transfer(Step(kind="xfer", send=data, reset_after=cut_at))
                return True
            session.transfer(Step(kind="xfer", send=data))
            session.send(b"226 Transfer complete.\r\n")
        elif verb == b"QUIT":
            session.send(b"221 Goodbye.\r\n")
            return False
        else:
            session.send(b"250 ok\r\n" if verb == b"CWD" else b"200 ok\r\n")
        return True
    return auto(handle)


def test_a_tree_receive_continues_the_cut_file_with_rest_over_a_new_connection(srv, tmp_path):
    files = {"a.bin": DATA[:MiB], "b.bin": DATA[:8 * MiB], "c.bin": DATA[:2 * MiB]}
    srv.load([receiving_tree(files, "b.bin", 3 * MiB)])
    r = run_vorsal([H, "user", "PASV", "DGETB", "/pub", "dst", "-pw", "pass", "-d", "0", "-dd", "-retry", "1"],
                   cwd=tmp_path, timeout=60)
    srv.wait_idle()
    commands = _commands(srv)
    assert srv.errors == [], srv.errors
    assert r.rc == 0, r
    assert srv.sessions == 2
    # The second connection logs in, returns to the start directory, and
    # asks for the rest of b.bin; a.bin is not fetched again.
    second = commands[commands.index("USER user", 1):]
    assert second[:3] == ["USER user", "PASS pass", "CWD /"], commands
    assert f"REST {3 * MiB}" in second and second.count("RETR /pub/b.bin") == 1, commands
    assert commands.count("RETR /pub/a.bin") == 1 and commands.count("RETR /pub/c.bin") == 1, commands
    for name, data in files.items():
        assert (tmp_path / "dst" / name).read_bytes() == data
    assert sorted(p.name for p in (tmp_path / "dst").iterdir()) == sorted(files)
    lines = r.out.split(b"\n")
    assert sum(b"(GETB)" in line for line in lines) == 3   # each file's line once
    assert lines[-2].endswith(sj("  再試行:1 回")), r.out
    match([retry_line(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.", 1, 0, 1)], r.err, r)


# ---------------------------------------------------------------------------
# A tree over several connections (-par): a connection whose file fails
# reconnects and tries that file again, the others go on; the retries are
# counted for the whole job.

PAR_FILES = {f"f{i}.bin": DATA[i * MiB:(i + 2) * MiB] for i in range(8)}
PAR_CUT = MiB + 123


class FailingStore(DigestStore):
    """DigestStore that takes REST, and fails the first transfer of some
    files once. fails: {path: ("reset", n) (the data connection reset after
    n bytes), ("close",) (the control connection closed at the command) or
    ("refuse",) (a 550)}."""

    def __init__(self, fails, files=None, dirs=()):
        super().__init__(files=files)
        self.dirs.update(dirs)
        self.fails = dict(fails)

    def _handle(self, session, state, line):
        verb, _, arg = (line or b"").partition(b" ")
        verb = verb.upper()
        if verb == b"REST":
            state["rest"] = int(arg)
            session.send(b"350 Restarting.\r\n")
            return True
        if verb not in (b"RETR", b"STOR"):
            return super()._handle(session, state, line)
        path = self._path(state, arg)
        rest = state.pop("rest", 0)
        with self.lock:
            fail = self.fails.pop(path, None)
        if fail == ("close",):
            return False
        if fail == ("refuse",):
            session.send(b"550 Permission denied.\r\n")
            return True
        session.send(b"150 Opening data connection.\r\n")
        sock = session.data_socket()
        try:
            if verb == b"RETR":
                data = self.files[path][rest:]
                if fail is None:
                    sock.sendall(data)
                else:
                    session.cut_transfer(sock, Step(kind="xfer", send=data, reset_after=fail[1]))
            else:
                got = session.receive_all(sock) if fail is None else session.receive_some(sock, fail[1])
                with self.lock:
                    self.files[path] = self.files.get(path, b"")[:rest] + got
                if fail is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        finally:
            sock.close()
        if fail is None:
            session.send(b"226 Transfer complete.\r\n")
        return True


def serve(server, store):
    server.load([store.step()])
    # A further connection's script is consumed a step a line: the one step
    # that serves it, repeated; enough of them for the reconnections.
    server.load_others([[st] * 1000 for st in (store.step() for _ in range(20))])


def every_session(server):
    """The commands of each session (a session that found no further
    connection running adds to the first's)."""
    return [[c.decode("cp932") for c in cmds] for cmds in [server.commands, *server.others_commands]]


def par_summary(label, size, src, dst, retries, files=8, outcome="成功"):
    return (lit(f"ディレクトリ転送({label}){outcome}.  転送ファイル数:{files} files  転送サイズ:{size} bytes  転送時間:")
            + rb"\d+" + lit(" msec  転送速度:") + rb"\d+" +
            lit(f" Kbps  リモートホスト:{H}  転送元ディレクトリ:{src} (8 files)  転送先ディレクトリ:{dst}"
                f"  再試行:{retries} 回\n"))


def par_retry_line(code, text):
    """A W19000 line of a -par job: its wait and the retries left follow the
    order the connections met their failures, which the test cannot know."""
    return lit(f"Vorsal-W19000: {text}(E{-code:05d}) ") + rb"([12])" + lit("秒後に再接続して続行します.残り再試行回数 [") + \
        rb"([12])" + lit("/3]\n")


@dataclasses.dataclass
class ParCase:
    id: str
    send: bool
    err: list   # the W19000 lines, in the files' order
    cut_command: str   # the command the cut file is asked for again with, after REST


PAR_CASES = [
    ParCase("receive", False,
            [par_retry_line(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました."),
             par_retry_line(-42145, "レスポンス受信中に通信異常が発生しました.")],
            "RETR /pub/f2.bin"),
    ParCase("send", True,
            [par_retry_line(-32240, "ファイルのコンテンツデータ送信中に異常が発生しました."),
             par_retry_line(-32145, "レスポンス受信中に通信異常が発生しました.")],
            "STOR f2.bin"),
]


@pytest.mark.parametrize("case", PAR_CASES, ids=[c.id for c in PAR_CASES])
def test_par_a_dropped_connection_reconnects_and_the_others_go_on(srv, tmp_path, case):
    """-par 4 -retry 3: f2's data connection is reset after PAR_CUT bytes,
    f5's control connection closed at its transfer command. Each of the two
    connections logs in again and goes on with its file (f2 from PAR_CUT
    with REST); every file arrives whole, each line once in the files'
    order, the summary counts two retries."""
    files = dict(PAR_FILES, **{"f2.bin": DATA[2 * MiB:26 * MiB]})   # more than the sockets hold
    fails = {"/pub/f2.bin": ("reset", PAR_CUT), "/pub/f5.bin": ("close",)}
    if case.send:
        (tmp_path / "src").mkdir()
        for name, data in files.items():
            (tmp_path / "src" / name).write_bytes(data)
        store = FailingStore(fails, dirs=["/pub"])
        args, label = ["DPUTB", "src", "/pub"], "PUTB"
    else:
        store = FailingStore(fails, files={f"/pub/{n}": d for n, d in files.items()})
        args, label = ["DGETB", "/pub", "dst", "-d", "0"], "GETB"
    serve(srv, store)
    r = run_vorsal([H, "user", "PASV", *args, "-pw", "pass", "-dd", "-par", "4", "-retry", "3"],
                   cwd=tmp_path, timeout=60)
    srv.wait_idle()
    assert srv.errors == [], srv.errors
    assert r.rc == 0, r
    sessions = every_session(srv)
    assert srv.sessions == 4 + 2, sessions
    # The cut file goes on from where it was cut, over a new connection.
    rest = [s for s in sessions if f"REST {PAR_CUT}" in s]
    assert len(rest) == 1 and rest[0][rest[0].index(f"REST {PAR_CUT}") + 1] == case.cut_command, sessions
    for name in files:
        asked = sum(c.endswith(f" {name}") or c.endswith(f"/{name}") for s in sessions for c in s
                    if c.startswith(("RETR", "STOR")))
        assert asked == (2 if name in ("f2.bin", "f5.bin") else 1), (name, sessions)
    if case.send:
        assert store.files == {f"/pub/{n}": d for n, d in files.items()}
        lines = [report(label, "create", H, f"src/{n}", len(d), f"/pub/{n}") for n, d in files.items()]
        summary = par_summary("DPUTB", sum(map(len, files.values())), "src", "/pub", 2)
    else:
        assert {p.name: p.read_bytes() for p in (tmp_path / "dst").iterdir()} == files
        lines = [report(label, "create + make directory" if n == "f0.bin" else "create", H, f"/pub/{n}", len(d),
                        f"dst/{n}") for n, d in files.items()]
        summary = par_summary("DGETB", sum(map(len, files.values())), "/pub", "dst", 2)
    match([*lines, summary], r.out, r)
    # One line per retry in the files' order; the two drew retries 1 and 2.
    m = match(case.err, r.err, r)
    assert sorted([(m.group(1), m.group(2)), (m.group(3), m.group(4))]) == [(b"1", b"2"), (b"2", b"1")], r.err


def test_par_a_5xx_is_not_retried(srv, tmp_path):
    """A file refused with a 550 under -par -retry is passed by as without
    -retry: no new connection, no warning, the summary counts no retry."""
    files = {f"/pub/{n}": d for n, d in PAR_FILES.items()}
    store = FailingStore({"/pub/f2.bin": ("refuse",)}, files=files)
    serve(srv, store)
    r = run_vorsal([H, "user", "PASV", "DGETB", "/pub", "dst", "-pw", "pass", "-d", "0", "-dd", "-par", "4",
                    "-retry", "3"], cwd=tmp_path, timeout=60)
    srv.wait_idle()
    assert srv.errors == [], srv.errors
    sessions = every_session(srv)
    assert srv.sessions == 4, sessions
    assert sum(c == "RETR /pub/f2.bin" for s in sessions for c in s) == 1, sessions
    lines = [report("GETB", "create + make directory" if n == "f0.bin" else "create", H, f"/pub/{n}", len(d),
                    f"dst/{n}") if n != "f2.bin" else "転送スキップ. 転送元ファイル( /pub/f2.bin )の転送要求が拒否されました.\n"
             for n, d in PAR_FILES.items()]
    match([*lines, par_summary("DGETB", 7 * 2 * MiB, "/pub", "dst", 0, files=7, outcome="終了")], r.out, r)
    assert r.err == b"", r
    assert r.rc == 0, r
    assert sorted(p.name for p in (tmp_path / "dst").iterdir()) == sorted(n for n in PAR_FILES if n != "f2.bin")
