"""Expected output of file transfers: the success line (whose time and rate are
measured values, so it is matched as a pattern), error lines and the closing
lines of the dispatcher, all as CP932 byte patterns."""
import re

from conftest import sj

ABORT = "処理を中止しました.\n"
TRANSFER_FAILED = "ファイル転送を継続できません. 処理を中止しました.\n"
TRANSFER_INCOMPLETE = "ファイル転送は終了しましたが処理が完全ではありません. 処理を中止しました.\n"
POST_FAILED = "ファイル転送は成功しましたが後処理で異常が発生. 処理を中止しました.\n"
TRANSFER_STOPPED = "ファイル転送を中止しました.\n"


def lit(text):
    return re.escape(sj(text) if isinstance(text, str) else text)


def report(label, action, host, src, size, dst, perm=None):
    """Pattern of one success line; groups: msec (never 0: a faster transfer
    reports 1), Kbps."""
    tail = f"  アクセス権:{perm:03d}" if perm is not None else ""
    return (lit(f"ファイル転送({label})成功.  操作:{action}  転送時間:") + rb"([1-9]\d*)" +
            lit(" msec  転送速度:") + rb"(\d+)" +
            lit(f" Kbps  リモートホスト:{host}  転送元ファイル:{src} ({size} bytes)  転送先ファイル:{dst}{tail}\n"))


def error(code, text):
    return lit(f"Vorsal-E{-code:05d}: {text}\n")


def match(pattern_parts, data, context=""):
    """Full match of the output against texts (str, literal) and patterns (bytes)."""
    pattern = b"".join(lit(p) if isinstance(p, str) else p for p in pattern_parts)
    m = re.fullmatch(pattern, data, re.S)
    assert m is not None, f"output {data!r}\n does not match {pattern!r}\n{context}"
    return m


def rate(dest_bytes, msec):
    return dest_bytes * 8 // msec * 1000 // 1024
