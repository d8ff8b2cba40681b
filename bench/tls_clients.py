#!/usr/bin/env python3
"""FTP over TLS speed: vorsal -tls beside curl --ssl-reqd and lftp with
ftp:ssl-force, against vsftpd requiring TLS (session reuse included) on
loopback, and vorsal without TLS against the same server without TLS for
the cost of encryption. Run as root inside scripts/in_netns.sh:

    bench/tls_clients.py --vorsal build/vorsal [--size-mib 64] [--reps 3]

Prints per workload the best of --reps wall-clock seconds; every transfer
is checked byte for byte."""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import servers  # noqa: E402
import tls_certs  # noqa: E402

USER, PASSWORD = "vorsal", "bench-pw"
PLAIN, SECURE = "127.0.0.3", "127.0.0.23"


def timed(argv, cwd):
    start = time.perf_counter()
    r = subprocess.run(argv, cwd=cwd, capture_output=True)
    took = time.perf_counter() - start
    if r.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {r.stderr[-300:]!r}")
    return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorsal", required=True)
    ap.add_argument("--size-mib", type=int, default=64)
    ap.add_argument("--reps", type=int, default=3)
    args = ap.parse_args()
    vorsal = str(pathlib.Path(args.vorsal).resolve())
    work = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-tlsbench-"))
    roots = {h: pathlib.Path(tempfile.mkdtemp(prefix="vorsal-tlsbench-root-")) for h in (PLAIN, SECURE)}
    for root in roots.values():
        os.chmod(root, 0o755)
    ca = tls_certs.Authority(work, "ca")
    cert, key = ca.server("server", f"IP:{SECURE}")
    (work / "plain").mkdir()
    (work / "tls").mkdir()
    procs = [servers.start_vsftpd(PLAIN, roots[PLAIN], work / "plain", USER, PASSWORD),
             servers.start_vsftpd(SECURE, roots[SECURE], work / "tls", USER, PASSWORD, tls=(cert, key))]
    data = os.urandom(args.size_mib << 20)
    local = work / "local"
    local.mkdir()
    (local / "src.bin").write_bytes(data)
    for root in roots.values():
        (root / "down.bin").write_bytes(data)
        shutil.chown(root / "down.bin", "ftp", "ftp")
    lftp_tls = ("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file "
                f"{ca.cert}; set xfer:clobber on; set cmd:interactive no; set ftp:passive-mode on; ")
    jobs = {
        "vorsal plain": (
            [vorsal, PLAIN, USER, "PASV", "PUTB", "src.bin", "up.bin", "-pw", PASSWORD, "-w", "0"],
            [vorsal, PLAIN, USER, "PASV", "GETB", "down.bin", "got.bin", "-pw", PASSWORD, "-w", "0"], PLAIN),
        "vorsal -tls": (
            [vorsal, SECURE, USER, "PASV", "PUTB", "src.bin", "up.bin", "-pw", PASSWORD, "-w", "0",
             "-tls", "-tlsca", str(ca.cert)],
            [vorsal, SECURE, USER, "PASV", "GETB", "down.bin", "got.bin", "-pw", PASSWORD, "-w", "0",
             "-tls", "-tlsca", str(ca.cert)], SECURE),
        "curl --ssl-reqd": (
            ["curl", "-sS", "--ssl-reqd", "--cacert", str(ca.cert), "--disable-epsv", "-u", f"{USER}:{PASSWORD}",
             "-T", "src.bin", f"ftp://{SECURE}/up.bin"],
            ["curl", "-sS", "--ssl-reqd", "--cacert", str(ca.cert), "--disable-epsv", "-u", f"{USER}:{PASSWORD}",
             "-o", "got.bin", f"ftp://{SECURE}/down.bin"], SECURE),
        "lftp ssl-force": (
            ["lftp", "-u", f"{USER},{PASSWORD}", "-e", lftp_tls + "put src.bin -o up.bin; quit", SECURE],
            ["lftp", "-u", f"{USER},{PASSWORD}", "-e", lftp_tls + "get down.bin -o got.bin; quit", SECURE],
            SECURE),
    }
    try:
        print(f"{args.size_mib} MiB, best of {args.reps} (seconds)")
        for name, (put, get, host) in jobs.items():
            best_put = best_get = float("inf")
            for _ in range(args.reps):
                (roots[host] / "up.bin").unlink(missing_ok=True)
                best_put = min(best_put, timed(put, local))
                assert (roots[host] / "up.bin").read_bytes() == data, name
                (local / "got.bin").unlink(missing_ok=True)
                best_get = min(best_get, timed(get, local))
                assert (local / "got.bin").read_bytes() == data, name
            print(f"  {name:16s} upload {best_put:7.3f}   download {best_get:7.3f}")
    finally:
        for p in procs:
            servers.stop(p)
        shutil.rmtree(work, ignore_errors=True)
        for root in roots.values():
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
