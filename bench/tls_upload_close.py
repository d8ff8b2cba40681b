# A/B over TLS 1.3 against vsftpd: after the last byte of an upload and its
# close_notify, close the data connection (A) at once, as curl does, or (B)
# after shutting the write side and reading the connection to its end.
import os, sys, tempfile, pathlib, socket, re
from OpenSSL import SSL
sys.path.insert(0, "/work/wt/tls/tests/e2e")
import servers, tls_certs
work = tempfile.mkdtemp(prefix="vs-"); root = tempfile.mkdtemp(prefix="root-"); os.chmod(root, 0o755)
ca = tls_certs.Authority(work, "ca")
cert, key = ca.server("srv", "IP:127.0.0.3")
proc = servers.start_vsftpd("127.0.0.3", root, work, "vorsal", "secret-pw", tls=(cert, key))
data = os.urandom(int(sys.argv[1]) if len(sys.argv) > 1 else 150000)
maxv = SSL.TLS1_3_VERSION if len(sys.argv) < 3 else SSL.TLS1_2_VERSION
ctx = SSL.Context(SSL.TLS_CLIENT_METHOD); ctx.load_verify_locations(str(ca.cert))
ctx.set_min_proto_version(SSL.TLS1_2_VERSION); ctx.set_max_proto_version(maxv)
ctx.set_verify(SSL.VERIFY_PEER, lambda *a: a[-1])
def tls(sock, session=None):
    c = SSL.Connection(ctx, sock); c.set_connect_state()
    if session: c.set_session(session)
    c.do_handshake(); return c
def line(c):
    buf = b""
    while True:
        buf += c.recv(4096)
        if re.search(rb"(^|\r\n)\d{3} [^\r\n]*\r\n$", buf): return buf.decode()
def cmd(c, text):
    c.sendall(text.encode() + b"\r\n"); return line(c)
def upload(name, drain):
    s = socket.create_connection(("127.0.0.3", 21)); f = s.makefile("rb")
    assert f.readline().startswith(b"220")
    s.sendall(b"AUTH TLS\r\n"); assert f.readline().startswith(b"234")
    c = tls(s)
    cmd(c, "USER vorsal"); assert cmd(c, "PASS secret-pw").startswith("230")
    cmd(c, "PBSZ 0"); assert cmd(c, "PROT P").startswith("200"); cmd(c, "TYPE I")
    m = re.search(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", cmd(c, "PASV")); p = int(m[5]) * 256 + int(m[6])
    ds = socket.create_connection(("127.0.0.3", p))
    assert cmd(c, "STOR " + name).startswith("150")
    d = tls(ds, c.get_session())
    d.sendall(data)
    d.shutdown()                      # close_notify, not waiting for the peer's
    if drain:
        ds.shutdown(socket.SHUT_WR)
        ds.settimeout(10)
        while ds.recv(65536): pass
    ds.close()
    reply = line(c)
    cmd(c, "QUIT"); s.close()
    return reply.startswith("226") and pathlib.Path(root, name).read_bytes() == data, reply.strip()
for drain in (False, True):
    res = [upload(f"ab{int(drain)}-{i}", drain) for i in range(25)]
    bad = [r for ok, r in res if not ok]
    print("read to the end" if drain else "close at once  ", "failures", len(bad), "of 25", bad[:1])
servers.stop(proc)
