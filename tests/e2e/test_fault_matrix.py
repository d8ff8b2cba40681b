"""Fault matrix: every stage of every command against the scripted server,
which at that stage answers with a negative reply (NG), stays silent (the
client runs with -wt 1) or closes the connection. Each case checks the exact
error line, the closing line, whether QUIT was sent, the exit status, the
commands the server saw and that the run ended within its wait budget.

The cases run in parallel, each worker with its own scripted server on its
own loopback address, so the silent column (one 4 s wait and a 500 ms pause
each) costs about as much as its slowest case."""
import concurrent.futures
import dataclasses
import os
import re
import tempfile
import threading
import time

import pytest

from conftest import run_vorsal, sj
from ftp_script_server import ScriptServer, Step, close, greet, pasv, port, silent, step, xfer
from transfer_lines import POST_FAILED, TRANSFER_FAILED, lit, match, report

TEXT = b"line one\r\nline two\r\n"
BIN = bytes(range(256)) * 3 + b"\r\n\x00"
LISTING = b"-rw-r--r--   1 u  g        5 Jan 12  2005 a.txt\r\n"

ABORT = "処理を中止しました.\n"
LIST_STOPPED = "リスト取得を中止しました.\n"
RENAME_FAILED = "名称変更を継続できません. 処理を中止しました.\n"
W00047 = "Vorsal-W00047: データ受信タイムアウト.試行回数 [1/1]\n"

# The message table entries the matrix meets, and the texts by kind for codes
# that no table row names.
MESSAGES = {
    -10125: "リモートホストへの接続に失敗しました.",
    -10145: "リモートホストへの接続は成功しましたが,レスポンス受信で異常が発生しました.",
    -10147: "リモートホストへの接続は成功しましたが,レスポンス受信中にタイムアウトが発生しました.",
    -15100: "リモートホストへの接続は成功しましたが,ＮＧ応答を受信しました.",
    -15200: "リモートホストとの接続終了中にＮＧ応答を受信しました.",
    -12145: "リモートホストへのログイン中に通信異常が発生しました.",
    -12245: "リモートホストへのログイン中に通信異常が発生しました.",
    -12147: "リモートホストへのログイン中に通信タイムアウトが発生しました.",
    -12247: "リモートホストへのログイン中に通信タイムアウトが発生しました.",
    -17100: "リモートホストへのログインに失敗しました.",
    -17200: "リモートホストへのログインに失敗しました.",
    -25500: "変更後名称の存在確認中にＮＧ応答を受信しました.",
    -27100: "名称変更対象の指定が受け付けられませんでした.",
    -33000: "転送対象ファイルが存在しません.",
    -27200: "変更後名称の指定が受け付けられませんでした.",
    -32345: "転送完了メッセージ受信で異常が発生しました.",
    -32347: "転送完了メッセージ受信中にタイムアウトが発生しました.",
    -35100: "転送先ファイルの存在確認中にＮＧ応答を受信しました.",
    -36200: "転送先ディレクトリ作成中にＮＧ応答を受信しました.",
    -36400: "ポート番号通知が受け付けられませんでした.",
    -36500: "パッシブモードへの変更が受け付けられませんでした.",
    -37100: "ファイル送信要求(STOR)が受付られませんでした.",
    -37101: "ファイル追加要求(APPE)が受付られませんでした.",
    -39300: "アクセス権変更が受け付けられませんでした.サーバがサポートしていない可能性があります.",
    -41525: "パッシブモードのデータセッション確立に失敗しました.",
    -42245: "ファイルのコンテンツデータ受信中に異常が発生しました.",
    -42247: "ファイルのコンテンツデータ受信中にタイムアウトが発生しました.",
    -42345: "転送完了メッセージ受信で異常が発生しました.",
    -42347: "転送完了メッセージ受信中にタイムアウトが発生しました.",
    -47100: "ファイル受信要求が受付られませんでした.",
    -42204: "ローカルファイルのライトで異常が発生しました.",
    -43020: "転送対象のリモートパスが長すぎます.(上限1023バイト)",
    -53820: "リスト対象のリモートパスが長すぎます.(上限1023バイト)",
    -42110: "リストデータが大きすぎます.(上限64Mバイト)",
    -53410: "リストデータが大きすぎます.(上限64Mバイト)",
}
KIND_TEXTS = {45: "レスポンス受信中に通信異常が発生しました", 46: "レスポンス受信中に通信異常が発生しました",
              47: "レスポンス受信中に通信タイムアウトが発生しました"}


def message(code):
    if code in MESSAGES:
        return MESSAGES[code]
    return KIND_TEXTS.get(-code % 100, "不明なエラー") + "."


def error_line(code):
    return f"Vorsal-E{-code:05d}: {message(code)}\n"


# ---------------------------------------------------------------------------
# The scenarios: the normal conversation of one job. A stage names the step
# that the fault replaces; the steps after it are the normal ones, and a QUIT
# step is added for the cases where the client is expected to send it.

def login(user="u", password="p"):
    return [("greeting", greet()), ("USER", step(f"USER {user}", "331 Password required.")),
            ("PASS", step(f"PASS {password}", "230 Logged in."))]


def quit_step():
    return ("QUIT", step("QUIT", "221 Goodbye."))


@dataclasses.dataclass
class Scenario:
    args: list                 # after host: user mode command source [dest] options
    steps: list                # (stage, Step) in order
    local: dict = dataclasses.field(default_factory=dict)
    success_out: list = None   # stdout of the whole job when it succeeds
    success_err: list = dataclasses.field(default_factory=list)


def put_report(label, action, src, size, dst, perm=None):
    return [report(label, action, r"HOST", src, size, dst, perm)]


def send_probe(path, reply):
    """The send probe asks the destination's size: binary mode, then SIZE."""
    return [("TYPE", step("TYPE I", "200 ok")), ("SIZE", step(f"SIZE {path}", reply))]


SCENARIOS = {
    # PUTA over an existing pub/a.txt (-w 0), permission 644 set afterwards.
    "put": Scenario(
        ["u", "PASV", "PUTA", "a.txt", "pub/a.txt", "-pw", "p", "-w", "0", "-p", "644"],
        [*login(), *send_probe("pub/a.txt", "213 20"), ("CWD", step("CWD pub", "250 ok")),
         ("TYPE again", step("TYPE A", "200 ok")), ("PASV", pasv()), ("STOR", xfer("STOR a.txt", recv=True)),
         ("SITE CHMOD", step("SITE CHMOD 644 a.txt", "200 ok")), quit_step()],
        local={"a.txt": TEXT},
        success_out=put_report("PUTA", "overwrite", "a.txt", len(TEXT), "pub/a.txt", 644)),
    # PUTA -append onto an existing a.txt.
    "append": Scenario(
        ["u", "PASV", "PUTA", "a.txt", "a.txt", "-pw", "p", "-append"],
        [*login(), *send_probe("a.txt", "213 5"), ("TYPE again", step("TYPE A", "200 ok")),
         ("PASV", pasv()), ("APPE", xfer("APPE a.txt", recv=True)), quit_step()],
        local={"a.txt": TEXT},
        success_out=put_report("PUTA", "append", "a.txt", len(TEXT), "a.txt")),
    # PUTB in active mode to a missing a.bin.
    "active": Scenario(
        ["u", "ACTV", "PUTB", "a.bin", "a.bin", "-pw", "p"],
        [*login(), *send_probe("a.bin", "550 No."), ("CWD", step("CWD a.bin", "550 No.")),
         ("TYPE again", step("TYPE I", "200 ok")), ("PORT", port()), ("STOR", xfer("STOR a.bin", recv=True)),
         quit_step()],
        local={"a.bin": BIN},
        success_out=put_report("PUTB", "create", "a.bin", len(BIN), "a.bin")),
    # PUTA into a missing directory new, created without a question (-d 0).
    "mkdir": Scenario(
        ["u", "PASV", "PUTA", "a.txt", "new/a.txt", "-pw", "p", "-d", "0"],
        [*login(), *send_probe("new/a.txt", "550 No."), ("CWD", step("CWD new", "550 No.")),
         ("MKD", step("MKD new", '257 "new" created.')),
         ("CWD new", step("CWD new", "250 ok")), ("TYPE again", step("TYPE A", "200 ok")), ("PASV", pasv()),
         ("STOR", xfer("STOR a.txt", recv=True)), quit_step()],
        local={"a.txt": TEXT},
        success_out=put_report("PUTA", "create + make directory", "a.txt", len(TEXT), "new/a.txt")),
    # GETB of a.bin into a missing local a.bin.
    "get": Scenario(
        ["u", "PASV", "GETB", "a.bin", "a.bin", "-pw", "p"],
        [*login(), ("TYPE", step("TYPE I", "200 ok")), ("SIZE", step("SIZE a.bin", "213 771")),
         ("TYPE again", step("TYPE I", "200 ok")), ("PASV", pasv()),
         ("RETR", xfer("RETR a.bin", send=BIN)), quit_step()],
        success_out=put_report("GETB", "create", "a.bin", len(BIN), "a.bin")),
    # LIST of the directory pub.
    "list": Scenario(
        ["u", "PASV", "LIST", "pub", "-pw", "p"],
        [*login(), ("TYPE", step("TYPE I", "200 ok")), ("SIZE", step("SIZE pub", "550 No.")),
         ("CWD", step("CWD pub", "250 ok")), ("TYPE A", step("TYPE A", "200 ok")), ("PASV", pasv()),
         ("LIST", xfer("LIST", send=LISTING)), quit_step()]),
    # RENAME a.txt b.txt where b.txt is missing.
    "rename": Scenario(
        ["u", "PASV", "RENAME", "a.txt", "b.txt", "-pw", "p"],
        [*login(), ("TYPE", step("TYPE I", "200 ok")), ("SIZE", step("SIZE a.txt", "213 12")),
         ("SIZE new", step("SIZE b.txt", "550 no")),
         ("PWD", step("PWD", '257 "/home" is the current directory.')),
         ("CWD", step("CWD b.txt", "550 no")), ("CWD back", step("CWD /home", "250 ok")),
         ("RNFR", step("RNFR a.txt", "350 ready")), ("RNTO", step("RNTO b.txt", "250 renamed")),
         quit_step()]),
    # RENAME a.txt b.txt over an existing b.txt (-w 0): DELE first.
    "replace": Scenario(
        ["u", "PASV", "RENAME", "a.txt", "b.txt", "-pw", "p", "-w", "0"],
        [*login(), ("TYPE", step("TYPE I", "200 ok")), ("SIZE", step("SIZE a.txt", "213 12")),
         ("SIZE new", step("SIZE b.txt", "213 5")), ("DELE", step("DELE b.txt", "250 deleted")),
         ("RNFR", step("RNFR a.txt", "350 ready")), ("RNTO", step("RNTO b.txt", "250 renamed")),
         quit_step()]),
}


def faulty(st, fault):
    """The step that answers the stage's command with the fault."""
    if fault.startswith("reply:"):
        return step(st.expect, fault[len("reply:"):], close=True)
    if fault == "NG":
        if st.expect is None:
            return greet("421 Too many connections.")
        if st.kind == "xfer":
            return step(st.expect, "550 Refused.")
        if st.kind == "pasv":
            return step("PASV", "502 Refused.")
        if st.kind == "port":
            return dataclasses.replace(st, reply="501 Refused.", kind="plain")
        return step(st.expect, "550 Refused." if st.expect != "QUIT" else "500 Refused.")
    if fault == "silent":
        return Step(st.expect, None)
    return Step(st.expect, None, close=True)


def data_fault(st, fault, stage):
    """Faults on what follows the transfer command: the data itself or its 226."""
    if stage == "data":
        return dataclasses.replace(st, hold_data=True, final=None) if fault == "silent" else \
            dataclasses.replace(st, reset=True, final=None)
    if fault == "NG":
        return dataclasses.replace(st, final="451 Aborted.")
    return dataclasses.replace(st, final=None, close=(fault == "close"))


@dataclasses.dataclass
class Case:
    id: str
    scenario: str
    stage: str
    fault: str
    code: int = None           # failure printed; None: none printed
    closing: str = None        # closing line on stdout
    quit: bool = False         # QUIT sent after the fault
    rc: int = 255
    waits: int = 0             # 4.5 s waits the client must sit through
    outcome: str = "fail"      # fail, success (the job still succeeds), quit (the job succeeded, QUIT failed)


def case(scenario, stage, fault, code=None, closing=TRANSFER_FAILED, quit=None, **kw):
    if quit is None:
        quit = fault == "NG"
    waits = 1 if fault == "silent" else 0
    name = fault.replace(" ", "_").replace(":", "-").rstrip(".")
    return Case(f"{scenario}-{stage.replace(' ', '_')}-{name}", scenario, stage, fault, code, closing,
                quit, waits=waits, **kw)


def three(scenario, stage, ng, silent_code, close_code, closing=TRANSFER_FAILED):
    return [case(scenario, stage, "NG", ng, closing), case(scenario, stage, "silent", silent_code, closing),
            case(scenario, stage, "close", close_code, closing)]


CASES = [
    Case("connect-refused", "put", "connect", "refused", -10125, ABORT),
    *three("put", "greeting", -15100, -10147, -10145, ABORT),
    case("put", "greeting", "NG", -15100, ABORT, quit=False),
    *three("put", "USER", -17100, -12147, -12145, ABORT),
    *three("put", "PASS", -17200, -12247, -12245, ABORT),
    # A refused SIZE means "absent", a refused TYPE is ignored: both jobs go on.
    case("get", "TYPE", "NG", None, None, quit=True, rc=0, outcome="success"),
    # The probe's TYPE I fails as the probe; the TYPE before STOR as the transfer.
    case("put", "TYPE", "silent", -30047), case("put", "TYPE", "close", -30045),
    case("put", "TYPE again", "silent", -31347), case("put", "TYPE again", "close", -31345),
    case("put", "SIZE", "silent", -30047), case("put", "SIZE", "close", -30045),
    *three("put", "CWD", -35100, -30147, -30145),
    *three("mkdir", "MKD", -36200, -31247, -31245),
    *three("rename", "PWD", -25700, -20747, -20745, RENAME_FAILED),
    *three("active", "PORT", -36400, -31447, -31445),
    *three("put", "PASV", -36500, -31547, -31545),
    # The directory's own line is printed before its LIST goes out.
    *three("list", "LIST", -58300, -53347, -53345, "pub/\n" + LIST_STOPPED),
    *three("put", "STOR", -37100, -32147, -32145),
    *three("append", "APPE", -37101, -32147, -32145),
    *three("get", "RETR", -47100, -42147, -42145),
    case("get", "data", "silent", -42247), case("get", "data", "close", -42245),
    *three("put", "226", -37300, -32347, -32345),
    *three("get", "226", -47300, -42347, -42345),
    *three("put", "SITE CHMOD", -39300, -34347, -34345, POST_FAILED),
    *three("replace", "DELE", -26000, -21047, -21045, RENAME_FAILED),
    *three("rename", "RNFR", -27100, -22147, -22145, RENAME_FAILED),
    *three("rename", "RNTO", -27200, -22247, -22245, RENAME_FAILED),
    # QUIT after a successful job: the success report stands, and the failed
    # logout prints its error line with the exit status 255.
    case("put", "QUIT", "NG", -15200, None, quit=True, outcome="quit"),
    case("put", "QUIT", "silent", -10247, None, quit=True, outcome="quit"),
    case("put", "QUIT", "close", -10245, None, quit=True, outcome="quit"),
    # A preliminary reply and then the end of the connection; codes no server
    # sends (000, 999) are negative replies like any other.
    case("put", "QUIT", "reply:150 Wait.", -10245, None, quit=True, outcome="quit"),
    case("put", "QUIT", "reply:000 Zero.", -15200, None, quit=True, outcome="quit"),
    case("put", "QUIT", "reply:999 Nine.", -15200, None, quit=True, outcome="quit"),
]
CASES = list({c.id: c for c in CASES}.values())  # the greeting NG case above replaces its generic one


def build_steps(c):
    """The script of one case and whether its fault was placed."""
    sc = SCENARIOS[c.scenario]
    out = []
    for stage, st in sc.steps:
        if stage == c.stage:
            out.append(faulty(st, c.fault))
            if c.quit and c.stage != "QUIT":
                out.append(step("QUIT", "221 Goodbye."))
            return out
        if c.stage in ("data", "226") and st.kind == "xfer" and stage in ("RETR", "STOR"):
            out.append(data_fault(st, c.fault, c.stage))
            if c.quit:
                out.append(step("QUIT", "221 Goodbye."))
            return out
        out.append(st)
    raise AssertionError(f"no stage {c.stage} in {c.scenario}")


def success_steps(c):
    """NG that the job takes in its stride: the rest of the conversation follows."""
    sc = SCENARIOS[c.scenario]
    return [faulty(st, "NG") if stage == c.stage else st for stage, st in sc.steps]


# ---------------------------------------------------------------------------
# Running the matrix.

WORKERS = 8
FIRST_HOST = 40


@dataclasses.dataclass
class Run:
    host: str
    res: object
    commands: list
    errors: list
    seconds: float
    leftovers: list


def run_one(server, c, wrapper=()):
    sc = SCENARIOS[c.scenario]
    host = server.host if c.stage != "connect" else f"127.0.0.{FIRST_HOST - 1}"
    if c.stage == "connect":
        steps = []
    else:
        steps = success_steps(c) if c.outcome == "success" else build_steps(c)
    server.wait_idle()
    server.load(steps)
    with tempfile.TemporaryDirectory(prefix="vorsal-fault-") as work:
        for name, data in sc.local.items():
            with open(f"{work}/{name}", "wb") as f:
                f.write(data)
        start = time.monotonic()
        args = [host, *sc.args, "-wt", "1"]
        if wrapper:
            res = run_vorsal([*wrapper[1:], *args], cwd=work, timeout=60, binary=wrapper[0])
        else:
            res = run_vorsal(args, cwd=work, timeout=30)
        seconds = time.monotonic() - start
        server.wait_idle()
        leftovers = sorted(set(os.listdir(work)) - set(sc.local) - {"a.bin"})
    commands = [b"PORT" if x.startswith(b"PORT ") else x for x in server.commands]
    return Run(host, res, commands, list(server.errors), seconds, leftovers)


@pytest.fixture(scope="module")
def matrix():
    servers = [ScriptServer(f"127.0.0.{FIRST_HOST + i}", 21) for i in range(WORKERS)]
    free = list(servers)
    lock = threading.Lock()

    def work(c):
        with lock:
            server = free.pop()
        try:
            return c.id, run_one(server, c)
        finally:
            with lock:
                free.append(server)

    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = dict(pool.map(work, CASES))
    print(f"\nfault matrix: {len(CASES)} cases in {time.monotonic() - start:.1f} s")
    yield results
    for server in servers:
        server.stop()


def expected_stdout(c, host):
    if c.outcome in ("success", "quit"):
        return [re.sub(rb"HOST", re.escape(host.encode()), p) for p in SCENARIOS[c.scenario].success_out] \
            if SCENARIOS[c.scenario].success_out else None
    return [c.closing]


def expected_stderr(c):
    lines = [W00047] * c.waits
    if c.code is not None:
        lines.append(error_line(c.code))
    return lines


@pytest.mark.parametrize("c", CASES, ids=[c.id for c in CASES])
def test_fault(matrix, c):
    run = matrix[c.id]
    res = run.res
    ctx = f"{c}\n{res}\ncommands={run.commands}"
    out = expected_stdout(c, run.host)
    if out is not None:
        match(out, res.out, ctx)
    match(expected_stderr(c), res.err, ctx)
    assert res.rc == c.rc, ctx
    assert (run.commands[-1:] == [b"QUIT"]) == c.quit, ctx
    assert run.errors == [], ctx
    # One 4 s wait and a 500 ms pause per time-out, and a little for the rest.
    assert run.seconds < 4.5 * c.waits + 3.0, f"{run.seconds:.1f} s\n{ctx}"
    assert run.leftovers == [], ctx


# ---------------------------------------------------------------------------
# Nothing left behind: a sample of the matrix under valgrind, with every
# descriptor other than the three standard ones counted as a leak.

VALGRIND = "/usr/bin/valgrind"
SAMPLE = ["get-TYPE-NG", "put-STOR-NG", "active-PORT-NG", "get-data-close", "put-TYPE-silent",
          "put-226-NG", "put-QUIT-close", "put-greeting-close"]


def _plain_binary():
    from conftest import VORSAL
    with open(VORSAL, "rb") as f:
        return None if b"__asan_init" in f.read() else VORSAL


def _under_valgrind(server, c, binary):
    run = run_one(server, c, wrapper=[VALGRIND, "--track-fds=yes", "--leak-check=full",
                                      "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99",
                                      "--log-fd=2", binary])
    text = run.res.err.decode("cp932", "replace")
    problems = []
    if run.res.rc != c.rc:
        problems.append(f"exit status {run.res.rc}")
    if "ERROR SUMMARY: 0 errors" not in text:
        problems.append("memcheck errors")
    if not re.search(r"FILE DESCRIPTORS: 3 open \(3 std\) at exit", text):
        problems.append("descriptors left open")
    return c.id, problems, text


def test_no_descriptor_or_memory_left():
    binary = _plain_binary()
    if binary is None:
        pytest.skip("valgrind runs the build without sanitizers")
    assert os.path.exists(VALGRIND), "valgrind is missing: scripts/install_deps.sh installs it"
    cases = [next(x for x in CASES if x.id == case_id) for case_id in SAMPLE]
    servers = [ScriptServer(f"127.0.0.{FIRST_HOST + WORKERS + i}", 21) for i in range(len(cases))]
    try:
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(_under_valgrind, servers, cases, [binary] * len(cases)))
    finally:
        for server in servers:
            server.stop()
    failed = [(case_id, problems, text) for case_id, problems, text in results if problems]
    assert not failed, "\n".join(f"{i}: {p}\n{t}" for i, p, t in failed)


# ---------------------------------------------------------------------------
# Hostile servers and local sources: a connect that the far side drops, a
# source that is no regular file, and listings with every mode letter ls -l
# writes and a name with leading blanks. Each row checks the output, the exit
# status, the commands the server saw, the run time against the row's budget
# and the files in the working directory afterwards.

HOSTILE_HOST = "127.0.0.60"
DROPPING_HOST = "127.0.0.61"   # port 21 there has a full accept queue
QUICK = 3.0                     # seconds a run without any wait may take
CONNECT_BUDGET = 4.0            # -wt 1: one 4 s wait for the connect
LOGGED_IN = [b"USER u", b"PASS p"]
DIR_FAILED = "ディレクトリ転送を継続できません. 処理を中止しました.\n"


def fifo(path):
    os.mkfifo(path)


def unix_socket(path):
    import socket
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.close()  # the socket file stays


def listing(*lines):
    return b"".join(line.encode() + b"\r\n" for line in lines)


MODE_LISTING = listing(
    "total 9",
    "drwxrwxrwt   2 root     root         4096 Dec 16 00:11 tmp",
    "drwxrwxrwT   2 root     root         4096 Jan 12  2005 T",
    "drwxr-sr-x   2 root     root         4096 Jan 12  2005 sgid",
    "-rwsr-xr-x   1 root     root           10 Jan 12  2005 suid",
    "-rwSr-Sr-T   1 root     root           11 Jan 12  2005 caps",
    "lrwxrwxrwx   1 root     root            5 Jan 12  2005 link -> a.bin",
    "brw-rw----   1 root     root            0 Jan 12  2005 blk",
    "crw-rw-rw-   1 root     root            0 Jan 12  2005 chr",
    "prw-r--r--   1 root     root            0 Jan 12  2005 fifo",
    "srwxr-xr-x   1 root     root            0 Jan 12  2005 sock",
    "-rw-r--r--   1 root     root            3 Jan 12  2005   lead.bin")
MODE_PRINTED = ("d......... " + " " * 28 + "pub/\n"
                f"drwxrwxrwt {time.localtime().tm_year}/12/16 00:11            pub/tmp/\n"
                "drwxrwxrwT 2005/01/12 00:00            pub/T/\n"
                "drwxr-sr-x 2005/01/12 00:00            pub/sgid/\n"
                "-rwsr-xr-x 2005/01/12 00:00        10  pub/suid\n"
                "-rwSr-Sr-T 2005/01/12 00:00        11  pub/caps\n"
                "lrwxrwxrwx 2005/01/12 00:00         5  pub/link\n"
                "brw-rw---- 2005/01/12 00:00         0  pub/blk\n"
                "crw-rw-rw- 2005/01/12 00:00         0  pub/chr\n"
                "prw-r--r-- 2005/01/12 00:00         0  pub/fifo\n"
                "srwxr-xr-x 2005/01/12 00:00         0  pub/sock\n"
                "-rw-r--r-- 2005/01/12 00:00         3  pub/  lead.bin\n")

# DGETB of /data/pub: a symbolic link (retrieved as the file it names on the
# server), a sticky directory holding a set-uid file, and a leading-blank name.
TREE_TOP = listing("lrwxrwxrwx   1 u g    5 Dec 16 00:11 link -> a.bin",
                   "drwxrwxrwt   2 u g 4096 Dec 16 00:11 tmp",
                   "-rw-r--r--   1 u g    3 Dec 16 00:11   lead.bin",
                   "-rw-r--r--   1 u g    5 Dec 16 00:11 a.bin")
TREE_TMP = listing("-rwsr-xr-x   1 u g    2 Dec 16 00:11 s.bin")
TREE_FILES = {"link": b"AAAAA", "  lead.bin": b"LLL", "a.bin": b"AAAAA", "tmp/s.bin": b"SS"}
BACK_HOME = step("CWD /", "250 ok")


def tree_level(directory, data):
    return [step(f"CWD {directory}", "250 ok"), step("TYPE A", "200 ok"), pasv(), xfer("LIST", send=data),
            BACK_HOME]


def tree_fetch(path, data):
    return [step("TYPE I", "200 ok"), step(f"SIZE {path}", f"213 {len(data)}"), step("TYPE I", "200 ok"),
            pasv(), xfer(f"RETR {path}", send=data)]


TREE_STEPS = [step("SIZE /data/pub", "550 Not a file."),
              step("PWD", '257 "/" is the current directory.'), step("CWD /data", "250 ok"),
              step("CWD pub", "250 ok"), BACK_HOME, step("PWD", '257 "/" is the current directory.'),
              *tree_level("/data/pub", TREE_TOP), *tree_fetch("/data/pub/link", TREE_FILES["link"]),
              *tree_level("/data/pub/tmp", TREE_TMP), *tree_fetch("/data/pub/tmp/s.bin", TREE_FILES["tmp/s.bin"]),
              *tree_fetch("/data/pub/  lead.bin", TREE_FILES["  lead.bin"]),
              *tree_fetch("/data/pub/a.bin", TREE_FILES["a.bin"])]


def list_summary(entries, target):
    return (lit("リスト取得成功.  処理時間:") + rb"[1-9]\d*" + lit(f" msec  エントリ数:{entries}  処理速度:")
            + rb"\d+\.\d" + lit(f" entries/s  リモートホスト:{HOSTILE_HOST}  対象:{target}\n"))


def dir_summary(label, files, size, src, dst):
    return (lit(f"ディレクトリ転送({label})成功.  転送ファイル数:{files} files  転送サイズ:{size} bytes  転送時間:")
            + rb"\d+" + lit(" msec  転送速度:") + rb"\d+"
            + lit(f" Kbps  リモートホスト:{HOSTILE_HOST}  転送元ディレクトリ:{src} ({files} files)  "
                  f"転送先ディレクトリ:{dst}\n"))


@dataclasses.dataclass
class Hostile:
    id: str
    args: list                 # after host and user: mode command source [dest] options
    steps: list                # the server's script (after the login); None: connect to DROPPING_HOST
    out: list
    err: list
    commands: list             # every command the server saw, in order
    budget: float = QUICK      # seconds the run may take
    rc: int = 255
    make: dict = dataclasses.field(default_factory=dict)   # name -> bytes, or a function making it
    disk: dict = dataclasses.field(default_factory=dict)   # regular files afterwards (relative path -> bytes)
    at_least: float = 0.0      # seconds the run must take (the wait it sits through)
    fsize: int = None          # largest file the run may write (a full file system)
    peak_kb: int = None        # the run's peak resident memory stays below this (KiB)


QUIT_OK = step("QUIT", "221 Goodbye.")
HOSTILE = [
    # The host drops the connection attempt: the connect ends with the wait budget.
    Hostile("connect-dropped", ["PASV", "PUTB", "a.bin", "a.bin"], None,
            [ABORT], [error_line(-10125)], [], budget=CONNECT_BUDGET + 2, at_least=CONNECT_BUDGET - 0.2,
            make={"a.bin": BIN}, disk={"a.bin": BIN}),
    # The passive data port drops the connection attempt.
    Hostile("pasv-connect-dropped", ["PASV", "GETB", "a.bin", "a.bin"],
            [step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
             pasv(full_queue=True), QUIT_OK],
            [TRANSFER_FAILED], [error_line(-41525)],
            [*LOGGED_IN, b"TYPE I", b"SIZE a.bin", b"TYPE I", b"PASV", b"QUIT"],
            budget=CONNECT_BUDGET + 2, at_least=CONNECT_BUDGET - 0.2),
    # Sources that are no regular file are refused before any command.
    *[Hostile(f"putb-{name}", ["PASV", "PUTB", source, "x.bin"], [QUIT_OK], [TRANSFER_FAILED],
              [error_line(-33000)], [*LOGGED_IN, b"QUIT"], make=make)
      for name, source, make in [("dev-zero", "/dev/zero", {}), ("fifo", "f", {"f": fifo}),
                                 ("socket", "s", {"s": unix_socket}), ("dev-null", "/dev/null", {})]],
    # Every mode letter, a symbolic link and a leading-blank name in LIST -p.
    Hostile("list-mode-letters", ["PASV", "LIST", "pub", "-p"],
            [step("TYPE I", "200 ok"), step("SIZE pub", "550 No."), step("CWD pub", "250 ok"),
             step("TYPE A", "200 ok"), pasv(), xfer("LIST", send=MODE_LISTING), QUIT_OK],
            [MODE_PRINTED], [list_summary(12, "pub")],
            [*LOGGED_IN, b"TYPE I", b"SIZE pub", b"CWD pub", b"TYPE A", b"PASV", b"LIST", b"QUIT"], rc=0),
    Hostile("dgetb-link-sticky-leading-blank", ["PASV", "DGETB", "/data/pub", "dst", "-d", "0"],
            [*TREE_STEPS, QUIT_OK],
            [dir_summary("DGETB", 4, 15, "/data/pub", "dst")], [],
            [*LOGGED_IN, *[st.expect.encode() for st in TREE_STEPS if isinstance(st.expect, str)], b"QUIT"],
            rc=0, disk={f"dst/{k}": v for k, v in TREE_FILES.items()}),
]


def disk_files(work):
    found = {}
    for dirpath, _, names in os.walk(work):
        for name in names:
            full = os.path.join(dirpath, name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    found[os.path.relpath(full, work)] = f.read()
    return found


@pytest.fixture(scope="module")
def hostile_server():
    from ftp_script_server import full_listener
    server = ScriptServer(HOSTILE_HOST, 21)
    dropping, fillers = full_listener(DROPPING_HOST, 21)
    yield server
    for s in [dropping, *fillers]:
        s.close()
    server.stop()


@pytest.mark.parametrize("h", HOSTILE, ids=[h.id for h in HOSTILE])
def test_hostile(hostile_server, h):
    server = hostile_server
    server.wait_idle()
    server.load([] if h.steps is None else [greet(), step("USER u", "331 Password required."),
                                            step("PASS p", "230 Logged in."), *h.steps])
    with tempfile.TemporaryDirectory(prefix="vorsal-hostile-") as work:
        for name, made in h.make.items():
            if callable(made):
                made(os.path.join(work, name))
            else:
                with open(os.path.join(work, name), "wb") as f:
                    f.write(made)
        host = DROPPING_HOST if h.steps is None else HOSTILE_HOST
        start = time.monotonic()
        res = run_vorsal([host, "u", *h.args, "-pw", "p", "-wt", "1"], cwd=work, timeout=60)
        seconds = time.monotonic() - start
        server.wait_idle()
        disk = disk_files(work)
    ctx = f"{h.id}\n{res}\ncommands={server.commands}"
    match(h.out, res.out, ctx)
    match(h.err, res.err, ctx)
    assert res.rc == h.rc, ctx
    assert server.commands == (h.commands if h.steps is not None else []), ctx
    assert server.errors == [], ctx
    assert h.at_least <= seconds < h.budget, f"{seconds:.1f} s\n{ctx}"
    assert disk == h.disk, ctx


# ---------------------------------------------------------------------------
# Hostile replies, trees and listings: endless or trickled replies, replies
# split by TCP, a failed receive over an existing file, hostile names inside
# a tree, a tree that never ends and a listing too large to hold. Each row
# checks the output, the exit status, the commands the server saw, the run
# time against its budget (-wt 1), the files in the working directory
# afterwards and, where the run holds listings, its peak memory. The rows run
# side by side, each on its own scripted server, so the waits overlap.

from ftp_script_server import Stream, endless_tree, generated_listing  # noqa: E402

HOST_RE = rb"127\.0\.0\.\d+"
REPLY_BUDGET = 4.5             # -wt 1: one 4 s wait and its 500 ms pause
SLACK = 8.0                    # the rest of a run, with the rows sharing the processors (and the GIL)
PEAK_LIMIT_KB = 100 * 1024     # 64 MiB of listing text and the program itself
DEPTH_PEAK_KB = 16 * 1024      # a walk down to the path limit: no listing grows
LONG_NAME = "n" * 300          # longer than any local file name may be


def any_host(pattern):
    return pattern.replace(b"HOST", HOST_RE)


def getb_report():
    return any_host(report("GETB", "create", "HOST", "a.bin", len(BIN), "a.bin"))


def dir_summary_any(label, status, files, size, src, found, dst):
    return (lit(f"ディレクトリ転送({label}){status}.  転送ファイル数:{files} files  転送サイズ:{size} bytes  "
                "転送時間:") + rb"\d+" + lit(" msec  転送速度:") + rb"\d+" + lit(" Kbps  リモートホスト:")
            + HOST_RE + lit(f"  転送元ディレクトリ:{src} ({found} files)  転送先ディレクトリ:{dst}\n"))


def skipped_name(path):
    return lit("転送スキップ. 転送元ファイル名( ") + lit(path.encode()) + \
        lit(" )はローカルのファイル名として使用できません.\n")


def getb_steps(final="226 Transfer complete.", send=BIN, **kw):
    return [step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {len(BIN)}"), step("TYPE I", "200 ok"),
            pasv(), xfer("RETR a.bin", send=send, final=final, **kw)]


def endless_data():
    """Data that never ends (until the client goes away)."""
    while True:
        yield BIN * 64


def trickled_data():
    """A byte every 0.2 s, without end."""
    while True:
        time.sleep(0.2)
        yield b"x"


GETB_COMMANDS = [*LOGGED_IN, b"TYPE I", b"SIZE a.bin", b"TYPE I", b"PASV", b"RETR a.bin"]
LOGIN = [greet(), step("USER u", "331 Password required."), step("PASS p", "230 Logged in.")]

# DGETB /data/pub dst -w 0 over dst/a.bin and dst/b.bin: a.bin comes, b.bin stalls.
STALL_STEPS = [step("SIZE /data/pub", "550 Not a file."), step("PWD", '257 "/" is the current directory.'),
               step("CWD /data", "250 ok"), step("CWD pub", "250 ok"), BACK_HOME,
               step("PWD", '257 "/" is the current directory.'),
               *tree_level("/data/pub", listing("-rw-r--r--   1 u g    4 Dec 16 00:11 a.bin",
                                                "-rw-r--r--   1 u g    4 Dec 16 00:11 b.bin")),
               *tree_fetch("/data/pub/a.bin", b"NEWA"), step("TYPE I", "200 ok"), step("SIZE /data/pub/b.bin", "213 4"), step("TYPE I", "200 ok"),
               pasv(), xfer("RETR /data/pub/b.bin", hold_data=True, final=None)]

# DGETB /data/pub dst: a name holding LF and one too long for a local name
# are skipped, the file after them comes.
ODD_NAMES_STEPS = [step("SIZE /data/pub", "550 Not a file."), step("PWD", '257 "/" is the current directory.'),
                   step("CWD /data", "250 ok"), step("CWD pub", "250 ok"), BACK_HOME,
                   step("PWD", '257 "/" is the current directory.'),
                   *tree_level("/data/pub", listing("-rw-r--r--   1 u g    5 Dec 16 00:11 bad\nname",
                                                    f"-rw-r--r--   1 u g    5 Dec 16 00:11 {LONG_NAME}",
                                                    f"drwxr-xr-x   2 u g 4096 Dec 16 00:11 {LONG_NAME}",
                                                    "-rw-r--r--   1 u g    5 Dec 16 00:11 a.bin")),
                   *tree_fetch("/data/pub/a.bin", b"AAAAA")]


def endless_listing(depth):
    """RLIST d of the endless tree: its own line and one line per level."""
    return "".join("d" + "/d" * k + "/\n" for k in range(depth + 1))


HOSTILE_REPLIES = [
    # Continuation lines at full speed fill the reply area.
    Hostile("greeting-endless-continuation", ["PASV", "LIST", "pub"],
            [greet(Stream(b"220-an endless banner line\r\n"))],
            [ABORT], [error_line(-10145)], [], budget=SLACK),
    # Continuation lines too slow to fill it meet the reply's one deadline.
    Hostile("greeting-slow-continuation", ["PASV", "LIST", "pub"],
            [greet(Stream(b"220-still more\r\n", pause=0.3))],
            [ABORT], [W00047, error_line(-10147)], [],
            budget=REPLY_BUDGET + SLACK, at_least=REPLY_BUDGET - 0.2),
    # A valid reply one byte every 0.3 s: each byte within a wait, the whole too late.
    Hostile("user-reply-trickled", ["PASV", "LIST", "pub"],
            [greet(), step("USER u", Stream(b"331 Password required.\r\n", pause=0.3, bytewise=True,
                                            repeat=False))],
            [ABORT], [W00047, error_line(-12147)], [b"USER u"],
            budget=REPLY_BUDGET + SLACK, at_least=REPLY_BUDGET - 0.2),
    # Greeting cut after its first byte and 226 inside its code: read as they are.
    Hostile("split-greeting-and-226", ["PASV", "GETB", "a.bin", "a.bin"],
            [greet([b"2", b"20 ready\r\n"]), *LOGIN[1:], *getb_steps(final=[b"22", b"6 done\r\n"]), QUIT_OK],
            [getb_report()], [], [*GETB_COMMANDS, b"QUIT"], rc=0, disk={"a.bin": BIN}, budget=SLACK),
    # Endless 226 continuation lines over an existing file (-w 0): the file stays.
    Hostile("226-endless-continuation", ["PASV", "GETB", "a.bin", "a.bin", "-w", "0"],
            [*LOGIN, *getb_steps(final=Stream(b"226-still counting\r\n"))],
            [TRANSFER_FAILED], [error_line(-42345)], GETB_COMMANDS, budget=SLACK,
            make={"a.bin": b"OLD"}, disk={"a.bin": b"OLD"}),
    # The data stalls over an existing file (-w 0): the old file stays whole.
    Hostile("getb-stall-over-existing", ["PASV", "GETB", "a.bin", "a.bin", "-w", "0"],
            [*LOGIN, *getb_steps(send=BIN[:100], hold_data=True, final=None)],
            [TRANSFER_FAILED], [W00047, error_line(-42247)], GETB_COMMANDS,
            budget=REPLY_BUDGET + SLACK, at_least=REPLY_BUDGET - 0.2,
            make={"a.bin": b"OLD"}, disk={"a.bin": b"OLD"}),
    # SIZE gave 771 bytes and the data never ends: the receive stops as soon
    # as it passes the size, the old file stays, no QUIT on the broken data.
    Hostile("getb-endless-data-past-the-size", ["PASV", "GETB", "a.bin", "a.bin", "-w", "0"],
            [*LOGIN, *getb_steps(send=endless_data, final=None)],
            [TRANSFER_FAILED], [error_line(-42245)], GETB_COMMANDS, budget=SLACK,
            make={"a.bin": b"OLD"}, disk={"a.bin": b"OLD"}),
    # A byte every 0.2 s of a file whose SIZE is 3 bytes: every byte comes
    # within its wait, and the trickle cannot outlast its size either.
    Hostile("getb-trickle-past-the-size", ["PASV", "GETB", "a.bin", "a.bin", "-w", "0"],
            [*LOGIN, step("TYPE I", "200 ok"), step("SIZE a.bin", "213 3"), step("TYPE I", "200 ok"),
             pasv(), xfer("RETR a.bin", send=trickled_data, final=None)],
            [TRANSFER_FAILED], [error_line(-42245)], GETB_COMMANDS, budget=SLACK,
            make={"a.bin": b"OLD"}, disk={"a.bin": b"OLD"}),
    # ASCII: SIZE (binary) 52,000 bytes, the wire's CR LF text ends at a
    # third of it and the server calls it complete: a broken transfer.
    Hostile("geta-short-of-the-size-despite-226", ["PASV", "GETA", "a.txt", "a.txt", "-w", "0"],
            [*LOGIN, step("TYPE I", "200 ok"), step("SIZE a.txt", "213 52000"), step("TYPE A", "200 ok"),
             pasv(), xfer("RETR a.txt", send=b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\r\n" * 340)],
            [TRANSFER_FAILED], [error_line(-42245)],
            [*LOGGED_IN, b"TYPE I", b"SIZE a.txt", b"TYPE A", b"PASV", b"RETR a.txt"], budget=SLACK,
            make={"a.txt": b"GOOD COPY\n"}, disk={"a.txt": b"GOOD COPY\n"}),
    # After a DPUTB file the CWD back to the start directory is refused: the
    # code carries no area (5400), and its line still says what failed.
    Hostile("dputb-cwd-back-refused", ["PASV", "DPUTB", "src", "/pub"],
            [*LOGIN, step("PWD", '257 "/" is the current directory.'), step("TYPE I", "200 ok"),
             step("SIZE /pub/a.bin", "550 No."), step("CWD /pub", "250 ok"), step("CWD a.bin", "550 No."),
             step("TYPE I", "200 ok"), pasv(),
             xfer("STOR a.bin", recv=True), step("CWD /", "550 No."), QUIT_OK],
            [DIR_FAILED], [lit("Vorsal-E05400: ディレクトリの移動中にＮＧ応答を受信しました.\n")],
            [*LOGGED_IN, b"PWD", b"TYPE I", b"SIZE /pub/a.bin", b"CWD /pub", b"CWD a.bin", b"TYPE I", b"PASV",
             b"STOR a.bin",
             b"CWD /", b"QUIT"], budget=SLACK, make={"src/a.bin": BIN}, disk={"src/a.bin": BIN}),
    # The file system takes only 100 bytes: no partial file is left behind.
    Hostile("getb-file-system-full", ["PASV", "GETB", "a.bin", "a.bin"],
            [*LOGIN, *getb_steps(), QUIT_OK],
            [TRANSFER_FAILED], [error_line(-42204)], [*GETB_COMMANDS, b"QUIT"], budget=SLACK, fsize=100),
    # Every file of a tree: the one that came is replaced, the one that stalled stays.
    Hostile("dgetb-stall-over-existing", ["PASV", "DGETB", "/data/pub", "dst", "-w", "0"],
            [*LOGIN, *STALL_STEPS],
            [DIR_FAILED], [W00047, error_line(-42247)],
            [*LOGGED_IN, *[st.expect.encode() for st in STALL_STEPS]],
            budget=REPLY_BUDGET + SLACK, at_least=REPLY_BUDGET - 0.2,
            make={"dst/a.bin": b"OLDA", "dst/b.bin": b"OLDB"}, disk={"dst/a.bin": b"NEWA", "dst/b.bin": b"OLDB"}),
    # Hostile names inside a tree are skipped; the rest of the tree comes.
    Hostile("dgetb-lf-and-long-names", ["PASV", "DGETB", "/data/pub", "dst", "-d", "0"],
            [*LOGIN, *ODD_NAMES_STEPS, QUIT_OK],
            # The line break is shown escaped: a skip line is one line. The folder counts too.
            [skipped_name("/data/pub/bad\\x0Aname"), skipped_name(f"/data/pub/{LONG_NAME}"),
             skipped_name(f"/data/pub/{LONG_NAME}"),
             dir_summary_any("DGETB", "終了", 1, 5, "/data/pub", 4, "dst")], [],
            [*LOGGED_IN, *[st.expect.encode() for st in ODD_NAMES_STEPS], b"QUIT"],
            rc=0, disk={"dst/a.bin": b"AAAAA"}, budget=SLACK),
    # Every directory lists one subdirectory: the walk ends at the path limit.
    Hostile("rlist-endless-depth", ["PASV", "RLIST", "d"], [*LOGIN, endless_tree()],
            [endless_listing(512), LIST_STOPPED],
            [error_line(-53820)], None,
            budget=30, peak_kb=DEPTH_PEAK_KB),
    Hostile("dgetb-endless-depth", ["PASV", "DGETB", "d", "dst"], [*LOGIN, endless_tree()],
            [DIR_FAILED], [error_line(-43020)], None,
            budget=30, peak_kb=DEPTH_PEAK_KB),
    # Three million lines: the listing stops at its limit, and so does memory.
    Hostile("rlist-huge-listing", ["PASV", "RLIST", "pub"],
            [*LOGIN, step("TYPE I", "200 ok"), step("SIZE pub", "550 No."), step("CWD pub", "250 ok"),
             step("TYPE A", "200 ok"), pasv(), xfer("LIST", send=generated_listing(3_000_000),
                                                    final="426 Connection closed; transfer aborted."),
             QUIT_OK],
            ["pub/\n", LIST_STOPPED], [error_line(-53410)],
            [*LOGGED_IN, b"TYPE I", b"SIZE pub", b"CWD pub", b"TYPE A", b"PASV", b"LIST", b"QUIT"],
            budget=30, peak_kb=PEAK_LIMIT_KB),
    Hostile("dgetb-huge-listing", ["PASV", "DGETB", "/pub", "dst"],
            [*LOGIN, step("SIZE /pub", "550 Not a file."), step("PWD", '257 "/" is the current directory.'),
             step("CWD /", "250 ok"), step("CWD pub", "250 ok"), BACK_HOME,
             step("PWD", '257 "/" is the current directory.'),
             step("CWD /pub", "250 ok"), step("TYPE A", "200 ok"), pasv(),
             xfer("LIST", send=generated_listing(3_000_000), final="426 Connection closed; transfer aborted."),
             QUIT_OK],
            [DIR_FAILED], [error_line(-42110)],
            [*LOGGED_IN, b"SIZE /pub", b"PWD", b"CWD /", b"CWD pub", b"CWD /", b"PWD", b"CWD /pub", b"TYPE A",
             b"PASV",
             b"LIST", b"QUIT"],
            budget=30, peak_kb=PEAK_LIMIT_KB),
]
REPLY_HOSTS = [f"127.0.0.{70 + i}" for i in range(len(HOSTILE_REPLIES))]


def _sanitized():
    from conftest import VORSAL
    with open(VORSAL, "rb") as f:
        return b"__asan_init" in f.read()


GNU_TIME = "/usr/bin/time"


def run_measured(args, cwd, fsize=None):
    """Runs vorsal under GNU time and returns (result, peak resident memory
    in KiB, seconds); fsize limits the size of any file it writes (with
    SIGXFSZ ignored, so a write past it fails as on a full disk)."""
    import resource
    import signal
    import subprocess
    from conftest import VORSAL, Result

    def limits():
        if fsize is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))

    with tempfile.NamedTemporaryFile() as peak:
        start = time.monotonic()
        proc = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name, VORSAL, *args], stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=cwd, timeout=60, preexec_fn=limits)
        seconds = time.monotonic() - start
        peak_kb = int(peak.read().split()[-1])
    return Result(proc), peak_kb, seconds


def run_reply_row(h, host):
    server = ScriptServer(host, 21)
    try:
        server.load(h.steps)
        with tempfile.TemporaryDirectory(prefix="vorsal-hostile-") as work:
            for name, made in h.make.items():
                os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                with open(os.path.join(work, name), "wb") as f:
                    f.write(made)
            res, peak_kb, seconds = run_measured([host, "u", *h.args, "-pw", "p", "-wt", "1"], work, h.fsize)
            server.wait_idle()
            disk = disk_files(work)
        return res, peak_kb, seconds, list(server.commands), list(server.errors), disk
    finally:
        server.stop()


@pytest.fixture(scope="module")
def reply_rows():
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(len(HOSTILE_REPLIES)) as pool:
        runs = dict(zip([h.id for h in HOSTILE_REPLIES], pool.map(run_reply_row, HOSTILE_REPLIES, REPLY_HOSTS)))
    print(f"\nhostile replies: {len(runs)} rows in {time.monotonic() - start:.1f} s; peak memory "
          + ", ".join(f"{k} {v[1] // 1024} MiB" for k, v in runs.items() if k.endswith(("depth", "listing")))
          + "; seconds " + ", ".join(f"{k} {v[2]:.1f}" for k, v in runs.items()))
    return runs


@pytest.mark.parametrize("h", HOSTILE_REPLIES, ids=[h.id for h in HOSTILE_REPLIES])
def test_hostile_reply(reply_rows, h):
    res, peak_kb, seconds, commands, errors, disk = reply_rows[h.id]
    ctx = f"{h.id}\n{res!r:.3000}\ncommands={commands[:20]}... ({len(commands)})"
    match(h.out, res.out, ctx)
    match(h.err, res.err, ctx)
    assert res.rc == h.rc, ctx
    if h.commands is not None:
        assert commands == h.commands, ctx
    assert errors == [], ctx
    assert h.at_least <= seconds < h.budget, f"{seconds:.1f} s\n{ctx}"
    assert disk == h.disk, ctx
    if h.peak_kb is not None and not _sanitized():
        assert peak_kb < h.peak_kb, f"peak {peak_kb} KiB\n{ctx}"


def test_a_receive_that_failed_on_a_full_disk_leaves_nothing_a_later_run_skips():
    """After a receive failed for want of room, -w 2 (never overwrite) still
    receives the file: no partial file stands in its way."""
    host = "127.0.0.69"
    server = ScriptServer(host, 21)
    try:
        with tempfile.TemporaryDirectory(prefix="vorsal-hostile-") as work:
            args = [host, "u", "PASV", "GETB", "a.bin", "a.bin", "-pw", "p", "-wt", "1", "-w", "2"]
            server.load([*LOGIN, *getb_steps(), QUIT_OK])
            first, _, _ = run_measured(args, work, fsize=100)
            server.wait_idle()
            assert (first.rc, os.listdir(work)) == (255, []), first
            server.load([*LOGIN, *getb_steps(), QUIT_OK])
            second, _, _ = run_measured(args, work)
            server.wait_idle()
            assert second.rc == 0, second
            with open(os.path.join(work, "a.bin"), "rb") as f:
                assert f.read() == BIN
            assert server.errors == []
    finally:
        server.stop()


def test_a_reply_that_came_before_its_command_is_traced_and_dropped():
    """A server that answers a tree's first file with 226 twice: the second
    226 is no reply to the TYPE I of the next file. Before, TYPE I took it,
    SIZE of the next file got "200 Type set." and the tree failed on the
    wrong command; now the extra 226 shows in the protocol log as dropped and
    every reply stays with its command."""
    host = "127.0.0.68"
    twice = "226 Transfer complete.\n226 Transfer complete."
    steps = [step("SIZE /data/pub", "550 Not a file."), step("PWD", '257 "/" is the current directory.'),
             step("CWD /data", "250 ok"), step("CWD pub", "250 ok"), BACK_HOME,
             step("PWD", '257 "/" is the current directory.'),
             *tree_level("/data/pub", listing("-rw-r--r--   1 u g    4 Dec 16 00:11 a.bin",
                                              "-rw-r--r--   1 u g    4 Dec 16 00:11 b.bin")),
             step("TYPE I", "200 ok"), step("SIZE /data/pub/a.bin", "213 4"), step("TYPE I", "200 ok"), pasv(),
             xfer("RETR /data/pub/a.bin", send=b"AAAA", final=twice),
             *tree_fetch("/data/pub/b.bin", b"BBBB"), QUIT_OK]
    server = ScriptServer(host, 21)
    try:
        with tempfile.TemporaryDirectory(prefix="vorsal-hostile-") as work:
            server.load([*LOGIN, *steps])
            log = os.path.join(work, "protocol.log")
            res = run_vorsal([host, "u", "PASV", "DGETB", "/data/pub", "dst", "-d", "0", "-pw", "p", "-wt", "1",
                              "-plog", log], cwd=work, timeout=30)
            server.wait_idle()
            with open(log, "rb") as f:
                trace = f.read()
            disk = disk_files(work)
        ctx = f"{res}\ncommands={server.commands}"
        assert res.rc == 0 and res.err == b"", ctx
        match([dir_summary_any("DGETB", "成功", 2, 8, "/data/pub", 2, "dst")], res.out, ctx)
        assert server.commands == [*LOGGED_IN, *[st.expect.encode() for st in steps]], ctx
        assert server.errors == [], ctx
        assert {k: v for k, v in disk.items() if k.startswith("dst")} == \
            {"dst/a.bin": b"AAAA", "dst/b.bin": b"BBBB"}, ctx
        assert re.search(rb"<-- \(before the command; dropped\) 226 Transfer complete\.\r\n", trace), trace
    finally:
        server.stop()
