#!/usr/bin/env python3
"""What conversion costs a whole job: PUTA -conv utf.sjis and GETA -conv
sjis.utf of a Japanese text (1 GiB by default) beside PUTB and GETB, and
PUTA and GETA without -conv, of the same file, vsftpd with a virtual user on
loopback, inside a private network namespace; the files on tmpfs, so the
disk sets no pace. vsftpd passes ASCII-mode bytes as they are unless
--server-ascii is given, so that its own line-end rewriting (byte by byte,
slower than the client's whole job) is not measured.

    scripts/in_netns.sh python3 bench/conv_job.py --vorsal build-rel/vorsal
    scripts/in_netns.sh python3 bench/conv_job.py --vorsal build-rel/vorsal --mib 256 --reps 5

Needs root, vsftpd and db_load. Prints, per job, the wall seconds of each
run, their median, and the ratio of the converting job's median to the
binary one's; the load average before and after, since the machine may be
shared."""
import argparse
import os
import pathlib
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import servers  # noqa: E402

HOST = "127.0.0.3"
USER = "vorsal"
PASSWORD = "bench-pw"
MiB = 1 << 20


def prose_piece(size):
    """About `size` bytes of UTF-8 prose: kanji of JIS level 1 and hiragana
    in sentences, an ASCII word now and then, lines of about 35 characters.
    Every character is in CP932 and converts both ways unchanged."""
    rng = random.Random(7)
    kanji = []
    for lead in range(0x89, 0x98):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                kanji.append(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError:
                pass
    hiragana = [chr(c) for c in range(0x3041, 0x3094)]
    out, line, length = [], 0, 0
    while length < size:
        for _ in range(rng.randint(8, 40)):
            c = rng.choice(kanji) if rng.random() < 0.5 else rng.choice(hiragana)
            out.append(c)
            length += 3
            line += 1
            if rng.random() < 0.02:
                word = " " + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(6)) + " "
                out.append(word)
                length += len(word)
            if line >= 35:
                out.append("\n")
                length += 1
                line = 0
        out.append("\u3002")
        length += 3
    return "".join(out)


def make_files(local, root, mib):
    piece = prose_piece(MiB).encode("utf-8")
    utf, sjis = local / "text.utf8", root / "text.sjis"
    with open(utf, "wb") as f:
        written = 0
        while written < mib * MiB:
            f.write(piece)
            written += len(piece)
    with open(utf, "rb") as src, open(sjis, "wb") as dst:
        subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], stdin=src, stdout=dst, check=True)
    shutil.copy(sjis, local / "text.sjis")
    os.chown(sjis, *servers._ftp_ids())
    return utf.stat().st_size, sjis.stat().st_size


def run(argv, cwd):
    """Wall seconds of one job, and the processor seconds vorsal spent (user
    and system), which a loaded machine stretches less."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=1800)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        raise RuntimeError(f"{argv} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')[-500:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vorsal", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--dir", default="/dev/shm")
    parser.add_argument("--server-ascii", action="store_true",
                        help="let vsftpd rewrite line ends in ASCII mode too (its own cost, byte by byte)")
    args = parser.parse_args()
    binary = str(pathlib.Path(args.vorsal).resolve())

    work = pathlib.Path(tempfile.mkdtemp(prefix="vorsal-conv-", dir=args.dir))
    root, local, server_work = work / "root", work / "local", work / "server"
    for d in (root, local, server_work):
        d.mkdir()
    os.chmod(work, 0o755)
    os.chmod(root, 0o755)
    proc = None
    try:
        utf_size, sjis_size = make_files(local, root, args.mib)
        if not args.server_ascii:
            # The server stores and sends the bytes as they are in ASCII mode
            # too, so that the figures are the client's work.
            servers.VSFTPD_CONF = servers.VSFTPD_CONF.replace("ascii_upload_enable=YES\n", "").replace(
                "ascii_download_enable=YES\n", "")
        proc = servers.start_vsftpd(HOST, root, server_work, USER, PASSWORD)

        def job(*rest):
            return [binary, HOST, USER, "PASV", *rest, "-pw", PASSWORD, "-w", "0", "-d", "0"]

        jobs = [
            ("PUTB", job("PUTB", "text.utf8", "up.bin"), utf_size),
            ("PUTA", job("PUTA", "text.utf8", "up.txt"), utf_size),
            ("PUTA -conv utf.sjis", job("PUTA", "text.utf8", "up.txt", "-conv", "utf.sjis"), utf_size),
            ("GETB", job("GETB", "text.sjis", "down.bin"), sjis_size),
            ("GETA", job("GETA", "text.sjis", "down.txt"), sjis_size),
            ("GETA -conv sjis.utf", job("GETA", "text.sjis", "down.txt", "-conv", "sjis.utf"), sjis_size),
        ]
        print(f"text: {utf_size / MiB:.0f} MiB UTF-8, {sjis_size / MiB:.0f} MiB Shift-JIS; load before: "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
        medians = {}
        for rep in range(args.reps):
            for name, argv, _ in jobs:
                for leftover in ("up.bin", "up.txt"):
                    (root / leftover).unlink(missing_ok=True)
                for leftover in ("down.bin", "down.txt"):
                    (local / leftover).unlink(missing_ok=True)
                medians.setdefault(name, []).append(run(argv, local))
        wall = {name: statistics.median(t for t, _ in runs) for name, runs in medians.items()}
        cpu = {name: statistics.median(c for _, c in runs) for name, runs in medians.items()}
        for name, _, size in jobs:
            print(f"{name:22} {' '.join(f'{t:6.2f}' for t, _ in medians[name])}  median {wall[name]:6.2f} s  "
                  f"{size / MiB / wall[name]:7.0f} MiB/s  vorsal's processor time {cpu[name]:6.2f} s")
        for converting, binary_job in (("PUTA -conv utf.sjis", "PUTB"), ("GETA -conv sjis.utf", "GETB"),
                                       ("PUTA -conv utf.sjis", "PUTA"), ("GETA -conv sjis.utf", "GETA")):
            print(f"{converting} / {binary_job}: wall {wall[converting] / wall[binary_job]:.2f}, "
                  f"processor time {cpu[converting] / cpu[binary_job]:.2f}")
        with open(root / "text.sjis", "rb") as src:
            expected = subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8"], stdin=src, capture_output=True,
                                      check=True).stdout
        same = (local / "down.txt").read_bytes() == expected
        print(f"GETA output is iconv's UTF-8: {'yes' if same else 'NO'}; load after: "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    finally:
        if proc is not None:
            servers.stop(proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
