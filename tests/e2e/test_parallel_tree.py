"""Tree jobs over several control connections (-par N): the same files, the
same report bytes, questions, failures and exit status as with one
connection; N logins; a server that refuses further logins."""
import os
import re
import shutil
import socket
import threading

import pytest

from conftest import VORSAL, run_vorsal, sj
from ftp_script_server import greet, login, pasv, step, xfer
from test_dirxfer import (CANNOT_CONTINUE, error_line, local_files, server_files, summary, timing_free,
                          tree)

RELAY_HOST = "127.0.0.9"


class LoginRelay:
    """Forwards control connections from RELAY_HOST:21 to a server's port 21
    and counts the connections and the logins ("230" replies) it saw, and
    keeps the MKD commands the client sent. The
    client opens passive data connections to the host it talks to, so each
    port a "227" reply names is forwarded too, once."""

    def __init__(self, server_host):
        self.server_host = server_host
        self.connections = 0
        self.logins = 0
        self.made = []
        self._lock = threading.Lock()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((RELAY_HOST, 21))
        self._listener.listen(32)
        threading.Thread(target=self._accept, daemon=True).start()

    def reset(self):
        with self._lock:
            self.connections = self.logins = 0
            self.made = []

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self._listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            server = socket.create_connection((self.server_host, 21))
            with self._lock:
                self.connections += 1
            self._join(client, server, True)

    def _join(self, client, server, control):
        threading.Thread(target=self._pump, args=(client, server, False, control), daemon=True).start()
        threading.Thread(target=self._pump, args=(server, client, control), daemon=True).start()

    def _forward_once(self, port):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((RELAY_HOST, port))
        listener.listen(1)

        def accept():
            listener.settimeout(30)
            try:
                client, _ = listener.accept()
            except OSError:
                return
            finally:
                listener.close()
            self._join(client, socket.create_connection((self.server_host, port)), False)

        threading.Thread(target=accept, daemon=True).start()

    def _pump(self, src, dst, from_server, from_client=False):
        pending = b""
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if from_client:
                    pending += data
                    *lines, pending = pending.split(b"\r\n")
                    with self._lock:
                        self.made += [line for line in lines if line.startswith(b"MKD ")]
                if from_server:
                    pending += data
                    *lines, pending = pending.split(b"\r\n")
                    for line in lines:
                        if line.startswith(b"227 "):
                            numbers = line.split(b"(")[1].split(b")")[0].split(b",")
                            self._forward_once(int(numbers[4]) * 256 + int(numbers[5]))
                    with self._lock:
                        self.logins += sum(1 for line in lines if line.startswith(b"230 "))
                dst.sendall(data)
        except OSError:
            pass
        finally:
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass


@pytest.fixture
def relay(ftp_server):
    r = LoginRelay(ftp_server.host)
    yield r
    r.close()


def through(relay, server, *args):
    """A job of server's user, sent through the relay."""
    argv = server.job(*args)
    argv[0] = RELAY_HOST
    return argv


# 27 files in nested directories, sizes 0 to a few KiB; names sort so that
# every directory's files are several workers' at once.
TREE = {f"{d}/f{i:02d}.bin": bytes([i]) * (i * 97 % 3000) for d in ("a", "a/x", "b", "c/y/z") for i in range(6)}
TREE.update({"top.bin": b"top", "zz.bin": b"", "a/x/last.bin": b"last"})


def run_both(relay, argv_of, before=None, stdin=b""):
    """Runs the job with one and with four connections; returns both results."""
    results = []
    for n in (1, 4):
        if before:
            before()
        relay.reset()
        r = run_vorsal(argv_of(n), stdin=stdin)
        results.append((r, relay.logins, relay.connections, sorted(relay.made)))
    return results


@pytest.mark.parametrize("options", [[], ["-hash"]], ids=["plain", "hash"])
def test_send_and_receive_with_four_connections_match_one(ftp_server, relay, tmp_path, options):
    src = tree(tmp_path / "src", TREE)

    def send(n):
        return through(relay, ftp_server, "PASV", "DPUTB", str(src), "up", "-d", "0", "-dd", *options,
                       "-par", str(n))

    (one, one_logins, _, one_made), (four, four_logins, four_connections, four_made) = run_both(
        relay, send, before=ftp_server.clean)
    sent = server_files(ftp_server)
    assert (one.rc, one.err, four.rc, four.err) == (0, b"", 0, b"")
    assert (one_logins, four_logins, four_connections) == (1, 4, 4)
    # Every directory is made once, whichever connection makes it.
    assert four_made == one_made and len(set(one_made)) == len(one_made) > 0
    assert timing_free(four.out) == timing_free(one.out)
    if not options:
        assert one.out.count(b"\n") == len(TREE) + 1
    assert sent == {f"up/{rel}".encode(): data for rel, data in TREE.items()}

    dst = tmp_path / "dst"

    def receive(n):
        return through(relay, ftp_server, "PASV", "DGETB", "up", str(dst), "-d", "0", "-dd", *options,
                       "-par", str(n))

    (one, one_logins, _, _), (four, four_logins, _, _) = run_both(
        relay, receive, before=lambda: shutil.rmtree(dst, ignore_errors=True))
    assert (one.rc, one.err, four.rc, four.err) == (0, b"", 0, b"")
    assert (one_logins, four_logins) == (1, 4)
    assert timing_free(four.out) == timing_free(one.out)
    assert local_files(dst) == {rel.encode(): data for rel, data in TREE.items()}


def test_active_mode_over_three_connections(vsftpd, tmp_path):
    # Straight to the server: each connection's listener must be reached from
    # it. Not pyftpdlib: with two active data connections at once it loses
    # one upload's data (lftp mirror -R --parallel=4 in active mode fails there
    # the same way).
    ftp_server = vsftpd
    src = tree(tmp_path / "src", TREE)
    outputs = []
    for n in (1, 3):
        ftp_server.clean()
        r = run_vorsal(ftp_server.job("ACTV", "DPUTB", str(src), "up", "-d", "0", "-dd", "-par", str(n)))
        assert (r.rc, r.err.decode("cp932")) == (0, "")
        outputs.append(timing_free(r.out))
        assert server_files(ftp_server) == {f"up/{rel}".encode(): data for rel, data in TREE.items()}
    assert outputs[1] == outputs[0]


def test_questions_are_asked_one_at_a_time_in_order(ftp_server, relay, tmp_path):
    src = tree(tmp_path / "src", {f"f{i}.bin": b"new" for i in range(8)} | {"sub/g.bin": b"new"})
    # Five answers: overwrite f1 (y), f3 (n), f5 (y), f7 (n), make sub (y).
    answers = b"y\nn\ny\nn\ny\n"

    def fill():
        ftp_server.clean()
        for i in (1, 3, 5, 7):
            ftp_server.put(f"up/f{i}.bin", b"old")

    def send(n):
        return through(relay, ftp_server, "PASV", "DPUTB", str(src), "up", "-dd", "-par", str(n))

    (one, _, _, _), (four, four_logins, _, _) = run_both(relay, send, before=fill, stdin=answers)
    assert (one.rc, four.rc, four.err, four_logins) == (0, 0, b"", 4)
    assert timing_free(four.out) == timing_free(one.out)
    assert four.out.count(sj("上書きしますか？")) == 4
    files = server_files(ftp_server)
    assert [files[f"up/f{i}.bin".encode()] for i in range(8)] == [b"new", b"new", b"new", b"old",
                                                                   b"new", b"new", b"new", b"old"]
    assert files[b"up/sub/g.bin"] == b"new"


def test_a_failing_file_in_the_middle_ends_the_job_as_with_one_connection(ftp_server, relay, tmp_path):
    files = {f"a{i:02d}.bin": b"a" for i in range(12)} | {"m/x.bin": b"m"} | {f"z{i:02d}.bin": b"z" for i in range(12)}
    src = tree(tmp_path / "src", files)

    def fill():
        ftp_server.clean()
        ftp_server.put("up/m", b"a file where the directory m should be")

    def send(n):
        return through(relay, ftp_server, "PASV", "DPUTB", str(src), "up", "-d", "0", "-dd", "-par", str(n))

    (one, _, _, _), (four, _, _, _) = run_both(relay, send, before=fill)
    assert one.rc == four.rc == 255
    assert one.err == four.err == error_line(-36200, "転送先ディレクトリ作成中にＮＧ応答を受信しました.")
    assert timing_free(four.out) == timing_free(one.out)
    assert four.out.endswith(CANNOT_CONTINUE)
    sent = server_files(ftp_server)
    assert all(f"up/a{i:02d}.bin".encode() in sent for i in range(12))


def test_a_failing_local_directory_ends_a_receive_as_with_one_connection(ftp_server, relay, tmp_path):
    for i in range(10):
        ftp_server.put(f"pub/a{i}.bin", b"a" * i)
        ftp_server.put(f"pub/s/b{i}.bin", b"b" * i)
    dst = tmp_path / "dst"

    def blocked():
        shutil.rmtree(dst, ignore_errors=True)
        tree(dst, {"s": b"a file where the directory s should be"})

    results, received = [], []
    for n in (1, 4):
        blocked()
        results.append(run_vorsal(through(relay, ftp_server, "PASV", "DGETB", "pub", str(dst), "-d", "0", "-dd",
                                          "-par", str(n))))
        received.append(local_files(dst))
    one, four = results
    assert one.rc == four.rc == 255
    assert one.err.startswith(b"Vorsal-E41206: ")
    assert four.err == one.err
    assert timing_free(four.out) == timing_free(one.out)
    # Every file the one-connection job received is there; connections that
    # were busy when the job ended finished their file whole; nothing partial.
    remote = {f"a{i}.bin".encode(): b"a" * i for i in range(10)} | {b"s": b"a file where the directory s should be"}
    assert set(received[0]) <= set(received[1])
    assert all(remote[name] == data for name, data in received[1].items())


# ---------------------------------------------------------------------------
# Scripted server: further logins refused

HOST = "127.0.0.2"
START = step("PWD", '257 "/" is the current directory.')
BACK = step("CWD /", "250 CWD command successful.")
WARNING = "Vorsal-W17000: 追加の接続でログインできませんでした.接続数 [{}/{}] で続行します.\n"


def sent_file(name, kind="I"):
    return [step("TYPE I", "200 Type set."), step(f"SIZE /pub/{name}", "550 No."), step("CWD /pub", "250 OK."),
            step(f"CWD {name}", "550 Not a directory."), step(f"TYPE {kind}", "200 Type set."), pasv(),
            xfer(f"STOR {name}", recv=True), BACK]


REFUSALS = {
    "421-greeting": [greet("421 Too many connections from this address.")],
    "530-login": [greet(), step("USER user", "331 Password required."), step("PASS pass", "530 Login incorrect."),
                  step("QUIT", "221 Goodbye.")],
}


@pytest.mark.parametrize("refusal", list(REFUSALS), ids=list(REFUSALS))
def test_refused_further_logins_leave_the_job_on_one_connection(script, tmp_path, refusal):
    src = tree(tmp_path / "src", {"a.bin": b"A", "b.bin": b"B", "c.bin": b"C"})
    steps = [*login("user", "pass"), START, *sent_file("a.bin"), *sent_file("b.bin"), *sent_file("c.bin"),
             step("QUIT", "221 Goodbye.")]
    script.load(steps)
    script.load_others([REFUSALS[refusal]] * 3)
    r = run_vorsal([HOST, "user", "PASV", "DPUTB", str(src), "/pub", "-pw", "pass", "-par", "4"])
    script.wait_idle()
    assert script.errors == []
    assert script.steps == []
    assert r.rc == 0
    assert r.err == sj(WARNING.format(1, 4))
    assert timing_free(r.out) == summary("DPUTB", 3, 3, HOST, src, 3, "/pub")
    assert script.received == [b"A", b"B", b"C"]
    assert len(script.others_commands) == 3


# ---------------------------------------------------------------------------
# Scripted server: a large tree and nobody to take its files

def large_tree(dirs, files_per_dir):
    """/pub lists dirs subdirectories; each of them lists files_per_dir files;
    the server closes the connection at the first SIZE (the first file taken
    ends the job: a file SIZE does not find would only be skipped)."""
    from ftp_script_server import generated_listing, listing_tree
    top = b"".join(b"drwxr-xr-x   2 u g 4096 Jan 12  2005 d%d\r\n" % i for i in range(dirs))
    return listing_tree(lambda cwd: top if cwd == "/pub" else generated_listing(files_per_dir), size_reply=None)


def peak_kb_of(args):
    """Runs vorsal under GNU time: (result, peak resident memory in KiB)."""
    import subprocess
    import tempfile
    from conftest import VORSAL, Result
    with tempfile.NamedTemporaryFile() as peak:
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, VORSAL, *args],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return Result(proc), int(peak.read().split()[-1])


def test_a_receive_walk_holds_no_more_than_one_connection_does(script, tmp_path):
    """The files a remote walk finds wait for a connection to take them: with
    the further login refused, the job's own connection is the only one, and
    the walk must not hold the whole tree's files (1.6 million) before it
    takes any. Its peak memory stays that of the one-connection job."""
    peaks = []
    for par in ("1", "2"):
        script.load([*login("user", "pass"), large_tree(4, 400_000)])
        script.load_others([[greet("421 Too many connections from this address.")]])
        r, peak_kb = peak_kb_of([HOST, "user", "PASV", "DGETB", "/pub", str(tmp_path / "dst"), "-pw", "pass",
                                 "-par", par])
        script.wait_idle()
        assert r.rc == 255, r
        assert r.err.splitlines()[-1].startswith(b"Vorsal-E40045: "), r  # the SIZE reply never came
        peaks.append(peak_kb)
    assert peaks[1] < peaks[0] + 16 * 1024, f"peak KiB with -par 1 and 2: {peaks}"


STOP_TREE = {f"f{i}.bin": bytes([i]) * (20000 + i) for i in range(1, 7)}


@pytest.mark.parametrize("n", [4, 16])
def test_a_stop_at_a_question_keeps_every_later_file_out(ftp_server, relay, tmp_path, n):
    """The first file's question meets an empty standard input: the job stops
    there. No later file is received into the destination or sent to the
    server, with n connections as with one, and the lines are the same."""
    dst = tmp_path / "dst"

    def fill_local():
        shutil.rmtree(dst, ignore_errors=True)
        dst.mkdir()
        (dst / "f1.bin").write_bytes(b"old")

    ftp_server.clean()
    for rel, data in STOP_TREE.items():
        ftp_server.put(f"pub/{rel}", data)
    outputs = []
    for count in (1, n):
        fill_local()
        relay.reset()
        r = run_vorsal(through(relay, ftp_server, "PASV", "DGETB", "pub", str(dst), "-par", str(count)))
        assert r.rc == 1 and r.err == b""
        outputs.append(timing_free(r.out))
        assert local_files(dst) == {b"f1.bin": b"old"}
    assert outputs[1] == outputs[0]

    src = tree(tmp_path / "src", STOP_TREE)
    outputs = []
    for count in (1, n):
        ftp_server.clean()
        ftp_server.put("up/f1.bin", b"old")
        relay.reset()
        r = run_vorsal(through(relay, ftp_server, "PASV", "DPUTB", str(src), "up", "-par", str(count)))
        assert r.rc == 1 and r.err == b""
        outputs.append(timing_free(r.out))
        assert server_files(ftp_server) == {b"up/f1.bin": b"old"}
    assert outputs[1] == outputs[0]


@pytest.mark.parametrize("limit", [12, 16, 24])
def test_more_connections_never_fail_a_job_one_connection_finishes_under_a_descriptor_limit(
        ftp_server, relay, tmp_path, limit):
    """Under a low descriptor limit the job opens only the connections every
    one of them has room for: -par 4 and -par 16 finish as -par 1 does, with
    the same lines and the same files."""
    src = tree(tmp_path / "src", TREE)
    prlimit = shutil.which("prlimit")
    outputs, logins = [], []
    for n in (1, 4, 16):
        ftp_server.clean()
        relay.reset()
        r = run_vorsal([f"--nofile={limit}", VORSAL,
                        *through(relay, ftp_server, "PASV", "DPUTB", str(src), "up", "-d", "0", "-par", str(n))],
                       binary=prlimit)
        assert (r.rc, r.err) == (0, b""), (n, r.out, r.err)
        assert server_files(ftp_server) == {f"up/{rel}".encode(): data for rel, data in TREE.items()}
        outputs.append(timing_free(r.out))
        dst = tmp_path / "dst"
        shutil.rmtree(dst, ignore_errors=True)
        relay.reset()
        r = run_vorsal([f"--nofile={limit}", VORSAL,
                        *through(relay, ftp_server, "PASV", "DGETB", "up", str(dst), "-d", "0", "-par", str(n))],
                       binary=prlimit)
        assert (r.rc, r.err) == (0, b""), (n, r.out, r.err)
        assert local_files(dst) == {rel.encode(): data for rel, data in TREE.items()}
        outputs.append(timing_free(r.out))
        logins.append(relay.logins)
    assert outputs[2:4] == outputs[0:2] and outputs[4:6] == outputs[0:2]
    # 12 and 16 leave room for one connection only; 24 (20 free) for three.
    assert logins == ([1, 1, 1] if limit < 24 else [1, 3, 3])


TRACE_LINE = re.compile(rb"(\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d\d  \d{6}  : |-{22}  -{6}  : )"
                        rb" *\d+ (--> |<-- |    )[^\r\n]*")


def test_sixteen_connections_write_whole_protocol_log_lines(pyftpd, tmp_path):
    """Every line of a -plog written by 16 connections at once parses: one
    time stamp, one connection's label, one event; every command sent and
    every reply is there once per file."""
    src = tree(tmp_path / "src", {f"d{d}/f{i:02d}.bin": bytes([i]) * 300 for d in range(4) for i in range(16)})
    log = tmp_path / "trace.log"
    relay = LoginRelay(pyftpd.host)
    try:
        for argv in (("DPUTB", str(src), "up", "-d", "0"), ("DGETB", "up", str(tmp_path / "dst"), "-d", "0")):
            relay.reset()
            r = run_vorsal(through(relay, pyftpd, "PASV", *argv, "-par", "16", "-plog", str(log)))
            assert (r.rc, r.err, relay.logins) == (0, b"", 16)
    finally:
        relay.close()
    lines = log.read_bytes().split(b"\r\n")
    assert lines.pop() == b""
    assert [line for line in lines if not TRACE_LINE.fullmatch(line)] == []
    assert sum(1 for line in lines if b"--> STOR " in line) == 64
    assert sum(1 for line in lines if b"--> RETR " in line) == 64
    assert sum(1 for line in lines if b"<-- 226 " in line) >= 128
