"""Delivery confirmation (-c) and the job's record (-report): ProFTPD with
mod_digest (HASH SHA-256), the scripted store offering only XMD5 or only
XCRC, or lying about a digest or a size, and vsftpd (nothing but SIZE).
Each case checks the commands the server received, the confirmation lines,
the exit status, and the files that result; the records are parsed as JSON."""
import hashlib
import json
import os
import random
import re
import subprocess
import zlib

import pytest

from conftest import run_vorsal, sj
from digest_server import DigestStore
from ftp_script_server import ScriptServer
from transfer_lines import TRANSFER_FAILED, TRANSFER_INCOMPLETE, error, lit, match, report

PROFTPD_HOST = "127.0.0.28"   # conftest's proftpd_digest
SCRIPT_HOST = "127.0.0.29"
DATA = bytes(range(256)) * 40 + b"\r\n\x00 end"   # 10,249 bytes, CR LF inside
OLD = b"the old local copy\n"
# Many of the digest's 256 KiB blocks and a piece: digested on a thread of its own.
BLOCK = 256 * 1024
BIG = random.Random(28).randbytes(5 * BLOCK + 77)

DIGEST_WORD = {"XMD5": lambda d: hashlib.md5(d).hexdigest(), "XCRC": lambda d: "%08x" % zlib.crc32(d),
               "HASH SHA-256": lambda d: hashlib.sha256(d).hexdigest()}


def confirmed(label, method, data, remote, line_ends=None):
    digest = "" if method == "SIZE" else f"  ダイジェスト:{DIGEST_WORD[method](data)}"
    ends = f"  改行:{line_ends}" if line_ends else ""
    return f"送達確認({label})成功.  方式:{method}  サイズ:{len(data)} bytes{digest}{ends}  リモートファイル:{remote}\n"


def differs(label, remote, method, data, server_size=None, server_digest=None):
    line = f"送達確認({label})失敗. リモートファイル( {remote} )は転送したデータと一致しません.  方式:{method}"
    line += f"  サイズ:{len(data)} bytes"
    if server_size is not None:
        line += f" (サーバ:{server_size} bytes)"
    if method != "SIZE":
        line += f"  ダイジェスト:{DIGEST_WORD[method](data)}"
        if server_digest is not None:
            line += f" (サーバ:{server_digest})"
    return line + "\n"


def only_size_warning(code):
    return sj(f"Vorsal-W{code:05d}: サーバがSIZE以外の送達確認方法を提供していません.ファイルサイズのみで確認します.\n")


@pytest.fixture
def local(tmp_path):
    return tmp_path


# ---------------------------------------------------------------------------
# The scripted store: exact commands.

@pytest.fixture(scope="module")
def script_server():
    srv = ScriptServer(SCRIPT_HOST)
    yield srv
    srv.stop()


def script_job(*args):
    return [SCRIPT_HOST, "user", "PASV", *args, "-pw", "pass"]


def run_store(srv, store, args, further=0):
    srv.load([store.step()])
    if further:
        # A further connection's script is consumed a step a line: the one
        # step that serves it, repeated.
        srv.load_others([[step] * 1000 for step in (store.step() for _ in range(further))])
    r = run_vorsal(script_job(*args))
    srv.wait_idle()
    assert srv.errors == [], srv.errors
    return r


SEND_CMDS = ["USER user", "PASS pass", "TYPE I", "SIZE /x.bin", "CWD /", "CWD x.bin", "FEAT", "TYPE I",
             "PASV", "STOR x.bin", "SIZE x.bin"]
RECEIVE_CMDS = ["USER user", "PASS pass", "TYPE I", "SIZE /x.bin", "FEAT", "TYPE I", "PASV",
                "RETR /x.bin", "SIZE /x.bin"]


@pytest.mark.parametrize("data", [DATA, BIG], ids=["small", "big"])
@pytest.mark.parametrize("method", ["XMD5", "XCRC"])
def test_send_confirmed_by_the_one_digest_offered(script_server, local, method, data):
    (local / "x.bin").write_bytes(data)
    store = DigestStore(features=[method])
    r = run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin", "-c"])
    assert r.rc == 0, r
    assert script_server.commands == [s.encode() for s in SEND_CMDS + [f"{method} x.bin", "QUIT"]]
    match([report("PUTB", "create", SCRIPT_HOST, local / "x.bin", len(data), "/x.bin"),
           confirmed("PUTB", method, data, "/x.bin")], r.out)
    assert r.err == b""
    assert store.files["/x.bin"] == data


@pytest.mark.parametrize("data", [DATA, BIG], ids=["small", "big"])
@pytest.mark.parametrize("method", ["XMD5", "XCRC"])
def test_receive_confirmed_replaces_the_old_file(script_server, local, method, data):
    (local / "x.bin").write_bytes(OLD)
    store = DigestStore(features=[method], files={"/x.bin": data})
    r = run_store(script_server, store, ["GETB", "/x.bin", str(local / "x.bin"), "-c", "-w", "0"])
    assert r.rc == 0, r
    assert script_server.commands == [s.encode() for s in RECEIVE_CMDS + [f"{method} /x.bin", "QUIT"]]
    match([report("GETB", "overwrite", SCRIPT_HOST, "/x.bin", len(data), local / "x.bin"),
           confirmed("GETB", method, data, "/x.bin")], r.out)
    assert (local / "x.bin").read_bytes() == data


def test_send_to_a_lying_server_fails_and_names_the_remote_copy(script_server, local):
    (local / "x.bin").write_bytes(DATA)
    store = DigestStore(features=["XMD5"], lie="digest")
    r = run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin", "-c"])
    assert r.rc == 255, r
    assert script_server.commands[-3:] == [b"SIZE x.bin", b"XMD5 x.bin", b"QUIT"]
    lie = hashlib.md5(DATA + b"!").hexdigest()
    match([differs("PUTB", "/x.bin", "XMD5", DATA, server_digest=lie), TRANSFER_INCOMPLETE], r.out)
    match([error(-38020, "送達確認でリモートファイルのダイジェストが送信したデータと一致しませんでした.")], r.err)
    assert store.files["/x.bin"] == DATA   # the remote copy is not removed


@pytest.mark.parametrize("data", [DATA, BIG], ids=["small", "big"])
@pytest.mark.parametrize("lie, code, text", [
    ("digest", -48020, "送達確認でリモートファイルのダイジェストが受信したデータと一致しませんでした."),
    ("size", -48010, "送達確認でリモートファイルのサイズが受信したサイズと一致しませんでした."),
])
def test_receive_from_a_lying_server_keeps_the_old_file(script_server, local, lie, code, text, data):
    (local / "x.bin").write_bytes(OLD)
    store = DigestStore(features=["XCRC"], files={"/x.bin": data}, lie=lie)
    r = run_store(script_server, store, ["GETB", "/x.bin", str(local / "x.bin"), "-c", "-w", "0"])
    assert r.rc == 255, r
    if lie == "digest":
        line = differs("GETB", "/x.bin", "XCRC", data, server_digest="%08x" % zlib.crc32(data + b"!"))
        assert script_server.commands[-2:] == [b"XCRC /x.bin", b"QUIT"]
    else:
        line = differs("GETB", "/x.bin", "XCRC", data, server_size=len(data) + 1)
        assert script_server.commands[-2:] == [b"SIZE /x.bin", b"QUIT"]
    match([line, TRANSFER_FAILED], r.out)
    match([error(code, text)], r.err)
    assert (local / "x.bin").read_bytes() == OLD
    assert sorted(p.name for p in local.iterdir()) == ["x.bin"]   # no staged copy left


def test_tree_send_over_four_connections_stops_at_a_lie(script_server, local):
    for i in range(6):
        (local / "t" / "s").mkdir(parents=True, exist_ok=True)
        (local / "t" / "s" / f"f{i}.bin").write_bytes(DATA[: 1000 * (i + 1)])
    store = DigestStore(features=["XMD5"], lie="digest")
    r = run_store(script_server, store, ["DPUTB", str(local / "t"), "/t", "-c", "-d", "0", "-par", "4"],
                  further=3)
    assert r.rc == 255, r
    match([error(-38020, "送達確認でリモートファイルのダイジェストが送信したデータと一致しませんでした.")], r.err)
    # The first file in the job's order is the one reported; no summary.
    assert r.out.startswith(sj("送達確認(PUTB)失敗. リモートファイル( /t/s/f0.bin )は"))
    assert sj("ディレクトリ転送(DPUTB)") not in r.out
    every = script_server.commands + [c for cmds in script_server.others_commands for c in cmds]
    assert every.count(b"FEAT") == 1   # asked once for the whole job


def test_server_with_nothing_but_size_confirms_by_size_and_says_so(script_server, local):
    (local / "x.bin").write_bytes(DATA)
    store = DigestStore(features=[])
    r = run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin", "-c"])
    assert r.rc == 0, r
    assert script_server.commands == [s.encode() for s in SEND_CMDS + ["QUIT"]]
    match([report("PUTB", "create", SCRIPT_HOST, local / "x.bin", len(DATA), "/x.bin"),
           confirmed("PUTB", "SIZE", DATA, "/x.bin")], r.out)
    assert r.err == only_size_warning(38060)


def test_without_c_nothing_changes(script_server, local):
    (local / "x.bin").write_bytes(DATA)
    store = DigestStore(features=["XMD5"])
    r = run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin"])
    assert r.rc == 0, r
    assert b"FEAT" not in script_server.commands and b"XMD5 x.bin" not in script_server.commands
    match([report("PUTB", "create", SCRIPT_HOST, local / "x.bin", len(DATA), "/x.bin")], r.out)


# ---------------------------------------------------------------------------
# Real servers: ProFTPD with mod_digest, vsftpd with nothing but SIZE.

# server fixture -> (the method it confirms with, the warning code of a send, of a receive)
REAL = {"proftpd_digest": ("HASH SHA-256", None, None), "vsftpd": ("SIZE", 38060, 48060)}


@pytest.fixture(params=sorted(REAL))
def real(request):
    return request.param, request.getfixturevalue(request.param)


def sent_commands(plog):
    """The command lines of a -plog trace, in order."""
    return re.findall(rb"--> ([^\r\n]*)", plog.read_bytes())


def tree_files(count=6):
    return {f"s/f{i}.bin": DATA[: 1500 * i] for i in range(count)}


def warning_of(code):
    return b"" if code is None else only_size_warning(code)


def test_real_put_and_get_confirmed(real, local):
    name, server = real
    method, put_warning, get_warning = REAL[name]
    (local / "x.bin").write_bytes(DATA)
    plog = local / "trace.log"
    r = run_vorsal(server.job("PASV", "PUTB", str(local / "x.bin"), "x.bin", "-c", "-plog", str(plog)))
    assert r.rc == 0, r
    match([report("PUTB", "create", server.host, local / "x.bin", len(DATA), "x.bin"),
           confirmed("PUTB", method, DATA, "x.bin")], r.out)
    assert r.err == warning_of(put_warning)
    assert server.files() == {"x.bin": DATA}
    after_store = sent_commands(plog)
    after_store = after_store[after_store.index(b"STOR x.bin") + 1:]
    assert after_store == ([b"SIZE x.bin", b"OPTS HASH SHA-256", b"HASH x.bin", b"QUIT"] if method != "SIZE"
                           else [b"SIZE x.bin", b"QUIT"])

    (local / "y.bin").write_bytes(OLD)
    plog.unlink()
    r = run_vorsal(server.job("PASV", "GETB", "x.bin", str(local / "y.bin"), "-c", "-w", "0", "-plog", str(plog)))
    assert r.rc == 0, r
    match([report("GETB", "overwrite", server.host, "x.bin", len(DATA), local / "y.bin"),
           confirmed("GETB", method, DATA, "x.bin")], r.out)
    assert r.err == warning_of(get_warning)
    assert (local / "y.bin").read_bytes() == DATA
    commands = sent_commands(plog)
    assert commands.count(b"FEAT") == 1
    assert commands[commands.index(b"RETR x.bin") + 1:] == (
        [b"SIZE x.bin", b"OPTS HASH SHA-256", b"HASH x.bin", b"QUIT"] if method != "SIZE" else [b"SIZE x.bin", b"QUIT"])


def test_real_trees_confirmed_over_four_connections(real, local):
    name, server = real
    method, put_warning, get_warning = REAL[name]
    files = tree_files()
    for rel, data in files.items():
        (local / "up" / rel).parent.mkdir(parents=True, exist_ok=True)
        (local / "up" / rel).write_bytes(data)
    plog = local / "trace.log"
    r = run_vorsal(server.job("PASV", "DPUTB", str(local / "up"), "t", "-c", "-d", "0", "-par", "4", "-dd",
                              "-plog", str(plog)))
    assert r.rc == 0, r
    for rel, data in files.items():
        assert sj(confirmed("PUTB", method, data, f"t/{rel}")) in r.out
    assert r.out.endswith(sj(f"転送先ディレクトリ:t  送達確認:{len(files)} files\n")), r
    assert r.err == warning_of(put_warning)
    assert server.files() == {f"t/{rel}": data for rel, data in files.items()}
    # The connections share the trace, whose lines they may interleave: count the commands' own text.
    trace = plog.read_bytes()
    assert trace.count(b"--> FEAT") == 1
    assert trace.count(b"--> HASH ") == (len(files) if method != "SIZE" else 0)

    r = run_vorsal(server.job("PASV", "DGETB", "t", str(local / "down"), "-c", "-d", "0", "-dd"))
    assert r.rc == 0, r
    for rel, data in files.items():
        assert (local / "down" / rel).read_bytes() == data
        assert sj(confirmed("GETB", method, data, f"t/{rel}")) in r.out
    assert r.out.endswith(sj(f"  送達確認:{len(files)} files\n")), r
    assert r.err == warning_of(get_warning)


# Many lines: the first one puts a CR at the end of each of the digest's
# blocks in the wire form of the text without conversion (21 bytes of it
# before lines of 23).
@pytest.mark.parametrize("lines", [50, 30000])
@pytest.mark.parametrize("conv", [None, "sjis.euc"])
def test_ascii_send_confirmed_against_the_stored_lf_lines(proftpd_digest, local, conv, lines):
    text = "一行目\n二行目\nthree\n".encode("cp932") * lines
    if lines > 50:
        text = b"x" * 19 + b"\n" + text
    (local / "t.txt").write_bytes(text)
    r = run_vorsal(proftpd_digest.job("PASV", "PUTA", str(local / "t.txt"), "t.txt", "-c",
                                      *(["-conv", conv] if conv else [])))
    assert r.rc == 0, r
    # ProFTPD stores ASCII uploads with LF lines: the form that matched; with
    # -conv, of the converted text the wire carried.
    stored = text.decode("cp932").encode("euc_jp") if conv else text
    assert proftpd_digest.files() == {"t.txt": stored}
    match([report("PUTA", "create", PROFTPD_HOST, local / "t.txt", len(text), "t.txt"),
           confirmed("PUTA", "HASH SHA-256", stored, "t.txt", line_ends="LF")], r.out)


def test_trees_of_many_blocks_confirmed_over_four_connections(proftpd_digest, local):
    # Each connection digests its file on a thread of its own.
    files = {f"b{i}.bin": BIG[i * 1000:] + bytes([i]) * (BLOCK * i) for i in range(5)}
    for rel, data in files.items():
        (local / "up" / rel).parent.mkdir(parents=True, exist_ok=True)
        (local / "up" / rel).write_bytes(data)
    r = run_vorsal(proftpd_digest.job("PASV", "DPUTB", str(local / "up"), "t", "-c", "-d", "0", "-par", "4",
                                      "-dd"))
    assert r.rc == 0, r
    for rel, data in files.items():
        assert sj(confirmed("PUTB", "HASH SHA-256", data, f"t/{rel}")) in r.out
    assert proftpd_digest.files() == {f"t/{rel}": data for rel, data in files.items()}
    r = run_vorsal(proftpd_digest.job("PASV", "DGETB", "t", str(local / "down"), "-c", "-d", "0", "-par", "4",
                                      "-dd"))
    assert r.rc == 0, r
    for rel, data in files.items():
        assert (local / "down" / rel).read_bytes() == data
        assert sj(confirmed("GETB", "HASH SHA-256", data, f"t/{rel}")) in r.out
    assert r.out.endswith(sj(f"  送達確認:{len(files)} files\n")), r


# ---------------------------------------------------------------------------
# -report: JSON Lines records.

COMMON = {"record", "time", "host", "address", "port", "user", "command", "mode", "type", "local", "remote",
          "bytes", "ms", "result"}
CONFIRM_FIELDS = {"method", "digest", "server_digest", "matched"}


def records(path):
    """Every line of a record file, parsed; each must be one JSON object."""
    lines = path.read_bytes().split(b"\n")
    assert lines[-1] == b"", "the file ends with a whole line"
    parsed = [json.loads(line) for line in lines[:-1]]
    for rec in parsed:
        assert COMMON <= rec.keys(), rec
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", rec["time"]), rec
        assert rec["record"] in ("file", "job")
        if rec["record"] == "job":
            assert {"files", "failed", "exit"} <= rec.keys(), rec
    return parsed


def test_report_of_single_jobs_success_and_failure(script_server, local):
    (local / "x.bin").write_bytes(DATA)
    rep = local / "jobs.jsonl"
    store = DigestStore(features=["XMD5"])
    assert run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin", "-c",
                                            "-report", str(rep)]).rc == 0
    store = DigestStore(features=["XCRC"], files={"/x.bin": DATA}, lie="digest")
    assert run_store(script_server, store, ["GETB", "/x.bin", str(local / "y.bin"), "-c",
                                            "-report", str(rep)]).rc == 255
    assert oct(rep.stat().st_mode & 0o777) == "0o600"
    put_file, put_job, get_file, get_job = records(rep)
    assert put_file == {**put_file, "record": "file", "host": SCRIPT_HOST, "port": 21, "user": "user",
                        "command": "PUTB", "mode": "PASV", "type": "binary", "local": str(local / "x.bin"),
                        "remote": "/x.bin", "bytes": len(DATA), "result": 0, "method": "XMD5",
                        "digest": hashlib.md5(DATA).hexdigest(), "server_digest": hashlib.md5(DATA).hexdigest(),
                        "matched": True}
    assert put_job == {**put_job, "record": "job", "command": "PUTB", "bytes": len(DATA), "files": 1,
                       "failed": 0, "confirmed": 1, "result": 0, "exit": 0}
    assert get_file == {**get_file, "command": "GETB", "local": str(local / "y.bin"), "remote": "/x.bin",
                        "result": -48020, "method": "XCRC", "digest": "%08x" % zlib.crc32(DATA),
                        "server_digest": "%08x" % zlib.crc32(DATA + b"!"), "matched": False}
    assert get_job == {**get_job, "files": 0, "failed": 1, "confirmed": 0, "result": -48020, "exit": 255}
    assert not (local / "y.bin").exists()


def test_report_without_c_has_no_confirmation_fields(script_server, local):
    (local / "x.bin").write_bytes(DATA)
    rep = local / "r.jsonl"
    store = DigestStore(features=["XMD5"])
    assert run_store(script_server, store, ["PUTB", str(local / "x.bin"), "/x.bin", "-report", str(rep)]).rc == 0
    file_rec, job_rec = records(rep)
    assert not CONFIRM_FIELDS & file_rec.keys() and "confirmed" not in job_rec
    assert b"FEAT" not in script_server.commands


def test_report_names_in_shift_jis_become_utf8(script_server, local):
    name = "報告.bin".encode("cp932")   # a local name in the C locale's code
    path = os.path.join(str(local).encode(), name)
    with open(path, "wb") as f:
        f.write(DATA)
    rep = local / "r.jsonl"
    store = DigestStore(features=[])
    srv = script_server
    srv.load([store.step()])
    r = run_vorsal([SCRIPT_HOST.encode(), b"user", b"PASV", b"PUTB", path, b"/x.bin", b"-pw", b"pass",
                    b"-report", str(rep).encode()])
    srv.wait_idle()
    assert r.rc == 0, r
    assert records(rep)[0]["local"] == str(local) + "/報告.bin"


@pytest.mark.parametrize("make", ["symlink", "other-owner", "directory"])
def test_report_file_refused_before_connecting(script_server, local, make):
    target = local / "real.jsonl"
    rep = local / "r.jsonl"
    if make == "symlink":
        target.write_bytes(b"")
        rep.symlink_to(target)
    elif make == "other-owner":
        rep.write_bytes(b"")
        os.chown(rep, 1, 1)
    else:
        rep.mkdir()
    script_server.load([])
    r = run_vorsal(script_job("PUTB", str(local), "/x.bin", "-report", str(rep)))
    assert r.rc == 255
    shown = str(rep) if len(str(rep)) <= 32 else str(rep)[:32] + "..."   # as every parameter line cuts a long text
    assert r.err == sj(f"Vorsal-E01060: 送達確認詳細ログの指定( {shown} )が正しくありません.\n")
    assert r.out == sj("処理を中止しました.  送達確認詳細ログファイルを作成または追加書き込みできません. "
                       "実行ユーザが所有する通常ファイル(シンボリックリンク以外)を指定してください.\n")
    assert script_server.sessions == 0


def test_report_of_tree_jobs_appending_at_once(proftpd_digest, local):
    """Four tree jobs, each over eight connections, append to one file at
    once: every line is whole and parses; each job's files and its own
    record are there."""
    files = {f"d{i}/f{j}.bin": os.urandom(300 * j + i) for i in range(3) for j in range(8)}
    for rel, data in files.items():
        (local / "up" / rel).parent.mkdir(parents=True, exist_ok=True)
        (local / "up" / rel).write_bytes(data)
    rep = local / "all.jsonl"
    procs = [subprocess.Popen([os.environ.get("VORSAL_BIN", "build/vorsal"),
                               *proftpd_digest.job("PASV", "DPUTB", str(local / "up"), f"job{k}", "-c", "-d", "0",
                                                   "-par", "8", "-report", str(rep))],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for k in range(4)]
    assert [p.wait(120) for p in procs] == [0] * 4
    # And a tree job that fails: a receive of a missing tree.
    r = run_vorsal(proftpd_digest.job("PASV", "DGETB", "missing", str(local / "down"), "-c", "-report", str(rep)))
    assert r.rc == 255
    parsed = records(rep)
    jobs = [rec for rec in parsed if rec["record"] == "job"]
    assert len(jobs) == 5
    for k in range(4):
        mine = [rec for rec in parsed if rec["record"] == "file" and rec["remote"].startswith(f"job{k}/")]
        assert sorted(rec["remote"] for rec in mine) == sorted(f"job{k}/{rel}" for rel in files)
        for rec in mine:
            data = files[rec["remote"][len(f"job{k}/"):]]
            assert rec["matched"] is True and rec["method"] == "HASH SHA-256"
            assert rec["digest"] == hashlib.sha256(data).hexdigest() and rec["bytes"] == len(data)
    assert sorted((j["remote"], j["files"], j["confirmed"], j["exit"]) for j in jobs) == \
        [("job0", 24, 24, 0), ("job1", 24, 24, 0), ("job2", 24, 24, 0), ("job3", 24, 24, 0), ("missing", 0, 0, 255)]
    assert [j["result"] for j in jobs if j["remote"] == "missing"] == [-43010]
