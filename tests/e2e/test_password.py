"""The password modes end to end: -pwadd, -pwdel, -pwls and a failing -pwf,
run on a copy of the program in a temporary directory, since the password
file lives beside the program."""
import os
import pathlib
import pty
import pwd
import select
import shutil
import signal
import stat
import subprocess
import termios
import time

import pytest

from conftest import VORSAL, run_vorsal, sj
from ftp_script_server import close, greet, step

HEADER = sj("No 接続先ホスト（ホスト名またはＩＰアドレス）                       ログインユーザ名\n")
RULE = b"-- " + b"-" * 64 + b" " + b"-" * 32 + b"\n"
PROMPT = sj("パスワードを入力してください: ")


def row(number, host, user):
    return b"%2d " % number + host[:32].ljust(32) + host[32:].ljust(32) + b" " + user.ljust(32) + b"\n"


def done(action, host, user):
    return sj(f"パスワードを{action}しました.   ホスト名:{host}  ユーザ名:{user}\n")


def stopped(host, user):
    return sj(f"パスワード登録/削除を続行できません. 処理を中止しました.   ホスト名:{host}  ユーザ名:{user}\n")


class Store:
    """A copy of the program in its own directory, and its password file."""

    def __init__(self, directory):
        self.dir = directory
        self.bin = str(directory / "vorsal")
        shutil.copy2(VORSAL, self.bin)
        self.file = directory / f".vorsal_{pwd.getpwuid(os.geteuid()).pw_name}.dat"

    def run(self, *args):
        return run_vorsal(list(args), binary=self.bin)


@pytest.fixture
def store(tmp_path):
    return Store(tmp_path)


def test_add_list_delete(store):
    r = store.run("-pwadd", "ftp.example.com", "bob", "-pw", "s3cret-word")
    assert (r.rc, r.out, r.err) == (0, done("登録", "ftp.example.com", "bob"), b"")
    data = store.file.read_bytes()
    assert len(data) == 5140
    assert stat.S_IMODE(store.file.stat().st_mode) == 0o600
    assert b"s3cret-word" not in data and b"ftp.example.com" not in data

    host64 = b"h" * 40 + b".example.com" + b"x" * 12
    assert store.run("-pwadd", host64.decode(), "u" * 32, "-pw", "p").rc == 0
    r = store.run("-pwls")
    assert (r.rc, r.err) == (0, b"")
    assert r.out == HEADER + RULE + row(1, b"ftp.example.com", b"bob") + row(2, host64, b"u" * 32)
    assert b"s3cret-word" not in r.out

    r = store.run("-pwdel", "ftp.example.com", "bob")
    assert (r.rc, r.out, r.err) == (0, done("削除", "ftp.example.com", "bob"), b"")
    r = store.run("-pwls")
    assert (r.rc, r.out) == (0, HEADER + RULE + row(1, host64, b"u" * 32))


def test_listing_without_a_file_creates_none(store):
    r = store.run("-pwls")
    assert (r.rc, r.out, r.err) == (0, HEADER + RULE, b"")
    assert not store.file.exists()


@pytest.mark.parametrize("args, code, text", [
    (["-pwdel", "h.example", "bob2"], 83400, "削除しようとするパスワードは登録されていません."),
    (["-pwadd", "h.example", "bob", "-pw", "again"], 83200, "登録しようとするパスワードは既に登録されています."),
])
def test_refused_changes_leave_the_file_alone(store, args, code, text):
    assert store.run("-pwadd", "h.example", "bob", "-pw", "first").rc == 0
    before = store.file.read_bytes()
    r = store.run(*args)
    assert r.rc == 255
    assert r.err == sj(f"Vorsal-E{code:05d}: {text}\n")
    assert r.out == stopped(args[1], args[2])
    assert store.file.read_bytes() == before


def test_delete_without_a_file(store):
    r = store.run("-pwdel", "h.example", "bob")
    assert r.rc == 255
    assert r.err == sj("Vorsal-E83400: 削除しようとするパスワードは登録されていません.\n")
    assert r.out == stopped("h.example", "bob")
    assert not store.file.exists()


def test_damaged_file_is_reported_not_used(store):
    assert store.run("-pwadd", "h.example", "bob", "-pw", "first").rc == 0
    data = bytearray(store.file.read_bytes())
    data[100] ^= 0x01
    store.file.write_bytes(bytes(data))
    r = store.run("-pwls")
    assert r.rc == 255
    assert r.err == sj("Vorsal-E82280: パスワードファイルは破損しているか,もしくは改竄されています.\n")
    assert r.out == sj("パスワードリスト表示を続行できません. 処理を中止しました.\n")
    store.file.write_bytes(bytes(data[:5139]))
    r = store.run("-pwadd", "h2.example", "bob", "-pw", "x")
    assert r.err == sj("Vorsal-E82220: パスワードファイルは破損しているか,もしくは改竄されています.(ファイルサイズエラー)\n")
    assert store.file.read_bytes() == bytes(data[:5139])


def test_concurrent_adds_keep_every_entry(store):
    hosts = [f"host{i}.example" for i in range(10)]
    procs = [subprocess.Popen([store.bin, "-pwadd", h, "bob", "-pw", "pw"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for h in hosts]
    for p, h in zip(procs, hosts):
        out, err = p.communicate(timeout=60)
        assert (p.returncode, out, err) == (0, done("登録", h, "bob"), b"")
    r = store.run("-pwls")
    assert r.out == HEADER + RULE + b"".join(row(i + 1, h.encode(), b"bob") for i, h in enumerate(sorted(hosts)))


SAVE_OPEN_ERROR = sj("Vorsal-E82302: パスワードファイルセーブ時にオープンエラーが発生しました.\n")
LOAD_OPEN_ERROR = sj("Vorsal-E82202: パスワードファイルロード時にオープンエラーが発生しました.\n")
LIST_STOPPED = sj("パスワードリスト表示を続行できません. 処理を中止しました.\n")


def test_lock_that_cannot_be_taken_fails_the_change(store, tmp_path):
    """A symbolic link at the lock path is never followed: the change fails
    instead of going ahead unlocked, and nothing is created anywhere."""
    assert store.run("-pwadd", "h.example", "bob", "-pw", "first").rc == 0
    before = store.file.read_bytes()
    lock = pathlib.Path(f"{store.file}.lock")
    lock.unlink()
    target = tmp_path / "elsewhere"
    lock.symlink_to(target)
    for args in (["-pwadd", "h2.example", "bob", "-pw", "x"], ["-pwdel", "h.example", "bob"]):
        r = store.run(*args)
        assert (r.rc, r.out, r.err) == (255, stopped(args[1], args[2]), SAVE_OPEN_ERROR)
    assert store.file.read_bytes() == before
    assert not target.exists() and lock.is_symlink()


@pytest.mark.parametrize("args", [["-pwls"], ["-pwadd", "h.example", "bob", "-pw", "x"]])
def test_fifo_at_the_store_path_is_refused_without_blocking(store, args):
    os.mkfifo(store.file)
    start = time.monotonic()
    r = run_vorsal(args, binary=store.bin, timeout=20)
    assert time.monotonic() - start < 5
    out = LIST_STOPPED if args[0] == "-pwls" else stopped(args[1], args[2])
    assert (r.rc, r.out, r.err) == (255, out, LOAD_OPEN_ERROR)
    assert stat.S_ISFIFO(os.lstat(store.file).st_mode)


def test_save_removes_copies_a_killed_run_left(store):
    stale = [f"{store.file.name}.{x}" for x in ("AbC123", "zzzzzz", "000000")]
    kept = [f"{store.file.name}.lock2", f"{store.file.name}.AbC12", f"{store.file.name}.AbC1234",
            f"{store.file.name}.AbC-12", f"x{store.file.name}.AbC123"]
    for name in stale + kept:
        (store.dir / name).write_bytes(b"old")
    assert store.run("-pwadd", "h.example", "bob", "-pw", "p").rc == 0
    left = sorted(p.name for p in store.dir.iterdir())
    assert left == sorted([*kept, "vorsal", store.file.name, f"{store.file.name}.lock"])
    r = store.run("-pwls")
    assert r.out == HEADER + RULE + row(1, b"h.example", b"bob")


def test_pwf_lookup_failures(store):
    abort = sj("処理を中止しました.  -hint をつけて実行すると書式が参照できます.\n")
    r = store.run("127.0.0.2", "bob", "PASV", "LIST", "/", "-pwf")
    assert (r.rc, r.out) == (255, abort)
    assert r.err == sj("Vorsal-E81210: パスワードが登録されていません.\n")
    assert store.run("-pwadd", "127.0.0.2", "alice", "-pw", "p").rc == 0
    r = store.run("127.0.0.2", "bob", "PASV", "LIST", "/", "-pwf")
    assert (r.rc, r.out) == (255, abort)
    assert r.err == sj("Vorsal-E81300: 指定のホストとユーザに対応するパスワードが登録されていません.\n")


# --- the hidden prompt, driven through a pseudo-terminal ---------------------

class Terminal:
    """The program on a pseudo-terminal that is its controlling terminal."""

    def __init__(self, binary, args, ignore_interrupt=False, ignore_hangup=False):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Set either way: a test run started in the background of a
            # script inherits an ignored interrupt.
            signal.signal(signal.SIGINT, signal.SIG_IGN if ignore_interrupt else signal.SIG_DFL)
            signal.signal(signal.SIGHUP, signal.SIG_IGN if ignore_hangup else signal.SIG_DFL)
            os.execv(binary, [binary, *args])
        self.output = b""

    def read_until(self, wanted, timeout=20):
        end = time.monotonic() + timeout
        while wanted not in self.output and time.monotonic() < end:
            if select.select([self.fd], [], [], 0.1)[0]:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    break
        return wanted in self.output

    def echo_on(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def wait_silent(self, timeout=20):
        end = time.monotonic() + timeout
        while self.echo_on() and time.monotonic() < end:
            time.sleep(0.01)
        return not self.echo_on()

    def finish(self, timeout=30):
        end = time.monotonic() + timeout
        self.read_until(b"\0never\0", timeout=timeout)  # reads to the end of output
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                return status
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGKILL)  # a hung program fails the test, not the run
        _, status = os.waitpid(self.pid, 0)
        return status


def test_prompted_password_is_hidden_and_cut_at_32_keys(store, script):
    term = Terminal(store.bin, ["-pwadd", "127.0.0.2", "bob"])
    assert term.read_until(PROMPT)
    assert term.wait_silent()
    typed = b"A" * 32 + b"BCDEFGH"
    os.write(term.fd, typed + b"\r")
    status = term.finish()
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert term.echo_on()
    assert b"A" not in term.output and b"BCD" not in term.output
    assert term.output.replace(b"\r\n", b"\n") == PROMPT + b"\n" + done("登録", "127.0.0.2", "bob")

    # The stored password is what the login sends.
    script.load([greet(), step("USER bob", "331 Password required."),
                 close(None, "530 Login incorrect.")])
    r = store.run("127.0.0.2", "bob", "PASV", "LIST", "/", "-pwf", "-wt", "1")
    assert r.rc == 255
    script.wait_idle()
    assert script.commands[:2] == [b"USER bob", b"PASS " + b"A" * 32]


def test_empty_answer_registers_nothing(store):
    term = Terminal(store.bin, ["-pwadd", "h.example", "bob"])
    assert term.read_until(PROMPT)
    assert term.wait_silent()
    os.write(term.fd, b"\r")
    status = term.finish()
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 255
    assert term.echo_on()
    assert sj("Vorsal-E83500: 対話によるパスワード指定が得られませんでした.\n").replace(b"\n", b"\r\n") in term.output
    assert not store.file.exists()


def test_interrupt_at_the_prompt_restores_the_terminal(store):
    term = Terminal(store.bin, ["-pwadd", "h.example", "bob"])
    assert term.read_until(PROMPT)
    assert term.wait_silent()
    os.write(term.fd, b"abc\x03")  # Ctrl-C
    status = term.finish()
    assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT
    assert term.echo_on()
    assert not store.file.exists()


def test_an_ignored_interrupt_stays_ignored_at_the_prompt(store):
    term = Terminal(store.bin, ["-pwadd", "h.example", "bob"], ignore_interrupt=True)
    assert term.read_until(PROMPT)
    assert term.wait_silent()
    os.write(term.fd, b"abc\x03def\r")
    status = term.finish()
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert term.echo_on()
    assert store.file.exists()


def test_a_terminal_gone_before_enter_registers_nothing(store):
    """Under nohup the hang-up does not end the run: the keys typed so far
    are no password to keep."""
    term = Terminal(store.bin, ["-pwadd", "h.example", "bob"], ignore_hangup=True)
    assert term.read_until(PROMPT)
    assert term.wait_silent()
    os.write(term.fd, b"abc")
    time.sleep(0.2)
    os.close(term.fd)
    end = time.monotonic() + 30
    pid, status = os.waitpid(term.pid, os.WNOHANG)
    while pid == 0 and time.monotonic() < end:
        time.sleep(0.05)
        pid, status = os.waitpid(term.pid, os.WNOHANG)
    if pid == 0:  # a hung program fails the test, not the run
        os.kill(term.pid, signal.SIGKILL)
        os.waitpid(term.pid, 0)
    assert pid != 0 and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 255
    assert not store.file.exists()


def test_without_a_terminal_nothing_is_typed(store):
    r = subprocess.run([store.bin, "-pwadd", "h.example", "bob"], capture_output=True, timeout=30,
                       stdin=subprocess.DEVNULL, start_new_session=True)
    assert r.returncode == 255
    assert r.stderr == PROMPT + sj("Vorsal-E83500: 対話によるパスワード指定が得られませんでした.\n")
    assert r.stdout == b"\n" + stopped("h.example", "bob")
