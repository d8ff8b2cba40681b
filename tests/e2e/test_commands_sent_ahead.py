"""Tree jobs send a command ahead of the reply before it where that reply
cannot change what follows (SIZE with TYPE I, PASV with the TYPE before a
transfer, the probe's CWD into the parent with SIZE). Against a scripted
server that answers in turn, answers a command sent ahead out of turn, or
drops what arrives behind the command it reads: the job succeeds with the
same lines, the same files and, apart from a command sent again, the same
commands as one command at a time; the trace keeps each reply before the
next command; a refusal inside a batch leads to the same next steps."""
import re

import pytest

from conftest import run_vorsal
from ftp_script_server import Step, auto, login
from test_dirxfer import HOST, job, local_files, server_files, skip_line, summary, timing_free, tree

FILES = {"/data/pub/a.bin": b"alpha", "/data/pub/b.bin": b"bravo!", "/data/pub/sub/c.bin": b"charlie"}
RECEIVED = {b"a.bin": b"alpha", b"b.bin": b"bravo!", b"sub/c.bin": b"charlie"}
NOT_A_FILE = "転送スキップ. 転送元ファイル( %s )が存在しないか、通常のファイルではありません."


def listing(entries):
    out = b""
    for name, size in entries:
        kind = b"drwxr-xr-x" if size is None else b"-rw-r--r--"
        out += kind + b"   1 owner    group    %8d Jan 01 12:00 " % (size or 0) + name.encode() + b"\r\n"
    return out


class TreeServer:
    """A small server over a dict of files: CWD, PWD, TYPE, SIZE, PASV, LIST,
    RETR, STOR, MKD. manner: "in turn"; "out of turn" (the first command that
    arrives behind a TYPE is answered before it); "drops" (whatever arrived
    behind the command just read is thrown away, as a server that empties its
    input after each command). refuse_size: paths whose SIZE is refused
    though they are listed."""

    def __init__(self, files, manner, dirs=(), refuse_size=()):
        self.files = dict(files)
        self.dirs = {"/", *dirs}
        for path in self.files:
            parts = path.split("/")[1:-1]
            for i in range(1, len(parts) + 1):
                self.dirs.add("/" + "/".join(parts[:i]))
        self.manner = manner
        self.refuse_size = set(refuse_size)
        self.cwd = "/"
        self.ahead = 0       # commands that arrived before the reply to the one before them
        self.pairs = set()   # (verb, verb of the command that arrived behind it)
        self.reordered = 0
        self.dropped = 0

    def path(self, arg):
        name = arg.decode("cp932")
        full = name if name.startswith("/") else self.cwd.rstrip("/") + "/" + name
        parts = []
        for part in full.split("/"):
            if part == "..":
                parts = parts[:-1]
            elif part not in ("", "."):
                parts.append(part)
        return "/" + "/".join(parts)

    def handle(self, session, line):
        if b"\r\n" in session.buf:
            self.ahead += 1
            self.pairs.add((line.split(b" ")[0], session.buf.split(b" ")[0].split(b"\r\n")[0]))
            if self.manner == "drops":
                self.dropped += 1
                session.buf = b""
            elif self.manner == "out of turn" and not self.reordered and line.startswith(b"TYPE"):
                self.reordered += 1
                later, session.buf = session.buf.split(b"\r\n", 1)
                session.commands.append(later)
                self.answer(session, later)
        return self.answer(session, line)

    def answer(self, session, line):
        verb, _, arg = line.partition(b" ")
        if verb == b"PWD":
            session.send(b'257 "%s" is the current directory.\r\n' % self.cwd.encode())
        elif verb == b"CWD":
            target = self.path(arg)
            if target in self.dirs:
                self.cwd = target
                session.send(b"250 OK.\r\n")
            else:
                session.send(b"550 No such directory.\r\n")
        elif verb == b"TYPE":
            session.send(b"200 Type set.\r\n")
        elif verb == b"SIZE":
            target = self.path(arg)
            if target in self.files and target not in self.refuse_size:
                session.send(b"213 %d\r\n" % len(self.files[target]))
            else:
                session.send(b"550 Not a plain file.\r\n")
        elif verb == b"MKD":
            self.dirs.add(self.path(arg))
            session.send(b'257 "%s" created.\r\n' % arg)
        elif verb == b"PASV":
            session.open_pasv(Step("PASV", kind="pasv"))
        elif verb == b"LIST":
            names = sorted({p[len(self.cwd.rstrip("/")) + 1:].split("/")[0]
                            for p in [*self.files, *self.dirs] if p.startswith(self.cwd.rstrip("/") + "/")})
            entries = [(n, None if self.cwd.rstrip("/") + "/" + n in self.dirs else
                        len(self.files[self.cwd.rstrip("/") + "/" + n])) for n in names]
            self.transfer(session, send=listing(entries))
        elif verb == b"RETR":
            target = self.path(arg)
            if target not in self.files:
                session.send(b"550 No such file.\r\n")
            else:
                self.transfer(session, send=self.files[target])
        elif verb == b"STOR":
            self.transfer(session)
            self.files[self.path(arg)] = session.srv.received[-1]
        elif verb == b"QUIT":
            session.send(b"221 Goodbye.\r\n")
            return False
        else:
            session.send(b"502 Not implemented.\r\n")
        return True

    @staticmethod
    def transfer(session, send=None):
        """A data connection that sends send, or receives (a STOR) when it is None."""
        session.send(b"150 Opening data connection.\r\n")
        session.transfer(Step(kind="xfer", send=send, recv=send is None))
        session.send(b"226 Transfer complete.\r\n")


def run_tree_job(script, server, args):
    script.load([*login("user", "pass"), auto(server.handle)])
    r = run_vorsal(args)
    script.wait_idle()
    assert script.errors == []
    return r


def control_exchanges(trace):
    """The control connection's commands and replies in the trace, in order."""
    lines = []
    for line in trace.splitlines():
        m = re.search(rb"^\S+\s+\S+\s+:\s+(\d+) (-->|<--) ?(.*)$", line)
        if m:
            lines.append((m.group(2), m.group(3)))
    return lines


RECEIVE_COMMANDS = [
    b"USER user", b"PASS pass", b"SIZE /data/pub", b"PWD", b"CWD /data", b"CWD pub", b"CWD /", b"PWD",
    b"CWD /data/pub", b"TYPE A", b"PASV", b"LIST", b"CWD /",
    b"TYPE I", b"SIZE /data/pub/a.bin", b"TYPE I", b"PASV", b"RETR /data/pub/a.bin",
    b"TYPE I", b"SIZE /data/pub/b.bin", b"TYPE I", b"PASV", b"RETR /data/pub/b.bin",
    b"CWD /data/pub/sub", b"TYPE A", b"PASV", b"LIST", b"CWD /",
    b"TYPE I", b"SIZE /data/pub/sub/c.bin", b"TYPE I", b"PASV", b"RETR /data/pub/sub/c.bin", b"QUIT"]


@pytest.mark.parametrize("manner,extra", [
    ("in turn", []),
    # TYPE reads the 213 meant for the SIZE behind it: both go again.
    ("out of turn", [b"TYPE I", b"SIZE /data/pub/a.bin"]),
    # The SIZE behind TYPE is lost: it goes again, alone.
    ("drops", []),
])
def test_a_tree_receive_gets_the_same_lines_files_and_commands_however_the_server_answers(
        script, tmp_path, manner, extra):
    server = TreeServer(FILES, manner)
    dst = tmp_path / "dst"
    trace = tmp_path / "trace.log"
    r = run_tree_job(script, server, job("DGETB", "/data/pub", dst, "-d", "0", "-plog", trace))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == summary("DGETB", 3, 18, HOST, "/data/pub", 3, dst)
    assert local_files(dst) == RECEIVED
    at = RECEIVE_COMMANDS.index(b"SIZE /data/pub/a.bin") + 1
    assert script.commands == RECEIVE_COMMANDS[:at] + extra + RECEIVE_COMMANDS[at:]
    exchanges = control_exchanges(trace.read_bytes())
    if manner == "in turn":
        # Sent ahead, yet every command is traced after the reply before it.
        assert {(b"TYPE", b"SIZE"), (b"TYPE", b"PASV")} <= server.pairs
        assert all(not (a[0] == b"-->" and b[0] == b"-->") for a, b in zip(exchanges, exchanges[1:]))
        assert b"sent ahead" not in trace.read_bytes()
    else:
        # Mishandled once, then one command at a time to the end of the job.
        assert (server.reordered, server.dropped) == ((1, 0) if manner == "out of turn" else (0, 1))
        assert server.ahead == 1
        assert b"one command at a time from here" in trace.read_bytes()


def test_a_refused_size_inside_a_batch_leads_to_the_same_next_steps(script, tmp_path):
    """b.bin is listed but SIZE, sent with TYPE I, refuses it: the file is
    skipped with its line and the next file follows, as one at a time."""
    server = TreeServer(FILES, "in turn", refuse_size={"/data/pub/b.bin"})
    dst = tmp_path / "dst"
    r = run_tree_job(script, server, job("DGETB", "/data/pub", dst, "-d", "0"))
    assert (r.rc, r.err) == (0, b"")
    assert timing_free(r.out) == skip_line(NOT_A_FILE, "/data/pub/b.bin") + summary(
        "DGETB", 2, 12, HOST, "/data/pub", 3, dst)
    assert local_files(dst) == {b"a.bin": b"alpha", b"sub/c.bin": b"charlie"}
    b_start = RECEIVE_COMMANDS.index(b"SIZE /data/pub/b.bin") + 1
    assert script.commands == RECEIVE_COMMANDS[:b_start] + RECEIVE_COMMANDS[b_start + 3:]
    assert server.ahead > 0


def test_a_tree_send_makes_the_same_folders_and_files_with_the_same_commands(script, tmp_path):
    """The probe's CWD into the parent goes with SIZE once the connection has
    answered in turn; a folder that is missing is made as one at a time
    makes it. The server that drops what arrives behind a command receives
    exactly the commands of one at a time, so both runs must match."""
    src = tree(tmp_path / "src", {"a.bin": b"alpha", "b.bin": b"bravo!", "new/c.bin": b"charlie"})
    runs = {}
    for manner in ("drops", "in turn"):
        server = TreeServer({}, manner, dirs={"/pub"})
        r = run_tree_job(script, server, job("DPUTB", src, "/pub", "-d", "0"))
        assert (r.rc, r.err) == (0, b"")
        assert server.files == {"/pub/a.bin": b"alpha", "/pub/b.bin": b"bravo!", "/pub/new/c.bin": b"charlie"}
        runs[manner] = (timing_free(r.out), list(script.commands), server.ahead, server.pairs)
    assert runs["in turn"][:2] == runs["drops"][:2]
    assert {(b"TYPE", b"SIZE"), (b"SIZE", b"CWD"), (b"TYPE", b"PASV")} <= runs["in turn"][3]
    assert runs["drops"][1].count(b"MKD new") == 1
    # The parent's CWD went ahead with SIZE for the files after the first.
    assert runs["in turn"][2] > runs["drops"][2] == 1


def test_real_servers_answer_commands_sent_ahead_in_turn(ftp_server, tmp_path):
    """pyftpdlib, vsftpd, ProFTPD and Pure-FTPd take a tree both ways with
    the commands sent ahead and never make the job fall back."""
    files = {f"{d}/f{i}.bin": bytes([i + 1]) * (i * 300 + 1) for d in ("a", "a/x", "b") for i in range(3)}
    src = tree(tmp_path / "src", files)
    trace = tmp_path / "trace.log"
    ftp_server.clean()
    r = run_vorsal(ftp_server.job("PASV", "DPUTB", str(src), "up", "-d", "0", "-plog", str(trace)))
    assert (r.rc, r.err) == (0, b"")
    assert server_files(ftp_server) == {f"up/{rel}".encode(): data for rel, data in files.items()}
    dst = tmp_path / "dst"
    r = run_vorsal(ftp_server.job("PASV", "DGETB", "up", str(dst), "-d", "0", "-plog", str(trace)))
    assert (r.rc, r.err) == (0, b"")
    assert local_files(dst) == {rel.encode(): data for rel, data in files.items()}
    assert b"one command at a time" not in trace.read_bytes()
