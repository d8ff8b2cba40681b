"""Entries that real servers list with mode letters other than d, r, w, x
and -, or with a name that begins with blanks: each is a row of the
real-server listing and tree tests. ODD_FOLDER puts them all in one folder,
with the links a tree job must not follow."""
import os
import time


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


def odd_folder(server):
    """Every odd entry in pub at once, beside a link to a folder, a dangling
    link, a file from last year and Japanese (UTF-8) names; returns (the
    files a tree receive of pub fetches, the remote paths it skips)."""
    for fill in (sticky, setuid, symlink, leading_spaces):
        fill(server)
    os.symlink("tmp", server.root / "pub" / "dirlink")
    os.symlink("nowhere", server.root / "pub" / "dangling")
    last_year = time.time() - 400 * 86400
    os.utime(server.put("pub/old.bin", b"old\n"), (last_year, last_year))
    server.put("pub/日本語.txt", "日本語\n".encode())
    server.put("pub/資料/表.bin", b"\x95\x5c\n")
    files = {b"tmp/in.txt": b"in\n", b"run": b"#!\n", b"a.txt": b"a\n", b"link": b"a\n", b"  lead.bin": b"L\n",
             b"old.bin": b"old\n", "日本語.txt".encode(): "日本語\n".encode(), "資料/表.bin".encode(): b"\x95\x5c\n"}
    return files, [b"pub/dirlink", b"pub/dangling"]
