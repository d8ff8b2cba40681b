"""-cp and -plog end to end: a job against a scripted server on a port other
than 21, and the protocol log of a job compared line by line with the
exchange the server saw: time-stamped lines in their formats, the password
masked, and no file written that is a symbolic link or not the user's own.
The port checks themselves are rows of test_cli.py."""
import os
import re
import stat

import pytest

from conftest import run_vorsal, sj
from ftp_script_server import ScriptServer, login, pasv, step, xfer
from transfer_lines import report

HOST = "127.0.0.6"
PORT = 2121
PASSWORD = "s3cr3t-Pw"
DATA = b"abc\x00\xff"
LOG_REFUSED = "プロトコルログファイルを作成または追加書き込みできません. 実行ユーザが所有する通常ファイル" \
              "(シンボリックリンク以外)を指定してください.\n"
STAMP = re.compile(rb"^\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d\d  (\d{6})  : (.*)$")


@pytest.fixture(scope="module")
def server():
    srv = ScriptServer(HOST, PORT)
    yield srv
    srv.stop()


def getb_steps():
    return [*login(password=PASSWORD), step("TYPE I", "200 Type set to I."),
            step("SIZE a.bin", f"213 {len(DATA)}"), step("TYPE I", "200 Type set to I."), pasv(),
            xfer("RETR a.bin", send=DATA), step("QUIT", "221 Goodbye.")]


def run_getb(server, tmp_path, *options):
    server.wait_idle()
    server.load(getb_steps())
    r = run_vorsal([HOST, "user", "PASV", "GETB", "a.bin", str(tmp_path / "a.bin"), "-pw", PASSWORD,
                    "-w", "0", "-cp", str(PORT), *options])
    server.wait_idle()
    return r


def test_job_on_another_port(server, tmp_path):
    r = run_getb(server, tmp_path)
    assert r.rc == 0, r
    assert server.errors == []
    assert server.commands == [b"USER user", b"PASS " + PASSWORD.encode(), b"TYPE I", b"SIZE a.bin",
                               b"TYPE I", b"PASV", b"RETR a.bin", b"QUIT"]
    assert (tmp_path / "a.bin").read_bytes() == DATA
    assert re.fullmatch(report("GETB", "create", HOST, "a.bin", len(DATA), str(tmp_path / "a.bin")), r.out)


def test_without_cp_the_ftp_port_is_used(server, tmp_path):
    # Nothing listens on port 21 of this address: the job fails to connect.
    server.load(getb_steps())
    r = run_vorsal([HOST, "user", "PASV", "GETB", "a.bin", str(tmp_path / "a.bin"), "-pw", PASSWORD])
    assert r.rc == 255
    assert r.err.startswith(b"Vorsal-E10125: ")
    assert server.commands == []


def control_lines(entries):
    """The '-->' and '<--' lines of the control connection, socket number dropped."""
    return [re.sub(rb"^ *\d+ ", b"", text) for text in entries if re.match(rb"^ *\d+ (-->|<--) ", text)]


def read_log(path):
    data = path.read_bytes()
    assert data.endswith(b"\r\n")
    lines = data[:-2].split(b"\r\n")
    entries, elapsed = [], []
    for line in lines:
        m = STAMP.match(line)
        assert m, line
        elapsed.append(int(m.group(1)))
        entries.append(m.group(2))
    assert elapsed == sorted(elapsed)
    return entries


def test_protocol_log_of_a_job(server, tmp_path):
    log = tmp_path / "trace.log"
    r = run_getb(server, tmp_path, "-plog", str(log))
    assert r.rc == 0, r
    assert stat.S_IMODE(log.stat().st_mode) == 0o600
    entries = read_log(log)
    assert re.fullmatch(rb" *\d+     Try to connect with 127\.0\.0\.6:2121", entries[0])
    assert re.fullmatch(rb" *\d+     Connected", entries[1])
    # Every command the server received and every reply it sent, in order;
    # the password only as the mask.
    assert control_lines(entries) == [
        b"<-- 220 scripted server ready", b"--> USER user", b"<-- 331 Password required.",
        b"--> PASS *********", b"<-- 230 Logged in.", b"--> TYPE I", b"<-- 200 Type set to I.",
        b"--> SIZE a.bin", b"<-- 213 5", b"--> TYPE I", b"<-- 200 Type set to I.", b"--> PASV",
        *[e for e in control_lines(entries) if e.startswith(b"<-- 227 ")],
        b"--> RETR a.bin", b"<-- 150 Opening data connection.", b"<-- 226 Transfer complete.",
        b"--> QUIT", b"<-- 221 Goodbye."]
    assert len([e for e in control_lines(entries) if e.startswith(b"<-- 227 ")]) == 1
    # The data connection: connect, byte count, shutdown and close.
    text = b"\n".join(entries)
    assert re.search(rb"Try to connect with 127\.0\.0\.6:\d+\n *\d+     Connected", text)
    assert re.search(rb"Received data \(5 bytes\) -> \(5 bytes\)", text)
    assert re.search(rb" *\d+     Shutdown\n *\d+     Closed", text)
    assert re.fullmatch(rb" *\d+     Closed", entries[-1])
    assert PASSWORD.encode() not in log.read_bytes()


def test_protocol_log_is_appended_to(server, tmp_path):
    log = tmp_path / "trace.log"
    log.write_bytes(b"earlier\r\n")
    os.chmod(log, 0o640)
    assert run_getb(server, tmp_path, "-plog", str(log)).rc == 0
    assert run_getb(server, tmp_path, "-plog", str(log)).rc == 0
    data = log.read_bytes()
    assert data.startswith(b"earlier\r\n")
    assert data.count(b"Try to connect with 127.0.0.6:2121") == 2
    assert stat.S_IMODE(log.stat().st_mode) == 0o640  # an existing file keeps its mode


def refused(path):
    """The option check's two lines; the message shows at most 32 bytes of the path."""
    shown = path if len(path) <= 32 else path[:32] + "..."
    return (sj("処理を中止しました.  " + LOG_REFUSED),
            sj(f"Vorsal-E01008: プロトコルログファイルの指定( {shown} )が正しくありません.\n"))


@pytest.mark.parametrize("kind", ["symlink", "other-user", "hard-link", "directory"])
def test_protocol_log_refuses_what_is_not_the_users_own_file(server, tmp_path, kind):
    target = tmp_path / "target"
    target.write_bytes(b"keep me\n")
    log = tmp_path / "trace.log"
    if kind == "symlink":
        log.symlink_to(target)
    elif kind == "hard-link":
        os.link(target, log)
    elif kind == "directory":
        log.mkdir()
    else:
        if os.geteuid() != 0:
            pytest.skip("giving a file to another user needs root")
        log.write_bytes(b"theirs\n")
        os.chown(log, 65534, 65534)
    r = run_getb(server, tmp_path, "-plog", str(log))
    assert (r.rc, r.out, r.err) == (255, *refused(str(log)))
    assert server.commands == []  # refused before any connection
    assert target.read_bytes() == b"keep me\n"
    assert not (tmp_path / "a.bin").exists()
    if kind == "other-user":
        assert log.read_bytes() == b"theirs\n"
