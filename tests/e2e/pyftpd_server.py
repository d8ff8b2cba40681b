"""Runs a pyftpdlib FTP server with one user on ADDRESS:21 until killed.

usage: pyftpd_server.py ADDRESS ROOT USER PASSWORD
Prints "ready" on standard output once it listens.
"""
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


def main():
    address, root, user, password = sys.argv[1:5]
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = ByteNameHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib ready"
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.01
    server = FTPServer((address, 21), handler)
    print("ready", flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
