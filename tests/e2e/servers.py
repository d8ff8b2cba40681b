"""Starting and stopping the real FTP servers of the end-to-end tests. Both
listen on port 21 of a loopback address inside the test's network namespace."""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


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
    """tls: (certificate, key, log) paths to require FTP over TLS."""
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
