"""Shared fixtures of the end-to-end tests: they run the built vorsal binary
with real argument vectors and compare exact output bytes and exit status.
The suite runs inside a private network namespace (scripts/in_netns.sh)."""
import os
import signal as _signal
import pathlib
import subprocess

import pytest

# The test command runs the suite as several processes, each in its own
# network namespace, since the tests mostly wait on sockets and servers.
# VORSAL_E2E_SHARD=i/n keeps shard i of n: whole files (a module's fixtures
# run once), dealt out longest first by the seconds each file took on a
# 2-core machine; a file not listed counts 10 s.
E2E_FILE_SECONDS = {
    "test_tls.py": 93, "test_fault_matrix.py": 69, "test_parallel_tree.py": 58,
    "test_single_file_real.py": 23, "test_single_file_script.py": 22, "test_dirxfer.py": 21,
    "test_list.py": 19, "test_cli.py": 9, "test_servers.py": 7, "test_rename.py": 6,
    "test_locale.py": 5, "test_password.py": 4, "test_utf8_conv.py": 2,
    "test_local_input.py": 1, "test_port_and_log.py": 1, "test_install.py": 1,
}


def pytest_collection_modifyitems(config, items):
    shard = os.environ.get("VORSAL_E2E_SHARD")
    if not shard:
        return
    index, count = (int(part) for part in shard.split("/"))
    files = sorted({item.path.name for item in items},
                   key=lambda name: (-E2E_FILE_SECONDS.get(name, 10), name))
    load = [0] * count
    owner = {}
    for name in files:
        least = load.index(min(load))
        owner[name] = least
        load[least] += E2E_FILE_SECONDS.get(name, 10)
    keep = [item for item in items if owner[item.path.name] == index]
    config.hook.pytest_deselected(items=[item for item in items if owner[item.path.name] != index])
    items[:] = keep

# A test runner started in the background (as the test command starts each
# shard) has SIGINT and SIGQUIT ignored, and every program it starts would
# inherit that; vorsal keeps a signal ignored at start ignored. The programs
# the tests start get the dispositions of a run started by hand.
_signal.signal(_signal.SIGINT, _signal.default_int_handler)
_signal.signal(_signal.SIGQUIT, _signal.SIG_DFL)

ROOT = pathlib.Path(__file__).resolve().parents[2]
VORSAL = os.environ.get("VORSAL_BIN", str(ROOT / "build" / "vorsal"))

# vorsal takes its local code from the locale. The suite runs it in the C
# locale, as schedulers and CI do, where its console speaks CP932 and local
# names are Shift-JIS; a test that wants a UTF-8 locale passes locale=.
os.environ["LC_ALL"] = "C"
UTF8_LOCALE = "C.UTF-8"


def sj(text: str) -> bytes:
    """The program writes its texts as CP932 bytes; tests state them in UTF-8."""
    return text.encode("cp932")


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"rc={self.rc} out={self.out!r} err={self.err!r}"


def run_vorsal(args, stdin=b"", timeout=60, cwd=None, binary=None, locale=None):
    env = dict(os.environ, LC_ALL=locale) if locale else None
    proc = subprocess.run([binary or VORSAL, *args], input=stdin, capture_output=True,
                          timeout=timeout, cwd=cwd, env=env)
    return Result(proc)


def run_vorsal_with_mount(source, target, args, **kw):
    """run_vorsal in a mount namespace of the run's own with source mounted
    over target (a file the system has, such as a library or resolv.conf)."""
    if _shutil.which("unshare") is None or os.geteuid() != 0:
        pytest.skip("needs unshare and root")
    mount = 'mount --bind "$0" "$1" && shift && exec "$@"'
    return run_vorsal(["-m", "sh", "-c", mount, str(source), str(target), VORSAL, *args], binary="unshare", **kw)


@pytest.fixture
def vorsal():
    return run_vorsal


# ---------------------------------------------------------------------------
# FTP servers. Each listens on port 21 of its own loopback address:
# pyftpdlib 127.0.0.1, the scripted server 127.0.0.2, vsftpd 127.0.0.3,
# ProFTPD 127.0.0.4, Pure-FTPd 127.0.0.5; test_port_and_log.py its own scripted
# server on 127.0.0.6:2121.
import os as _os
import shutil as _shutil
import tempfile as _tempfile

import ftp_script_server
import servers

FTP_USER = "vorsal"
FTP_PASSWORD = "secret-pw"


class FtpServer:
    """A real server with one user and a root directory the tests fill and read."""

    def __init__(self, kind, host, root):
        self.kind = kind
        self.host = host
        self.user = FTP_USER
        self.password = FTP_PASSWORD
        self.root = pathlib.Path(root)

    def job(self, mode, command, *rest):
        """Argument vector of a job against this server: host user mode command rest... -pw."""
        return [self.host, self.user, mode, command, *rest, "-pw", self.password]

    def put(self, rel, data):
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        self._own(path)
        return path

    def mkdir(self, rel):
        path = self.root / rel
        path.mkdir(parents=True, exist_ok=True)
        self._own(path)
        return path

    def files(self):
        """Every file below the root: relative path -> contents."""
        return {str(p.relative_to(self.root)): p.read_bytes()
                for p in sorted(self.root.rglob("*")) if p.is_file()}

    def clean(self):
        for child in self.root.iterdir():
            if child.is_dir() and not child.is_symlink():
                _shutil.rmtree(child)
            else:
                child.unlink()

    def _own(self, path):
        # All but pyftpdlib work as the system user "ftp": what the tests create there must be its own.
        if self.kind != "pyftpdlib":
            uid, gid = servers._ftp_ids()
            p = path
            while p != self.root:
                _os.chown(p, uid, gid)
                p = p.parent


def _server_root():
    root = _tempfile.mkdtemp(prefix="vorsal-ftp-")
    _os.chmod(root, 0o755)
    return root


@pytest.fixture(scope="session")
def _pyftpd_session():
    root = _server_root()
    proc = servers.start_pyftpd("127.0.0.1", root, FTP_USER, FTP_PASSWORD)
    yield FtpServer("pyftpdlib", "127.0.0.1", root)
    servers.stop(proc)
    _shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def pyftpd(_pyftpd_session):
    """pyftpdlib with an empty root for this test."""
    _pyftpd_session.clean()
    return _pyftpd_session


# The servers that work as the system user "ftp": fixture name -> (kind,
# address, why it cannot run here or None, start).
SYSTEM_SERVERS = {
    "vsftpd": ("vsftpd", "127.0.0.3",
               lambda: None if servers.vsftpd_available() else "needs root, vsftpd, db_load and /etc/pam.d/vsftpd",
               servers.start_vsftpd),
    "proftpd": ("proftpd", "127.0.0.4", lambda: servers.unpacked_problem(servers.PROFTPD), servers.start_proftpd),
    "pure_ftpd": ("pure-ftpd", "127.0.0.5", lambda: servers.unpacked_problem(servers.PURE_FTPD),
                  servers.start_pure_ftpd),
    # ProFTPD with mod_digest (test_confirm.py).
    "proftpd_digest": ("proftpd", "127.0.0.28", lambda: servers.unpacked_problem(servers.PROFTPD_DIGEST),
                       lambda *args: servers.start_proftpd(*args, digest=True)),
}


def _system_server_fixtures(name):
    """A fixture that runs the server with its own root and work folder for
    each test module (a module's tests cannot leave a server that later
    modules find stuck), and the test fixture that empties the root for
    each test."""
    kind, host, problem, start = SYSTEM_SERVERS[name]

    @pytest.fixture(scope="module", name=f"_{name}_session")
    def session():
        why = problem()
        if why:
            pytest.skip(f"{kind}: {why}")
        root = _server_root()
        work = _tempfile.mkdtemp(prefix=f"vorsal-{kind}-")
        proc = start(host, root, work, FTP_USER, FTP_PASSWORD)
        yield FtpServer(kind, host, root)
        servers.stop(proc)
        _shutil.rmtree(root, ignore_errors=True)
        _shutil.rmtree(work, ignore_errors=True)

    @pytest.fixture(name=name)
    def fresh(request):
        server = request.getfixturevalue(f"_{name}_session")
        server.clean()
        return server

    return session, fresh


# vsftpd: a virtual user (pam_userdb); proftpd: unpacked, a user from its own
# AuthUserFile; pure_ftpd: unpacked, a virtual user (PureDB). Each with an
# empty root for the test.
_vsftpd_session, vsftpd = _system_server_fixtures("vsftpd")
_proftpd_session, proftpd = _system_server_fixtures("proftpd")
_pure_ftpd_session, pure_ftpd = _system_server_fixtures("pure_ftpd")
_proftpd_digest_session, proftpd_digest = _system_server_fixtures("proftpd_digest")


REAL_SERVERS = ["pyftpd", "vsftpd", "proftpd", "pure_ftpd"]


@pytest.fixture(params=REAL_SERVERS)
def ftp_server(request):
    """Each real server in turn."""
    return request.getfixturevalue(request.param)


@pytest.fixture(scope="session")
def _script_session():
    srv = ftp_script_server.ScriptServer("127.0.0.2", 21)
    yield srv
    srv.stop()


@pytest.fixture
def script(_script_session):
    """The scripted server, emptied; call .load(steps) before running the client."""
    _script_session.wait_idle()
    _script_session.load([])
    yield _script_session
    _script_session.wait_idle()
