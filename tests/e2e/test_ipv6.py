"""IPv6 end to end inside the test's network namespace: every real server on
::1 and on an added address, jobs in both modes over EPSV and EPRT (the
commands and the servers' answers in the protocol log), a tree over four
connections, FTP over TLS with the address checked against the
certificate, names from a hosts file (only IPv6; both families with the
IPv6 address dropping every connection attempt), and the -dp port range."""
import os
import pathlib
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import time

import pytest

import ftp_script_server
import servers
import tls_certs
from conftest import FTP_PASSWORD, FTP_USER, SYSTEM_SERVERS, FtpServer, run_vorsal, run_vorsal_with_mount, sj
from ftp_script_server import step

# Addresses this module adds to the namespace's loopback, and what they are for.
ADDED = {"pyftpd": "fd00::51", "vsftpd": "fd00::53", "proftpd": "fd00::54", "pure_ftpd": "fd00::55"}
NAMED = "fd00::61"      # pyftpdlib for the hosts-file names and -dp
DEAD = "2001:db8::99"   # drops every SYN (nft): a broken IPv6 route
LOCAL_NETS = ["fd00::50/64", "2001:db8::50/64"]
HOSTS = f"""127.0.0.1 localhost
{NAMED} v6only.test
{DEAD} dual.test
127.0.0.1 dual.test
"""
TIMING = re.compile(re.escape(sj("転送時間:")) + rb"\d+ msec  " + re.escape(sj("転送速度:")) + rb"\d+ Kbps")
BINARY = bytes(range(256)) * 300 + b"end"


def _ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True)


@pytest.fixture(scope="module")
def ipv6_net():
    if os.environ.get("VORSAL_IN_NETNS") != "1" or os.geteuid() != 0:
        pytest.skip("needs root inside the test's network namespace (scripts/in_netns.sh)")
    if shutil.which("nft") is None:
        pytest.skip("needs nft (scripts/install_deps.sh installs nftables)")
    added = [*LOCAL_NETS, *(a + "/128" for a in [*ADDED.values(), NAMED, DEAD])]
    for address in added:
        r = _ip("-6", "addr", "add", address, "dev", "lo", "nodad")
        assert r.returncode == 0 or "exists" in r.stderr, r.stderr
    nft = f"""table ip6 vorsal_ipv6_test {{
  chain input {{
    type filter hook input priority 0; policy accept;
    ip6 daddr {DEAD} tcp flags syn drop
  }}
}}
"""
    subprocess.run(["nft", "-f", "-"], input=nft, text=True, check=True)
    yield
    subprocess.run(["nft", "delete", "table", "ip6", "vorsal_ipv6_test"], check=False)
    for address in added:
        _ip("-6", "addr", "del", address, "dev", "lo")


def _start(kind, address, root, work):
    if kind == "pyftpd":
        return servers.start_pyftpd(address, root, FTP_USER, FTP_PASSWORD)
    why = SYSTEM_SERVERS[kind][2]()
    if why:
        pytest.skip(f"{kind}: {why}")
    return SYSTEM_SERVERS[kind][3](address, root, work, FTP_USER, FTP_PASSWORD)


@pytest.fixture(scope="module", params=[(kind, where) for kind in ADDED for where in ("::1", "added")],
                ids=lambda p: f"{p[0]}-{p[1]}")
def server6(request, ipv6_net):
    kind, where = request.param
    address = "::1" if where == "::1" else ADDED[kind]
    root = tempfile.mkdtemp(prefix="vorsal-ftp6-")
    os.chmod(root, 0o755)
    work = tempfile.mkdtemp(prefix=f"vorsal-{kind}6-")
    proc = _start(kind, address, root, work)
    yield FtpServer("pyftpdlib" if kind == "pyftpd" else kind, address, root)
    servers.stop(proc)
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


@pytest.fixture
def fresh6(server6):
    server6.clean()
    return server6


def control_lines(log):
    """The protocol log's command and reply lines ("--> EPSV", "<-- 229 ...")."""
    return re.findall(rb"(?:-->|<--) [^\r\n]*", log.read_bytes())


def commands(log):
    return [line[4:].split(b" ")[0] for line in control_lines(log) if line.startswith(b"-->")]


def data_commands(log):
    return [c for c in commands(log) if c in (b"PASV", b"PORT", b"EPSV", b"EPRT")]


def host_field(address):
    return sj("リモートホスト:") + address.encode()


@pytest.mark.parametrize("mode", ["PASV", "ACTV"])
def test_single_files_over_ipv6(fresh6, tmp_path, mode):
    (tmp_path / "up.bin").write_bytes(BINARY)
    log = tmp_path / "trace.log"
    put = run_vorsal(fresh6.job(mode, "PUTB", "up.bin", "in/up.bin", "-d", "0", "-plog", str(log)), cwd=tmp_path)
    assert put.rc == 0, put
    assert fresh6.files() == {"in/up.bin": BINARY}
    get = run_vorsal(fresh6.job(mode, "GETB", "in/up.bin", "back.bin", "-plog", str(log)), cwd=tmp_path)
    assert get.rc == 0, get
    assert (tmp_path / "back.bin").read_bytes() == BINARY
    for r in (put, get):
        assert host_field(fresh6.host) in r.out
    extended = b"EPSV" if mode == "PASV" else b"EPRT"
    assert data_commands(log) == [extended, extended]
    answer = b"<-- 229 " if mode == "PASV" else b"<-- 200 "
    lines = control_lines(log)
    for i, line in enumerate(lines):
        if line.startswith(b"--> " + extended):
            assert lines[i + 1].startswith(answer), lines[i + 1]
    if mode == "ACTV":
        local = fresh6.host  # the server is on this host: the control connection's local address too
        assert re.search(rb"--> EPRT \|2\|" + re.escape(local.encode()) + rb"\|\d+\|", log.read_bytes())
    text = log.read_bytes()
    assert f"Try to connect with [{fresh6.host}]:21".encode() in text


def test_tree_over_four_connections(fresh6, tmp_path):
    tree = {f"t/d{i}/f{j}.bin": BINARY[: 1000 * (i + j + 1)] for i in range(3) for j in range(4)}
    for rel, data in tree.items():
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_bytes(data)
    log = tmp_path / "trace.log"
    r = run_vorsal(fresh6.job("PASV", "DPUTB", "t", "up", "-d", "0", "-par", "4", "-plog", str(log)), cwd=tmp_path)
    assert r.rc == 0, r
    assert fresh6.files() == {"up/" + rel[2:]: data for rel, data in tree.items()}
    assert set(data_commands(log)) == {b"EPSV"}
    # Every connection of the job went to the address the first one used.
    text = log.read_bytes()
    assert len(re.findall(rb"Try to connect with \[" + re.escape(fresh6.host.encode()) + rb"\]:21\r\n", text)) >= 2
    assert not re.search(rb"Try to connect with (?!\[" + re.escape(fresh6.host.encode()) + rb"\])", text)


def test_list_and_rename_over_ipv6(fresh6, tmp_path):
    fresh6.put("dir/old.bin", BINARY[:100])
    log = tmp_path / "trace.log"
    listed = run_vorsal(fresh6.job("ACTV", "LIST", "dir", "-plog", str(log)), cwd=tmp_path)
    assert listed.rc == 0, listed
    assert b"old.bin" in listed.out
    renamed = run_vorsal(fresh6.job("PASV", "RENAME", "dir/old.bin", "dir/new.bin", "-plog", str(log)), cwd=tmp_path)
    assert renamed.rc == 0, renamed
    assert fresh6.files() == {"dir/new.bin": BINARY[:100]}
    assert b"PORT" not in commands(log) and b"PASV" not in commands(log)
    assert b"EPRT" in commands(log)


# ---------------------------------------------------------------------------
# FTP over TLS: an address given as the host is checked against the
# certificate's IP addresses.

TLS_HOST = "fd00::62"    # pyftpdlib over TLS with a certificate for this address
OTHER_HOST = "fd00::63"  # the same server and certificate on another address


@pytest.fixture(scope="module")
def tls6(ipv6_net):
    work = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-tls6-"))
    ca = tls_certs.Authority(work, "vorsal-test-ca6")
    cert, key = ca.server("v6", f"IP:{TLS_HOST}")
    root = tempfile.mkdtemp(prefix="vorsal-ftps6-")
    os.chmod(root, 0o755)
    procs = []
    for host in (TLS_HOST, OTHER_HOST):
        r = _ip("-6", "addr", "add", host + "/128", "dev", "lo", "nodad")
        assert r.returncode == 0 or "exists" in r.stderr
        procs.append(servers.start_pyftpd(host, root, FTP_USER, FTP_PASSWORD, tls=(cert, key, work / f"{host}.log")))
    yield FtpServer("pyftpdlib", TLS_HOST, root), ca.cert, work / f"{TLS_HOST}.log"
    for proc in procs:
        servers.stop(proc)
    for host in (TLS_HOST, OTHER_HOST):
        _ip("-6", "addr", "del", host + "/128", "dev", "lo")
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


@pytest.mark.parametrize("written", ["plain", "brackets"])
def test_tls_checks_the_address_against_the_certificate(tls6, tmp_path, written):
    server, ca, log = tls6
    server.clean()
    server.put("f.bin", BINARY)
    host = server.host if written == "plain" else f"[{server.host}]"
    args = [host, server.user, "ACTV", "GETB", "f.bin", "got.bin", "-pw", server.password, "-tls", "-tlsca", str(ca)]
    r = run_vorsal(args, cwd=tmp_path)
    assert r.rc == 0, r
    assert (tmp_path / "got.bin").read_bytes() == BINARY
    received = log.read_text(errors="replace")
    assert "EPRT |2|" + server.host + "|" in received  # as the server received it
    # The same certificate on another address of the same host is refused.
    other = OTHER_HOST if written == "plain" else f"[{OTHER_HOST}]"
    refused = run_vorsal([other, *args[1:5], "got2.bin", *args[6:]], cwd=tmp_path)
    assert refused.rc == 255, refused
    assert refused.err == sj("Vorsal-E10373: リモートホストのサーバ証明書はホスト名と一致しません.\n")
    assert not (tmp_path / "got2.bin").exists()


# ---------------------------------------------------------------------------
# Names from a hosts file, mounted over /etc/hosts for the run alone.

@pytest.fixture(scope="module")
def named(ipv6_net, tmp_path_factory):
    hosts = tmp_path_factory.mktemp("hosts") / "hosts"
    hosts.write_text(HOSTS)
    root = tempfile.mkdtemp(prefix="vorsal-named6-")
    os.chmod(root, 0o755)
    proc = servers.start_pyftpd(NAMED, root, FTP_USER, FTP_PASSWORD)
    yield FtpServer("pyftpdlib", NAMED, root), hosts
    servers.stop(proc)
    shutil.rmtree(root, ignore_errors=True)


def run_named(hosts, args, **kw):
    return run_vorsal_with_mount(hosts, "/etc/hosts", args, **kw)


def test_a_name_with_only_an_ipv6_address(named, tmp_path):
    server, hosts = named
    server.clean()
    server.put("f.bin", BINARY)
    log = tmp_path / "trace.log"
    r = run_named(hosts, ["v6only.test", server.user, "PASV", "GETB", "f.bin", str(tmp_path / "got.bin"),
                          "-pw", server.password, "-plog", str(log)])
    assert r.rc == 0, r
    assert (tmp_path / "got.bin").read_bytes() == BINARY
    assert host_field(NAMED) in r.out
    text = log.read_bytes()
    assert f"Translated hostname (v6only.test -> {NAMED})".encode() in text
    assert data_commands(log) == [b"EPSV"]


def _connect_ms(log):
    """Milliseconds from the first connection attempt to Connected (trace stamps)."""
    stamps = re.findall(rb"  (\d{6})  : *\d+     (Try to connect with|Connected)", log.read_bytes())
    return int(stamps[[s[1] for s in stamps].index(b"Connected")][0]) - int(stamps[0][0])


def test_a_name_whose_ipv6_address_drops_every_attempt(named, pyftpd, tmp_path):
    """dual.test: 2001:db8::99 (first in the resolver's order, dropping every
    SYN) and 127.0.0.1: the job runs over IPv4 with PASV, one attempt delay
    later than with the IPv4 address itself."""
    _, hosts = named
    pyftpd.put("f.bin", BINARY)
    timings = {"127.0.0.1": [], "dual.test": []}
    connects = {"127.0.0.1": [], "dual.test": []}
    for i in range(5):
        for host in timings:
            log = tmp_path / f"trace-{host}-{i}.log"
            args = [host, pyftpd.user, "PASV", "GETB", "f.bin", str(tmp_path / f"got-{host}-{i}.bin"),
                    "-pw", pyftpd.password, "-plog", str(log)]
            start = time.monotonic()
            r = run_named(hosts, args)
            timings[host].append(time.monotonic() - start)
            assert r.rc == 0, r
            assert host_field("127.0.0.1") in r.out
            assert data_commands(log) == [b"PASV"]
            connects[host].append(_connect_ms(log))
            if host == "dual.test":
                text = log.read_bytes()
                first = text.index(f"Try to connect with [{DEAD}]:21".encode())
                assert first < text.index(b"Try to connect with 127.0.0.1:21")
    print(f"\nmedian run: IPv4 address {statistics.median(timings['127.0.0.1']) * 1000:.0f} ms, "
          f"dual.test {statistics.median(timings['dual.test']) * 1000:.0f} ms; "
          f"connect: IPv4 address {sorted(connects['127.0.0.1'])} ms, dual.test {sorted(connects['dual.test'])} ms")
    # From the first attempt to Connected, by the trace's own clock: one
    # attempt delay, not the dead address's whole budget.
    slower = statistics.median(connects["dual.test"]) - statistics.median(connects["127.0.0.1"])
    assert 250 - 10 <= slower < 500


# ---------------------------------------------------------------------------
# -dp: the active-mode listener's port range.

def _busy_port(address):
    """A listening socket on address holding a port, and that port (the next one free)."""
    for port in range(50000, 50100):
        holder = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET)
        try:
            holder.bind((address, port))
            probe = socket.socket(holder.family)
            probe.bind((address, port + 1))
            probe.close()
        except OSError:
            holder.close()
            continue
        holder.listen(1)
        return holder, port
    pytest.fail("no two free ports")


@pytest.mark.parametrize("address", [NAMED, "127.0.0.1"])
def test_data_port_range_skips_a_busy_port(named, pyftpd, tmp_path, address):
    server = named[0] if ":" in address else pyftpd
    server.clean()
    server.put("f.bin", BINARY)
    holder, port = _busy_port(address)
    with holder:
        log = tmp_path / "trace.log"
        r = run_vorsal([address, server.user, "ACTV", "GETB", "f.bin", "got.bin", "-pw", server.password,
                        "-dp", f"{port}-{port + 1}", "-plog", str(log)], cwd=tmp_path)
        assert r.rc == 0, r
        assert (tmp_path / "got.bin").read_bytes() == BINARY
        text = log.read_bytes()
        assert f"Port {port} in use".encode() in text
        if ":" in address:
            assert f"--> EPRT |2|{address}|{port + 1}|".encode() in text
        else:
            assert f"--> PORT 127,0,0,1,{(port + 1) // 256},{(port + 1) % 256}".encode() in text
        # A range with no free port fails with its own message.
        full = run_vorsal([address, server.user, "ACTV", "GETB", "f.bin", "got2.bin", "-pw", server.password,
                           "-dp", str(port)], cwd=tmp_path)
        assert full.rc == 255, full
        assert full.err == sj("Vorsal-E41435: データポートの指定範囲に空いているポートがありません.\n")
        assert not (tmp_path / "got2.bin").exists()


@pytest.mark.parametrize("value", ["2000-1000", "0-10", "70000", "1-2-3", "-5", "100-", "65535-65536"])
def test_a_bad_data_port_range_is_refused(pyftpd, tmp_path, value):
    r = run_vorsal(pyftpd.job("ACTV", "GETB", "f.bin", "got.bin", "-dp", value), cwd=tmp_path)
    assert r.rc == 255, r
    assert r.err == sj(f"Vorsal-E01014: データポートの指定( {value} )が正しくありません.\n")
    assert r.out == sj("処理を中止しました.  -help  をつけて実行すると指定方法が参照できます.\n")


@pytest.mark.parametrize("host", ["[::1", "::1]", "[127.0.0.1]", "[ftp.example]", "host:21", "fe80::1%no-such-if"])
def test_a_host_text_that_is_no_address_is_refused_without_a_lookup(tmp_path, host):
    r = run_vorsal([host, "u", "PASV", "GETB", "f.bin", "got.bin", "-pw", "p"], cwd=tmp_path)
    assert r.rc == 255, r
    assert r.err == sj(f"Vorsal-E01002: ホスト名( {host} )からＩＰアドレスへの変換に失敗しました.\n")


# ---------------------------------------------------------------------------
# A server that refuses EPSV over IPv6 fails the job as one that refuses PASV.

SCRIPTED = "fd00::71"


def test_a_refused_epsv_fails_as_a_refused_pasv(ipv6_net, tmp_path):
    r = _ip("-6", "addr", "add", SCRIPTED + "/128", "dev", "lo", "nodad")
    assert r.returncode == 0 or "exists" in r.stderr
    server = ftp_script_server.ScriptServer(SCRIPTED, 21)
    try:
        server.load([*ftp_script_server.login("u", "p"), step("TYPE I", "200 ok"), step("SIZE f.bin", "213 5"),
                     step("TYPE I", "200 ok"), step("EPSV", "500 EPSV not understood."), step("QUIT", "221 bye")])
        got = run_vorsal([SCRIPTED, "u", "PASV", "GETB", "f.bin", "got.bin", "-pw", "p"], cwd=tmp_path)
        server.wait_idle()
        seen = (got, server.commands, server.errors)
        assert (got.rc, got.err) == (255, sj("Vorsal-E46500: パッシブモードへの変更が受け付けられませんでした.\n")), seen
        assert server.commands == [b"USER u", b"PASS p", b"TYPE I", b"SIZE f.bin", b"TYPE I", b"EPSV",
                                   b"QUIT"], seen
        assert server.errors == [], seen
        assert not (tmp_path / "got.bin").exists()
    finally:
        server.stop()
        _ip("-6", "addr", "del", SCRIPTED + "/128", "dev", "lo")


def test_par_connections_go_to_the_address_the_first_one_used(named, pyftpd, tmp_path):
    """dual.test over four connections: the first finds 127.0.0.1 after the
    dead IPv6 address; the further three go straight to 127.0.0.1."""
    _, hosts = named
    tree = {f"t/f{i}.bin": BINARY[: 100 * (i + 1)] for i in range(8)}
    for rel, data in tree.items():
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_bytes(data)
    log = tmp_path / "trace.log"
    r = run_named(hosts, ["dual.test", pyftpd.user, "PASV", "DPUTB", str(tmp_path / "t"), "up", "-d", "0",
                          "-par", "4", "-pw", pyftpd.password, "-plog", str(log)])
    assert r.rc == 0, r
    assert pyftpd.files() == {"up/" + rel[2:]: data for rel, data in tree.items()}
    text = log.read_bytes()
    assert text.count(f"Try to connect with [{DEAD}]:21".encode()) == 1
    assert text.count(b"Try to connect with 127.0.0.1:21\r\n") == 4
    assert host_field("127.0.0.1") in r.out
