#!/usr/bin/env python3
"""What a dropped connection costs a receive with retries: a 1 GiB file
from pyftpdlib behind bench/latency_proxy.py, whose first data connection
is cut once at half the file. Counts the bytes that crossed the proxy in
all (control and data, both directions) and the time, for vorsal -retry,
curl --retry 2 -C - and lftp get -c (where installed); checks the file
arrived whole.

    bench/retry_cut.py --vorsal build/vorsal [--size-mib 1024] [--rtt 0]

Needs root (it runs itself in a private network namespace, as
bench/latency.py does)."""
import argparse
import filecmp
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import latency as lat  # noqa: E402  (its server, ports and namespace)


def clients(args, host, name, dest):
    url = f"ftp://{lat.USER}:{lat.PASSWORD}@{host}/{name}"
    rows = [("vorsal -retry 2", [args.vorsal, host, lat.USER, "PASV", "GETB", name, str(dest), "-pw", lat.PASSWORD,
                                 "-w", "0", "-retry", "2"])]
    if shutil.which("curl"):
        rows.append(("curl --retry 2 -C -", ["curl", "-sS", "--retry", "2", "--retry-delay", "1", "-C", "-",
                                             "-o", str(dest), url]))
        # curl retries a connection reset only when told to retry on every error.
        rows.append(("  + --retry-all-errors", ["curl", "-sS", "--retry", "2", "--retry-delay", "1",
                                                "--retry-all-errors", "-C", "-", "-o", str(dest), url]))
    if shutil.which("lftp"):
        rows.append(("lftp get -c", lat.lftp(host, f"set net:max-retries 3; set net:reconnect-interval-base 1; "
                                                   f"get -c {name} -o {dest}")))
    return rows


def measure(args, root, local, name, size, label, argv):
    dest = local / name
    if dest.exists():
        dest.unlink()
    count = local / "wire-count"
    if count.exists():
        count.unlink()
    proxy = lat.start([sys.executable, str(HERE / "latency_proxy.py"), "--cut-after", str(size // 2),
                       "--count", str(count), lat.PROXY, lat.SERVER, str(args.rtt / 2), "21",
                       *map(str, lat.PASV_PORTS)], b"ready")
    try:
        start = time.perf_counter()
        proc = subprocess.run(argv, cwd=local, stdin=subprocess.DEVNULL, capture_output=True, timeout=900)
        seconds = time.perf_counter() - start
        time.sleep(0.3)  # the proxy writes its count as the connections end
    finally:
        proxy.kill()
        proxy.wait()
    wire = int(count.read_text()) if count.exists() else 0
    whole = dest.exists() and filecmp.cmp(dest, root / name, shallow=False)
    print(f"{label:<22} exit {proc.returncode:>3}  whole {'yes' if whole else 'NO '}  "
          f"wire {wire / (1 << 20):8.1f} MiB = {wire / size:5.3f} x size  {seconds:6.2f} s", flush=True)
    if proc.returncode != 0 or not whole:
        print("   " + (proc.stderr.decode("cp932", errors="replace").strip()[-300:] or "(no message)"), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vorsal", default=str(lat.REPO / "build" / "vorsal"))
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--rtt", type=int, default=0, help="round-trip time of the proxy in ms")
    args = ap.parse_args()
    if os.environ.get("VORSAL_IN_NETNS") != "1":
        os.execv(str(lat.REPO / "scripts" / "in_netns.sh"),
                 [str(lat.REPO / "scripts" / "in_netns.sh"), sys.executable, *sys.argv])
    args.vorsal = str(pathlib.Path(args.vorsal).resolve())
    subprocess.run(["ip", "addr", "add", f"{lat.PROXY}/8", "dev", "lo"], stderr=subprocess.DEVNULL)
    base = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-retry-cut-", dir="/dev/shm"))
    root, local = base / "root", base / "local"
    root.mkdir()
    local.mkdir()
    name, size = "big.bin", args.size_mib << 20
    with open(root / name, "wb") as f:
        for _ in range(args.size_mib):
            f.write(os.urandom(1 << 20))
    server = lat.start([lat.server_python(), "-c", lat.SERVER_SCRIPT, str(root), lat.USER, lat.PASSWORD, lat.PROXY,
                        str(lat.PASV_PORTS.start), str(lat.PASV_PORTS.stop)])
    try:
        lat.wait_port(lat.SERVER)
        print(f"{args.size_mib} MiB, the first data connection cut at half, RTT {args.rtt} ms", flush=True)
        for label, argv in clients(args, lat.PROXY, name, local / name):
            measure(args, root, local, name, size, label, argv)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
