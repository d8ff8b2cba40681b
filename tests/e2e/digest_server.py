"""A small file store behind the scripted server, for the delivery
confirmation (-c): it keeps what clients store, lists and sends it back,
and announces in FEAT only the digest commands a test gives it (XMD5, XCRC,
XSHA1, XSHA256), answering them as ProFTPD's mod_digest does ("250 <HEX>").
It can lie: a wrong digest, or a SIZE one byte off after a store.

    store = DigestStore(features=["XMD5"])
    srv.load([store.step()])
    srv.load_others([[store.step()] * 200] * 3)   # further connections of -par
"""
import hashlib
import posixpath
import threading
import zlib

from ftp_script_server import Step

DIGESTS = {
    "XMD5": lambda data: hashlib.md5(data).hexdigest(),
    "XSHA1": lambda data: hashlib.sha1(data).hexdigest(),
    "XSHA256": lambda data: hashlib.sha256(data).hexdigest(),
    "XCRC": lambda data: "%08x" % zlib.crc32(data),
}


class DigestStore:
    def __init__(self, features=(), files=None, lie=None):
        """features: the digest commands FEAT names (beside SIZE); files:
        {"/path": bytes}; lie: None, "digest" (every digest answered is of
        other data) or "size" (SIZE answers one byte more, once the file has
        been transferred)."""
        self.features = list(features)
        self.files = dict(files or {})
        self.dirs = {"/"}
        for path in self.files:
            self._add_parents(path)
        self.lie = lie
        self.moved = set()
        self.lock = threading.Lock()

    def _add_parents(self, path):
        parent = posixpath.dirname(path)
        while parent not in self.dirs:
            self.dirs.add(parent)
            parent = posixpath.dirname(parent)

    def step(self):
        """A step that serves one whole control connection."""
        state = {"cwd": "/"}

        def handle(session, line):
            return self._handle(session, state, line)
        return Step(None, kind="auto", handler=handle)

    def _path(self, state, arg):
        return posixpath.normpath(posixpath.join(state["cwd"], arg.decode("latin-1")))

    def _handle(self, session, state, line):
        if line is None:
            session.send(b"220 digest store ready\r\n")
            return True
        verb, _, arg = line.partition(b" ")
        verb = verb.upper()
        send = session.send
        with self.lock:
            path = self._path(state, arg) if arg else state["cwd"]
            data = self.files.get(path)
        if verb == b"USER":
            send(b"331 Password required.\r\n")
        elif verb == b"PASS":
            send(b"230 Logged in.\r\n")
        elif verb == b"FEAT":
            lines = [" SIZE", *(" " + f for f in self.features)]
            send(("211-Features:\r\n" + "".join(f"{x}\r\n" for x in lines) + "211 End\r\n").encode())
        elif verb in (b"TYPE", b"MODE", b"STRU", b"OPTS"):
            send(b"200 ok\r\n")
        elif verb == b"PWD":
            send(b'257 "%s" is the current directory.\r\n' % state["cwd"].encode("latin-1"))
        elif verb == b"CWD":
            if path in self.dirs:
                state["cwd"] = path
                send(b"250 ok\r\n")
            else:
                send(b"550 No such directory.\r\n")
        elif verb == b"MKD":
            with self.lock:
                self.dirs.add(path)
            send(b'257 "%s" created.\r\n' % path.encode("latin-1"))
        elif verb == b"SIZE":
            if data is None:
                send(b"550 Not a plain file.\r\n")
            else:
                extra = 1 if self.lie == "size" and path in self.moved else 0
                send(b"213 %d\r\n" % (len(data) + extra))
        elif verb.decode("latin-1") in DIGESTS and verb.decode("latin-1") in self.features:
            if data is None:
                send(b"550 Not a plain file.\r\n")
            else:
                digest = DIGESTS[verb.decode("latin-1")](data + (b"!" if self.lie == "digest" else b""))
                send(b"250 %s\r\n" % digest.upper().encode())
        elif verb == b"PASV":
            session.open_pasv(Step("PASV", kind="pasv"))
        elif verb == b"STOR":
            send(b"150 Ok to send data.\r\n")
            sock = session.data_socket()
            got = session.receive_all(sock)
            sock.close()
            with self.lock:
                self.files[path] = got
                self.moved.add(path)
            send(b"226 Transfer complete.\r\n")
        elif verb == b"RETR":
            if data is None:
                send(b"550 No such file.\r\n")
                return True
            send(b"150 Opening data connection.\r\n")
            sock = session.data_socket()
            sock.sendall(data)
            sock.close()
            with self.lock:
                self.moved.add(path)
            send(b"226 Transfer complete.\r\n")
        elif verb == b"LIST":
            send(b"150 Here comes the listing.\r\n")
            with self.lock:
                cwd = state["cwd"]
                names = sorted({p[len(cwd.rstrip("/")) + 1:].split("/")[0]
                                for p in list(self.files) + list(self.dirs)
                                if p != cwd and p.startswith(cwd.rstrip("/") + "/")})
                out = b""
                for name in names:
                    full = posixpath.join(cwd, name)
                    if full in self.dirs:
                        out += b"drwxr-xr-x   2 u g     4096 Jan 12  2005 %s\r\n" % name.encode("latin-1")
                    else:
                        out += b"-rw-r--r--   1 u g %8d Jan 12  2005 %s\r\n" % (len(self.files[full]),
                                                                               name.encode("latin-1"))
            sock = session.data_socket()
            sock.sendall(out)
            sock.close()
            send(b"226 Transfer complete.\r\n")
        elif verb == b"QUIT":
            send(b"221 Goodbye.\r\n")
            return False
        else:
            send(b"502 Command not implemented.\r\n")
        return True
