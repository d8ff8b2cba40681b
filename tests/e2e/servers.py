"""Starting and stopping the real FTP servers of the end-to-end tests. Each
listens on port 21 of its own loopback address inside the test's network
namespace."""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
# Where scripts/fetch_test_servers.sh unpacks the servers that are not installed.
UNPACKED = HERE.parents[1] / "build" / "ftp-servers"
# The interpreter that starts pyftpdlib: the one scripts/python.sh chose for
# the test command, else the one running the tests (which has pytest).
PYTHON = os.environ.get("PYTHON") or sys.executable


def wait_listening(address, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with socket.create_connection((address, 21), timeout=1) as s:
                s.recv(256)  # read the greeting so the server is not left waiting
                return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"no FTP server came up on {address}:21")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_pyftpd(address, root, user, password, tls=None):
    """tls: (certificate, key, log) paths to require FTP over TLS, and
    optionally the command (PBSZ or PROT) the server refuses."""
    proc = subprocess.Popen([PYTHON, str(HERE / "pyftpd_server.py"), address, str(root), user, password,
                             *(str(p) for p in tls or ())],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if proc.stdout.readline().strip() != b"ready":
        stop(proc)
        raise RuntimeError("pyftpdlib did not start")
    wait_listening(address)
    return proc


VSFTPD_CONF = """\
listen=YES
listen_address={address}
listen_port=21
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
guest_enable=YES
guest_username=ftp
virtual_use_local_privs=YES
local_root={root}
local_umask=022
file_open_mode=0644
chmod_enable=YES
pam_service_name=vsftpd
pasv_enable=YES
port_enable=YES
connect_from_port_20=NO
pasv_min_port=0
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
delay_failed_login=0
ascii_upload_enable=YES
ascii_download_enable=YES
use_localtime=YES
ftpd_banner=vsftpd ready
secure_chroot_dir={empty}
"""

# FTP over TLS as a careful site would set it: logins and data must be
# encrypted, and every data connection must resume the control connection's
# session (vsftpd's default).
VSFTPD_TLS_CONF = """\
ssl_enable=YES
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
rsa_cert_file={cert}
rsa_private_key_file={key}
debug_ssl=YES
log_ftp_protocol=YES
vsftpd_log_file={log}
xferlog_std_format=NO
"""

PAM_FILE = """\
auth required pam_userdb.so db={db}
account required pam_permit.so
"""


def vsftpd_available():
    return os.geteuid() == 0 and shutil.which("vsftpd") and shutil.which("db_load") and \
        os.path.exists("/etc/pam.d/vsftpd")


def start_vsftpd(address, root, work, user, password, tls=None):
    """vsftpd with one virtual user checked by pam_userdb. The PAM file is
    bind-mounted over the service's own inside a private mount namespace
    that only the server lives in, so the host's configuration is untouched.
    tls: (certificate, key) paths to require FTP over TLS; the protocol log
    (every command received, passwords shown as <password>) goes to
    work/vsftpd.log."""
    work = pathlib.Path(work)
    empty = work / "empty"
    empty.mkdir(exist_ok=True)
    os.chown(root, *_ftp_ids())
    (work / "users.txt").write_text(f"{user}\n{password}\n")
    subprocess.run(["db_load", "-T", "-t", "hash", "-f", str(work / "users.txt"), str(work / "users.db")],
                   check=True)
    (work / "pam").write_text(PAM_FILE.format(db=work / "users"))
    conf = work / "vsftpd.conf"
    text = VSFTPD_CONF.format(address=address, root=root, empty=empty)
    if ":" in address:  # IPv6: vsftpd takes it only as listen_ipv6 with listen_address6
        text = text.replace(f"listen=YES\nlisten_address={address}\n",
                            f"listen=NO\nlisten_ipv6=YES\nlisten_address6={address}\n")
    if tls is not None:
        text = text.replace("xferlog_enable=NO\n", "xferlog_enable=YES\n")
        text += VSFTPD_TLS_CONF.format(cert=tls[0], key=tls[1], log=work / "vsftpd.log")
    conf.write_text(text)
    proc = subprocess.Popen(
        ["unshare", "-m", "--propagation", "private", "--", "sh", "-c",
         'mount --bind "$1" /etc/pam.d/vsftpd && exec vsftpd "$2"', "sh", str(work / "pam"), str(conf)],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_listening(address)
    except RuntimeError:
        stop(proc)
        raise RuntimeError("vsftpd did not start: " + proc.stderr.read().decode(errors="replace"))
    return proc


def _ftp_ids():
    import pwd
    entry = pwd.getpwnam("ftp")
    return entry.pw_uid, entry.pw_gid


def unpacked_problem(binary):
    """Why an unpacked server (or a module of one) cannot run here, or None.
    Each logs in a real user as that user, so it needs root, as vsftpd does."""
    if os.geteuid() != 0:
        return "needs root"
    if not shutil.which("openssl"):
        return "needs openssl for the user's password hash"
    if not binary.exists():
        return f"{binary} is missing: run scripts/fetch_test_servers.sh"
    ldd = subprocess.run(["ldd", str(binary)], capture_output=True, text=True)
    missing = [line.split()[0] for line in ldd.stdout.splitlines() if "not found" in line]
    if missing:
        return f"{binary.name} lacks {', '.join(missing)}: run scripts/install_deps.sh"
    return None


def _start_unpacked(name, argv, address, log=None):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_listening(address)
    except RuntimeError:
        stop(proc)
        text = proc.stderr.read().decode(errors="replace")
        if log and log.exists():
            text += log.read_text(errors="replace")
        raise RuntimeError(f"{name} did not start: {text}")
    return proc


PROFTPD = UNPACKED / "proftpd-core" / "usr" / "sbin" / "proftpd"

# The user comes from a passwd-style file of its own (mod_auth_file), not
# from the system's users or PAM, so nothing outside the work folder is
# read or changed. DefaultRoot keeps the session in the user's home, the
# test's root folder. Listings show local time, as vsftpd's do.
PROFTPD_CONF = """\
ServerType standalone
ServerName "proftpd ready"
ServerIdent on "proftpd ready"
DefaultAddress {address}
Port 21
SocketBindTight on
UseIPv6 off
User nobody
Group nogroup
PidFile {work}/proftpd.pid
ScoreboardFile {work}/proftpd.scoreboard
DelayTable none
WtmpLog off
TransferLog none
SystemLog {work}/proftpd.log
UseReverseDNS off
AuthOrder mod_auth_file.c
AuthUserFile {work}/passwd
AuthGroupFile {work}/group
AuthPAM off
RequireValidShell off
UseFtpUsers off
DefaultRoot ~
Umask 022
AllowOverwrite on
AllowStoreRestart on
TimesGMT off
"""


def _password_hash(password):
    """A crypt(3) SHA-512 hash, as the servers' user files hold them."""
    return subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password, capture_output=True,
                          text=True, check=True).stdout.strip()


PROFTPD_MODULES = UNPACKED / "proftpd-core" / "usr" / "lib" / "proftpd"
PROFTPD_DIGEST = PROFTPD_MODULES / "mod_digest.so"

# mod_digest: HASH (with OPTS HASH), XCRC, XMD5, XSHA1, XSHA256 in FEAT.
PROFTPD_DIGEST_CONF = """\
ModulePath {modules}
LoadModule mod_digest.c
DigestEngine on
"""


def start_proftpd(address, root, work, user, password, digest=False):
    """ProFTPD from its unpacked package, one user of the system user ftp's ids.
    digest: load mod_digest from the package, so the server answers the
    digest commands."""
    work = pathlib.Path(work)
    uid, gid = _ftp_ids()
    os.chown(root, uid, gid)
    (work / "passwd").write_text(f"{user}:{_password_hash(password)}:{uid}:{gid}::{root}:/bin/sh\n")
    (work / "passwd").chmod(0o600)
    (work / "group").write_text(f"ftp:x:{gid}:\n")
    conf = work / "proftpd.conf"
    text = PROFTPD_CONF.format(address=address, work=work)
    if digest:
        text += PROFTPD_DIGEST_CONF.format(modules=PROFTPD_MODULES)
    if ":" in address:
        text = text.replace("UseIPv6 off\n", "UseIPv6 on\n")
    conf.write_text(text)
    return _start_unpacked("ProFTPD", [str(PROFTPD), "--nodaemon", "--config", str(conf)], address,
                           work / "proftpd.log")


PURE_FTPD = UNPACKED / "pure-ftpd" / "usr" / "sbin" / "pure-ftpd"
PURE_PW = UNPACKED / "pure-ftpd" / "usr" / "bin" / "pure-pw"


def start_pure_ftpd(address, root, work, user, password):
    """Pure-FTPd from its unpacked package. Its settings are options: one
    virtual user (PureDB made by pure-pw) of the system user ftp's ids,
    kept in its home (the test's root folder), no anonymous login, no
    name lookups, no syslog."""
    work = pathlib.Path(work)
    uid, gid = _ftp_ids()
    os.chown(root, uid, gid)
    # The line pure-pw useradd writes, with a SHA-512 crypt hash: pure-pw's own
    # Argon2 hash costs a second or more of processor time at every login.
    (work / "pureftpd.passwd").write_text(f"{user}:{_password_hash(password)}:{uid}:{gid}::{root}/./::::::::::::\n")
    subprocess.run([str(PURE_PW), "mkdb", str(work / "pureftpd.pdb"), "-f", str(work / "pureftpd.passwd")],
                   capture_output=True, check=True)
    argv = [str(PURE_FTPD), "--bind", f"{address},21", "--login", f"puredb:{work / 'pureftpd.pdb'}",
            "--noanonymous", "--chrooteveryone", "--dontresolve", "--minuid", "1",
            "--syslogfacility", "none", "--pidfile", str(work / "pure-ftpd.pid")]
    return _start_unpacked("Pure-FTPd", argv, address)
