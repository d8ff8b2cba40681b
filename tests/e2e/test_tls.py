"""FTP over TLS (-tls, -tlsca) against vsftpd and pyftpdlib requiring TLS on
the control and every data connection (vsftpd also requires the session
reuse), with certificates made by the tests: every job in both modes gives
the same output and the same files as over a plain connection, and every
failure of the secure start ends before USER with its own message."""
import os
import pathlib
import random
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import pytest

import servers
import tls_certs
from conftest import FTP_PASSWORD, FTP_USER, FtpServer, run_vorsal, run_vorsal_with_mount, sj
from ftp_script_server import greet, half_record, not_tls, step

# The TLS servers listen beside the plain ones (pyftpdlib 127.0.0.1, vsftpd
# 127.0.0.3), each on its own address with a certificate for it.
TLS_HOSTS = {"pyftpd": "127.0.0.21", "vsftpd": "127.0.0.23"}
BAD_HOST = "127.0.0.24"  # the servers of the certificate failures

TIMING = re.compile(re.escape(sj("転送時間:")) + rb"\d+ msec  " + re.escape(sj("転送速度:")) + rb"\d+ Kbps|"
                    + re.escape(sj("処理時間:")) + rb"\d+ msec|" + re.escape(sj("処理速度:")) + rb"[\d.]+ entries/s")
ABORT = sj("処理を中止しました.\n")


@pytest.fixture(scope="session")
def pki():
    work = tempfile.mkdtemp(prefix="vorsal-pki-")
    ca = tls_certs.Authority(work, "vorsal-test-ca")
    yield ca
    shutil.rmtree(work, ignore_errors=True)


def start_server(kind, host, cert, key, root, work):
    if kind == "vsftpd":
        if not servers.vsftpd_available():
            pytest.skip("vsftpd needs root, vsftpd, db_load and /etc/pam.d/vsftpd")
        proc = servers.start_vsftpd(host, root, work, FTP_USER, FTP_PASSWORD, tls=(cert, key))
        return proc, pathlib.Path(work) / "vsftpd.log"
    log = pathlib.Path(work) / "pyftpd.log"
    return servers.start_pyftpd(host, root, FTP_USER, FTP_PASSWORD, tls=(cert, key, log)), log


class TlsServer(FtpServer):
    def __init__(self, kind, host, root, log, ca):
        super().__init__(kind, host, root)
        self.log = log
        self.ca = ca

    def job(self, mode, command, *rest):
        return super().job(mode, command, *rest) + ["-tls", "-tlsca", str(self.ca)]

    def received(self):
        """What the server logged of the commands it received."""
        return self.log.read_text(errors="replace") if self.log.exists() else ""


@pytest.fixture(scope="session", params=["pyftpd", "vsftpd"])
def _tls_session(request, pki):
    kind, host = request.param, TLS_HOSTS[request.param]
    cert, key = pki.server(kind, f"IP:{host}")
    root = tempfile.mkdtemp(prefix="vorsal-ftps-")
    os.chmod(root, 0o755)
    work = tempfile.mkdtemp(prefix=f"vorsal-{kind}-tls-")
    proc, log = start_server(kind, host, cert, key, root, work)
    yield TlsServer("vsftpd" if kind == "vsftpd" else "pyftpdlib", host, root, log, pki.cert)
    servers.stop(proc)
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


@pytest.fixture
def tls_server(_tls_session):
    _tls_session.clean()
    return _tls_session


@pytest.fixture
def plain_twin(tls_server, request):
    """The same kind of server without TLS, for the comparison."""
    return request.getfixturevalue("vsftpd" if tls_server.kind == "vsftpd" else "pyftpd")


def comparable(out, host):
    """Durations and rates vary from run to run, and the host differs."""
    return TIMING.sub(b"T", out).replace(host.encode(), b"HOST")


# ---------------------------------------------------------------------------
# Every job, plain and over TLS: the same output, the same files.

BINARY = bytes(range(256)) * 40 + random.Random(14).randbytes(300_001)
TEXT = "一行目 ソ表\r\nline two\r\n\r\nlast line".encode("cp932") * 500
TREE = {"a.txt": TEXT, "b.bin": BINARY, "sub/c.txt": b"third\r\n", "sub/deeper/d.bin": BINARY[:70_000]}

JOBS = [
    # command, local files, remote files, rest of the command line, what to compare
    ("PUTB", {"up.bin": BINARY}, {}, ["up.bin", "in/up.bin", "-d", "0"], "remote"),
    ("PUTA", {"note.txt": TEXT}, {}, ["note.txt", "note.txt"], "remote"),
    ("GETB", {}, {"down.bin": BINARY}, ["down.bin", "got/down.bin", "-d", "0"], "local"),
    ("GETA", {}, {"note.txt": TEXT.replace(b"\r\n", b"\n")}, ["note.txt", "note.txt"], "local"),
    ("DPUT", TREE, {}, ["tree", "up", "-d", "0", "-dd"], "remote"),
    ("DPUTA", TREE, {}, ["tree", "up", "-d", "0"], "remote"),
    ("DPUTB", TREE, {}, ["tree", "up", "-d", "0", "-dd"], "remote"),
    ("DGET", {}, TREE, ["tree", "down", "-d", "0", "-dd"], "local"),
    ("DGETA", {}, TREE, ["tree", "down", "-d", "0"], "local"),
    ("DGETB", {}, TREE, ["tree", "down", "-d", "0", "-dd"], "local"),
    ("LIST", {}, TREE, ["tree", "-l"], "output"),
    ("RLIST", {}, TREE, ["tree"], "output"),
    ("RENAME", {}, {"old.bin": BINARY[:1000]}, ["old.bin", "new/renamed.bin", "-d", "0"], "remote"),
]


def prepare(server, workdir, local, remote, command):
    base = "tree/" if command.startswith("DPUT") else ""
    for rel, data in local.items():
        path = workdir / (base + rel)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    rbase = "tree/" if command.startswith(("DGET", "LIST", "RLIST")) else ""
    for rel, data in remote.items():
        server.put(rbase + rel, data)


def local_tree(base):
    return {str(p.relative_to(base)): p.read_bytes() for p in sorted(base.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("mode", ["ACTV", "PASV"])
@pytest.mark.parametrize("job", JOBS, ids=[j[0] for j in JOBS])
def test_every_job_over_tls_matches_the_plain_job(tls_server, plain_twin, tmp_path, mode, job):
    command, local, remote, rest, _ = job
    results = {}
    for name, server in (("plain", plain_twin), ("tls", tls_server)):
        server.clean()
        workdir = tmp_path / name
        workdir.mkdir()
        prepare(server, workdir, local, remote, command)
        r = run_vorsal(server.job(mode, command, *rest), cwd=workdir)
        assert r.rc == 0, (name, r, r.err.decode("cp932"), r.out.decode("cp932"))
        results[name] = (comparable(r.out, server.host), comparable(r.err, server.host),
                         server.files(), local_tree(workdir))
    assert results["tls"] == results["plain"]
    if command.startswith("DPUT") or command.startswith("PUT"):
        assert results["tls"][2], "nothing arrived"


def test_large_files_both_ways_and_the_session_is_reused(tls_server, tmp_path):
    data = random.Random(5).randbytes(24 * 1024 * 1024 + 5)
    (tmp_path / "big.bin").write_bytes(data)
    put = run_vorsal(tls_server.job("PASV", "PUTB", "big.bin", "big.bin"), cwd=tmp_path)
    assert put.rc == 0, put
    assert (pathlib.Path(tls_server.root) / "big.bin").read_bytes() == data
    get = run_vorsal(tls_server.job("ACTV", "GETB", "big.bin", "back.bin"), cwd=tmp_path)
    assert get.rc == 0, get
    assert (tmp_path / "back.bin").read_bytes() == data
    if tls_server.kind == "vsftpd":
        # vsftpd names every data connection's session reuse in its log.
        log = tls_server.received()
        assert "reused" in log and "session reuse required" not in log


# ---------------------------------------------------------------------------
# Uploads to vsftpd over TLS 1.3: vsftpd sends session tickets on every data
# connection; closing an upload's connection with them unread resets it and
# loses the end of the file (426). vorsal reads the connection to its end.

def test_hundred_uploads_arrive_whole(tls_server, tmp_path):
    data = random.Random(3).randbytes(150_000)
    (tmp_path / "u.bin").write_bytes(data)
    failures = []
    for i in range(100):
        r = run_vorsal(tls_server.job("PASV" if i % 2 else "ACTV", "PUTB", "u.bin", f"u{i}.bin"), cwd=tmp_path)
        got = pathlib.Path(tls_server.root) / f"u{i}.bin"
        if r.rc != 0 or not got.exists() or got.read_bytes() != data:
            failures.append((i, r))
    assert failures == []
    if tls_server.kind == "vsftpd":
        assert "SSL version: TLSv1.3" in tls_server.received()


# ---------------------------------------------------------------------------
# Failures of the secure start: each its own code and text, exit status 255,
# nothing sent after it (no USER), as the servers' own logs show.

CERT_CASES = [
    # name, how the certificate is made, -tlsca given, code, text
    ("unknown_ca", "other_ca", True, -10371, "リモートホストのサーバ証明書は信頼できる認証局のものではありません."),
    ("system_store", "good", False, -10371, "リモートホストのサーバ証明書は信頼できる認証局のものではありません."),
    ("wrong_name", "wrong_name", True, -10373, "リモートホストのサーバ証明書はホスト名と一致しません."),
    ("expired", "expired", True, -10372, "リモートホストのサーバ証明書は有効期間外です."),
]


def bad_certificate(pki, how, tmp_path):
    if how == "other_ca":
        return tls_certs.Authority(tmp_path, "some-other-ca").server("srv", f"IP:{BAD_HOST}")
    if how == "wrong_name":
        return pki.server(f"wrong-{time.monotonic_ns()}", "IP:127.0.0.99,DNS:ftp.example.test")
    if how == "expired":
        return pki.server(f"expired-{time.monotonic_ns()}", f"IP:{BAD_HOST}", "20200101000000Z",
                          "20200201000000Z")
    return pki.server(f"good-{time.monotonic_ns()}", f"IP:{BAD_HOST}")


@pytest.mark.parametrize("kind", ["pyftpd", "vsftpd"])
@pytest.mark.parametrize("case", CERT_CASES, ids=[c[0] for c in CERT_CASES])
def test_certificate_failures_stop_before_user(pki, tmp_path, kind, case):
    name, how, with_ca, code, text = case
    cert, key = bad_certificate(pki, how, tmp_path)
    root, work = tmp_path / "root", tmp_path / "work"
    root.mkdir(mode=0o755)
    work.mkdir()
    proc, log = start_server(kind, BAD_HOST, cert, key, root, work)
    try:
        args = [BAD_HOST, FTP_USER, "PASV", "PUTB", "x.bin", "x.bin", "-pw", FTP_PASSWORD, "-tls"]
        if with_ca:
            args += ["-tlsca", str(pki.cert)]
        (tmp_path / "x.bin").write_bytes(b"secret file")
        r = run_vorsal(args, cwd=tmp_path)
    finally:
        servers.stop(proc)
    assert (r.rc, r.err, r.out) == (255, sj(f"Vorsal-E{-code:05d}: {text}\n"), ABORT)
    received = log.read_text(errors="replace")
    assert "AUTH TLS" in received and "USER" not in received
    assert not (root / "x.bin").exists()


def test_server_without_auth_tls(script, tmp_path):
    script.load([greet(), step("AUTH TLS", "500 AUTH not understood.")])
    r = run_vorsal(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", "-tls"], cwd=tmp_path)
    assert (r.rc, r.err, r.out) == (
        255, sj("Vorsal-E15300: リモートホストが暗号化通信(AUTH TLS)を受け付けませんでした.\n"), ABORT)
    script.wait_idle()
    assert script.commands == [b"AUTH TLS"] and script.errors == []


def test_server_that_agrees_and_then_speaks_clear_text(script, tmp_path):
    script.load([greet(), not_tls()])
    r = run_vorsal(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", "-tls"], cwd=tmp_path)
    assert (r.rc, r.err, r.out) == (
        255, sj("Vorsal-E10370: リモートホストとの暗号化通信の確立(TLSハンドシェイク)に失敗しました.\n"), ABORT)
    script.wait_idle()
    assert script.commands[0] == b"AUTH TLS"
    assert script.commands[1].startswith(b"\x16\x03")  # a TLS handshake record: the client hello
    assert len(script.commands) == 2 and script.errors == []


def test_reply_cut_inside_a_record_times_out_within_its_budget(pki, script, tmp_path):
    """Half of the reply's record arrives after 3 s, then nothing: the reply
    times out at its budget (one 4 s wait with -wt 1, and the pause), not a
    whole wait later counted from the half record."""
    cert, key = pki.server("half", "IP:127.0.0.2")
    script.load([greet(), half_record(cert, key, pause=3.0)])
    start = time.monotonic()
    r = run_vorsal(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", "-tls", "-tlsca",
                    str(pki.cert), "-wt", "1"], cwd=tmp_path)
    took = time.monotonic() - start
    assert (r.rc, r.out) == (255, ABORT)
    assert r.err == sj("Vorsal-W00047: データ受信タイムアウト.試行回数 [1/1]\n"
                       "Vorsal-E12147: リモートホストへのログイン中に通信タイムアウトが発生しました.\n")
    assert 4.0 <= took < 6.5, took
    script.wait_idle()
    assert script.commands == [b"AUTH TLS", b"USER user"]


def test_clear_text_behind_234_is_not_taken_for_the_server(script, tmp_path):
    """Text that arrives with the 234, before any encryption, could be anybody's."""
    script.load([greet(), step("AUTH TLS", "234 AUTH TLS successful.\n230 Logged in.")])
    r = run_vorsal(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", "-tls"], cwd=tmp_path)
    assert r.rc == 255 and r.err.startswith(b"Vorsal-E10370: "), r
    script.wait_idle()
    assert script.commands == [b"AUTH TLS"]


REFUSED_HOST = "127.0.0.25"  # pyftpdlib refusing PBSZ or PROT


def commands_in(log):
    """The commands a pyftpdlib log shows it received, in order."""
    return re.findall(r"<- (.*)", log)


@pytest.mark.parametrize("mode", ["ACTV", "PASV"])
@pytest.mark.parametrize("refuse, code, received", [
    ("PBSZ", -17300, ["AUTH TLS", "USER", "PASS", "PBSZ 0", "QUIT"]),
    ("PROT", -17400, ["AUTH TLS", "USER", "PASS", "PBSZ 0", "PROT P", "QUIT"]),
])
def test_refused_data_protection_ends_the_job_before_any_transfer(pki, tmp_path, mode, refuse, code, received):
    """A server that will not protect data connections gets no file: no
    clear-text fall-back, the job ends with QUIT."""
    cert, key = pki.server(f"refuse-{refuse}", f"IP:{REFUSED_HOST}")
    root, log = tmp_path / "root", tmp_path / "pyftpd.log"
    root.mkdir(mode=0o755)
    proc = servers.start_pyftpd(REFUSED_HOST, root, FTP_USER, FTP_PASSWORD, tls=(cert, key, log, refuse))
    try:
        (tmp_path / "x.bin").write_bytes(b"secret file")
        r = run_vorsal([REFUSED_HOST, FTP_USER, mode, "PUTB", "x.bin", "x.bin", "-pw", FTP_PASSWORD, "-tls",
                        "-tlsca", str(pki.cert)], cwd=tmp_path)
    finally:
        servers.stop(proc)
    assert (r.rc, r.err, r.out) == (
        255, sj(f"Vorsal-E{-code:05d}: データ接続の暗号化(PBSZ,PROT P)が受け付けられませんでした.\n"), ABORT)
    seen = [c.split(" ")[0] if c.startswith(("USER", "PASS")) else c for c in commands_in(log.read_text())]
    assert seen == received
    assert list(root.iterdir()) == []


PLAIN_END_HOST = "127.0.0.33"


@pytest.mark.parametrize("mode", ["ACTV", "PASV"])
def test_data_connections_that_end_without_close_notify(pki, tmp_path, mode):
    """A server that closes its data connections with a plain TCP close and
    no close_notify: uploads, downloads and listings whose data is whole by
    the size the server gave (a listing: its last line ends) and whose 226
    follows succeed, byte for byte; before, each failed (E32390, E42245,
    E53445)."""
    cert, key = pki.server("plain-end", f"IP:{PLAIN_END_HOST}")
    root, log = tmp_path / "root", tmp_path / "pyftpd.log"
    root.mkdir(mode=0o755)
    payload = os.urandom(300_000)
    (tmp_path / "up.bin").write_bytes(payload)
    proc = servers.start_pyftpd(PLAIN_END_HOST, root, FTP_USER, FTP_PASSWORD, tls=(cert, key, log, "NOTIFY"))
    try:
        def job(*args):
            return run_vorsal([PLAIN_END_HOST, FTP_USER, mode, *args, "-pw", FTP_PASSWORD, "-tls", "-tlsca",
                               str(pki.cert)], cwd=tmp_path)
        put = job("PUTB", "up.bin", "up.bin")
        get = job("GETB", "up.bin", "down.bin")
        (tmp_path / "lines.txt").write_bytes(b"one\ntwo\n" * 5000)
        puta = job("PUTA", "lines.txt", "lines.txt")
        geta = job("GETA", "lines.txt", "lines-back.txt")
        listing = job("LIST", "/")
    finally:
        servers.stop(proc)
    for r in (put, get, puta, geta):
        assert (r.rc, r.err) == (0, b""), r
    assert listing.rc == 0 and b"Vorsal-" not in listing.err, listing
    assert (root / "up.bin").read_bytes() == payload
    assert (tmp_path / "down.bin").read_bytes() == payload
    assert (root / "lines.txt").read_bytes() == b"one\ntwo\n" * 5000  # the server stores LF lines
    assert (tmp_path / "lines-back.txt").read_bytes() == b"one\ntwo\n" * 5000
    assert b"up.bin" in listing.out and b"lines.txt" in listing.out


@pytest.mark.parametrize("args, code, text", [
    (["-tlsca", "ca.pem"], -1050, "暗号化(-tls)オプションが指定されていません."),
    (["-tls", "-tlsca", "missing.pem"], -1051, "暗号化認証局ファイルの指定( missing.pem )が正しくありません."),
])
def test_tls_options_are_checked(tmp_path, args, code, text):
    (tmp_path / "ca.pem").write_bytes(b"")
    r = run_vorsal(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", *args], cwd=tmp_path)
    assert (r.rc, r.err) == (255, sj(f"Vorsal-E{-code:05d}: {text}\n"))
    assert r.out == sj("処理を中止しました.  -help  をつけて実行すると指定方法が参照できます.\n")


def without_tls_library(args, **kw):
    """args run with the TLS library made unloadable (/dev/null over it)."""
    found = [line.split(" => ")[1] for line in subprocess.run(["ldconfig", "-p"], capture_output=True,
                                                                 text=True).stdout.splitlines()
             if line.strip().startswith("libssl.so.3 ") and "x86-64" in line]
    if not found:
        pytest.skip("needs libssl.so.3")
    return run_vorsal_with_mount("/dev/null", found[0], args, **kw)


def test_the_tls_library_is_loaded_only_for_tls(pyftpd, script, tmp_path):
    """A job without -tls runs where the library cannot be loaded; a -tls job
    there stops at the secure start with the setup message, before USER."""
    pyftpd.put("a.bin", b"plain bytes")
    r = without_tls_library(pyftpd.job("PASV", "GETB", "a.bin", "a.bin", "-d", "0"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b"") and (tmp_path / "a.bin").read_bytes() == b"plain bytes"
    script.load([greet(), step("AUTH TLS", "234 go ahead")])
    r = without_tls_library(["127.0.0.2", "user", "PASV", "GETB", "a", "b", "-pw", "pass", "-tls"], cwd=tmp_path)
    assert (r.rc, r.err, r.out) == (
        255, sj("Vorsal-E10374: 暗号化通信の準備(認証局ファイルの読み込みなど)に失敗しました.\n"), ABORT)
    script.wait_idle()
    assert script.commands == [b"AUTH TLS"]


# ---------------------------------------------------------------------------
# What crosses the network: a capture of the loopback traffic during a job.

def capture(tmp_path, name, action):
    if shutil.which("tcpdump") is None or os.geteuid() != 0:
        pytest.skip("needs tcpdump and root")
    pcap = tmp_path / f"{name}.pcap"
    dump = subprocess.Popen(["tcpdump", "-i", "lo", "-U", "-n", "-s", "0", "-Z", "root", "-w", str(pcap), "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    dump.stderr.readline()  # "listening on lo ..."
    time.sleep(0.5)  # the capture is attached a moment after it says so
    try:
        action()
    finally:
        time.sleep(0.5)
        dump.terminate()
        dump.wait(5)
    return pcap.read_bytes()


def test_capture_shows_neither_password_nor_file_content(tls_server, plain_twin, tmp_path):
    marker = b"CONTENT-MARKER-" + random.Random(9).randbytes(8).hex().encode()
    (tmp_path / "m.txt").write_bytes(marker * 200)
    for server, name in ((plain_twin, "plain"), (tls_server, "tls")):
        def job(server=server):
            up = run_vorsal(server.job("PASV", "PUTB", "m.txt", "m.txt"), cwd=tmp_path)
            down = run_vorsal(server.job("ACTV", "GETA", "m.txt", "back.txt", "-w", "0"), cwd=tmp_path)
            assert up.rc == 0 and down.rc == 0, (up, down)
        seen = capture(tmp_path, name, job)
        if name == "plain":
            # The check can see them: in clear text both cross the wire.
            assert FTP_PASSWORD.encode() in seen and marker in seen
        else:
            assert FTP_PASSWORD.encode() not in seen and marker not in seen
            assert b"AUTH TLS" in seen


def test_every_connection_of_a_parallel_tree_job_logs_in_over_tls(tls_server, tmp_path):
    """-par opens further control connections: each of them speaks TLS as the
    first does, so neither the password nor a file crosses the wire in clear
    and a server that insists on TLS takes every login."""
    marker = b"TREE-MARKER-" + random.Random(17).randbytes(8).hex().encode()
    files = {f"d{i % 3}/f{i}.bin": marker * (i + 1) for i in range(12)}
    for rel, data in files.items():
        (tmp_path / "tree" / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "tree" / rel).write_bytes(data)

    results = []

    def jobs():
        results.append(run_vorsal(tls_server.job("PASV", "DPUTB", "tree", "up", "-d", "0", "-par", "4"),
                                  cwd=tmp_path))
        results.append(run_vorsal(tls_server.job("PASV", "DGETB", "up", "down", "-d", "0", "-par", "4"),
                                  cwd=tmp_path))

    seen = capture(tmp_path, "par", jobs)
    for r in results:
        assert r.rc == 0 and r.err == b"", r
    assert local_tree(tmp_path / "down") == files
    assert FTP_PASSWORD.encode() not in seen and marker not in seen


# ---------------------------------------------------------------------------
# A tree job over several connections: every further connection is secured
# as the first one is (they used to log in in clear, which both servers
# refuse).

@pytest.mark.parametrize("command", ["DGETB", "DPUTB"])
def test_further_connections_of_a_tree_job_are_secured_too(tls_server, tmp_path, command):
    remote = TREE if command == "DGETB" else {}
    local = TREE if command == "DPUTB" else {}
    prepare(tls_server, tmp_path, local, remote, command)
    target = "down" if command == "DGETB" else "up"
    r = run_vorsal(tls_server.job("PASV", command, "tree", target, "-d", "0", "-par", "3"), cwd=tmp_path)
    assert r.rc == 0, (r, r.err.decode("cp932"), r.out.decode("cp932"))
    # Every further login succeeded (a clear-text one is refused, and the job
    # went on with fewer connections after warning W17000).
    assert r.err == b"", r.err.decode("cp932")
    if command == "DGETB":
        assert local_tree(tmp_path / "down") == TREE
    else:
        assert {k[len("up/"):]: v for k, v in tls_server.files().items() if k.startswith("up/")} == TREE


# ---------------------------------------------------------------------------
# A further connection that meets a certificate the first one did not: the
# job goes on with the connections it has, and says why one was refused.

LIE_RELAY = "127.0.0.26"


class SplitRelay:
    """Forwards the first control connection on LIE_RELAY:2121 to good (a
    server on LIE_RELAY:21), every later one to bad (a server whose
    certificate lies). The client opens passive data connections to the host
    it talks to: the good server's own address."""

    def __init__(self, good, bad):
        self.targets = [good, bad]
        self.connections = 0
        self._listener = socket.create_server((LIE_RELAY, 2121))
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()

    def _accept(self):
        while True:
            try:
                client, (peer, _) = self._listener.accept()
            except OSError:
                return
            # From the client's own address: the server then takes its PORT.
            server = socket.create_connection((self.targets[min(self.connections, 1)], 21),
                                                    source_address=(peer, 0))
            self.connections += 1
            for src, dst in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(src, dst), daemon=True).start()

    def _pump(self, src, dst):
        try:
            while data := src.recv(65536):
                dst.sendall(data)
        except OSError:
            pass
        finally:
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def test_a_further_connection_refused_for_its_certificate_says_so(pki, tmp_path):
    good_host, bad_host = LIE_RELAY, "127.0.0.34"
    cert, key = pki.server(f"relay-{time.monotonic_ns()}", f"IP:{LIE_RELAY}")
    lying_cert, lying_key = pki.server(f"lying-{time.monotonic_ns()}", f"IP:{LIE_RELAY}",
                                       "20200101000000Z", "20200201000000Z")
    root = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-ftps-lie-"))  # the user ftp must reach it
    os.chmod(root, 0o755)
    (tmp_path / "good").mkdir()
    (tmp_path / "bad").mkdir()
    good, _ = start_server("pyftpd", good_host, cert, key, root, tmp_path / "good")
    bad, bad_log = start_server("pyftpd", bad_host, lying_cert, lying_key, root, tmp_path / "bad")
    relay = SplitRelay(good_host, bad_host)
    try:
        local = {f"f{i}.bin": bytes([i]) * 1000 for i in range(6)}
        prepare(FtpServer("pyftpdlib", good_host, root), tmp_path, local, {}, "DPUTB")
        r = run_vorsal([LIE_RELAY, FTP_USER, "PASV", "DPUTB", "tree", "up", "-d", "0", "-par", "3", "-cp", "2121",
                        "-pw", FTP_PASSWORD, "-tls", "-tlsca", str(pki.cert)], cwd=tmp_path)
    finally:
        relay.close()
        servers.stop(good)
        servers.stop(bad)
        sent = {p.name: p.read_bytes() for p in (root / "up").iterdir()} if (root / "up").is_dir() else {}
        shutil.rmtree(root, ignore_errors=True)
    assert r.rc == 0, (r, r.err.decode("cp932"))
    assert r.err == (sj("Vorsal-E10372: リモートホストのサーバ証明書は有効期間外です.\n")
                     + sj("Vorsal-W17000: 追加の接続でログインできませんでした.接続数 [1/3] で続行します.\n"))
    assert sent == local
    assert "USER" not in bad_log.read_text(errors="replace")
