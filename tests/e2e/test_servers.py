"""The test servers themselves, driven by Python's ftplib: a broken fixture
must fail here, not as a puzzling client failure elsewhere."""
import ftplib
import io

import pytest

from ftp_script_server import dos_listing, login, pasv, port, split, step, xfer


@pytest.mark.parametrize("passive", [True, False])
def test_real_server_stores_and_returns_bytes(ftp_server, passive):
    data = bytes(range(256)) * 9
    with ftplib.FTP() as ftp:
        ftp.connect(ftp_server.host, 21, timeout=5)
        ftp.login(ftp_server.user, ftp_server.password)
        ftp.set_pasv(passive)
        ftp.storbinary("STOR up.bin", io.BytesIO(data))
        got = io.BytesIO()
        ftp.retrbinary("RETR up.bin", got.write)
    assert got.getvalue() == data
    assert ftp_server.files() == {"up.bin": data}


def test_real_server_refuses_a_wrong_password(ftp_server):
    with ftplib.FTP() as ftp:
        ftp.connect(ftp_server.host, 21, timeout=10)  # Pure-FTPd answers after 3 to 6 s
        with pytest.raises(ftplib.error_perm):
            ftp.login(ftp_server.user, "wrong")


@pytest.mark.parametrize("passive", [True, False])
def test_script_server_records_commands_and_moves_data(script, passive):
    listing = dos_listing([("12-31-06", "08:15PM", None, "sub"), ("01-02-07", "09:00AM", 42, "a b.txt")])
    script.load([*login("u", "p"), step("TYPE I", "200 ok"), pasv() if passive else port(),
                 xfer("RETR f", send=b"\x00\xff data"), step("TYPE I", "200 ok"),
                 pasv() if passive else port(), xfer("STOR g", recv=True), step("TYPE A", "200 ok"),
                 pasv() if passive else port(), xfer("LIST", send=listing), split("QUIT", b"22", b"1 bye\r\n")])
    with ftplib.FTP() as ftp:
        ftp.connect(script.host, 21, timeout=5)
        ftp.login("u", "p")
        ftp.set_pasv(passive)
        got = io.BytesIO()
        ftp.retrbinary("RETR f", got.write)
        ftp.storbinary("STOR g", io.BytesIO(b"sent bytes"))
        lines = []
        ftp.retrlines("LIST", lines.append)
        assert ftp.quit().startswith("221")
    assert got.getvalue() == b"\x00\xff data"
    assert script.received == [b"sent bytes"]
    assert lines == ["12-31-06  08:15PM       <DIR>          sub",
                     "01-02-07  09:00AM                   42 a b.txt"]
    assert [c.split(b" ")[0] for c in script.commands] == \
        [b"USER", b"PASS", b"TYPE", b"PASV" if passive else b"PORT", b"RETR", b"TYPE",
         b"PASV" if passive else b"PORT", b"STOR", b"TYPE", b"PASV" if passive else b"PORT", b"LIST",
         b"QUIT"]
    assert script.errors == []
