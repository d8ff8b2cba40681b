"""Entries that real servers list with mode letters other than d, r, w, x
and -, or with a name that begins with blanks: each is a row of the
real-server listing and tree tests."""
import os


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


# name: (fills the server's pub folder, RLIST pub's lines, DGETB pub's files)
ODD_ENTRIES = {
    "sticky directory": (sticky, ["pub/", "pub/tmp/", "pub/tmp/in.txt"], {b"tmp/in.txt": b"in\n"}),
    "setuid file": (setuid, ["pub/", "pub/run"], {b"run": b"#!\n"}),
    "symbolic link": (symlink, ["pub/", "pub/a.txt", "pub/link"], {b"a.txt": b"a\n", b"link": b"a\n"}),
    "leading spaces": (leading_spaces, ["pub/", "pub/  lead.bin"], {b"  lead.bin": b"L\n"}),
}

ROWS = list(ODD_ENTRIES)
