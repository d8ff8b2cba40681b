#!/usr/bin/env python3
"""Whole-program speed and memory of vorsal beside the command-line FTP
clients users would pick instead (curl, lftp, ncftp, tnftp, inetutils ftp), against vsftpd
with a virtual user on loopback, inside a private network namespace.

    bench/clients.py --vorsal build-rel/vorsal            # full run (1 GiB)
    bench/clients.py --vorsal build-rel/vorsal --quick    # 64 MiB / 16 MiB, fewer jobs

Needs root, vsftpd, db_load, curl, lftp, ncftp, tnftp, inetutils-ftp, valgrind, GNU time and
a C compiler (bench/install_bench_deps.sh installs what is missing).  Prints,
per workload, seconds (best of --reps runs) and the ratio to the fastest."""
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
REPO = HERE.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import servers  # noqa: E402

HOST = "127.0.0.3"
USER = "vorsal"
PASSWORD = "bench-pw"
URL = f"ftp://{USER}:{PASSWORD}@{HOST}"
LFTP_SET = "set ftp:ssl-allow no; set xfer:clobber on; set cmd:interactive no; "
MiB = 1 << 20
PEERS = {"curl": "curl", "lftp": "lftp", "ncftp": "ncftpput", "tnftp": "tnftp"}  # name: program
# Clients without a recursive send, which send a tree from a script of
# mkdir/cd/mput commands, one directory at a time: name: program.
SCRIPTED = {"tnftp": "tnftp", "inetutils": "inetutils-ftp"}


def lftp(mode, script):
    passive = "on" if mode == "PASV" else "off"
    return ["lftp", "-u", f"{USER},{PASSWORD}", "-e",
            f"{LFTP_SET}set ftp:passive-mode {passive}; {script}; quit", HOST]


def ncftp_mode(mode):
    return [] if mode == "PASV" else ["-E"]


def vorsal_job(binary, mode, command, *rest):
    return [binary, HOST, USER, mode, command, *rest, "-pw", PASSWORD, "-w", "0", "-d", "0"]


def scripted_tree_send(program, tree, script_path, dirs):
    """A BSD-style ftp client sending tree/dNN/* as remote tree/dNN/*: one
    mkdir, cd and mput per directory, prompting off (-i), passive (-p)."""
    lines = [f"user {USER} {PASSWORD}", "binary", "mkdir tree", "cd tree", f"lcd {tree}"]
    for d in dirs:
        lines += [f"mkdir {d}", f"cd {d}", f"lcd {d}", "mput *", "cd ..", "lcd .."]
    script_path.write_text("\n".join([*lines, "quit", ""]))
    # The shell only opens the script as standard input and becomes the client.
    return ["sh", "-c", f'exec {program} -n -i -p {HOST} < "$0"', str(script_path)]


def single_put(binary, mode, local, remote_name, before=None):
    """Upload commands: the remote file is <root>/<remote_name>."""
    return {
        "vorsal": vorsal_job(binary, mode, "PUTB", str(local), remote_name),
        **({"vorsal before": vorsal_job(before, mode, "PUTB", str(local), remote_name)} if before else {}),
        "curl": ["curl", "-sS", *([] if mode == "PASV" else ["--ftp-port", "-"]),
                 "-T", str(local), f"{URL}/{remote_name}"],
        "lftp": lftp(mode, f"put {local} -o {remote_name}"),
        "ncftp": ["ncftpput", "-u", USER, "-p", PASSWORD, *ncftp_mode(mode), "-t", "60",
                  "-C", HOST, str(local), remote_name],
        "tnftp": ["tnftp", *(["-p"] if mode == "PASV" else ["-A"]), "-u", f"{URL}/{remote_name}", str(local)],
    }


def single_get(binary, mode, remote_name, local, before=None):
    return {
        "vorsal": vorsal_job(binary, mode, "GETB", remote_name, str(local)),
        **({"vorsal before": vorsal_job(before, mode, "GETB", remote_name, str(local))} if before else {}),
        "curl": ["curl", "-sS", *([] if mode == "PASV" else ["--ftp-port", "-"]),
                 "-o", str(local), f"{URL}/{remote_name}"],
        "lftp": lftp(mode, f"get {remote_name} -o {local}"),
        "ncftp": ["ncftpget", "-u", USER, "-p", PASSWORD, *ncftp_mode(mode), "-t", "60",
                  "-c", HOST, remote_name],  # -c: to standard output, redirected to <local>
        "tnftp": ["tnftp", *(["-p"] if mode == "PASV" else ["-A"]), "-o", str(local), f"{URL}/{remote_name}"],
    }


class Bench:
    def __init__(self, args, root, local):
        self.args = args
        self.root = root      # the server's directory
        self.local = local    # the client's directory
        self.rows = []        # (workload, client, seconds, extra)

    def run(self, argv, stdout_path=None, use_time=False):
        """Runs one client to completion; returns (seconds, max RSS in KiB,
        CPU seconds of the client in user and system mode)."""
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        timefile = self.local / "time.txt"
        if use_time:
            argv = ["/usr/bin/time", "-v", "-o", str(timefile), *argv]
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                cwd=self.local)
        _, err = proc.communicate(timeout=3600)
        seconds = time.perf_counter() - start
        if stdout_path:
            out.close()
        if proc.returncode != 0:
            raise RuntimeError(f"{argv} failed ({proc.returncode}): {err.decode(errors='replace')[-500:]}")
        rss = cpu = None
        if use_time:
            report = timefile.read_text()
            rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1))
            cpu = sum(float(x) for x in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", report))
        return seconds, rss, cpu

    def best(self, prepare, argv, stdout_path=None, check=None, use_time=False):
        times, rss = [], 0
        for _ in range(self.args.reps):
            prepare()
            # Every run starts with no dirty pages left by the one before (or by
            # making the files), so no client pays for another's write-back.
            os.sync()
            seconds, r, _ = self.run(argv, stdout_path, use_time)
            times.append(seconds)
            rss = max(rss, r or 0)
            if check:
                check()
        return min(times), rss

    def own(self, path):
        uid, gid = servers._ftp_ids()
        os.chown(path, uid, gid)

    def clear_root(self, keep):
        for child in self.root.iterdir():
            if child.name in keep:
                continue
            shutil.rmtree(child) if child.is_dir() else child.unlink()

    # -- workloads ---------------------------------------------------------------

    def rounds(self, label, entries):
        """Runs every entry once per round, --reps rounds, and keeps each one's
        best time: a noisy moment of the shared machine then falls on all
        clients alike instead of on whichever ran during it."""
        times, peak, cpu = {}, {}, {}
        for _ in range(self.args.reps):
            for name, prepare, argv, stdout_path, check in entries:
                prepare()
                os.sync()
                seconds, rss, used = self.run(argv, stdout_path, use_time=True)
                if check:
                    check()
                times.setdefault(name, []).append(seconds)
                peak[name] = max(peak.get(name, 0), rss or 0)
                cpu[name] = min(cpu.get(name, used), used)
        for name, samples in times.items():
            self.rows.append((label, name, min(samples), peak[name], statistics.median(samples),
                              cpu[name]))

    def per_file_rounds(self, label, files, entries):
        """Tree jobs in rounds like the single transfers, as time per file."""
        first = len(self.rows)
        self.rounds(label, entries)
        for i in range(first, len(self.rows)):
            w, name, best, rss, median, cpu = self.rows[i]
            self.rows[i] = (w, name, best / files, rss, median / files, cpu)

    def single(self, size, modes):
        src = self.local / f"src-{size}.bin"
        make_file(src, size)
        served = self.root / f"served-{size}.bin"
        shutil.copyfile(src, served)
        self.own(served)
        label = human(size)
        dst = self.local / "down.bin"
        raw_dst = self.local / "raw.bin"
        raw = ("raw copy", lambda: raw_dst.unlink(missing_ok=True),
               [str(self.args.rawcopy), str(src), str(raw_dst)], None, None)
        for mode in modes:
            self.rounds(f"PUT {label} {mode}", [
                (name, lambda: self.clear_root({served.name}),
                 single_put(self.args.vorsal, mode, src, "up.bin", self.args.before)[name], None,
                 lambda: same_size(self.root / "up.bin", size))
                for name in self.clients()] + [raw])
            self.rounds(f"GET {label} {mode}", [
                (name, lambda: dst.unlink(missing_ok=True),
                 single_get(self.args.vorsal, mode, served.name, dst, self.args.before)[name],
                 dst if name == "ncftp" else None, lambda: same_size(dst, size))
                for name in self.clients()] + [raw])
        src.unlink()
        served.unlink()
        dst.unlink(missing_ok=True)
        raw_dst.unlink(missing_ok=True)

    def one_shot(self, jobs):
        small = self.root / "small.bin"
        small.write_bytes(os.urandom(1024))
        self.own(small)
        dst = self.local / "small.bin"
        for name in self.clients():
            argv = single_get(self.args.vorsal, "PASV", "small.bin", dst, self.args.before)[name]
            out = dst if name == "ncftp" else None
            start = time.perf_counter()
            for _ in range(jobs):
                dst.unlink(missing_ok=True)
                self.run(argv, out)
            self.rows.append((f"{jobs} one-shot GET 1 KiB", name, time.perf_counter() - start, None))
            dst.unlink(missing_ok=True)
            self.rows.append(("instructions/job (callgrind)", name, self.instructions(argv, out), None))

    def instructions(self, argv, stdout_path):
        """User-space instructions of the whole process, start-up included."""
        argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv]
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                              cwd=self.local, timeout=600)
        if stdout_path:
            out.close()
        m = re.search(rb"Collected : (\d+)", proc.stderr)
        if proc.returncode != 0 or not m:
            raise RuntimeError(f"callgrind of {argv} failed: {proc.stderr.decode(errors='replace')[-500:]}")
        return int(m.group(1))

    def tree(self, dirs, per_dir, size):
        tree = self.local / "tree"
        for d in range(dirs):
            sub = tree / f"d{d:02}"
            sub.mkdir(parents=True)
            for f in range(per_dir):
                (sub / f"f{f:03}.bin").write_bytes(os.urandom(size))
        files = dirs * per_dir
        label = f"{files} files"
        up = {
            "vorsal": vorsal_job(self.args.vorsal, "PASV", "DPUTB", str(tree), "tree"),
            **({"vorsal before": vorsal_job(self.args.before, "PASV", "DPUTB", str(tree), "tree")}
               if self.args.before else {}),
            "lftp": lftp("PASV", f"mirror -R {tree} tree"),
            "ncftp": ["ncftpput", "-u", USER, "-p", PASSWORD, "-R", "-m", HOST, ".", str(tree)],
            **{f"{name} mput": scripted_tree_send(program, tree, self.local / f"{name}.ftp",
                                                  sorted(p.name for p in tree.iterdir()))
               for name, program in SCRIPTED.items() if shutil.which(program)},
        }
        # -par: the same job over several connections, beside the one-connection job.
        for n in self.args.par:
            up[f"vorsal -par {n}"] = [*up["vorsal"], "-par", str(n)]
        self.per_file_rounds(f"DPUT {label} (per file)", files, [
            (name, lambda: self.clear_root(set()), argv, None, lambda: count_files(self.root / "tree", files))
            for name, argv in up.items()])
        down_dir = self.local / "down"
        down = {
            "vorsal": vorsal_job(self.args.vorsal, "PASV", "DGETB", "tree", str(down_dir / "tree")),
            **({"vorsal before": vorsal_job(self.args.before, "PASV", "DGETB", "tree", str(down_dir / "tree"))}
               if self.args.before else {}),
            "lftp": lftp("PASV", f"mirror tree {down_dir}/tree"),
            "ncftp": ["ncftpget", "-u", USER, "-p", PASSWORD, "-R", HOST, str(down_dir), "tree"],
        }
        for n in self.args.par:
            down[f"vorsal -par {n}"] = [*down["vorsal"], "-par", str(n)]

        def fresh_down():
            shutil.rmtree(down_dir, ignore_errors=True)
            down_dir.mkdir()
        self.per_file_rounds(f"DGET {label} (per file)", files, [
            (name, fresh_down, argv, None, lambda: count_files(down_dir / "tree", files))
            for name, argv in down.items()])
        # lftp has no recursive cls; its recursive listing is find.
        listing = {
            "vorsal": vorsal_job(self.args.vorsal, "PASV", "RLIST", "tree")[:-4],
            "lftp find": lftp("PASV", "find tree"),
            "curl per dir": ["curl", "-sS", f"{URL}/tree/",
                             *(f"{URL}/tree/d{d:02}/" for d in range(dirs))],
        }
        listed = self.local / "listing.txt"
        for name, argv in listing.items():
            secs, _ = self.best(lambda: None, argv, stdout_path=listed,
                                check=lambda: count_names(listed, files))
            self.rows.append((f"RLIST {label} (per file)", name, secs / files, None))
        shutil.rmtree(tree)
        shutil.rmtree(down_dir, ignore_errors=True)
        self.clear_root(set())

    def clients(self):
        """vorsal and the peers installed here (main() names the missing ones)."""
        return ["vorsal", *(["vorsal before"] if self.args.before else []),
                *(name for name, program in PEERS.items() if shutil.which(program))]


def make_file(path, size):
    chunk = os.urandom(MiB)
    with open(path, "wb") as f:
        for _ in range(size // MiB):
            f.write(chunk)
        f.write(chunk[: size % MiB])


def same_size(path, size):
    actual = path.stat().st_size
    if actual != size:
        raise RuntimeError(f"{path}: {actual} bytes, expected {size}")


def count_files(path, expected):
    n = sum(1 for p in path.rglob("*") if p.is_file())
    if n != expected:
        raise RuntimeError(f"{path}: {n} files, expected {expected}")


def count_names(listing, expected):
    """A listing run counts only if it named every file of the tree."""
    found = len(re.findall(rb"f\d{3}\.bin", listing.read_bytes()))
    if found < expected:
        raise RuntimeError(f"{listing}: {found} file names listed, {expected} expected")


def human(size):
    return f"{size >> 30} GiB" if size >= 1 << 30 else f"{size >> 20} MiB"


def print_table(rows):
    workloads = list(dict.fromkeys(r[0] for r in rows))
    for w in workloads:
        mine = [r for r in rows if r[0] == w]
        is_count = w.startswith("instructions")
        peers = [r for r in mine if r[1] not in ("raw copy", "vorsal before") and not r[1].startswith("vorsal -par")]
        fastest = min(r[2] for r in peers)
        print(f"\n{w}")
        for _, name, value, rss, *spread in sorted(mine, key=lambda r: r[2]):
            if is_count:
                shown = f"{value:>14,}"
            elif "per file" in w:
                shown = f"{value * 1000:>10.3f} ms"
            else:
                shown = f"{value:>12.3f} s"
            extra = f"  max RSS {rss / 1024:7.1f} MiB" if rss else ""
            # The median beside the best shows how much the machine moved the
            # runs (with its ratio to the fastest median: a loaded machine's
            # best runs are luck); the client's own processor time is what the
            # machine moves least.
            if spread:
                fastest_median = min(r[4] for r in peers)
                shown_median = f"{spread[0] * 1000:.3f} ms" if "per file" in w else f"{spread[0]:.3f} s"
                extra += f"  median {shown_median} x{spread[0] / fastest_median:5.2f}  cpu {spread[1]:.3f} s"
            print(f"  {name:<14}{shown}  x{value / fastest:5.2f}{extra}")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vorsal", default=str(REPO / "build-rel" / "vorsal"))
    ap.add_argument("--before", help="another vorsal build run beside it in every round (not counted as a peer)")
    ap.add_argument("--quick", action="store_true", help="64 MiB passive, 16 MiB active, 50 jobs")
    ap.add_argument("--big", type=int, help="passive transfer size in MiB (default 1024)")
    ap.add_argument("--active", type=int, help="active transfer size in MiB (default 64)")
    ap.add_argument("--jobs", type=int, help="one-shot jobs (default 200)")
    ap.add_argument("--reps", type=int, default=3, help="runs per measurement, best kept")
    ap.add_argument("--only", default="single,oneshot,tree", help="comma list of workloads")
    ap.add_argument("--par", default="4", help="comma list of -par values for extra vorsal tree rows ('' for none)")
    # Files live in memory by default: with a disk under them, the server's
    # write-back moved single runs by a factor of two and more, hiding the
    # clients' own cost, which is what is compared.
    ap.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                    help="where the server root and client files go (default /dev/shm)")
    args = ap.parse_args()
    if os.environ.get("VORSAL_IN_NETNS") != "1":
        os.execv(str(REPO / "scripts" / "in_netns.sh"),
                 [str(REPO / "scripts" / "in_netns.sh"), sys.executable, *sys.argv])
    args.vorsal = str(pathlib.Path(args.vorsal).resolve())
    args.par = [int(n) for n in args.par.split(",") if n]
    if args.before:
        args.before = str(pathlib.Path(args.before).resolve())
    big = (args.big or (64 if args.quick else 1024)) * MiB
    active = (args.active or (16 if args.quick else 64)) * MiB
    jobs = args.jobs or (50 if args.quick else 200)
    only = set(args.only.split(","))

    work = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-bench-", dir=args.dir))
    root, local, server_work = work / "root", work / "local", work / "server"
    for d in (root, local, server_work):
        d.mkdir()
    os.chmod(work, 0o755)
    os.chmod(root, 0o755)
    args.rawcopy = work / "rawcopy"
    subprocess.run(["cc", "-O2", "-o", str(args.rawcopy), str(HERE / "rawcopy.c")], check=True)
    proc = servers.start_vsftpd(HOST, root, server_work, USER, PASSWORD)
    bench = Bench(args, root, local)
    try:
        print(f"files in {work}; load before: {os.getloadavg()}")
        missing = [name for name, program in {**PEERS, **SCRIPTED}.items() if not shutil.which(program)]
        if missing:
            print(f"not installed, left out: {', '.join(missing)} (bench/install_bench_deps.sh)")
        if "single" in only:
            bench.single(big, ["PASV"])
            bench.single(active, ["ACTV"])
        if "oneshot" in only:
            bench.one_shot(jobs)
        if "tree" in only:
            bench.tree(20, 100, 2048)
        print(f"load after: {os.getloadavg()}")
        print_table(bench.rows)
    finally:
        servers.stop(proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
