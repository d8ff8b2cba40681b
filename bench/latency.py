#!/usr/bin/env python3
"""Tree transfers, listings and one-shot jobs over a link with real round
trips: pyftpdlib on loopback behind bench/latency_proxy.py, which delays each
direction by half the round-trip time, inside a private network namespace.

    bench/latency.py --vorsal build-rel/vorsal                 # RTT 0, 20 and 50 ms
    bench/latency.py --rtt 20 --only tree-send --reps 1 --par 1,4,8
    bench/latency.py --rtt 20,50 --only tree-send,tree-receive --par 1 --before old/vorsal

vorsal runs with each connection count of --par (an option it must know
for counts above 1), beside lftp mirror (one connection and --parallel=4),
ncftpput -R / ncftpget -R, lftp find for RLIST, and curl, lftp and ncftpget
for the one-shot GETB. Every run is checked: the tree must arrive whole,
byte for byte, the listing must name every file. Prints the median of
--reps runs per workload and client. Needs root (the namespace), lftp,
ncftp and curl (bench/install_bench_deps.sh)."""
import argparse
import filecmp
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
SERVER = "127.0.0.1"
PROXY = "127.0.0.10"
USER, PASSWORD = "vorsal", "latency-pw"
PASV_PORTS = range(50000, 50064)


def server_python():
    """The interpreter that has pyftpdlib: PYTHON when the caller named one,
    else the first python3 on PATH that imports it, as scripts/python.sh
    chooses (the first one on PATH may be a private one without it)."""
    if os.environ.get("PYTHON"):
        return os.environ["PYTHON"]
    for d in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(d, "python3")
        if os.access(candidate, os.X_OK) and subprocess.run(
                [candidate, "-c", "import pyftpdlib"], stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    raise RuntimeError("no python3 on PATH imports pyftpdlib (scripts/install_deps.sh installs it)")


SERVER_SCRIPT = """
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, masquerade, low, high = sys.argv[1:7]
logging.basicConfig(level=logging.ERROR)
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.masquerade_address = masquerade
FTPHandler.passive_ports = list(range(int(low), int(high)))
FTPHandler.permit_foreign_addresses = True
FTPServer(("%s", 21), FTPHandler).serve_forever(handle_exit=True)
""" % SERVER


def start(argv, ready_line=None):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if ready_line and proc.stdout.readline().strip() != ready_line:
        proc.kill()
        raise RuntimeError(f"{argv[:2]} did not start")
    return proc


def wait_port(address, port=21):
    import socket
    for _ in range(500):
        try:
            with socket.create_connection((address, port), timeout=1) as s:
                s.recv(256)
                return
        except OSError:
            time.sleep(0.01)
    raise RuntimeError(f"nothing listens on {address}:{port}")


class Link:
    """The server, and the proxy in front of it for a round trip above zero."""

    def __init__(self, root, rtt_ms):
        self.host = PROXY if rtt_ms else SERVER
        masquerade = self.host
        self.procs = [start([server_python(), "-c", SERVER_SCRIPT, str(root), USER, PASSWORD, masquerade,
                             str(PASV_PORTS.start), str(PASV_PORTS.stop)])]
        wait_port(SERVER)
        if rtt_ms:
            self.procs.append(start([sys.executable, str(HERE / "latency_proxy.py"), PROXY, SERVER,
                                     str(rtt_ms / 2), "21", *map(str, PASV_PORTS)], b"ready"))

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()


def vorsal(args, host, command, *rest, par=1, binary=None):
    extra = ["-par", str(par)] if par > 1 else []
    return [binary or args.vorsal, host, USER, "PASV", command, *rest, "-pw", PASSWORD, "-w", "0", "-d", "0",
            *extra]


def lftp(host, script):
    return ["lftp", "-u", f"{USER},{PASSWORD}", "-e",
            f"set ftp:ssl-allow no; set xfer:clobber on; set cmd:interactive no; {script}; quit", host]


def run(argv, cwd, stdout=None):
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    start_time = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                          timeout=1800)
    seconds = time.perf_counter() - start_time
    if stdout:
        out.close()
    if proc.returncode != 0:
        raise RuntimeError(f"{argv} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')[-400:]}")
    return seconds


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        raise RuntimeError(f"{a} and {b} differ: {cmp.left_only} {cmp.right_only}")
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        raise RuntimeError(f"{a} and {b}: files differ: {mismatch + errors}")
    for sub in cmp.common_dirs:
        same_tree(a / sub, b / sub)


def make_tree(path, dirs, per_dir, size):
    for d in range(dirs):
        sub = path / f"d{d:02}"
        sub.mkdir(parents=True)
        for f in range(per_dir):
            (sub / f"f{f:03}.bin").write_bytes(os.urandom(size))


def clear(path):
    shutil.rmtree(path, ignore_errors=True)


def workloads(args, root, local, host, tree, files):
    """(workload, client, prepare, argv, stdout, check) for every run."""
    served = root / "tree"
    up, down, listing = local / "up", local / "down", local / "listing.txt"
    small = root / "small.bin"
    small_copy = local / "small.bin"

    def fresh_up():
        clear(served)

    def fresh_down():
        clear(down)
        down.mkdir()
        small_copy.unlink(missing_ok=True)

    def put_served():
        if not served.exists():
            shutil.copytree(tree, served)
    rows = []
    if "tree-send" in args.only:
        for n in args.par:
            rows.append(("tree send", f"vorsal -par {n}", fresh_up,
                         vorsal(args, host, "DPUTB", str(tree), "tree", par=n), None,
                         lambda: same_tree(tree, served)))
        if args.before:
            rows.append(("tree send", "vorsal before", fresh_up,
                         vorsal(args, host, "DPUTB", str(tree), "tree", binary=args.before), None,
                         lambda: same_tree(tree, served)))
        rows += [
            ("tree send", "lftp mirror -R", fresh_up, lftp(host, f"mirror -R {tree} tree"), None,
             lambda: same_tree(tree, served)),
            ("tree send", "lftp mirror -R --parallel=4", fresh_up,
             lftp(host, f"mirror -R --parallel=4 {tree} tree"), None, lambda: same_tree(tree, served)),
            ("tree send", "ncftpput -R", fresh_up,
             ["ncftpput", "-u", USER, "-p", PASSWORD, "-R", "-m", host, ".", str(tree)], None,
             lambda: same_tree(tree, served)),
        ]
    if "tree-receive" in args.only:
        def got():
            same_tree(served, down / "tree")
        for n in args.par:
            rows.append(("tree receive", f"vorsal -par {n}", lambda: (fresh_down(), put_served()),
                         vorsal(args, host, "DGETB", "tree", str(down / "tree"), par=n), None, got))
        if args.before:
            rows.append(("tree receive", "vorsal before", lambda: (fresh_down(), put_served()),
                         vorsal(args, host, "DGETB", "tree", str(down / "tree"), binary=args.before), None, got))
        rows += [
            ("tree receive", "lftp mirror", lambda: (fresh_down(), put_served()),
             lftp(host, f"mirror tree {down}/tree"), None, got),
            ("tree receive", "lftp mirror --parallel=4", lambda: (fresh_down(), put_served()),
             lftp(host, f"mirror --parallel=4 tree {down}/tree"), None, got),
            ("tree receive", "ncftpget -R", lambda: (fresh_down(), put_served()),
             ["ncftpget", "-u", USER, "-p", PASSWORD, "-R", host, str(down), "tree"], None, got),
        ]
    if "rlist" in args.only:
        def named_all():
            found = len(re.findall(rb"f\d{3}\.bin", listing.read_bytes()))
            if found < files:
                raise RuntimeError(f"listing named {found} files")
        rows += [
            ("RLIST", "vorsal", put_served, vorsal(args, host, "RLIST", "tree")[:-4], listing, named_all),
            ("RLIST", "lftp find", put_served, lftp(host, "find tree"), listing, named_all),
        ]
    if "oneshot" in args.only:
        def got_small():
            if small_copy.read_bytes() != small.read_bytes():
                raise RuntimeError("one-shot GETB: bytes differ")
        rows += [
            ("one-shot GETB 1 KiB", "vorsal", fresh_down,
             vorsal(args, host, "GETB", "small.bin", str(small_copy)), None, got_small),
            ("one-shot GETB 1 KiB", "curl", fresh_down,
             ["curl", "-sS", "-o", str(small_copy), f"ftp://{USER}:{PASSWORD}@{host}/small.bin"], None,
             got_small),
            ("one-shot GETB 1 KiB", "lftp", fresh_down, lftp(host, f"get small.bin -o {small_copy}"), None,
             got_small),
            ("one-shot GETB 1 KiB", "ncftpget", fresh_down,
             ["ncftpget", "-u", USER, "-p", PASSWORD, "-c", host, "small.bin"], small_copy, got_small),
        ]
    return rows


def login_round_trips(host, rtt_ms, tries=5):
    """Checks the proxy: a login and QUIT must cost about four round trips
    (connect with greeting, USER, PASS, QUIT). The best of a few tries counts:
    on a busy machine every hop waits for a processor as well, which adds to
    each try but is not the proxy's doing. Returns the trips and whether they
    are within bounds; fewer than 3.5 means the delay is not applied."""
    import ftplib
    best = None
    for _ in range(tries):
        start_time = time.perf_counter()
        ftp = ftplib.FTP()
        ftp.connect(host, 21, timeout=30)
        ftp.login(USER, PASSWORD)
        ftp.quit()
        trips = (time.perf_counter() - start_time) * 1000 / rtt_ms
        best = trips if best is None else min(best, trips)
    if best < 3.5:
        raise RuntimeError(f"login and QUIT took {best:.1f} round trips through the proxy, expected about 4")
    return best, best <= 5.5


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vorsal", default=str(REPO / "build-rel" / "vorsal"))
    ap.add_argument("--rtt", default="0,20,50", help="comma list of round-trip times in ms")
    ap.add_argument("--par", default="1,4", help="comma list of vorsal connection counts")
    ap.add_argument("--before", help="another vorsal build whose one-connection tree jobs run beside")
    ap.add_argument("--reps", type=int, default=3, help="runs per measurement, median kept")
    ap.add_argument("--dirs", type=int, default=10)
    ap.add_argument("--per-dir", type=int, default=20)
    ap.add_argument("--size", type=int, default=2048)
    ap.add_argument("--only", default="tree-send,tree-receive,rlist,oneshot")
    args = ap.parse_args()
    if os.environ.get("VORSAL_IN_NETNS") != "1":
        os.execv(str(REPO / "scripts" / "in_netns.sh"),
                 [str(REPO / "scripts" / "in_netns.sh"), sys.executable, *sys.argv])
    args.vorsal = str(pathlib.Path(args.vorsal).resolve())
    if args.before:
        args.before = str(pathlib.Path(args.before).resolve())
    args.par = [int(n) for n in args.par.split(",")]
    help_text = subprocess.run([args.vorsal, "-help"], capture_output=True).stdout
    if b"-par" not in help_text and any(n > 1 for n in args.par):
        print("this vorsal has no -par: measuring one connection only", flush=True)
        args.par = [1]
    args.only = args.only.split(",")
    subprocess.run(["ip", "addr", "add", f"{PROXY}/8", "dev", "lo"], stderr=subprocess.DEVNULL)
    base = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-latency-", dir="/dev/shm"))
    root, local = base / "root", base / "local"
    root.mkdir()
    local.mkdir()
    tree = local / "tree"
    make_tree(tree, args.dirs, args.per_dir, args.size)
    (root / "small.bin").write_bytes(os.urandom(1024))
    results = {}
    try:
        for rtt in (int(r) for r in args.rtt.split(",")):
            link = Link(root, rtt)
            try:
                if rtt:
                    trips, within = login_round_trips(link.host, rtt)
                    print(f"RTT {rtt} ms: login and QUIT take {trips:.1f} round trips through the proxy"
                          + ("" if within else f", not about 4: the machine is busy (load average "
                             f"{os.getloadavg()[0]:.1f}), every figure at this RTT is slower"), flush=True)
                rows = workloads(args, root, local, link.host, tree, args.dirs * args.per_dir)
                for _ in range(args.reps):
                    for workload, client, prepare, argv, stdout, check in rows:
                        prepare()
                        seconds = run(argv, local, stdout)
                        check()
                        results.setdefault((rtt, workload, client), []).append(seconds)
            finally:
                link.close()
            for (r, workload, client), times in results.items():
                if r == rtt:
                    print(f"RTT {rtt:>3} ms  {workload:<20} {client:<30} {statistics.median(times):8.3f} s",
                          flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
