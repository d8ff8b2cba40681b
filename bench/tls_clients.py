#!/usr/bin/env python3
"""FTP over TLS speed: vorsal -tls beside curl --ssl-reqd and lftp with
ftp:ssl-force, against vsftpd requiring TLS (session reuse included) on
loopback, and vorsal without TLS against the same server without TLS for
the cost of encryption. Needs root; enters scripts/in_netns.sh itself:

    bench/tls_clients.py --vorsal build-rel/vorsal                 # 1 GiB and 64 MiB, 5 rounds
    bench/tls_clients.py --vorsal build-rel/vorsal --sizes 64 --reps 3 --jobs 20
    bench/tls_clients.py --vorsal build-rel/vorsal --sizes 1024 --reps 3 --jobs 0 --pin-server 0

Single transfers run in rounds (every client once per round, uploads and
downloads), so a busy moment of the shared machine falls on all alike; per
client the median and the best of the rounds are printed, with the ratio of
the median to the fastest peer's median (vorsal's own rows are not peers).
One-shot jobs (log in, fetch 1 KiB, quit) also run in rounds, followed by
the user-space instructions of one job under callgrind (start-up included).
--before runs an earlier vorsal build beside it. Every transfer is checked
byte for byte (above 64 MiB by size). vsftpd runs each TLS session as two
processes that hand every record to each other, and where the scheduler
puts them moves its speed by more than any client does (docs/TLS.md):
--pin-server keeps them on one processor, so that the clients are compared
on the same footing."""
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

REPO = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import servers  # noqa: E402
import tls_certs  # noqa: E402

USER, PASSWORD = "vorsal", "bench-pw"
PLAIN, SECURE = "127.0.0.3", "127.0.0.23"
MiB = 1 << 20


LOST = {}  # client: failed runs that were repeated
CPU = {}   # client: processor seconds (user and system) of each run


def timed(argv, cwd, name, attempts=5):
    """Seconds of one successful run; its processor time goes to CPU (what a
    loaded machine moves least). curl's uploads to vsftpd over TLS 1.3 fail
    now and then (426, docs/TLS.md), so a failed run is repeated and counted
    rather than ending the benchmark."""
    for _ in range(attempts):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        took = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode == 0:
            CPU.setdefault(name, []).append(usage.ru_utime + usage.ru_stime)
            return took
        LOST[name] = LOST.get(name, 0) + 1
    raise RuntimeError(f"{argv[0]} failed: {err[-300:]!r}")


def instructions(argv, cwd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv],
                       cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    m = re.search(rb"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        raise RuntimeError(f"callgrind of {argv[0]} failed: {r.stderr[-300:]!r}")
    return int(m.group(1))


def clients(vorsal, ca, remote_put, local_put, remote_get, local_get, before=None):
    """name -> (upload argv, download argv, host)."""
    lftp_tls = ("set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file "
                f"{ca}; set xfer:clobber on; set cmd:interactive no; set ftp:passive-mode on; ")
    curl = ["curl", "-sS", "--ssl-reqd", "--cacert", str(ca), "--disable-epsv", "-u", f"{USER}:{PASSWORD}"]

    def job(host, command, a, b, *tls, binary=vorsal):
        return [binary, host, USER, "PASV", command, a, b, "-pw", PASSWORD, "-w", "0", "-d", "0", *tls]
    tls = ("-tls", "-tlsca", str(ca))
    earlier = {"vorsal -tls before": (job(SECURE, "PUTB", local_put, remote_put, *tls, binary=before),
                                      job(SECURE, "GETB", remote_get, local_get, *tls, binary=before),
                                      SECURE)} if before else {}
    return {**earlier,
        "vorsal plain": (job(PLAIN, "PUTB", local_put, remote_put), job(PLAIN, "GETB", remote_get, local_get),
                         PLAIN),
        "vorsal -tls": (job(SECURE, "PUTB", local_put, remote_put, *tls),
                        job(SECURE, "GETB", remote_get, local_get, *tls), SECURE),
        "curl --ssl-reqd": ([*curl, "-T", local_put, f"ftp://{SECURE}/{remote_put}"],
                            [*curl, "-o", local_get, f"ftp://{SECURE}/{remote_get}"], SECURE),
        "lftp ssl-force": (["lftp", "-u", f"{USER},{PASSWORD}", "-e",
                            lftp_tls + f"put {local_put} -o {remote_put}; quit", SECURE],
                           ["lftp", "-u", f"{USER},{PASSWORD}", "-e",
                            lftp_tls + f"get {remote_get} -o {local_get}; quit", SECURE], SECURE),
    }


def report(title, samples, cpu):
    print(f"{title}  (load {os.getloadavg()[0]:.1f})")
    fastest = min(statistics.median(v) for name, v in samples.items() if not name.startswith("vorsal"))
    for name, values in samples.items():
        med = statistics.median(values)
        print(f"  {name:19s} median {med:8.3f} s  best {min(values):8.3f} s  x{med / fastest:5.2f}"
              f"  cpu median {statistics.median(cpu[name]):.3f} s")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorsal", required=True)
    ap.add_argument("--before", help="another vorsal build run beside it in every round")
    ap.add_argument("--sizes", default="1024,64", help="transfer sizes in MiB")
    ap.add_argument("--reps", type=int, default=5, help="rounds")
    ap.add_argument("--jobs", type=int, default=30, help="one-shot rounds (0: none)")
    ap.add_argument("--dir", default="/dev/shm", help="where the files go (tmpfs)")
    ap.add_argument("--pin-server", type=int, metavar="CPU",
                    help="keep vsftpd (the listener and every session process) on this processor, so "
                         "that its two processes per TLS session share it whatever the client does")
    args = ap.parse_args()
    if os.environ.get("VORSAL_IN_NETNS") != "1":
        os.execv(str(REPO / "scripts" / "in_netns.sh"),
                 [str(REPO / "scripts" / "in_netns.sh"), sys.executable, *sys.argv])
    vorsal = str(pathlib.Path(args.vorsal).resolve())
    before = str(pathlib.Path(args.before).resolve()) if args.before else None
    work = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-tlsbench-", dir=args.dir))
    os.chmod(work, 0o755)
    roots = {h: work / f"root-{h}" for h in (PLAIN, SECURE)}
    for root in roots.values():
        root.mkdir(mode=0o755)
    ca = tls_certs.Authority(work, "ca")
    cert, key = ca.server("server", f"IP:{SECURE}")
    (work / "plain").mkdir()
    (work / "tls").mkdir()
    procs = [servers.start_vsftpd(PLAIN, roots[PLAIN], work / "plain", USER, PASSWORD),
             servers.start_vsftpd(SECURE, roots[SECURE], work / "tls", USER, PASSWORD, tls=(cert, key))]
    if args.pin_server is not None:
        for p in procs:  # the listener itself (unshare and sh exec into it); sessions inherit it
            os.sched_setaffinity(p.pid, {args.pin_server})
    local = work / "local"
    local.mkdir()
    try:
        print(f"files in {work}; load before: {os.getloadavg()}"
              + (f"; vsftpd on processor {args.pin_server}" if args.pin_server is not None else ""))
        for size_mib in (int(s) for s in args.sizes.split(",")):
            size = size_mib * MiB
            chunk = os.urandom(MiB)
            with open(local / "src.bin", "wb") as f:
                for _ in range(size_mib):
                    f.write(chunk)
            for root in roots.values():
                shutil.copyfile(local / "src.bin", root / "down.bin")
                shutil.chown(root / "down.bin", "ftp", "ftp")
            jobs = clients(vorsal, ca.cert, "up.bin", "src.bin", "down.bin", "got.bin", before)
            ups, downs, up_cpu, down_cpu = {}, {}, {}, {}
            for _ in range(args.reps):
                for name, (put, get, host) in jobs.items():
                    (roots[host] / "up.bin").unlink(missing_ok=True)
                    os.sync()
                    ups.setdefault(name, []).append(timed(put, local, name))
                    up_cpu.setdefault(name, []).append(CPU[name][-1])
                    assert (roots[host] / "up.bin").stat().st_size == size, name
                    (local / "got.bin").unlink(missing_ok=True)
                    os.sync()
                    downs.setdefault(name, []).append(timed(get, local, name))
                    down_cpu.setdefault(name, []).append(CPU[name][-1])
                    assert (local / "got.bin").stat().st_size == size, name
            if size <= 64 * MiB:
                src = (local / "src.bin").read_bytes()
                for host in roots:
                    assert (roots[host] / "up.bin").read_bytes() == src
                assert (local / "got.bin").read_bytes() == src
            report(f"PUT {size_mib} MiB PASV, {args.reps} rounds", ups, up_cpu)
            report(f"GET {size_mib} MiB PASV, {args.reps} rounds", downs, down_cpu)
            for p in (local / "src.bin", local / "got.bin", *(r / n for r in roots.values()
                                                                for n in ("up.bin", "down.bin"))):
                p.unlink(missing_ok=True)
        if args.jobs:
            small = os.urandom(1024)
            for root in roots.values():
                (root / "small.bin").write_bytes(small)
                shutil.chown(root / "small.bin", "ftp", "ftp")
            jobs = clients(vorsal, ca.cert, "up.bin", "small.bin", "small.bin", "got.bin", before)
            once, once_cpu = {}, {}
            for _ in range(args.jobs):
                for name, (_, get, _) in jobs.items():
                    (local / "got.bin").unlink(missing_ok=True)
                    once.setdefault(name, []).append(timed(get, local, name))
                    once_cpu.setdefault(name, []).append(CPU[name][-1])
                    assert (local / "got.bin").read_bytes() == small, name
            report(f"one-shot GET 1 KiB, {args.jobs} rounds", once, once_cpu)
            print("instructions per one-shot job (callgrind, user space, start-up included)")
            for name, (_, get, _) in jobs.items():
                (local / "got.bin").unlink(missing_ok=True)
                print(f"  {name:19s} {instructions(get, local):>14,}")
        print(f"failed runs repeated: {LOST or 'none'}")
        print(f"load after: {os.getloadavg()}")
    finally:
        for p in procs:
            servers.stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
