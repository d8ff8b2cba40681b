"""ASCII transfers move blocks of units (a send reads and sends 32 units of
2 KiB at a time, a receive takes up to 64) while each unit is still expanded
and converted by itself: the bytes on the wire and in the file, the hash marks
and the failures are those of one unit at a time, wherever a character, a
CR LF or the end of the file falls against the units and the blocks. The
scripted server records the exact bytes a send puts on the wire."""
import re
import subprocess
import time

import pytest

from conftest import run_vorsal
from ftp_script_server import login, pasv, step, xfer
from transfer_lines import TRANSFER_FAILED, error, match, report

H = "127.0.0.2"
UNIT = 2048
SEND_BLOCK = 32 * UNIT
RECEIVE_BLOCK = 64 * UNIT
LINE = "日本語の文章、テキスト。ASCII text 123\n"


def iconv(data, src, dst):
    return subprocess.run(["iconv", "-f", src, "-t", dst], input=data, capture_output=True, check=True).stdout


def text_of(size, pieces, line):
    """size bytes of whole lines of `line` (bytes), with each piece (bytes) at
    its offset; dots fill what no whole line fits."""
    out = bytearray()
    for offset, piece in sorted(pieces.items()) + [(size, b"")]:
        gap = offset - len(out)
        assert gap >= 0, offset
        out += line * (gap // len(line)) + b"." * (gap % len(line)) + piece
    assert len(out) == size
    return bytes(out)


def expand(text):
    """The wire's line ends of a local text: an LF without a CR before it becomes CR LF."""
    return re.sub(rb"(?<!\r)\n", b"\r\n", text)


def strip(wire):
    """The local line ends of wire text: CRs directly before an LF go."""
    return re.sub(rb"\r+\n", b"\n", wire)


def job(mode, command, src, dst, *opts):
    return [H, "user", mode, command, src, dst, "-pw", "pass", *opts]


def put_steps():
    return [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No."),
            step("TYPE A", "200 ok"), pasv(), xfer("STOR a.txt", recv=True), step("QUIT", "221 Goodbye.")]


def paced(wire, *cuts):
    """The wire's bytes sent in pieces ending at the cuts, with a pause after
    each, so that the client's receives end there and not at a unit's end."""
    def pieces():
        start = 0
        for cut in [*cuts, len(wire)]:
            yield wire[start:cut]
            time.sleep(0.1)
            start = cut
    return pieces


def get_steps(wire, send=None):
    return [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", f"213 {len(wire)}"), step("TYPE A", "200 ok"),
            pasv(), xfer("RETR a.txt", send=send or wire), step("QUIT", "221 Goodbye.")]


def hash_line(count):
    return "#" * count + "\n"


# A UTF-8 text of four send blocks exactly: a character across a unit and
# across a block, CR LF split at a unit and at a block, LF as the last byte of
# a block and the first of the next.
SEND_TEXT = text_of(4 * SEND_BLOCK, {
    UNIT - 1: "日".encode(),
    2 * UNIT - 1: b"\r\n",
    SEND_BLOCK - 2: "本".encode(),
    2 * SEND_BLOCK - 1: b"\n\n",
    3 * SEND_BLOCK - 1: b"\r\n",
}, LINE.encode())

# A Shift-JIS wire text of three receive blocks exactly: a character across a
# unit and across a block, CR LF split at a unit and at a block, a CR that is
# data just before a block's end.
RECEIVE_WIRE = text_of(3 * RECEIVE_BLOCK, {
    UNIT - 1: "日".encode("cp932"),
    2 * UNIT - 1: b"\r\n",
    RECEIVE_BLOCK - 1: "本".encode("cp932"),
    2 * RECEIVE_BLOCK - 3: b"\rx\r\n",
}, LINE.replace("\n", "\r\n").encode("cp932"))


@pytest.mark.parametrize("conv", [None, "utf.sjis"])
def test_puta_sends_units_across_blocks_as_one_text(script, tmp_path, conv):
    (tmp_path / "a.txt").write_bytes(SEND_TEXT)
    script.load(put_steps())
    r = run_vorsal(job("PASV", "PUTA", "a.txt", "a.txt", "-hash", *(["-conv", conv] if conv else [])), cwd=tmp_path)
    script.wait_idle()
    assert script.errors == []
    wire = expand(SEND_TEXT)
    assert script.received == [iconv(wire, "UTF-8", "CP932") if conv else wire]
    # One mark per unit of the file's bytes.
    match([hash_line(len(SEND_TEXT) // UNIT), report("PUTA", "create", H, "a.txt", len(SEND_TEXT), "a.txt")],
          r.out, r)
    assert (r.rc, r.err) == (0, b""), r


@pytest.mark.parametrize("paced_at", [(), (UNIT, RECEIVE_BLOCK + 777)], ids=["at-once", "paced"])
@pytest.mark.parametrize("conv", [None, "sjis.utf"])
def test_geta_receives_units_across_blocks_as_one_text(script, tmp_path, conv, paced_at):
    """At once the receives take whole blocks; paced, one ends inside a
    character and one inside a unit."""
    script.load(get_steps(RECEIVE_WIRE, paced(RECEIVE_WIRE, *paced_at)))
    r = run_vorsal(job("PASV", "GETA", "a.txt", "b.txt", "-hash", *(["-conv", conv] if conv else [])), cwd=tmp_path)
    script.wait_idle()
    assert script.errors == []
    text = strip(RECEIVE_WIRE)
    assert (tmp_path / "b.txt").read_bytes() == (iconv(text, "CP932", "UTF-8") if conv else text)
    # One mark per unit of the wire's bytes.
    match([hash_line(len(RECEIVE_WIRE) // UNIT), report("GETA", "create", H, "a.txt", len(RECEIVE_WIRE), "b.txt")],
          r.out, r)
    assert (r.rc, r.err) == (0, b""), r


def test_puta_from_standard_input_sends_its_half_units_across_blocks(script, tmp_path):
    """Standard input is read in units of 1023 bytes, 32 to a block."""
    script.load(put_steps())
    r = run_vorsal(job("PASV", "PUTA", "-", "a.txt", "-hash", "-conv", "utf.sjis"), stdin=SEND_TEXT, cwd=tmp_path)
    script.wait_idle()
    wire = expand(SEND_TEXT)
    assert script.received == [iconv(wire, "UTF-8", "CP932")]
    match([hash_line(-(-len(SEND_TEXT) // 1023)), report("PUTA", "create", H, "-", len(wire), "a.txt")], r.out, r)
    assert (r.rc, r.err) == (0, b""), r


# A character Shift-JIS has not got in the second block's third unit: the
# units before it go out (converted) and are counted, the rest does not.
BAD_AT = SEND_BLOCK + 2 * UNIT + 100
# (The unit before it ends between characters.)
BAD_SEND = text_of(3 * SEND_BLOCK, {BAD_AT // UNIT * UNIT: b".", BAD_AT: "한".encode()}, LINE.encode())


def test_puta_stops_at_the_unit_that_fails_to_convert(script, tmp_path):
    (tmp_path / "a.txt").write_bytes(BAD_SEND)
    script.load(put_steps())
    r = run_vorsal(job("PASV", "PUTA", "a.txt", "a.txt", "-hash", "-conv", "utf.sjis"), cwd=tmp_path)
    script.wait_idle()
    units_before = BAD_AT // UNIT
    assert script.received == [iconv(expand(BAD_SEND[:units_before * UNIT]), "UTF-8", "CP932")]
    assert r.rc == 255, r
    match(["#" * units_before, TRANSFER_FAILED], r.out, r)
    match([error(-32243, "送信データに変換先の文字コードで表せない文字があります.")], r.err, r)


def test_geta_to_standard_output_writes_the_units_before_the_one_that_fails(script, tmp_path):
    """Malformed UTF-8 (a surrogate) in the second receive block's third unit."""
    bad_at = RECEIVE_BLOCK + 2 * UNIT + 100
    wire = text_of(2 * RECEIVE_BLOCK, {bad_at // UNIT * UNIT: b".", bad_at: b"\xED\xA0\x80"},
                   LINE.replace("\n", "\r\n").encode())
    script.load(get_steps(wire))
    r = run_vorsal(job("PASV", "GETA", "a.txt", "-", "-hash", "-conv", "utf.sjis"), cwd=tmp_path)
    script.wait_idle()
    units_before = bad_at // UNIT
    assert r.rc == 255, r
    assert r.out == iconv(strip(wire[:units_before * UNIT]), "UTF-8", "CP932") + TRANSFER_FAILED.encode("cp932"), r
    # Hash marks of a receive to standard output go to the error stream.
    match(["#" * units_before, error(-42244, "受信データにUTF-8として正しくないバイト列があります.")], r.err, r)


@pytest.mark.parametrize("direction", ["send", "receive"])
def test_a_nul_byte_ends_the_converted_text_of_its_unit(script, tmp_path, direction):
    """The converters stop at a NUL byte: the rest of its unit is dropped,
    whatever block the unit lies in and wherever a receive ends."""
    nul_at = SEND_BLOCK + UNIT + 10
    rest = SEND_BLOCK + 2 * UNIT
    if direction == "send":
        text = text_of(2 * SEND_BLOCK, {nul_at: b"\0"}, LINE.encode())
        (tmp_path / "a.txt").write_bytes(text)
        script.load(put_steps())
        r = run_vorsal(job("PASV", "PUTA", "a.txt", "a.txt", "-conv", "utf.sjis"), cwd=tmp_path)
        script.wait_idle()
        kept = expand(text[:rest])
        kept = kept[:kept.index(b"\0")] + expand(text[rest:])
        assert script.received == [iconv(kept, "UTF-8", "CP932")]
    else:
        wire = text_of(2 * RECEIVE_BLOCK, {nul_at: b"\0"}, LINE.replace("\n", "\r\n").encode("cp932"))
        script.load(get_steps(wire, paced(wire, nul_at + 5)))
        r = run_vorsal(job("PASV", "GETA", "a.txt", "b.txt", "-conv", "sjis.utf"), cwd=tmp_path)
        script.wait_idle()
        kept = wire[:nul_at] + wire[rest:]
        assert (tmp_path / "b.txt").read_bytes() == iconv(strip(kept), "CP932", "UTF-8")
    assert (r.rc, r.err) == (0, b""), r
