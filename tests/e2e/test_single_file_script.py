"""Single-file jobs (PUTA, PUTB, GETA, GETB) and the dispatcher around them,
against the scripted server: exact commands, output bytes, exit status and
data. Each case is one row: local files, arguments, stdin, the server's
script, and what must come out."""
import dataclasses
import os
import select
import signal
import subprocess
import time

import pytest

from conftest import VORSAL, run_vorsal, sj
from ftp_script_server import close, greet, login, pasv, port, silent, split, step, xfer
from transfer_lines import (ABORT, POST_FAILED, TRANSFER_FAILED, TRANSFER_STOPPED, error, match,
                            report)

H = "127.0.0.2"
LOGIN = ["USER user", "PASS pass"]
TEXT = b"line one\r\nline two\r\n"
LF_TEXT = TEXT.replace(b"\r\n", b"\n")   # the same text as a local text file
BIN = bytes(range(256)) * 3 + b"\r\n\x00"


def job(mode, command, src, dst, *opts):
    return [H, "user", mode, command, src, dst, "-pw", "pass", *opts]


def quit_ok():
    return step("QUIT", "221 Goodbye.")


@dataclasses.dataclass
class Case:
    id: str
    args: list
    steps: list
    commands: list
    out: list = dataclasses.field(default_factory=list)   # texts and patterns of stdout
    err: list = dataclasses.field(default_factory=list)   # texts and patterns of stderr
    rc: int = 0
    local: dict = dataclasses.field(default_factory=dict)  # files in the working directory before
    stdin: bytes = b""
    received: list = None          # data the server received, when checked
    files: dict = None             # local files afterwards, when checked


def put_steps(probe, store, data_mode=pasv, type_cmd="TYPE A", tail=(), **xfer_kw):
    # The probe asks the destination's size, so binary mode comes before SIZE.
    return [*login(), step("TYPE I", "200 ok"), *probe, step(type_cmd, "200 Type set."), data_mode(),
            xfer(store, recv=True, **xfer_kw), *tail]


# The probe of a missing destination pub/a.txt whose parent exists.
ABSENT_IN_PUB = [step("SIZE pub/a.txt", "550 No such file."), step("CWD pub", "250 ok"),
                 step("CWD a.txt", "550 Not a directory.")]
ABSENT_IN_PUB_CMDS = ["SIZE pub/a.txt", "CWD pub", "CWD a.txt"]
EXISTING_A = [step("SIZE a.txt", "213 5")]
# A PUTA to a new a.txt in the login directory: its steps and commands.
NEW_A_TXT = put_steps([step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No.")], "STOR a.txt",
                      tail=[quit_ok()])
NEW_A_TXT_COMMANDS = LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "QUIT"]

CASES = [
    Case("puta-create-in-parent",
         job("PASV", "PUTA", "a.txt", "pub/a.txt"),
         put_steps(ABSENT_IN_PUB, "STOR a.txt", tail=[quit_ok()]),
         LOGIN + ["TYPE I"] + ABSENT_IN_PUB_CMDS + ["TYPE A", "PASV", "STOR a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "pub/a.txt")],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("putb-source-with-backslashes-to-directory-with-double-slash",
         job("ACTV", "PUTB", "dir\\sub\\a.bin", "/pub//in/"),
         put_steps([step("SIZE /pub/in/a.bin", "550 No."), step("CWD /pub/in", "250 ok"),
                    step("CWD a.bin", "550 No.")], "STOR a.bin", data_mode=port, type_cmd="TYPE I",
                   tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE /pub/in/a.bin", "CWD /pub/in", "CWD a.bin", "TYPE I", "PORT", "STOR a.bin", "QUIT"],
         out=[report("PUTB", "create", H, "dir\\sub\\a.bin", len(BIN), "/pub/in/a.bin")],
         local={"dir\\sub\\a.bin": BIN}, received=[BIN]),
    Case("putb-into-missing-directories-without-question",
         job("PASV", "PUTB", "a.bin", "new/deep/a.bin", "-d", "0"),
         put_steps([step("SIZE new/deep/a.bin", "550 No."), step("CWD new/deep", "550 No."),
                    step("CWD new", "550 No."), step("MKD new", '257 "new" created.'),
                    step("CWD new", "250 ok"), step("MKD deep", '257 "deep" created.'),
                    step("CWD deep", "250 ok")], "STOR a.bin", type_cmd="TYPE I", tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE new/deep/a.bin", "CWD new/deep", "CWD new", "MKD new", "CWD new", "MKD deep",
                  "CWD deep", "TYPE I", "PASV", "STOR a.bin", "QUIT"],
         out=[report("PUTB", "create + make directory", H, "a.bin", len(BIN), "new/deep/a.bin")],
         local={"a.bin": BIN}, received=[BIN]),
    Case("puta-append-onto-existing-file",
         job("PASV", "PUTA", "a.txt", "a.txt", "-append"),
         put_steps(EXISTING_A, "APPE a.txt", tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.txt", "TYPE A", "PASV", "APPE a.txt", "QUIT"],
         out=[report("PUTA", "append", H, "a.txt", len(TEXT), "a.txt")],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-append-onto-missing-file-creates-it",
         job("PASV", "PUTA", "a.txt", "a.txt", "-append", "-w", "0"),
         put_steps([step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No.")], "APPE a.txt",
                   tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "APPE a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "a.txt")],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-append-onto-missing-file-refused-by-w2",
         job("PASV", "PUTA", "a.txt", "a.txt", "-append", "-w", "2"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-33210, "追加先ファイルが存在しません.")], rc=255,
         local={"a.txt": TEXT}),
    Case("puta-overwrite-question-answered-y",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         put_steps(EXISTING_A, "STOR a.txt", tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.txt", "TYPE A", "PASV", "STOR a.txt", "QUIT"],
         out=["ファイル( a.txt ) がすでに存在します。上書きしますか？ (y/n) ",
              report("PUTA", "overwrite", H, "a.txt", len(TEXT), "a.txt")],
         local={"a.txt": TEXT}, stdin=b"y\n", received=[TEXT]),
    Case("puta-overwrite-question-answered-n",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         [*login(), step("TYPE I", "200 ok"), *EXISTING_A, quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "QUIT"],
         out=["ファイル( a.txt ) がすでに存在します。上書きしますか？ (y/n) ", TRANSFER_STOPPED],
         rc=1, local={"a.txt": TEXT}, stdin=b"n\n", received=[]),
    Case("puta-overwrite-question-answered-upper-case-y-cancels",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         [*login(), step("TYPE I", "200 ok"), *EXISTING_A, quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "QUIT"],
         out=["ファイル( a.txt ) がすでに存在します。上書きしますか？ (y/n) ", TRANSFER_STOPPED],
         rc=1, local={"a.txt": TEXT}, stdin=b"Y\n", received=[]),
    Case("puta-overwrite-question-at-end-of-input-cancels",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         [*login(), step("TYPE I", "200 ok"), *EXISTING_A, quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "QUIT"],
         out=["ファイル( a.txt ) がすでに存在します。上書きしますか？ (y/n) ", TRANSFER_STOPPED],
         rc=1, local={"a.txt": TEXT}, stdin=b""),
    Case("puta-existing-destination-refused-by-w2",
         job("PASV", "PUTA", "a.txt", "a.txt", "-w", "2"),
         [*login(), step("TYPE I", "200 ok"), *EXISTING_A, quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-33200, "転送先ファイルがすでに存在します.")], rc=255,
         local={"a.txt": TEXT}),
    Case("puta-missing-directory-question-answered-n",
         job("PASV", "PUTA", "a.txt", "pub/x/a.txt"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub/x/a.txt", "550 No."), step("CWD pub/x", "550 No."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub/x/a.txt", "CWD pub/x", "QUIT"],
         out=["転送先にディレクトリ( pub/x ) が存在しません。作成しますか？ (y/n) ", TRANSFER_STOPPED],
         rc=1, local={"a.txt": TEXT}, stdin=b"n\n"),
    Case("puta-missing-directory-refused-by-d2",
         job("PASV", "PUTA", "a.txt", "pub/x/a.txt", "-d", "2"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub/x/a.txt", "550 No."), step("CWD pub/x", "550 No."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub/x/a.txt", "CWD pub/x", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-33300, "転送先ディレクトリが存在しません. 転送できません.")],
         rc=255, local={"a.txt": TEXT}),
    Case("puta-destination-is-a-directory",
         job("PASV", "PUTA", "a.txt", "pub/in"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub/in", "550 No."), step("CWD pub", "250 ok"), step("CWD in", "250 ok"),
          quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub/in", "CWD pub", "CWD in", "QUIT"],
         out=[TRANSFER_FAILED],
         err=[error(-33100, "転送先ファイル名と同名のディレクトリが存在します. 転送できません.")],
         rc=255, local={"a.txt": TEXT}),
    Case("puta-refused-change-into-parent-of-existing-file",
         job("PASV", "PUTA", "a.txt", "pub/a.txt"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub/a.txt", "213 7"), step("CWD pub", "550 No."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub/a.txt", "CWD pub", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-35100, "転送先ファイルの存在確認中にＮＧ応答を受信しました.")],
         rc=255, local={"a.txt": TEXT}),
    Case("puta-name-directly-under-the-root-is-looked-up-there",
         job("PASV", "PUTA", "a.txt", "/a.txt"),
         put_steps([step("SIZE /a.txt", "550 No."), step("CWD /", "250 ok"), step("CWD a.txt", "550 No.")],
                   "STOR a.txt", tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE /a.txt", "CWD /", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "/a.txt")],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-source-missing",
         job("PASV", "PUTA", "nothere.txt", "a.txt"),
         [*login(), quit_ok()], LOGIN + ["QUIT"],
         out=[TRANSFER_FAILED], err=[error(-33000, "転送対象ファイルが存在しません.")], rc=255),
    Case("puta-source-is-a-directory",
         job("PASV", "PUTA", "sub", "a.txt"),
         [*login(), quit_ok()], LOGIN + ["QUIT"],
         out=[TRANSFER_FAILED], err=[error(-33000, "転送対象ファイルが存在しません.")], rc=255,
         local={"sub/keep": b""}),
    Case("puta-from-standard-input-expands-line-ends",
         job("PASV", "PUTA", "-", "a.txt"),
         NEW_A_TXT, NEW_A_TXT_COMMANDS,
         out=[report("PUTA", "create", H, "-", 22, "a.txt")],
         stdin=b"first line\nsecond\n\n", received=[b"first line\r\nsecond\r\n\r\n"]),
    # An LF file goes out with CR LF lines, as the same text from standard
    # input does; the report counts the file's own bytes.
    Case("puta-lf-file-goes-out-with-cr-lf",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         NEW_A_TXT, NEW_A_TXT_COMMANDS,
         out=[report("PUTA", "create", H, "a.txt", len(LF_TEXT), "a.txt")],
         local={"a.txt": LF_TEXT}, received=[TEXT]),
    Case("puta-from-standard-input-keeps-one-cr-of-cr-lf",
         job("PASV", "PUTA", "-", "a.txt"),
         NEW_A_TXT, NEW_A_TXT_COMMANDS,
         out=[report("PUTA", "create", H, "-", len(TEXT), "a.txt")],
         stdin=b"line one\r\nline two\n", received=[TEXT]),
    Case("putb-from-standard-input-sends-bytes-as-read",
         job("ACTV", "PUTB", "-", "a.bin"),
         put_steps([step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No.")], "STOR a.bin",
                   data_mode=port, type_cmd="TYPE I", tail=[quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.bin", "CWD a.bin", "TYPE I", "PORT", "STOR a.bin", "QUIT"],
         out=[report("PUTB", "create", H, "-", len(BIN), "a.bin")],
         stdin=BIN, received=[BIN]),
    Case("puta-stor-refused",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No."), step("TYPE A", "200 ok"),
          pasv(), step("STOR a.txt", "553 Not allowed."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-37100, "ファイル送信要求(STOR)が受付られませんでした.")],
         rc=255, local={"a.txt": TEXT}),
    Case("puta-permission-644",
         job("PASV", "PUTA", "a.txt", "pub/a.txt", "-p", "644"),
         put_steps(ABSENT_IN_PUB, "STOR a.txt",
                   tail=[step("SITE CHMOD 644 a.txt", "200 SITE CHMOD successful."), quit_ok()]),
         LOGIN + ["TYPE I"] + ABSENT_IN_PUB_CMDS + ["TYPE A", "PASV", "STOR a.txt", "SITE CHMOD 644 a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "pub/a.txt", perm=644)],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-permission-with-leading-zero",
         job("PASV", "PUTA", "a.txt", "a.txt", "-p", "044"),
         put_steps([step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No.")], "STOR a.txt",
                   tail=[step("SITE CHMOD 044 a.txt", "200 ok"), quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "SITE CHMOD 044 a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "a.txt", perm=44)],
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-permission-refused-after-the-transfer",
         job("PASV", "PUTA", "a.txt", "a.txt", "-p", "600"),
         put_steps([step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No.")], "STOR a.txt",
                   tail=[step("SITE CHMOD 600 a.txt", "500 Unknown SITE command."), quit_ok()]),
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "SITE CHMOD 600 a.txt", "QUIT"],
         out=[POST_FAILED],
         err=[error(-39300, "アクセス権変更が受け付けられませんでした.サーバがサポートしていない可能性があります.")],
         rc=255, local={"a.txt": TEXT}, received=[TEXT]),
    Case("puta-quit-refused-after-success",
         job("PASV", "PUTA", "a.txt", "a.txt"),
         put_steps([step("SIZE a.txt", "550 No."), step("CWD a.txt", "550 No.")], "STOR a.txt",
                   tail=[step("QUIT", "500 No.")]),
         LOGIN + ["TYPE I", "SIZE a.txt", "CWD a.txt", "TYPE A", "PASV", "STOR a.txt", "QUIT"],
         out=[report("PUTA", "create", H, "a.txt", len(TEXT), "a.txt")],
         err=[error(-15200, "リモートホストとの接続終了中にＮＧ応答を受信しました.")], rc=255,
         local={"a.txt": TEXT}, received=[TEXT]),
    Case("line-break-in-a-name-is-never-sent",
         job("PASV", "PUTA", "a.txt", "x\r\nDELE important"),
         [*login(), step("TYPE I", "200 ok"), quit_ok()], LOGIN + ["TYPE I"],
         out=[TRANSFER_FAILED], err=[error(-30049, "名前に改行文字が含まれているため送信できません.")],
         rc=255, local={"a.txt": TEXT}),
    Case("getb-of-a-remote-directory",
         job("PASV", "GETB", "pub", "x.bin"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub", "550 Not a regular file."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-43000, "転送対象ファイルが存在しません.")], rc=255,
         files={}),
    Case("geta-to-standard-output-reports-on-standard-error",
         job("PASV", "GETA", "pub/a.txt", "-"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE pub/a.txt", "213 20"), step("TYPE A", "200 ok"),
          pasv(), xfer("RETR pub/a.txt", send=TEXT), quit_ok()],
         LOGIN + ["TYPE I", "SIZE pub/a.txt", "TYPE A", "PASV", "RETR pub/a.txt", "QUIT"],
         out=["line one\nline two\n"], err=[report("GETA", "print", H, "pub/a.txt", len(TEXT), "-")]),
    Case("geta-same-path-as-the-source",
         job("ACTV", "GETA", "sub/a.txt", "!!"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE sub/a.txt", "213 20"), step("TYPE A", "200 ok"),
          port(), xfer("RETR sub/a.txt", send=TEXT), quit_ok()],
         LOGIN + ["TYPE I", "SIZE sub/a.txt", "TYPE A", "PORT", "RETR sub/a.txt", "QUIT"],
         out=[report("GETA", "create", H, "sub/a.txt", len(TEXT), "sub/a.txt")],
         local={"sub/old": b"x"}, files={"sub/old": b"x", "sub/a.txt": LF_TEXT}),
    # A server that doubles the CR of a CR LF file in ASCII mode (Pure-FTPd and
    # GNU inetutils ftpd do) still gives an LF file; a CR inside a line stays.
    Case("geta-from-a-server-that-doubles-the-cr",
         job("PASV", "GETA", "a.txt", "a.txt"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.txt", "213 18"), step("TYPE A", "200 ok"),
          pasv(), xfer("RETR a.txt", send=b"one\r\r\ntwo\rthree\r\r\n"), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.txt", "TYPE A", "PASV", "RETR a.txt", "QUIT"],
         out=[report("GETA", "create", H, "a.txt", 18, "a.txt")],
         files={"a.txt": b"one\ntwo\rthree\n"}),
    Case("getb-into-missing-local-directory-without-question",
         job("PASV", "GETB", "a.bin", "in/new/a.bin", "-d", "0"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", send=BIN), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin", "QUIT"],
         out=[report("GETB", "create + make directory", H, "a.bin", len(BIN), "in/new/a.bin")],
         local={"in/keep": b""}, files={"in/keep": b"", "in/new/a.bin": BIN}),
    Case("getb-local-file-exists-question-answered-n",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "QUIT"],
         out=["ファイル( a.bin ) がすでに存在します。上書きしますか？ (y/n) ", TRANSFER_STOPPED], rc=1,
         stdin=b"n\n", local={"a.bin": b"old"}, files={"a.bin": b"old"}),
    Case("getb-local-destination-is-a-directory",
         job("PASV", "GETB", "a.bin", "d"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "QUIT"],
         out=[TRANSFER_FAILED],
         err=[error(-43100, "転送先ファイル名と同名のディレクトリが存在します. 転送できません.")], rc=255,
         local={"d/keep": b""}),
    Case("getb-retr-refused",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
          pasv(), step("RETR a.bin", "550 Permission denied."), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin", "QUIT"],
         out=[TRANSFER_FAILED], err=[error(-47100, "ファイル受信要求が受付られませんでした.")], rc=255,
         files={}),
    Case("getb-data-connection-breaks-no-quit",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", send=BIN, reset=True, final=None), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin"],
         out=[TRANSFER_FAILED],
         err=[error(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.")], rc=255),
    # The data connection ends before the size SIZE gave, and the server
    # still says 226: the file did not arrive whole, the old one stays.
    Case("getb-data-short-of-its-size-despite-226",
         job("PASV", "GETB", "a.bin", "a.bin", "-w", "0"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", send=BIN[:500]), quit_ok()],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin"],
         out=[TRANSFER_FAILED],
         err=[error(-42245, "ファイルのコンテンツデータ受信中に異常が発生しました.")], rc=255,
         local={"a.bin": b"old"}, files={"a.bin": b"old"}),
    Case("replies-in-several-segments-and-multi-line",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [split(None, b"220-Welcome\r\n", b"220-to the\r\n220 server\r\n"),
          split("USER user", b"331 Pass", b"word required.\r\n"),
          split("PASS pass", b"230-Hello\r\n", b"230 Logged in.\r\n"),
          step("TYPE I", "200 ok"), split("SIZE a.bin", b"21", b"3 771\r\n"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", send=BIN), split("QUIT", b"221-Bye\r\n221 Bye.\r\n")],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin", "QUIT"],
         out=[report("GETB", "create", H, "a.bin", len(BIN), "a.bin")], files={"a.bin": BIN}),
    Case("greeting-refused",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [greet("421 Too many connections.")], [],
         out=[ABORT], err=[error(-15100, "リモートホストへの接続は成功しましたが,ＮＧ応答を受信しました.")],
         rc=255),
    Case("login-refused-still-sends-quit",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [greet(), step("USER user", "331 ok"), step("PASS pass", "530 Login incorrect."), quit_ok()],
         LOGIN + ["QUIT"],
         out=[ABORT], err=[error(-17200, "リモートホストへのログインに失敗しました.")], rc=255),
    Case("server-closes-after-user-no-quit",
         job("PASV", "GETB", "a.bin", "a.bin"),
         [greet(), close("USER user")], ["USER user"],
         out=[ABORT], err=[error(-12145, "リモートホストへのログイン中に通信異常が発生しました.")], rc=255),
]


def _prepare(tmp_path, local):
    for name, data in local.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def _local_files(tmp_path):
    return {str(p.relative_to(tmp_path)): p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()}


def _commands(script):
    # PORT carries the client's ephemeral port: compare its verb only.
    return [c.decode("cp932") if not c.startswith(b"PORT ") else "PORT" for c in script.commands]


def run_case(script, tmp_path, case, **kw):
    _prepare(tmp_path, case.local)
    script.load(case.steps)
    res = run_vorsal(case.args, stdin=case.stdin, cwd=tmp_path, **kw)
    script.wait_idle()
    match(case.out, res.out, res)
    match(case.err, res.err, res)
    assert res.rc == case.rc, res
    assert _commands(script) == case.commands, res
    assert script.errors == []
    if case.received is not None:
        assert script.received == case.received
    if case.files is not None:
        assert _local_files(tmp_path) == {**case.local, **case.files}
    return res


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_single_file_job(script, tmp_path, case):
    run_case(script, tmp_path, case)


W00047 = "Vorsal-W00047: データ受信タイムアウト.試行回数 [1/1]\n"
W00034 = "Vorsal-W00034: 接続リクエスト待ちタイムアウト.試行回数 [1/1]\n"

# One time-out per place where the dispatcher must leave without QUIT.
TIMEOUT_CASES = [
    Case("login-times-out",
         job("PASV", "GETB", "a.bin", "a.bin", "-wt", "1"),
         [greet(), silent("USER user")], ["USER user"],
         out=[ABORT],
         err=[W00047, error(-12147, "リモートホストへのログイン中に通信タイムアウトが発生しました.")], rc=255),
    Case("receive-times-out",
         job("PASV", "GETB", "a.bin", "a.bin", "-wt", "1"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
          pasv(), xfer("RETR a.bin", hold_data=True, final=None)],
         LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin"],
         out=[TRANSFER_FAILED],
         err=[W00047, error(-42247, "ファイルのコンテンツデータ受信中にタイムアウトが発生しました.")], rc=255),
    Case("active-data-connection-never-comes",
         job("ACTV", "PUTB", "a.bin", "a.bin", "-wt", "1"),
         [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No."), step("TYPE I", "200 ok"),
          port(), xfer("STOR a.bin", connect=False, final="425 Can't open data connection.")],
         LOGIN + ["TYPE I", "SIZE a.bin", "CWD a.bin", "TYPE I", "PORT", "STOR a.bin"],
         out=[TRANSFER_FAILED],
         err=[W00034, error(-31734, "アクティブモードのデータセッション確立中にタイムアウトが発生しました.")],
         rc=255, local={"a.bin": BIN}),
    Case("completion-reply-times-out",
         job("PASV", "PUTB", "a.bin", "a.bin", "-wt", "1"),
         put_steps([step("SIZE a.bin", "550 No."), step("CWD a.bin", "550 No.")], "STOR a.bin",
                   type_cmd="TYPE I", final=None),
         LOGIN + ["TYPE I", "SIZE a.bin", "CWD a.bin", "TYPE I", "PASV", "STOR a.bin"],
         out=[TRANSFER_FAILED],
         err=[W00047, error(-32347, "転送完了メッセージ受信中にタイムアウトが発生しました.")],
         rc=255, local={"a.bin": BIN}, received=[BIN]),
]


@pytest.mark.parametrize("case", TIMEOUT_CASES, ids=[c.id for c in TIMEOUT_CASES])
def test_time_out_ends_without_quit(script, tmp_path, case):
    run_case(script, tmp_path, case)


def _open_files_under(pid, folder):
    """What the process holds open under folder (a file without a name shows
    as "<folder>/#<inode> (deleted)")."""
    held = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(str(folder)):
            held.append(target)
    return held


@pytest.mark.parametrize("sig", ["SIGKILL", "SIGTERM"])
@pytest.mark.parametrize("existing", [True, False], ids=["over-a-file", "new-file"])
def test_a_receive_killed_midway_leaves_the_folder_as_it_was(script, tmp_path, sig, existing):
    """A run stopped while the file comes (a scheduler's time limit, a
    reboot) leaves neither a partial file nor a temporary one, and the file
    it was to replace whole."""
    before = {"a.bin": b"OLD"} if existing else {}
    _prepare(tmp_path, before)
    script.load([*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", f"213 {len(BIN)}"),
                 step("TYPE I", "200 ok"), pasv(), xfer("RETR a.bin", send=BIN[:100], hold_data=True, final=None)])
    proc = subprocess.Popen([VORSAL, *job("PASV", "GETB", "a.bin", "a.bin", "-w", "0", "-wt", "30")], cwd=tmp_path,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not _open_files_under(proc.pid, tmp_path) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert _open_files_under(proc.pid, tmp_path), "the receive never opened its file"
        time.sleep(0.2)  # the first 100 bytes are written
        proc.send_signal(getattr(signal, sig))
        proc.wait(timeout=10)
    finally:
        proc.kill()
        proc.wait()
    assert sorted(os.listdir(tmp_path)) == sorted(before)
    assert _local_files(tmp_path) == before


def test_password_typed_at_the_terminal(script, tmp_path):
    """Without -pw the password is read from the terminal without echo."""
    script.load([*login("user", "typed pw"), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"),
                 step("TYPE I", "200 ok"), pasv(), xfer("RETR a.bin", send=BIN), quit_ok()])
    master, slave = os.openpty()
    # A new session whose controlling terminal is the pseudo-terminal on stdin.
    proc = subprocess.Popen(["setsid", "-w", "-c", VORSAL, H, "user", "PASV", "GETB", "a.bin", "a.bin"],
                            cwd=tmp_path, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    prompt = sj("パスワードを入力してください： ")
    err = b""
    deadline = time.monotonic() + 10
    while prompt not in err and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.2)
        if ready:
            err += os.read(proc.stderr.fileno(), 4096)
    os.write(master, b"typed pw\r")
    out, rest = proc.communicate(timeout=20)
    echoed = b""
    while select.select([master], [], [], 0)[0]:
        try:
            echoed += os.read(master, 4096)
        except OSError:
            break
    os.close(master)
    script.wait_idle()
    assert proc.returncode == 0
    assert err + rest == prompt
    match(["\n", report("GETB", "create", H, "a.bin", len(BIN), "a.bin")], out)
    assert b"typed" not in echoed
    assert _commands(script) == ["USER user", "PASS typed pw", "TYPE I", "SIZE a.bin", "TYPE I", "PASV",
                                 "RETR a.bin", "QUIT"]
    assert (tmp_path / "a.bin").read_bytes() == BIN


def test_mark_and_completion_in_one_segment(script, tmp_path):
    """A server whose data connection is already open may send the 125 mark,
    the data and the 226 completion so fast that both replies arrive together."""
    run_case(script, tmp_path, Case(
        "mark-and-completion-together",
        job("PASV", "GETB", "a.bin", "a.bin"),
        [*login(), step("TYPE I", "200 ok"), step("SIZE a.bin", "213 771"), step("TYPE I", "200 ok"),
         pasv(), xfer("RETR a.bin", send=BIN, mark="125 Data connection already open.", together=True),
         quit_ok()],
        LOGIN + ["TYPE I", "SIZE a.bin", "TYPE I", "PASV", "RETR a.bin", "QUIT"],
        out=[report("GETB", "create", H, "a.bin", len(BIN), "a.bin")], files={"a.bin": BIN}))


def test_a_core_dump_never_holds_the_password(script, tmp_path):
    """A run stopped by SIGQUIT with core dumps allowed (the system writes
    them into the working folder here) leaves no core file: the run holds a
    password from its start, so it is never dumped."""
    script.load([*login(), silent("TYPE I")])
    with open("/proc/sys/kernel/core_pattern", "rb") as pattern:
        if pattern.read().strip() not in (b"core", b"core.%p"):
            pytest.skip("core files are not written into the working folder on this system")
    proc = subprocess.Popen(["prlimit", "--core=unlimited", VORSAL, *job("PASV", "GETB", "a.bin", "a.bin", "-wt", "30")],
                            cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while b"TYPE I" not in script.commands and time.monotonic() < deadline:
            time.sleep(0.02)
        assert b"TYPE I" in script.commands
        proc.send_signal(signal.SIGQUIT)
        assert proc.wait(timeout=10) == -signal.SIGQUIT
    finally:
        proc.kill()
        proc.wait()
    assert [name for name in os.listdir(tmp_path) if name.startswith("core")] == []
