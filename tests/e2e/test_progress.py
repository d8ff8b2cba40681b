"""-progress: a live line on a terminal's standard error. vorsal runs under a
pseudo-terminal (the standard library's pty; no terminal program needed)
against a pyftpdlib that moves each data connection at a set rate, so a
transfer takes a few seconds: the line appears, with a percent and a rate,
and the screen it leaves is the screen of the same run without the option.
With standard error not a terminal the option changes no byte."""
import codecs
import fcntl
import os
import pathlib
import re
import select
import signal
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unicodedata

import pytest

import servers
from conftest import FTP_PASSWORD, FTP_USER, UTF8_LOCALE, VORSAL, sj

HOST = "127.0.0.31"
MIB = 1 << 20
COLUMNS = 100
# The line as drawn: a carriage return, then text with a percent and a rate.
LINE = re.compile(rb"\r[^\r\n]*?\b\d{1,3}%[^\r\n]*?\d (?:B|KiB|MiB|GiB)/s")


RUNNING = {}  # the throttled server of the running test


@pytest.fixture
def throttled(request):
    """pyftpdlib whose data connections move at most `rate` bytes a second."""
    rate = request.param
    root = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-progress-"))
    os.environ["PYFTPD_RATE"] = str(rate)
    try:
        proc = servers.start_pyftpd(HOST, root, FTP_USER, FTP_PASSWORD)
    finally:
        del os.environ["PYFTPD_RATE"]
    RUNNING["server"] = proc
    yield root
    servers.stop(proc)
    shutil.rmtree(root, ignore_errors=True)


def job(*args):
    return [HOST, FTP_USER, *args, "-pw", FTP_PASSWORD]


def run_on_terminal(args, cwd, locale, stdout_path=None, timeout=60, on_line=None):
    """Runs vorsal with its standard error (and standard output, unless
    stdout_path names a file) on a pseudo-terminal of COLUMNS columns;
    on_line(proc) is called once, when the first progress line has come.
    Returns (exit status, every byte the terminal received)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, COLUMNS, 0, 0))
    out = open(stdout_path, "wb") if stdout_path else slave
    try:
        proc = subprocess.Popen([VORSAL, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=slave, cwd=cwd,
                                env=dict(os.environ, LC_ALL=locale))
    finally:
        os.close(slave)
        if stdout_path:
            out.close()
    received = bytearray()
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the program ended and closed the terminal
                break
            if not chunk:
                break
            received += chunk
            if on_line is not None and LINE.search(received):
                on_line(proc)
                on_line = None
        status = proc.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return status, bytes(received)


def screen(received, encoding):
    """The lines a terminal of COLUMNS columns shows after `received`:
    printable characters (East Asian wide ones take two columns) at the
    cursor, a carriage return to the line's start, a line feed to the next
    line. Trailing blanks are no part of a line."""
    lines = [[]]
    column = 0
    for ch in codecs.decode(received, encoding):
        if ch == "\r":
            column = 0
        elif ch == "\n":
            lines.append([])
            column = 0
        elif ch >= " ":
            width = 2 if unicodedata.east_asian_width(ch) in "WF" else 1
            row = lines[-1]
            while len(row) < column + width:
                row.append(" ")
            row[column] = ch
            if width == 2:
                row[column + 1] = ""
            column += width
        else:
            raise AssertionError(f"unexpected control character {ch!r} on the terminal")
    text = ["".join(row).rstrip() for row in lines]
    while text and text[-1] == "":
        text.pop()
    return text


def timing_free(lines):
    """Report lines with the times and rates, which differ from run to run, blanked."""
    return [re.sub(r"(転送時間:|転送速度:)\s*\d+", r"\1#", line) for line in lines]


def timing_free_bytes(data):
    """timing_free for the CP932 bytes of the C locale."""
    return re.sub(b"(" + sj("転送時間:") + b"|" + sj("転送速度:") + rb")\s*\d+", rb"\1#", data)


@pytest.mark.parametrize("throttled", [16 * MIB], indirect=True)
def test_getb_of_64_mib_draws_the_line_and_leaves_the_screen_as_without_it(throttled, tmp_path):
    (throttled / "big.bin").write_bytes(os.urandom(64 * MIB))
    screens = {}
    for option in ([], ["-progress"]):
        local = tmp_path / ("with" if option else "without")
        local.mkdir()
        status, received = run_on_terminal(job("PASV", "GETB", "big.bin", "big.bin", *option), local, UTF8_LOCALE)
        assert status == 0, received
        assert (local / "big.bin").read_bytes() == (throttled / "big.bin").read_bytes()
        screens[bool(option)] = screen(received, "utf-8")
        drawn = LINE.findall(received)
        if option:
            assert drawn, received[-2000:]
            assert all(b"big.bin" in line for line in drawn)
            assert any(b"/ 64.0 MiB" in line for line in drawn)
            # Never into the last column, so the terminal never wraps it.
            assert max(len(codecs.decode(line, "utf-8")) - 1 for line in drawn) < COLUMNS
        else:
            assert not drawn
    assert timing_free(screens[True]) == timing_free(screens[False])
    assert len(screens[True]) == 1 and "GETB" in screens[True][0]


TREE = {"a.bin": 16, "sub/b.bin": 16, "sub/データ.bin": 16, "z.bin": 16}


@pytest.mark.parametrize("throttled", [4 * MIB], indirect=True)
def test_tree_with_par_4_draws_one_line_for_the_job_in_the_c_locale(throttled, tmp_path):
    source = tmp_path / "tree"
    for name, size in TREE.items():
        path = source / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(os.urandom(size * MIB))
    # In the C locale local names are Shift-JIS.
    os.rename(source / "sub/データ.bin", os.fsencode(source / "sub") + b"/" + sj("データ.bin"))
    screens = {}
    for option in ([], ["-progress"]):
        shutil.rmtree(throttled / "dest", ignore_errors=True)
        status, received = run_on_terminal(
            job("PASV", "DPUTB", "tree", "dest", "-d", "0", "-dd", "-par", "4", *option), tmp_path, "C")
        assert status == 0, received
        screens[bool(option)] = screen(received, "cp932")
        drawn = LINE.findall(received)
        if option:
            assert drawn, received[-2000:]
            assert all(re.search(rb"\d/4 files", line) for line in drawn), drawn
        else:
            assert not drawn
    assert timing_free(screens[True]) == timing_free(screens[False])
    assert len(screens[True]) == len(TREE) + 1
    for name in ["a.bin", "sub/b.bin", "z.bin"]:
        assert (throttled / "dest" / name).read_bytes() == (source / name).read_bytes()


@pytest.mark.parametrize("throttled", [16 * MIB], indirect=True)
@pytest.mark.parametrize("command, local_name, remote_name", [
    ("GETB", "big.bin", "big.bin"), ("DGETB", "tree", "tree"), ("GETB", "-", "big.bin")])
def test_without_a_terminal_the_option_changes_no_byte(throttled, tmp_path, command, local_name, remote_name):
    """Standard output and standard error to files: the bytes, the files
    and the exit status with -progress are those without it."""
    (throttled / "big.bin").write_bytes(os.urandom(24 * MIB))
    (throttled / "tree/sub").mkdir(parents=True)
    (throttled / "tree/sub/c.bin").write_bytes(os.urandom(3 * MIB))
    (throttled / "tree/d.txt").write_bytes(b"text\n" * 1000)
    runs = {}
    for option in ([], ["-progress"]):
        local = tmp_path / ("with" if option else "without")
        local.mkdir()
        with open(local / "out", "wb") as out, open(local / "err", "wb") as err:
            status = subprocess.run([VORSAL, *job("PASV", command, remote_name, local_name, "-d", "0", "-dd", *option)],
                                    stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=local,
                                    timeout=60).returncode
        files = {str(p.relative_to(local)): p.read_bytes() for p in sorted(local.rglob("*")) if p.is_file()}
        runs[bool(option)] = (status, {name: timing_free_bytes(data) for name, data in files.items()})
    assert runs[True] == runs[False]
    assert runs[True][0] == 0


@pytest.mark.parametrize("throttled", [16 * MIB], indirect=True)
def test_standard_output_to_a_file_keeps_its_bytes_while_the_line_is_drawn(throttled, tmp_path):
    """A file received to standard output redirected to a file: the line is
    drawn on the terminal (standard error) and the file holds the data alone."""
    data = os.urandom(48 * MIB)
    (throttled / "big.bin").write_bytes(data)
    status, received = run_on_terminal(job("PASV", "GETB", "big.bin", "-", "-progress"), tmp_path, UTF8_LOCALE,
                                       stdout_path=tmp_path / "copy")
    assert status == 0
    assert (tmp_path / "copy").read_bytes() == data
    assert LINE.search(received)
    lines = screen(received, "utf-8")
    assert len(lines) == 1 and "GETB" in lines[0]


@pytest.mark.parametrize("throttled", [8 * MIB], indirect=True)
def test_a_transfer_that_breaks_leaves_its_error_lines_and_no_progress_line(throttled, tmp_path):
    """The server goes away while the line stands: the error and closing
    lines are printed on a clean line and nothing of the progress line stays."""
    (throttled / "big.bin").write_bytes(os.urandom(64 * MIB))
    status, received = run_on_terminal(job("PASV", "GETB", "big.bin", "big.bin", "-wt", "1", "-progress"),
                                       tmp_path, UTF8_LOCALE, on_line=lambda proc: RUNNING["server"].kill())
    assert status == 255
    assert LINE.search(received)
    lines = screen(received, "utf-8")
    assert lines[0].startswith("Vorsal-E4") and lines[-1].endswith("処理を中止しました.")
    assert not any(re.search(r"\d%|/s", line) for line in lines), lines


@pytest.mark.parametrize("throttled", [8 * MIB], indirect=True)
@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_that_ends_the_program_erases_the_line_first(throttled, tmp_path, signal_number):
    """Ctrl-C (or a kill) in the middle of a transfer: the line goes with the program."""
    (throttled / "big.bin").write_bytes(os.urandom(64 * MIB))
    status, received = run_on_terminal(job("PASV", "GETB", "big.bin", "big.bin", "-progress"), tmp_path,
                                       UTF8_LOCALE, on_line=lambda proc: proc.send_signal(signal_number))
    assert status == -signal_number
    assert LINE.search(received)
    assert screen(received, "utf-8") == []


@pytest.mark.parametrize("throttled", [16 * MIB], indirect=True)
def test_hash_marks_win(throttled, tmp_path):
    """With -hash the marks are drawn and no progress line: the terminal
    receives the bytes of the run without -progress."""
    (throttled / "big.bin").write_bytes(os.urandom(24 * MIB))
    runs = {}
    for option in ([], ["-progress"]):
        local = tmp_path / ("with" if option else "without")
        local.mkdir()
        status, received = run_on_terminal(job("PASV", "GETB", "big.bin", "big.bin", "-hash", *option), local, "C")
        assert status == 0
        runs[bool(option)] = timing_free_bytes(received)
    assert runs[True] == runs[False]
    assert b"#" * 100 in runs[True] and not LINE.search(runs[True])


def test_a_stalled_transfer_keeps_its_line_and_its_rate_falls(script, tmp_path):
    """A server that sends 300,000 bytes of 1,000,000 and then nothing: the
    line comes although no byte moves after the first ones, it is redrawn
    while the transfer stalls with a falling rate, and the time-out's lines
    stand on a clean screen."""
    from ftp_script_server import greet, pasv, step, xfer

    def sent_then_silent():
        yield b"x" * 300_000
        time.sleep(5)  # past the client's wait of 4 s (-wt 1)

    size = 1_000_000
    script.load([greet(), step("USER u", "331 Password required."), step("PASS p", "230 Logged in."),
                 step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {size}"), step("TYPE I", "200 ok"),
                 pasv(), xfer("RETR a.bin", send=sent_then_silent, final=None)])
    status, received = run_on_terminal(["127.0.0.2", "u", "PASV", "GETB", "a.bin", "a.bin", "-pw", "p",
                                        "-wt", "1", "-progress"], tmp_path, UTF8_LOCALE)
    assert status == 255
    drawn = [codecs.decode(line, "utf-8") for line in LINE.findall(received)]
    assert len(drawn) >= 2, drawn
    assert all(" 30% " in line and "293 KiB / 977 KiB" in line for line in drawn), drawn
    rates = [re.search(r"(\d+(?:\.\d)?) (B|KiB)/s", line).groups() for line in drawn]
    in_bytes = [float(value) * (1024 if unit == "KiB" else 1) for value, unit in rates]
    assert in_bytes == sorted(in_bytes, reverse=True) and in_bytes[-1] < in_bytes[0], rates
    lines = screen(received, "utf-8")
    assert lines[0].startswith("Vorsal-W") and lines[-1].endswith("処理を中止しました."), lines
    assert not any(re.search(r"\d%|/s", line) for line in lines), lines


@pytest.mark.parametrize("throttled", [2 * MIB], indirect=True)
def test_a_file_received_onto_the_terminal_shows_no_line_beside_it(throttled, tmp_path):
    text = b"vorsal progress\n" * (4 * MIB // 16)
    (throttled / "a.txt").write_bytes(text)
    status, received = run_on_terminal(job("PASV", "GETA", "a.txt", "-", "-progress"), tmp_path, UTF8_LOCALE)
    assert status == 0
    assert received.count(b"vorsal progress\r\n") == len(text) // 16  # the terminal's line ends
    assert not LINE.search(received)
