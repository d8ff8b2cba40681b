"""A run stopped by a signal while it receives: where the file system cannot
make a file without a name, each receive writes a named temporary file
(.name.vorsal-*) beside its destination; SIGTERM, SIGINT and SIGHUP remove
them before the run ends, on every connection of -par. Forced here by
hiding /proc from the run, as a chroot or a file system without O_TMPFILE
does."""
import os
import shutil
import signal
import subprocess
import time

import pytest

from conftest import VORSAL
from ftp_script_server import Step, auto, listing_tree, login

HOST = "127.0.0.2"
FILES = [f"f{i}.bin" for i in range(1, 7)]
LISTING = b"".join(b"-rw-r--r--   1 u g      100 Jan 12  2005 " + name.encode() + b"\r\n" for name in FILES)


def holding_receives():
    """A server whose /pub lists FILES, each 100 bytes by SIZE, and whose
    every RETR opens its data connection and then sends nothing: each
    receive has its file open until the run is stopped."""
    tree = listing_tree(lambda cwd: LISTING).handler

    def handle(session, line):
        verb, _, arg = line.partition(b" ")
        if verb == b"SIZE" and not arg.endswith(b"/pub"):
            session.send(b"213 100\r\n")
        elif verb == b"RETR":
            session.send(b"150 Opening data connection.\r\n")
            session.transfer(Step(kind="xfer", hold_data=True))
        else:
            return tree(session, line)
        return True
    return auto(handle)


def staged_names(folder):
    return sorted(name for name in os.listdir(folder) if ".vorsal-" in name)


def signals_at_their_defaults():
    """As a run started in the foreground has them: a test runner started in
    the background has SIGINT ignored, and vorsal keeps a signal ignored at
    start ignored."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


@pytest.mark.parametrize("sig", ["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_stopped_parallel_receive_leaves_no_temporary_file(script, tmp_path, sig):
    if shutil.which("unshare") is None or os.geteuid() != 0:
        pytest.skip("hiding /proc needs unshare and root")
    dst = tmp_path / "dst"
    dst.mkdir()
    (dst / "f1.bin").write_bytes(b"OLD")
    script.load([*login(), holding_receives()])
    # A further connection's script is taken step by step: the same handler
    # for each of its commands.
    script.load_others([[*login(), *[holding_receives()] * 20] for _ in range(3)])
    hide_proc = 'umount -l /proc && exec "$@"'
    proc = subprocess.Popen(["unshare", "-m", "sh", "-c", hide_proc, "sh", VORSAL, HOST, "user", "PASV", "DGETB",
                             "/pub", str(dst), "-pw", "pass", "-par", "4", "-w", "0", "-wt", "30"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True, preexec_fn=signals_at_their_defaults)
    try:
        deadline = time.monotonic() + 15
        while len(staged_names(dst)) < 4 and time.monotonic() < deadline:
            time.sleep(0.02)
        assert len(staged_names(dst)) == 4, f"four receives under a temporary name: {os.listdir(dst)}"
        proc.send_signal(getattr(signal, sig))
        rc = proc.wait(timeout=10)
    finally:
        proc.kill()
        proc.wait()
    assert rc == -getattr(signal, sig)
    assert sorted(os.listdir(dst)) == ["f1.bin"]
    assert (dst / "f1.bin").read_bytes() == b"OLD"

