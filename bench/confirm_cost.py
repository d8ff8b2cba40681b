#!/usr/bin/env python3
"""What -c costs: a 1 GiB binary send and receive (PUTB, GETB, passive) to
ProFTPD on loopback, with -c confirming by each method the server can be
made to offer alone (mod_digest's DigestAlgorithms: SHA-256 by HASH, SHA-1,
MD5, CRC-32; SIZE only without mod_digest), each beside the same job without
-c against the same server (mod_digest works during transfers too, so the
server's own share is the same on both sides). Files on tmpfs. Runs in
rounds (every method once, then again) and prints, per method and
direction, the median transfer time the success line reports (the data
moving and, with -c, the digest catching up with it) without and with -c,
the client's processor time (user + system) without and with -c, and the
median of the whole run with -c (which adds FEAT, SIZE and the server
reading the file again to digest it). --before runs another build's -c in
the same rounds (its transfer time and processor time in two more columns).
The runs without and with -c alternate, so that a machine shared with other
work weighs on both alike; the load average is printed with the table.

    sudo bench/confirm_cost.py --vorsal build/vorsal [--rounds 5] [--mib 1024] [--before old/vorsal]

Needs root (ProFTPD runs as the system user ftp) and the unpacked ProFTPD
of scripts/fetch_test_servers.sh. Enters its own network namespace."""
import argparse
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
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))

HOST = "127.0.0.40"
# label -> the DigestAlgorithms of mod_digest, or None for no mod_digest
METHODS = {
    "SIZE": None,
    "HASH SHA-256": "sha256",
    "HASH SHA-1": "sha1",
    "HASH MD5": "md5",
    "HASH CRC32": "crc32",
}



def main():
    if os.environ.get("VORSAL_IN_NETNS") != "1":
        os.execvp(str(HERE.parent / "scripts" / "in_netns.sh"),
                  [str(HERE.parent / "scripts" / "in_netns.sh"), sys.executable, *sys.argv])
    import servers
    parser = argparse.ArgumentParser()
    parser.add_argument("--vorsal", default=str(HERE.parent / "build" / "vorsal"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--dir", default="/dev/shm")
    parser.add_argument("--before", help="another vorsal build whose -c runs in the same rounds")
    parser.add_argument("--methods", nargs="*", choices=list(METHODS), default=list(METHODS))
    args = parser.parse_args()
    methods = {label: METHODS[label] for label in args.methods}
    # (binary, with -c): without -c, with -c, and the other build's -c.
    variants = [(args.vorsal, False), (args.vorsal, True)] + ([(args.before, True)] if args.before else [])
    base = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-confirm-", dir=args.dir))
    root, local = base / "root", base / "local"
    root.mkdir()
    local.mkdir()
    os.chmod(base, 0o755)
    os.chmod(root, 0o755)
    big = local / "big.bin"
    with open(big, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(args.mib):
            f.write(block)
    keys = [(m, d, v) for m in methods for d in ("PUTB", "GETB") for v in range(len(variants))]
    times = {k: [] for k in keys}
    cpus = {k: [] for k in keys}
    walls = {k: [] for k in keys}
    try:
        for _ in range(args.rounds):
            for label, algorithms in methods.items():
                work = pathlib.Path(tempfile.mkdtemp(prefix="work-", dir=base))
                os.chmod(work, 0o755)
                conf_extra = servers.PROFTPD_DIGEST_CONF + f"DigestAlgorithms {algorithms}\n" if algorithms else ""
                saved = servers.PROFTPD_CONF
                servers.PROFTPD_CONF = saved + (conf_extra.replace("{modules}", str(servers.PROFTPD_MODULES)))
                proc = servers.start_proftpd(HOST, root, work, "bench", "bench-pw")
                servers.PROFTPD_CONF = saved
                try:
                    for command, src, dst in (("PUTB", str(big), "big.bin"), ("GETB", "big.bin", str(local / "got.bin"))):
                        for variant, (binary, confirm) in enumerate(variants):
                            subprocess.run(["sync"])
                            argv = [binary, HOST, "bench", "PASV", command, src, dst, "-pw", "bench-pw", "-w", "0"]
                            if confirm:
                                argv.append("-c")
                            before = os.times()
                            start = time.monotonic()
                            r = subprocess.run(argv, capture_output=True, env=dict(os.environ, LC_ALL="C"))
                            wall = time.monotonic() - start
                            after = os.times()
                            if r.returncode != 0:
                                raise SystemExit(f"{label} {command} failed: {r.stdout!r} {r.stderr!r}")
                            # "転送時間:" in CP932, then the milliseconds.
                            ms = int(re.search(rb"\x93\x5d\x91\x97\x8e\x9e\x8a\xd4:(\d+) msec", r.stdout).group(1))
                            key = (label, command, variant)
                            times[key].append(ms / 1000)
                            walls[key].append(wall)
                            cpus[key].append((after.children_user - before.children_user) +
                                             (after.children_system - before.children_system))
                finally:
                    servers.stop(proc)
                    shutil.rmtree(work, ignore_errors=True)
        load = os.getloadavg()
        print(f"{args.mib} MiB, {args.rounds} rounds, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
        before_heads = " before: with -c (s) | change | client CPU (s) |" if args.before else ""
        print("| method | direction | transfer without -c (s) | with -c (s) | change | client CPU without -c (s) "
              "| with -c (s) | whole run with -c (s) |" + before_heads)
        print("|---|---|---|---|---|---|---|---|" + ("---|---|---|" if args.before else ""))
        med = statistics.median
        for command in ("PUTB", "GETB"):
            for label in methods:
                plain, checked = med(times[(label, command, 0)]), med(times[(label, command, 1)])
                row = (f"| {label} | {command} | {plain:.3f} | {checked:.3f} | {100 * (checked / plain - 1):+.1f}% |"
                       f" {med(cpus[(label, command, 0)]):.2f} | {med(cpus[(label, command, 1)]):.2f} |"
                       f" {med(walls[(label, command, 1)]):.3f} |")
                if args.before:
                    old = med(times[(label, command, 2)])
                    row += f" {old:.3f} | {100 * (old / plain - 1):+.1f}% | {med(cpus[(label, command, 2)]):.2f} |"
                print(row)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
