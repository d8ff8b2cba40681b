"""A folder of odd entries on every real server, received whole by DGETB and
DGET over one and four connections: every plain file (a link to a file
among them) arrives byte for byte, every link that is not a file is named
in a skip line and never followed, and the job ends the same everywhere:
status 0, summary 終了."""
import os
import re

import pytest

from conftest import run_vorsal, sj
from odd_entries import odd_folder
from test_dirxfer import local_files

NOT_A_FILE = "転送スキップ. 転送元ファイル( %s )が存在しないか、通常のファイルではありません.\n"


@pytest.mark.parametrize("par", ["1", "4"])
@pytest.mark.parametrize("command", ["DGETB", "DGET"])
def test_a_tree_of_odd_entries_is_received_whole_with_its_links_skipped(ftp_server, tmp_path, command, par):
    files, skipped = odd_folder(ftp_server)
    dst = tmp_path / "dst"
    r = run_vorsal(ftp_server.job("PASV", command, "pub", str(dst), "-d", "0", "-par", par))
    assert (r.rc, r.err) == (0, b""), r
    *lines, last = r.out.splitlines(keepends=True)
    head, tail = sj(NOT_A_FILE).split(b"%s")
    assert sorted(lines) == sorted(head + path + tail for path in skipped), r.out
    found = len(files) + len(skipped)
    assert re.match(re.escape(sj(f"ディレクトリ転送({command})終了.  転送ファイル数:{len(files)} files  ")), last), last
    assert sj(f"転送元ディレクトリ:pub ({found} files)") in last, last
    assert local_files(dst) == files
    assert not any(os.path.islink(os.path.join(d, n)) for d, _, names in os.walk(dst) for n in names)


@pytest.mark.parametrize("par", ["1", "4"])
def test_names_that_cannot_travel_are_skipped_alike_over_one_and_four_connections(pyftpd, tmp_path, par):
    """pyftpdlib keeps UTF-8 names; in the C locale with -cs utf, WAVE DASH
    would come back as FULLWIDTH TILDE: only the tilde's file is fetched."""
    for name, data in [("\u301c.bin", b"w"), ("\uff5e.bin", b"t"), ("a.bin", b"a")]:
        pyftpd.put(f"pub/{name}", data)
    dst = tmp_path / "dst"
    r = run_vorsal(pyftpd.job("PASV", "DGETB", "pub", str(dst), "-d", "0", "-cs", "utf", "-par", par))
    assert (r.rc, r.err) == (0, b""), r
    *lines, last = r.out.splitlines(keepends=True)
    assert lines == [sj("転送スキップ. 転送元( ") + b"pub/\\xE3\\x80\\x9C.bin"
                     + sj(" )の名前は文字コードを変換すると元の名前に戻りません.\n")], r.out
    assert sj("転送ファイル数:2 files") in last and sj("転送元ディレクトリ:pub (3 files)") in last, last
    assert local_files(dst) == {b"\x81\x60.bin": b"t", b"a.bin": b"a"}
