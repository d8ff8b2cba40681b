"""-conv and -cs with UTF-8 against pyftpdlib: the bytes stored and received
are those glibc's iconv gives (CP932 for Shift-JIS, EUC-JP-MS for EUC-JP,
ISO-2022-JP for JIS on characters the JIS and Windows tables share), and a
character the other side cannot hold, or malformed UTF-8, fails the transfer
with its own message. Runs in the C locale, as the rest of the suite."""
import subprocess

import pytest

from conftest import run_vorsal
from transfer_lines import TRANSFER_FAILED, error, match

# Kanji, kana, punctuation, ASCII and line ends, in the cells every table agrees on.
COMMON = "日本語の文章です。\nカタカナと ASCII text 123、漢字。\n" * 300 + "最後の行\n"
# With what CP932 and EUC-JP-MS add: the Windows tilde, NEC circled digits,
# an IBM extension kanji, half-width katakana.
WINDOWS = COMMON + "波～線 ①② 纊 ｶﾀｶﾅ\n"

CODES = [  # -conv name, iconv name, text
    ("sjis", "CP932", WINDOWS),
    ("euc", "EUC-JP-MS", WINDOWS),
    ("jis", "ISO-2022-JP", COMMON),
]


def iconv(data, src, dst):
    return subprocess.run(["iconv", "-f", src, "-t", dst], input=data, capture_output=True, check=True).stdout


@pytest.mark.parametrize("name,reference,text", CODES)
def test_puta_from_utf8_stores_what_iconv_gives(pyftpd, tmp_path, name, reference, text):
    (tmp_path / "a.txt").write_bytes(text.encode("utf-8"))
    r = run_vorsal(pyftpd.job("PASV", "PUTA", "a.txt", "a.txt", "-conv", f"utf.{name}"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    assert pyftpd.files() == {"a.txt": iconv(text.encode("utf-8"), "UTF-8", reference)}


@pytest.mark.parametrize("name,reference,text", CODES)
def test_geta_into_utf8_writes_what_iconv_gives(pyftpd, tmp_path, name, reference, text):
    remote = iconv(text.encode("utf-8"), "UTF-8", reference)
    pyftpd.put("a.txt", remote)
    r = run_vorsal(pyftpd.job("PASV", "GETA", "a.txt", "b.txt", "-conv", f"{name}.utf"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    # pyftpdlib sends CR LF in ASCII mode; the local text file has LF lines.
    assert (tmp_path / "b.txt").read_bytes() == iconv(remote, reference, "UTF-8")


def test_puta_to_utf8_and_back_from_shift_jis(pyftpd, tmp_path):
    sjis = WINDOWS.encode("cp932")
    (tmp_path / "a.txt").write_bytes(sjis)
    r = run_vorsal(pyftpd.job("PASV", "PUTA", "a.txt", "a.txt", "-conv", "sjis.utf"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    assert pyftpd.files() == {"a.txt": iconv(sjis, "CP932", "UTF-8")}


@pytest.mark.parametrize("content,code,text", [
    ("한국어\n".encode("utf-8"), -32243, "送信データに変換先の文字コードで表せない文字があります."),
    (b"ok \xC0\xAF\n", -32244, "送信データにUTF-8として正しくないバイト列があります."),
    (b"cut at the end \xE3\x81", -32244, "送信データにUTF-8として正しくないバイト列があります."),
])
def test_puta_refuses_what_shift_jis_cannot_hold_and_malformed_utf8(pyftpd, tmp_path, content, code, text):
    (tmp_path / "a.txt").write_bytes(content)
    r = run_vorsal(pyftpd.job("PASV", "PUTA", "a.txt", "a.txt", "-conv", "utf.sjis"), cwd=tmp_path)
    assert (r.rc, r.out) == (255, TRANSFER_FAILED.encode("cp932")), r
    match([error(code, text)], r.err)


def test_geta_refuses_malformed_utf8_from_the_server(pyftpd, tmp_path):
    pyftpd.put("a.txt", b"line\n\xED\xA0\x80\n")  # a surrogate
    r = run_vorsal(pyftpd.job("PASV", "GETA", "a.txt", "b.txt", "-conv", "utf.euc"), cwd=tmp_path)
    assert (r.rc, r.out) == (255, TRANSFER_FAILED.encode("cp932")), r
    match([error(-42244, "受信データにUTF-8として正しくないバイト列があります.")], r.err)


def test_cs_utf_sends_names_as_utf8(pyftpd, tmp_path):
    """The local name is Shift-JIS (C locale); the server gets it in UTF-8."""
    (tmp_path / "src.bin").write_bytes(b"data")
    remote = "データ/ファイル.txt"
    r = run_vorsal(pyftpd.job("PASV", "PUTB", "src.bin", remote.encode("cp932"), "-d", "0", "-cs", "utf"),
                   cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    assert pyftpd.files() == {remote: b"data"}


def test_cs_sjs_names_shift_jis_and_is_accepted(pyftpd, tmp_path):
    (tmp_path / "a.bin").write_bytes(b"data")
    r = run_vorsal(pyftpd.job("PASV", "PUTB", "a.bin", "b.bin", "-cs", "sjs"), cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    assert pyftpd.files() == {"b.bin": b"data"}


def test_standard_input_and_output_keep_their_line_ends_around_utf8(pyftpd, tmp_path):
    """Line ends through standard input and output, after characters whose
    UTF-8 bytes look like Shift-JIS lead bytes (E3 81 82 is あ)."""
    text = "あ\nい\n"
    r = run_vorsal(pyftpd.job("PASV", "PUTA", "-", "a.txt", "-conv", "utf.euc"), stdin=text.encode("utf-8"),
                   cwd=tmp_path)
    assert (r.rc, r.err) == (0, b""), r
    # pyftpdlib stores CR LF as LF; it sends CR LF back.
    assert pyftpd.files() == {"a.txt": iconv(text.encode("utf-8"), "UTF-8", "EUC-JP-MS")}
    r = run_vorsal(pyftpd.job("PASV", "GETA", "a.txt", "-", "-conv", "euc.utf"), cwd=tmp_path)
    assert r.rc == 0, r
    assert r.out == text.encode("utf-8")
