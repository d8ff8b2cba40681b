"""Entries that real servers list with mode letters or names the listing
parser misreads today: each is a row of the real-server listing and tree
tests, expected to fail (strictly) until the parser reads it."""
import os

import pytest

MODE_LETTERS = ("the listing parser misreads mode columns with l, s or t (issue 11: "
                "'LIST prints garbage such as 20xr/lr/xr', 'DGETB of a directory holding a symlink aborts with E43000')")
LEADING_SPACES = ("the listing parser drops a name's leading spaces (issue 11: "
                  "'A name with leading spaces ... loses them, so DGETB of its directory aborts with E43000')")


def sticky(server):
    server.put("pub/tmp/in.txt", b"in\n")
    os.chmod(server.root / "pub" / "tmp", 0o1777)


def setuid(server):
    server.put("pub/run", b"#!\n")
    os.chmod(server.root / "pub" / "run", 0o4755)  # after the owner changed: chown clears it


def symlink(server):
    server.put("pub/a.txt", b"a\n")
    os.symlink("a.txt", server.root / "pub" / "link")


def leading_spaces(server):
    server.put("pub/  lead.bin", b"L\n")


# name: (fills the server's pub folder, RLIST pub's lines, DGETB pub's files, the fault today)
ODD_ENTRIES = {
    "sticky directory": (sticky, ["pub/", "pub/tmp/", "pub/tmp/in.txt"], {b"tmp/in.txt": b"in\n"}, MODE_LETTERS),
    "setuid file": (setuid, ["pub/", "pub/run"], {b"run": b"#!\n"}, MODE_LETTERS),
    "symbolic link": (symlink, ["pub/", "pub/a.txt", "pub/link"], {b"a.txt": b"a\n", b"link": b"a\n"},
                      MODE_LETTERS),
    "leading spaces": (leading_spaces, ["pub/", "pub/  lead.bin"], {b"  lead.bin": b"L\n"}, LEADING_SPACES),
}

ROWS = [pytest.param(name, marks=pytest.mark.xfail(strict=True, reason=row[3]))
        for name, row in ODD_ENTRIES.items()]
