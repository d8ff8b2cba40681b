#!/usr/bin/env python3
"""Writes a compile database for clang-tidy in which the sources of each
folder are one translation unit that includes them all.

clang-tidy spends most of its time on each unit matching its checks over
the standard headers, which every small source includes again; one unit a
folder matches them once. A folder whose sources do not compile as one unit (two files with the same
name in an anonymous namespace, say) is split in halves until each part
does, so every file is checked either way.

Usage: tidy_bundles.py <build folder with compile_commands.json> <out folder> <source folder>...
"""
import json
import pathlib
import shlex
import subprocess
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor


def main():
    build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
    roots = [pathlib.Path(p).resolve() for p in sys.argv[3:]]
    out.mkdir(parents=True, exist_ok=True)
    entries = json.loads((build / "compile_commands.json").read_text())
    groups = {}
    for entry in entries:
        source = pathlib.Path(entry["file"]).resolve()
        if not any(root in source.parents for root in roots):
            continue
        words = shlex.split(entry["command"])
        # The command without its output and input: sources built alike share it.
        at = words.index("-c")
        flags = tuple(w for i, w in enumerate(words) if i not in (at, at + 1)
                      and w != "-o" and (i == 0 or words[i - 1] != "-o"))
        groups.setdefault((source.parent, flags), []).append((source, entry))

    def compiles_as_one(flags, members, unit):
        unit.write_text("".join(f'#include "{source}"  // NOLINT(bugprone-suspicious-include)\n'
                                for source, _ in members))
        check = subprocess.run([*flags, "-fsyntax-only", "-w", str(unit)], cwd=members[0][1]["directory"],
                               capture_output=True)
        return check.returncode == 0

    def bundle(flags, members, unit_name):
        """Units for these sources: one if they compile together, else the
        units of each half."""
        if len(members) == 1:
            return [members[0][1]]
        unit = out / f"{unit_name}.cpp"
        if compiles_as_one(flags, members, unit):
            return [{"directory": members[0][1]["directory"],
                     "command": shlex.join([*flags, "-c", str(unit)]), "file": str(unit)}]
        unit.unlink()
        half = len(members) // 2
        return bundle(flags, members[:half], unit_name + "a") + bundle(flags, members[half:], unit_name + "b")

    def bundle_folder(key):
        folder, flags = key
        name = "_".join(folder.relative_to(folder.anchor).parts[-2:])
        return bundle(flags, sorted(groups[key]), f"{name}_{zlib.crc32(' '.join(flags).encode()):08x}_")

    with ThreadPoolExecutor() as pool:
        result = [e for group in pool.map(bundle_folder, sorted(groups, key=str)) for e in group]
    (out / "compile_commands.json").write_text(json.dumps(result, indent=1))
    apart = sum(1 for e in result if not e["file"].startswith(str(out)))
    print(f"{len(result)} units for clang-tidy ({len(result) - apart} folders as one, {apart} sources apart)")


main()
