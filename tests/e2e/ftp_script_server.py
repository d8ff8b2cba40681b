"""A scripted FTP server for exact protocol checks and faults.

It listens on one loopback address, port 21, records every command line it
receives (as bytes, without CR LF) and answers from a per-test script: a list
of steps, each consumed by one command line (the first step, with expect=None,
is the greeting sent on connect). A step can reply (in one or several TCP
segments), stay silent, close the connection, answer PASV/PORT, and run a
data connection that sends or receives given bytes.

    srv.load([greet(), step("USER u", "331 ok"), step("PASS p", "230 ok"),
              pasv(), xfer("RETR a.txt", send=b"hello"), step("QUIT", "221 bye")])
"""
import fcntl
import re
import socket
import ssl
import struct
import termios
import threading
import time
from dataclasses import dataclass, field


def _b(text):
    if text is None or isinstance(text, bytes):
        return text
    return text.encode("cp932")


def _lines(reply):
    """A reply given as text gets CR LF after each line; bytes are sent raw."""
    if isinstance(reply, bytes):
        return reply
    return b"".join(_b(line) + b"\r\n" for line in reply.split("\n"))


@dataclass
class Stream:
    """A reply that arrives slowly or never ends: `unit` sent again and again
    (once when repeat is False), one byte at a time when bytewise, with
    `pause` seconds after each send, until the client goes away."""
    unit: bytes
    pause: float = 0.0
    bytewise: bool = False
    repeat: bool = True


@dataclass
class Step:
    expect: object = None          # command line (str/bytes) that must arrive; None: any
    reply: object = None           # text (lines joined by "\n"), raw bytes, or None
    segments: list = None          # raw byte chunks sent as separate TCP segments
    close: bool = False            # close the control connection after replying
    kind: str = "plain"            # plain, pasv, port, xfer
    send: bytes = None             # xfer: bytes to send on the data connection
    recv: bool = False             # xfer: receive until EOF into server.received
    final: object = "226 Transfer complete."  # xfer: reply after the data; None: silent
    connect: bool = True           # xfer: False = never open the data connection
    pasv_host: str = None          # pasv: address announced instead of the real one
    full_queue: bool = False       # pasv: the announced port's accept queue is full (drops SYNs)
    hold_data: bool = False        # xfer: keep the data connection open, send nothing more
    reset: bool = False            # xfer: end the data connection with a TCP reset
    reset_after: int = None        # xfer: reset once this many bytes went (all taken by the client) or came
    together: bool = False         # xfer (passive): move the data, then mark and final in one segment
    tls: object = None             # half_record: (certificate, key) paths of the server
    pause: float = 0.0             # half_record: seconds before the half record goes out
    handler: object = None         # auto: handler(session, line) -> False to end the session


def greet(reply="220 scripted server ready"):
    return Step(None, reply)


def step(expect, reply=None, **kw):
    return Step(expect, reply, **kw)


def silent(expect):
    return Step(expect, None)


def close(expect, reply=None):
    return Step(expect, reply, close=True)


def split(expect, *chunks):
    return Step(expect, None, segments=[_b(c) for c in chunks])


def not_tls(expect="AUTH TLS", reply="234 AUTH TLS successful.", answer="500 Unknown command."):
    """Agrees to AUTH TLS, then records whatever arrives next (the client's
    TLS hello) as one raw command and answers it in clear text."""
    return Step(expect, reply, kind="not_tls", send=_lines(answer))


def half_record(cert, key, pause, expect="AUTH TLS", reply="234 AUTH TLS successful."):
    """Agrees to AUTH TLS and completes the handshake, then answers the next
    (encrypted) command with the first half of a TLS record after pause
    seconds, and sends nothing more until the client goes away."""
    return Step(expect, reply, kind="half_record", tls=(cert, key), pause=pause)


def pasv(reply_host=None, full_queue=False):
    return Step("PASV", kind="pasv", pasv_host=reply_host, full_queue=full_queue)


def full_listener(host, port=0):
    """A listening socket whose accept queue is full, so that the kernel drops
    every further connection attempt (SYN) as a filtering host would; returns
    it and the sockets that fill its queue, which the caller closes."""
    lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    lst.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    lst.bind((host, port))
    lst.listen(0)
    fillers = []
    for _ in range(3):
        f = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        f.setblocking(False)
        f.connect_ex(lst.getsockname())
        fillers.append(f)
    time.sleep(0.05)
    return lst, fillers


def port(reply="200 PORT command successful."):
    return Step(re.compile(rb"PORT \d+,\d+,\d+,\d+,\d+,\d+"), reply, kind="port")


def xfer(expect, send=None, recv=False, mark="150 Opening data connection.",
         final="226 Transfer complete.", connect=True, hold_data=False, reset=False, together=False,
         reset_after=None):
    return Step(expect, mark, kind="xfer", send=send, recv=recv, final=final,
                connect=connect, hold_data=hold_data, reset=reset, together=together,
                reset_after=reset_after)


def login(user="user", password="pass"):
    """Greeting and a successful login."""
    return [greet(), step(f"USER {user}", "331 Password required."),
            step(f"PASS {password}", "230 Logged in.")]


def auto(handler):
    """A step that stays: it answers every further command with handler."""
    return Step(None, kind="auto", handler=handler)


def listing_tree(list_of, size_reply=b"550 Not a plain file.\r\n"):
    """A server whose LIST sends list_of(cwd): the data (bytes, or a callable
    making it as it is sent) for the directory CWD last entered (absolute, or
    relative to the one before). CWD, TYPE and the rest succeed, SIZE gets
    size_reply (by default it finds no file; None: the server closes the
    connection), PWD is "/"."""
    state = {"cwd": "/"}

    def handle(session, line):
        verb, _, arg = line.partition(b" ")
        if verb == b"PASV":
            session.open_pasv(Step("PASV", kind="pasv"))
        elif verb == b"LIST":
            session.send(b"150 Here it comes.\r\n")
            session.transfer(Step(kind="xfer", send=list_of(state["cwd"])))
            session.send(b"226 Transfer complete.\r\n")
        elif verb == b"PWD":
            session.send(b'257 "/" is the current directory.\r\n')
        elif verb == b"SIZE":
            if size_reply is None:
                return False
            session.send(size_reply)
        elif verb == b"QUIT":
            session.send(b"221 Goodbye.\r\n")
            return False
        elif verb == b"CWD":
            name = arg.decode("latin-1")
            state["cwd"] = name if name.startswith("/") else state["cwd"].rstrip("/") + "/" + name
            session.send(b"250 ok\r\n")
        else:
            session.send(b"200 ok\r\n")
        return True
    return auto(handle)


def endless_tree(name=b"d"):
    """A server whose every directory lists one subdirectory `name`."""
    entry = b"drwxr-xr-x   2 u g 4096 Jan 12  2005 " + name + b"\r\n"
    return listing_tree(lambda cwd: entry)


def generated_listing(lines, block=1 << 20):
    """Data of a huge listing made as it is sent: `lines` file lines."""
    def chunks():
        line = b"-rw-r--r--   1 u g        5 Jan 12  2005 f%09d\r\n"
        per = block // len(line % 0)
        for first in range(0, lines, per):
            yield b"".join(line % i for i in range(first, min(first + per, lines)))
    return chunks


def dos_listing(entries):
    """Second-style (MS-DOS) listing lines: (date, time, size or None for <DIR>, name)."""
    out = b""
    for date, hhmm, size, name in entries:
        mark = b"<DIR>         " if size is None else b"%14d" % size
        out += _b(date) + b"  " + _b(hhmm) + b"       " + mark + b" " + _b(name) + b"\r\n"
    return out


class ScriptServer:
    def __init__(self, host="127.0.0.2", port=21):
        self.host = host
        self.port = port
        self.steps = []
        self.commands = []      # every command line received, bytes without CR LF
        self.received = []      # bytes received on data connections, one per transfer
        self.errors = []        # commands that did not match their step
        self.sessions = 0
        # Scripts for further connections that arrive while a session runs
        # (a client with several control connections), one each, in order;
        # each records its commands in others_commands.
        self.others = []
        self.others_commands = []
        self._active = 0
        self._lock = threading.Lock()
        self._listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((host, port))
        self._listener.listen(8)
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    # -- test interface -------------------------------------------------
    def load(self, steps):
        with self._lock:
            self.steps = list(steps)
            self.commands = []
            self.received = []
            self.errors = []
            self.sessions = 0
            self.others = []
            self.others_commands = []

    def load_others(self, scripts):
        with self._lock:
            self.others = [list(s) for s in scripts]

    def wait_idle(self, timeout=5.0):
        """Waits until the session the client opened has ended on our side."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self._lock:
                if self._active == 0:
                    return
            time.sleep(0.01)

    def stop(self):
        self._stop = True
        try:
            socket.create_connection((self.host, self.port), timeout=1).close()
        except OSError:
            pass
        self._listener.close()

    # -- server ---------------------------------------------------------
    def _serve(self):
        while not self._stop:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            if self._stop:
                conn.close()
                return
            with self._lock:
                self._active += 1
                self.sessions += 1
                further = self._active > 1
                other = self.others.pop(0) if further and self.others else None
                concurrent = other is not None or bool(self.others)
            if further and other is None:
                # No script left for it: refused, so it cannot take the main script's steps.
                conn.close()
                with self._lock:
                    self._active -= 1
                    self.errors.append(b"<connection without a script>")
            elif concurrent:
                # Keep accepting: further connections get the others' scripts.
                threading.Thread(target=self._session, args=(conn, other), daemon=True).start()
            else:
                self._session(conn, None)

    def _session(self, conn, steps):
        try:
            Session(self, conn, steps).run()
        except Exception as exc:  # a broken script must not stop the server
            with self._lock:
                self.errors.append(repr(exc).encode())
        finally:
            conn.close()
            with self._lock:
                self._active -= 1

    def next_step(self):
        with self._lock:
            if self.steps and self.steps[0].kind == "auto":
                return self.steps[0]
            return self.steps.pop(0) if self.steps else None


def _matches(expect, line):
    if expect is None:
        return True
    if isinstance(expect, re.Pattern):
        return expect.fullmatch(line) is not None
    return _b(expect) == line


class Session:
    def __init__(self, server, conn, steps=None):
        self.srv = server
        self.steps = steps      # a further connection's own script; None: the server's
        self.commands = server.commands
        if steps is not None:
            self.commands = []
            with server._lock:
                server.others_commands.append(self.commands)
        self.conn = conn
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.data_listener = None
        self.port_addr = None
        self.held = []

    def run(self):
        try:
            self.converse()
        finally:
            for sock in self.held:
                sock.close()

    def next_step(self):
        if self.steps is None:
            return self.srv.next_step()
        return self.steps.pop(0) if self.steps else None

    def converse(self):
        first = self.next_step()
        if first is None:
            return
        if not self.act(first, None):
            return
        while True:
            line = self.read_line()
            if line is None:
                return
            with self.srv._lock:
                self.commands.append(line)
            st = self.next_step()
            if st is None:
                self.send(b"500 no more steps in the script\r\n")
                self.srv.errors.append(line)
                continue
            if not _matches(st.expect, line):
                self.srv.errors.append(line)
            if not self.act(st, line):
                return

    def read_line(self):
        while b"\r\n" not in self.buf:
            try:
                chunk = self.conn.recv(4096)
            except OSError:
                return None
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def send(self, data):
        if data:
            self.conn.sendall(data)

    def reply(self, st):
        if st.segments:
            return self.deliver(st.segments)
        return self.deliver(st.reply)

    def deliver(self, what):
        """Sends a reply: text, raw bytes, a list of TCP segments, or a
        Stream. False when the client went away during a Stream."""
        if isinstance(what, list):
            for chunk in what:
                self.send(_b(chunk))
                time.sleep(0.05)
        elif isinstance(what, Stream):
            pieces = [what.unit[i:i + 1] for i in range(len(what.unit))] if what.bytewise else [what.unit]
            try:
                while True:
                    for piece in pieces:
                        self.send(piece)
                        time.sleep(what.pause)
                    if not what.repeat:
                        return True
            except OSError:
                return False
        elif what is not None:
            self.send(_lines(what))
        return True

    def act(self, st, line):
        if st.kind == "auto":
            return st.handler(self, line)
        if st.kind == "pasv":
            self.open_pasv(st)
        elif st.kind == "port" and _matches(st.expect, line):
            nums = [int(x) for x in line.split(b" ", 1)[1].split(b",")]
            self.port_addr = (".".join(map(str, nums[:4])), nums[4] * 256 + nums[5])
            self.reply(st)
        elif st.kind == "not_tls":
            self.reply(st)
            self.conn.settimeout(10)
            try:
                hello = self.buf + self.conn.recv(4096)
            except OSError:
                return False
            self.buf = b""
            with self.srv._lock:
                self.srv.commands.append(hello)
            self.send(st.send)
        elif st.kind == "half_record":
            self.reply(st)
            return self.half_record(st)
        elif st.kind == "xfer" and st.together:
            self.transfer(st)
            self.send(_lines(st.reply) + _lines(st.final))
        elif st.kind == "xfer":
            self.reply(st)
            time.sleep(0.05)
            self.transfer(st)
            if not self.deliver(st.final):
                return False
        elif not self.reply(st):
            return False
        return not st.close

    def half_record(self, st):
        """The TLS server side over memory buffers, so that the records' own
        bytes can be cut: the handshake, one command read, half a reply."""
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(*st.tls)
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = ctx.wrap_bio(incoming, outgoing, server_side=True)
        self.conn.settimeout(10)
        try:
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    self.send(outgoing.read())
                    chunk = self.buf + self.conn.recv(65536)
                    self.buf = b""
                    if not chunk:
                        return False
                    incoming.write(chunk)
            self.send(outgoing.read())
            line = b""
            while b"\r\n" not in line:
                try:
                    line += tls.read(4096)
                except ssl.SSLWantReadError:
                    chunk = self.conn.recv(65536)
                    if not chunk:
                        return False
                    incoming.write(chunk)
            with self.srv._lock:
                self.commands.append(line.split(b"\r\n")[0])
            tls.write(b"331 Password required.\r\n")
            record = outgoing.read()
            time.sleep(st.pause)
            self.send(record[:len(record) // 2])
            self.conn.settimeout(30)
            while self.conn.recv(4096):
                pass
        except (OSError, ssl.SSLError):
            pass
        return False

    def open_pasv(self, st):
        if st.full_queue:
            lst, fillers = full_listener(self.srv.host)
            self.held.extend([lst, *fillers])
        else:
            lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            lst.bind((self.srv.host, 0))
            lst.listen(1)
            self.data_listener = lst
        p = lst.getsockname()[1]
        host = (st.pasv_host or self.srv.host).replace(".", ",")
        self.send(b"227 Entering Passive Mode (%s,%d,%d).\r\n" % (host.encode(), p // 256, p % 256))

    def data_socket(self):
        if self.data_listener is not None:
            self.data_listener.settimeout(10)
            sock, _ = self.data_listener.accept()
            self.data_listener.close()
            self.data_listener = None
            return sock
        if self.port_addr is not None:
            # From our own address, as a real server connects: clients accept
            # the data connection only from the control connection's peer.
            sock = socket.create_connection(self.port_addr, timeout=10, source_address=(self.srv.host, 0))
            self.port_addr = None
            return sock
        raise OSError("no data connection prepared")

    @staticmethod
    def receive_all(sock):
        """Everything the client sends on a data connection, until it closes."""
        got = bytearray()
        sock.settimeout(30)
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return bytes(got)
            got += chunk

    @staticmethod
    def receive_some(sock, limit):
        """Exactly limit bytes the client sends (fewer if it closes first)."""
        got = bytearray()
        sock.settimeout(30)
        while len(got) < limit:
            chunk = sock.recv(min(65536, limit - len(got)))
            if not chunk:
                break
            got += chunk
        return bytes(got)

    @staticmethod
    def wait_taken(sock, timeout=10.0):
        """Waits until the client's side has acknowledged every byte sent, so
        that a reset after it cuts at a known place."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0] == 0:
                return
            time.sleep(0.01)

    def cut_transfer(self, sock, st):
        """Sends or receives reset_after bytes, then resets the connection."""
        if st.send is not None:
            sock.sendall(st.send[:st.reset_after])
            self.wait_taken(sock)
        else:
            got = self.receive_some(sock, st.reset_after)
            with self.srv._lock:
                self.srv.received.append(got)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def transfer(self, st):
        if not st.connect:
            time.sleep(1.0)  # a server gives up on the data connection only after a while
            return
        sock = self.data_socket()
        if st.hold_data:
            self.held.append(sock)
            return
        if st.reset_after is not None:
            try:
                self.cut_transfer(sock, st)
            finally:
                sock.close()
            return
        try:
            if callable(st.send):
                try:
                    for chunk in st.send():
                        sock.sendall(chunk)
                except OSError:
                    pass  # the client stopped reading: what it did is the test's
            elif st.send is not None:
                sock.sendall(st.send)
            if st.recv:
                got = self.receive_all(sock)
                with self.srv._lock:
                    self.srv.received.append(got)
            if st.reset:
                time.sleep(0.1)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        finally:
            sock.close()
