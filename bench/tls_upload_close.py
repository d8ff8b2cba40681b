"""Why vsftpd 3.0.3 loses TLS 1.3 uploads: the same upload, closing the data
connection (A) right after the last byte and close_notify, as curl does, or
(B) after shutting down the write side and reading the connection to its end.

Over TLS 1.3 vsftpd sends a NewSessionTicket on every data connection after
the handshake. A client that never reads from an upload's data connection
closes it with those bytes unread, so the kernel sends a reset instead of a
FIN; the reset discards the upload bytes still waiting in vsftpd's receive
queue and vsftpd answers "426 Failure reading network stream."

usage (as root, inside scripts/in_netns.sh):
    python3 bench/tls_upload_close.py [BYTES] [tls12]
"""
import os
import pathlib
import re
import socket
import sys
import tempfile

from OpenSSL import SSL

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import servers  # noqa: E402
import tls_certs  # noqa: E402

RUNS = 25


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 150000
    top = SSL.TLS1_2_VERSION if "tls12" in sys.argv[2:] else SSL.TLS1_3_VERSION
    work = tempfile.mkdtemp(prefix="vorsal-vsftpd-")
    root = tempfile.mkdtemp(prefix="vorsal-ftp-")
    os.chmod(root, 0o755)
    ca = tls_certs.Authority(work, "ca")
    cert, key = ca.server("server", "IP:127.0.0.3")
    proc = servers.start_vsftpd("127.0.0.3", root, work, "vorsal", "secret-pw", tls=(cert, key))
    ctx = SSL.Context(SSL.TLS_CLIENT_METHOD)
    ctx.load_verify_locations(str(ca.cert))
    ctx.set_min_proto_version(SSL.TLS1_2_VERSION)
    ctx.set_max_proto_version(top)
    ctx.set_verify(SSL.VERIFY_PEER, lambda *args: args[-1])
    data = os.urandom(size)
    try:
        for read_to_end in (False, True):
            bad = [r for ok, r in (upload(ctx, root, f"u{int(read_to_end)}-{i}", data, read_to_end)
                                   for i in range(RUNS)) if not ok]
            print("read to the end" if read_to_end else "close at once  ",
                  f"failures {len(bad)} of {RUNS}", bad[:1])
    finally:
        servers.stop(proc)


def tls(ctx, sock, session=None):
    conn = SSL.Connection(ctx, sock)
    conn.set_connect_state()
    if session is not None:
        conn.set_session(session)
    conn.do_handshake()
    return conn


def reply(conn):
    text = b""
    while not re.search(rb"(^|\r\n)\d{3} [^\r\n]*\r\n$", text):
        text += conn.recv(4096)
    return text.decode()


def command(conn, line):
    conn.sendall(line.encode() + b"\r\n")
    return reply(conn)


def upload(ctx, root, name, data, read_to_end):
    sock = socket.create_connection(("127.0.0.3", 21))
    greeting = sock.makefile("rb")
    assert greeting.readline().startswith(b"220")
    sock.sendall(b"AUTH TLS\r\n")
    assert greeting.readline().startswith(b"234")
    control = tls(ctx, sock)
    command(control, "USER vorsal")
    assert command(control, "PASS secret-pw").startswith("230")
    command(control, "PBSZ 0")
    assert command(control, "PROT P").startswith("200")
    command(control, "TYPE I")
    m = re.search(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", command(control, "PASV"))
    data_sock = socket.create_connection(("127.0.0.3", int(m[5]) * 256 + int(m[6])))
    assert command(control, "STOR " + name).startswith("150")
    conn = tls(ctx, data_sock, control.get_session())
    conn.sendall(data)
    conn.shutdown()  # close_notify, without waiting for the server's
    if read_to_end:
        data_sock.shutdown(socket.SHUT_WR)
        data_sock.settimeout(10)
        while data_sock.recv(65536):
            pass
    data_sock.close()
    final = reply(control)
    command(control, "QUIT")
    sock.close()
    return final.startswith("226") and pathlib.Path(root, name).read_bytes() == data, final.strip()


if __name__ == "__main__":
    main()
