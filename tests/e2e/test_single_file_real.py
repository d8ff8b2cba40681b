"""Single-file jobs against real servers (pyftpdlib, vsftpd, ProFTPD and
Pure-FTPd), in both data connection modes: the files must arrive byte for
byte."""
import os
import random
import subprocess
import time

import pytest

from conftest import VORSAL, run_vorsal
from transfer_lines import TRANSFER_FAILED, error, lit, match, rate, report

MODES = ["ACTV", "PASV"]
# Not a multiple of the 2048-byte transfer unit, every byte value present.
BINARY = bytes(range(256)) * 40 + random.Random(7).randbytes(200_003)
TEXT_CRLF = "一行目 ソ表\r\nline two\r\n\r\nlast line without end".encode("cp932")


@pytest.mark.parametrize("mode", MODES)
def test_binary_round_trip_is_byte_exact(ftp_server, tmp_path, mode):
    (tmp_path / "up.bin").write_bytes(BINARY)
    put = run_vorsal(ftp_server.job(mode, "PUTB", "up.bin", "in/up.bin", "-d", "0"), cwd=tmp_path)
    m = match([report("PUTB", "create + make directory", ftp_server.host, "up.bin", len(BINARY),
                      "in/up.bin")], put.out, put)
    assert put.rc == 0 and put.err == b""
    msec, kbps = int(m.group(1)), int(m.group(2))
    assert msec >= 1 and kbps == rate(len(BINARY), msec)
    assert ftp_server.files() == {"in/up.bin": BINARY}

    get = run_vorsal(ftp_server.job(mode, "GETB", "in/up.bin", "down/copy.bin", "-d", "0"), cwd=tmp_path)
    match([report("GETB", "create + make directory", ftp_server.host, "in/up.bin", len(BINARY),
                  "down/copy.bin")], get.out, get)
    assert get.rc == 0 and get.err == b""
    assert (tmp_path / "down" / "copy.bin").read_bytes() == BINARY


@pytest.mark.parametrize("mode", MODES)
def test_ascii_round_trip_gives_lf_lines_locally(ftp_server, tmp_path, mode):
    """The server keeps text with its own line ends and sends CR LF back; a
    local text file has LF lines, whether it was CR LF or LF before."""
    lf_text = TEXT_CRLF.replace(b"\r\n", b"\n")
    (tmp_path / "note.txt").write_bytes(TEXT_CRLF)
    (tmp_path / "lf.txt").write_bytes(lf_text)
    put = run_vorsal(ftp_server.job(mode, "PUTA", "note.txt", "note.txt"), cwd=tmp_path)
    assert put.rc == 0, put
    put = run_vorsal(ftp_server.job(mode, "PUTA", "lf.txt", "lf.txt"), cwd=tmp_path)
    assert put.rc == 0, put
    piped = run_vorsal(ftp_server.job(mode, "PUTA", "-", "piped.txt"), stdin=lf_text, cwd=tmp_path)
    assert piped.rc == 0, piped
    assert ftp_server.files() == {"note.txt": lf_text, "lf.txt": lf_text, "piped.txt": lf_text}

    get = run_vorsal(ftp_server.job(mode, "GETA", "note.txt", "back.txt"), cwd=tmp_path)
    assert get.rc == 0, get
    assert (tmp_path / "back.txt").read_bytes() == lf_text
    match([report("GETA", "create", ftp_server.host, "note.txt", len(TEXT_CRLF), "back.txt")], get.out, get)

    show = run_vorsal(ftp_server.job(mode, "GETA", "note.txt", "-"), cwd=tmp_path)
    assert show.rc == 0
    assert show.out == lf_text
    match([report("GETA", "print", ftp_server.host, "note.txt", len(TEXT_CRLF), "-")], show.err, show)


def test_a_stored_cr_lf_file_arrives_with_lf_lines_from_every_server(ftp_server, tmp_path):
    """A server that doubles the CR of a stored CR LF file in ASCII mode
    (Pure-FTPd sends CR CR LF) gives the same local file as the others."""
    ftp_server.put("crlf.txt", TEXT_CRLF)
    get = run_vorsal(ftp_server.job("PASV", "GETA", "crlf.txt", "crlf.txt"), cwd=tmp_path)
    assert (get.rc, get.err) == (0, b""), get
    assert (tmp_path / "crlf.txt").read_bytes() == TEXT_CRLF.replace(b"\r\n", b"\n")


def test_overwrite_answered_through_standard_input(ftp_server, tmp_path):
    ftp_server.put("a.bin", b"remote")
    (tmp_path / "a.bin").write_bytes(b"old local")
    args = ftp_server.job("PASV", "GETB", "a.bin", "a.bin")
    no = run_vorsal(args, stdin=b"n\n", cwd=tmp_path)
    assert (no.rc, no.err) == (1, b"")
    match(["ファイル( a.bin ) がすでに存在します。上書きしますか？ (y/n) ", "ファイル転送を中止しました.\n"], no.out)
    assert (tmp_path / "a.bin").read_bytes() == b"old local"

    yes = run_vorsal(args, stdin=b"y\n", cwd=tmp_path)
    assert yes.rc == 0
    match(["ファイル( a.bin ) がすでに存在します。上書きしますか？ (y/n) ",
           report("GETB", "overwrite", ftp_server.host, "a.bin", 6, "a.bin")], yes.out)
    assert (tmp_path / "a.bin").read_bytes() == b"remote"


def test_a_question_on_a_pipe_nobody_writes_ends_within_the_wait_budget(pyftpd, tmp_path):
    """Standard input is a pipe whose writer stays open and silent (as some
    schedulers leave it): the question waits no longer than the job's wait
    budget (-wt 1: 4 s), then takes the answer that changes nothing, as at
    the end of input. The local file stays as it was."""
    pyftpd.put("a.bin", b"remote")
    (tmp_path / "a.bin").write_bytes(b"old local")
    args = pyftpd.job("PASV", "GETB", "a.bin", "a.bin", "-wt", "1")
    ended = run_vorsal(args, cwd=tmp_path)
    read_end, write_end = os.pipe()
    try:
        started = time.monotonic()
        silent = subprocess.run([VORSAL, *args], stdin=read_end, capture_output=True, cwd=tmp_path, timeout=60)
        waited = time.monotonic() - started
    finally:
        os.close(read_end)
        os.close(write_end)
    assert (silent.returncode, silent.stdout, silent.stderr) == (ended.rc, ended.out, ended.err)
    assert ended.rc == 1
    match(["ファイル( a.bin ) がすでに存在します。上書きしますか？ (y/n) ", "ファイル転送を中止しました.\n"], silent.stdout)
    assert 4 <= waited < 20
    assert (tmp_path / "a.bin").read_bytes() == b"old local"


def test_missing_directory_created_after_the_question(ftp_server, tmp_path):
    (tmp_path / "a.bin").write_bytes(b"data")
    res = run_vorsal(ftp_server.job("PASV", "PUTB", "a.bin", "new/sub/a.bin"), stdin=b"y\n", cwd=tmp_path)
    assert res.rc == 0, res
    match(["転送先にディレクトリ( new/sub ) が存在しません。作成しますか？ (y/n) ",
           report("PUTB", "create + make directory", ftp_server.host, "a.bin", 4, "new/sub/a.bin")], res.out)
    assert ftp_server.files() == {"new/sub/a.bin": b"data"}


def test_append_adds_to_the_remote_file(ftp_server, tmp_path):
    ftp_server.put("log/a.bin", b"first-")
    (tmp_path / "more.bin").write_bytes(b"second")
    res = run_vorsal(ftp_server.job("ACTV", "PUTB", "more.bin", "log/a.bin", "-append", "-w", "0"),
                     cwd=tmp_path)
    assert res.rc == 0, res
    assert ftp_server.files() == {"log/a.bin": b"first-second"}
    match([report("PUTB", "append", ftp_server.host, "more.bin", 6, "log/a.bin")], res.out, res)


def test_permission_is_set_after_the_send(ftp_server, tmp_path):
    (tmp_path / "a.bin").write_bytes(b"x")
    res = run_vorsal(ftp_server.job("PASV", "PUTB", "a.bin", "a.bin", "-p", "640"), cwd=tmp_path)
    assert res.rc == 0, res
    match([report("PUTB", "create", ftp_server.host, "a.bin", 1, "a.bin", perm=640)], res.out)
    assert os.stat(ftp_server.root / "a.bin").st_mode & 0o777 == 0o640


def test_receiving_a_remote_directory_fails(ftp_server, tmp_path):
    ftp_server.mkdir("pub")
    res = run_vorsal(ftp_server.job("PASV", "GETB", "pub", "x.bin"), cwd=tmp_path)
    assert (res.rc, res.out) == (255, TRANSFER_FAILED.encode("cp932"))
    match([error(-43000, "転送対象ファイルが存在しません.")], res.err)
    assert list(tmp_path.iterdir()) == []


def test_sending_onto_a_remote_directory_fails(ftp_server, tmp_path):
    ftp_server.mkdir("pub/in")
    (tmp_path / "a.txt").write_bytes(b"x")
    res = run_vorsal(ftp_server.job("PASV", "PUTA", "a.txt", "pub/in"), cwd=tmp_path)
    assert res.rc == 255
    match([error(-33100, "転送先ファイル名と同名のディレクトリが存在します. 転送できません.")], res.err)
    assert ftp_server.files() == {}


def test_wrong_password_is_a_refused_login(ftp_server, tmp_path):
    res = run_vorsal([ftp_server.host, ftp_server.user, "PASV", "GETB", "a", "a", "-pw", "wrong"], cwd=tmp_path)
    assert (res.rc, res.out) == (255, "処理を中止しました.\n".encode("cp932"))
    # Pure-FTPd refuses a password only after 3 to 6 seconds, on purpose: the
    # first 4-second wait may run out and be retried.
    retried = rb"(?:" + lit("Vorsal-W00047: データ受信タイムアウト.試行回数 [1/6]\n") + rb")?"
    match([retried if ftp_server.kind == "pure-ftpd" else b"",
           error(-17200, "リモートホストへのログインに失敗しました.")], res.err)


def test_existing_file_refused_by_w2(ftp_server, tmp_path):
    """pyftpdlib refuses SIZE in ASCII mode, the mode after login: the probe
    must ask in binary mode, or the file would look absent and be replaced."""
    ftp_server.put("a.txt", b"keep me")
    (tmp_path / "a.txt").write_bytes(b"new")
    res = run_vorsal(ftp_server.job("PASV", "PUTA", "a.txt", "a.txt", "-w", "2"), cwd=tmp_path)
    assert (res.rc, res.out) == (255, TRANSFER_FAILED.encode("cp932")), res
    match([error(-33200, "転送先ファイルがすでに存在します.")], res.err)
    assert ftp_server.files() == {"a.txt": b"keep me"}
