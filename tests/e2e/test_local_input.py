"""Bad local input against the scripted server: a source that is a directory,
a device or unreadable, standard input that fails to read or is closed, a
destination on a full or read-only file system, with an over-long name or a
FIFO that nobody reads, a closed standard output, a remote name with a line
break. Each ends in its failure code (or, for an empty device, a plain
transfer), never in a crash, and no existing file loses its contents unless
the job says to overwrite."""
import os
import shutil
import subprocess

import pytest

from conftest import VORSAL, Result, run_vorsal
from ftp_script_server import login, pasv, step, xfer
from transfer_lines import TRANSFER_FAILED, error, match, report

H = "127.0.0.2"
LOGIN = [b"USER user", b"PASS pass"]
BIG = bytes(range(256)) * 256  # 64 KiB: more than the small file systems below hold
SETPRIV = shutil.which("setpriv")
UNSHARE = shutil.which("unshare")
ROOT = os.geteuid() == 0


def job(command, src, dst, *opts):
    return [H, "user", "PASV", command, src, dst, "-pw", "pass", *opts]


def quit_ok():
    return step("QUIT", "221 Goodbye.")


def get_steps(name, data, size=None):
    return [*login(), step("TYPE I", "200 ok"), step(f"SIZE {name}", f"213 {size or len(data)}"),
            step("TYPE I", "200 ok"), pasv(), xfer(f"RETR {name}", send=data), quit_ok()]


def check(res, script, out, err, rc, commands):
    match(out, res.out, res)
    match(err, res.err, res)
    assert res.rc == rc, res
    assert script.commands == commands, res


def test_source_is_a_directory(script, tmp_path):
    (tmp_path / "d").mkdir()
    script.load([*login(), quit_ok()])
    res = run_vorsal(job("PUTA", "d", "d"), cwd=tmp_path)
    script.wait_idle()
    check(res, script, [TRANSFER_FAILED], [error(-33000, "転送対象ファイルが存在しません.")], 255,
          LOGIN + [b"QUIT"])


def test_source_is_an_empty_device(script, tmp_path):
    # A device is no file to send, even an empty one; its bytes can still go
    # through standard input.
    script.load([*login(), quit_ok()])
    res = run_vorsal(job("PUTB", "/dev/null", "a.bin"), cwd=tmp_path)
    script.wait_idle()
    check(res, script, [TRANSFER_FAILED], [error(-33000, "転送対象ファイルが存在しません.")], 255,
          LOGIN + [b"QUIT"])
    script.load([*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No."),
                 step("TYPE I", "200 ok"), pasv(), xfer("STOR a.bin", recv=True), quit_ok()])
    res = run_vorsal(job("PUTB", "-", "a.bin"), cwd=tmp_path, stdin=b"")
    script.wait_idle()
    check(res, script, [report("PUTB", "create", H, "-", 0, "a.bin")], [], 0,
          LOGIN + [b"TYPE I", b"SIZE a.bin", b"CWD a.bin", b"TYPE I", b"PASV", b"STOR a.bin", b"QUIT"])
    assert script.received == [b""]


def test_standard_input_that_fails_to_read_is_no_empty_file(script, tmp_path):
    # A directory as standard input: every read fails (EISDIR).
    script.load([*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No."),
                 step("TYPE I", "200 ok"), pasv(), xfer("STOR a.bin", recv=True, final=None), quit_ok()])
    directory = os.open(tmp_path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        proc = subprocess.run([VORSAL, *job("PUTB", "-", "a.bin")], stdin=directory, capture_output=True,
                              timeout=60)
    finally:
        os.close(directory)
    res = Result(proc)
    script.wait_idle()
    check(res, script, [TRANSFER_FAILED], [error(-32203, "ローカルファイルのリードで異常が発生しました.")], 255,
          LOGIN + [b"TYPE I", b"SIZE a.bin", b"CWD a.bin", b"TYPE I", b"PASV", b"STOR a.bin", b"QUIT"])


CLOSED_STREAMS = [
    # command, source, destination, how the stream is closed, steps, error, commands after the login
    ("PUTB", "-", "a.bin", "<&-", [quit_ok()], error(-33000, "転送対象ファイルが存在しません."), [b"QUIT"]),
    ("GETB", "a.bin", "-", ">&-", get_steps("a.bin", BIG)[3:],
     error(-42202, "ローカルファイルのオープンで異常が発生しました."),
     [b"TYPE I", b"SIZE a.bin", b"TYPE I", b"PASV", b"RETR a.bin", b"QUIT"]),
]


@pytest.mark.parametrize("command,src,dst,close,steps,err,commands", CLOSED_STREAMS,
                         ids=["stdin", "stdout"])
def test_a_closed_standard_stream_is_no_transfer_end(script, tmp_path, command, src, dst, close, steps, err,
                                                     commands):
    # The program puts /dev/null in place of a closed stream; nothing is sent
    # from it or kept in it as if it were the stream asked for.
    script.load([*login(), *steps])
    proc = subprocess.run(["sh", "-c", f'exec "$@" {close}', "sh", VORSAL, *job(command, src, dst)],
                          capture_output=True, cwd=tmp_path, timeout=60)
    res = Result(proc)
    script.wait_idle()
    match([err], res.err, res)
    assert res.rc == 255 and script.commands == LOGIN + commands, res
    if close == "<&-":
        match([TRANSFER_FAILED], res.out, res)


@pytest.mark.skipif(not (ROOT and SETPRIV), reason="needs root and setpriv to run as another user")
@pytest.mark.parametrize("command,overwrite", [("PUTA", []), ("PUTB", ["-w", "0"])], ids=["create", "overwrite"])
def test_unreadable_source_costs_the_server_nothing(script, tmp_path, command, overwrite):
    # Root reads every file: the program runs as nobody so that mode 000 counts.
    # The file is opened before the transfer command: the server sees no
    # STOR (and no data connection), so a remote file keeps its contents.
    os.chmod(tmp_path, 0o777)
    source = tmp_path / "a.txt"
    source.write_bytes(b"secret\r\n")
    os.chmod(source, 0)
    size = "213 5000" if overwrite else "550 No."
    probe = [step("TYPE I", "200 ok"), step("SIZE a.txt", size)]
    if not overwrite:
        probe.append(step("CWD a.txt", "550 No."))
    script.load([*login(), *probe, quit_ok()])
    proc = subprocess.run([SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups", VORSAL,
                           *job(command, "a.txt", "a.txt", *overwrite)], capture_output=True, cwd=tmp_path,
                          timeout=60)
    res = Result(proc)
    script.wait_idle()
    check(res, script, [TRANSFER_FAILED], [error(-32202, "ローカルファイルのオープンで異常が発生しました.")],
          255, LOGIN + [s.expect.encode() for s in probe] + [b"QUIT"])
    assert script.received == [] and script.errors == []


def run_on_small_fs(tmp_path, args, options, before=None):
    """Runs the program in a private mount namespace whose working directory is
    a tmpfs of 16 KiB; the destination file's bytes afterwards are copied out."""
    mount_point = tmp_path / "fs"
    mount_point.mkdir()
    after = tmp_path / "after"
    prepare = f"head -c {len(before)} /dev/zero | tr '\\0' o > a.bin; " if before is not None else ""
    remount = "mount -o remount,ro \"$M\"; " if "ro" in options else ""
    shell = (f'mount -t tmpfs -o size=16k tmpfs "$M" && cd "$M" && {prepare}{remount}'
             f'"$@"; rc=$?; [ -e a.bin ] && cp a.bin "$A"; exit $rc')
    env = dict(os.environ, M=str(mount_point), A=str(after))
    proc = subprocess.run([UNSHARE, "-m", "sh", "-c", shell, "sh", VORSAL, *args],
                          capture_output=True, env=env, timeout=60)
    return Result(proc), (after.read_bytes() if after.exists() else None)


needs_mounts = pytest.mark.skipif(not (ROOT and UNSHARE), reason="needs root to mount a tmpfs privately")


@needs_mounts
def test_destination_on_a_full_file_system(script, tmp_path):
    script.load(get_steps("a.bin", BIG))
    res, after = run_on_small_fs(tmp_path, job("GETB", "a.bin", "a.bin"), "")
    script.wait_idle()
    match([TRANSFER_FAILED], res.out, res)
    match([error(-42204, "ローカルファイルのライトで異常が発生しました.")], res.err, res)
    assert res.rc == 255
    assert script.commands[-1] == b"QUIT"
    assert after is None  # the part received went into a temporary file, removed on the failure


@needs_mounts
def test_append_on_a_full_file_system_keeps_the_old_contents(script, tmp_path):
    script.load(get_steps("a.bin", BIG))
    res, after = run_on_small_fs(tmp_path, job("GETB", "a.bin", "a.bin", "-append"), "", before=b"o" * 1000)
    script.wait_idle()
    match([error(-42204, "ローカルファイルのライトで異常が発生しました.")], res.err, res)
    assert res.rc == 255
    assert after.startswith(b"o" * 1000) and BIG.startswith(after[1000:])


@needs_mounts
def test_destination_on_a_read_only_file_system(script, tmp_path):
    script.load(get_steps("a.bin", BIG))
    res, after = run_on_small_fs(tmp_path, job("GETB", "a.bin", "a.bin"), "ro")
    script.wait_idle()
    match([TRANSFER_FAILED], res.out, res)
    match([error(-42202, "ローカルファイルのオープンで異常が発生しました.")], res.err, res)
    assert res.rc == 255 and after is None


def test_destination_name_longer_than_the_system_allows(script, tmp_path):
    name = "n" * 256  # the command line takes it; no directory entry can be that long
    script.load(get_steps("a.bin", BIG))
    res = run_vorsal(job("GETB", "a.bin", name), cwd=tmp_path)
    script.wait_idle()
    match([TRANSFER_FAILED], res.out, res)
    match([error(-42202, "ローカルファイルのオープンで異常が発生しました.")], res.err, res)
    assert res.rc == 255 and os.listdir(tmp_path) == []


def test_remote_name_with_a_line_break_is_never_sent(script, tmp_path):
    script.load([*login(), step("TYPE I", "200 ok"), quit_ok()])
    res = run_vorsal(job("GETB", "x\r\nDELE important", "a.bin"), cwd=tmp_path)
    script.wait_idle()
    check(res, script, [TRANSFER_FAILED], [error(-40049, "名前に改行文字が含まれているため送信できません.")],
          255, LOGIN + [b"TYPE I"])
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("options", [[], ["-append"]], ids=["replace", "append"])
def test_destination_fifo_without_a_reader_fails_instead_of_waiting(script, tmp_path, options):
    os.mkfifo(tmp_path / "a.bin")
    script.load(get_steps("a.bin", BIG))
    res = run_vorsal(job("GETB", "a.bin", "a.bin", "-w", "0", *options), cwd=tmp_path, timeout=20)
    script.wait_idle()
    match([TRANSFER_FAILED], res.out, res)
    match([error(-42202, "ローカルファイルのオープンで異常が発生しました.")], res.err, res)
    assert res.rc == 255 and script.commands[-1] == b"QUIT"
    assert os.listdir(tmp_path) == ["a.bin"]
