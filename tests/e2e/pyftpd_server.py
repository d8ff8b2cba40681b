"""Runs a pyftpdlib FTP server with one user on ADDRESS:21 until killed.

usage: pyftpd_server.py ADDRESS ROOT USER PASSWORD [CERT KEY LOG [REFUSE]]
With CERT and KEY it requires FTP over TLS on the control and every data
connection and logs every command it receives to LOG; with REFUSE (PBSZ or
PROT) it answers that command 534, as a server that will not protect data
connections does; with REFUSE NOTIFY it ends every data connection with a
plain TCP close and no close_notify, as many servers do.
Prints "ready" on standard output once it listens. With PYFTPD_RATE set (bytes
a second) every data connection moves at most that many bytes a second.
"""
import os
import logging
import sys

from pyftpdlib import handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class ByteNameHandler(FTPHandler):
    """Names are bytes in whatever code the client speaks (EUC-JP with -cs
    euc): they pass to the file system and back into replies and listings
    unchanged instead of being replaced."""
    unicode_errors = "surrogateescape"

    def push(self, s):
        handlers.asynchat.async_chat.push(self, s.encode("utf8", self.unicode_errors))


def tls_handler(cert, key, refuse=None):
    from pyftpdlib.handlers import TLS_FTPHandler

    def refused(self, line):
        self.respond("534 Request denied for policy reasons.")

    class ByteNameTlsHandler(TLS_FTPHandler):
        unicode_errors = "surrogateescape"
        push = ByteNameHandler.push
        certfile = cert
        keyfile = key
        tls_control_required = True
        tls_data_required = True

    if refuse == "NOTIFY":
        from pyftpdlib.handlers import TLS_DTPHandler

        class PlainEndDtpHandler(TLS_DTPHandler):
            def close(self):
                self._ssl_established = False  # no SSL shutdown: the socket just closes
                super().close()

        ByteNameTlsHandler.dtp_handler = PlainEndDtpHandler
    elif refuse is not None:
        setattr(ByteNameTlsHandler, "ftp_" + refuse, refused)
    return ByteNameTlsHandler


def main():
    address, root, user, password = sys.argv[1:5]
    if len(sys.argv) > 7:
        logging.basicConfig(level=logging.DEBUG, filename=sys.argv[7],
                            format="%(asctime)s %(message)s")
    else:
        logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = tls_handler(*sys.argv[5:7], *sys.argv[8:9]) if len(sys.argv) > 7 else ByteNameHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib ready"
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.01
    if os.environ.get("PYFTPD_RATE"):
        from pyftpdlib.handlers import ThrottledDTPHandler

        class Throttled(ThrottledDTPHandler):
            read_limit = write_limit = int(os.environ["PYFTPD_RATE"])

        handler.dtp_handler = Throttled
    server = FTPServer((address, 21), handler)
    print("ready", flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
