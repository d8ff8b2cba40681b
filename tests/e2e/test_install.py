"""The installed program: `cmake --install` of a build configured with
-DVORSAL_SYSTEM_INSTALL=ON into a temporary DESTDIR, the files it puts
there, and the installed program run as an ordinary user (uid 65534) and as
root with -sys: where the password file goes, with which modes, and a job
that logs in with it against pyftpdlib. The -sys store is checked inside a
private mount namespace with a tmpfs on /var/lib, so the host's /var/lib is
never touched.

Needs root and VORSAL_INSTALL_BUILD naming such a build folder
(scripts/test.sh passes build-deb, which scripts/build_deb.sh makes)."""
import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import tempfile

import pytest

from conftest import sj

BUILD = os.environ.get("VORSAL_INSTALL_BUILD")
NOBODY = 65534
pytestmark = [
    pytest.mark.skipif(not BUILD, reason="VORSAL_INSTALL_BUILD names no installed-layout build"),
    pytest.mark.skipif(os.geteuid() != 0, reason="running as another user and as root needs root"),
]


def open_temp_dir(prefix):
    """A temporary folder that uid 65534 can reach (pytest's own are root's only)."""
    return pathlib.Path(tempfile.mkdtemp(prefix=prefix))


@pytest.fixture(scope="module")
def installed():
    root = open_temp_dir("vorsal-destdir-")
    os.chmod(root, 0o755)
    subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True, capture_output=True,
                   env={**os.environ, "DESTDIR": str(root)})
    yield root
    shutil.rmtree(root)


@pytest.fixture
def tmp_path():
    path = open_temp_dir("vorsal-install-")
    os.chmod(path, 0o755)
    yield path
    shutil.rmtree(path)


def test_install_puts_program_manuals_and_docs(installed):
    files = sorted(str(p.relative_to(installed)) for p in installed.rglob("*") if not p.is_dir())
    assert files == ["usr/bin/vorsal", "usr/share/bash-completion/completions/vorsal",
                     "usr/share/doc/vorsal/README.md", "usr/share/doc/vorsal/changelog.gz",
                     "usr/share/doc/vorsal/copyright", "usr/share/man/ja/man1/vorsal.1.gz",
                     "usr/share/man/man1/vorsal.1.gz"]
    assert os.access(installed / "usr/bin/vorsal", os.X_OK)
    for page, lang in [("usr/share/man/man1/vorsal.1.gz", "C"), ("usr/share/man/ja/man1/vorsal.1.gz", "C.UTF-8")]:
        r = subprocess.run(["man", "--warnings", "-l", str(installed / page)], capture_output=True,
                           env={"PATH": os.environ["PATH"], "LANG": lang, "MANWIDTH": "80"})
        assert (r.returncode, r.stderr) == (0, b""), page
        assert b"vorsal" in r.stdout and b"-plog" in r.stdout and b".vorsal_SYSTEM.dat" in r.stdout


def test_installed_completion_completes_vorsal(installed):
    script = installed / "usr/share/bash-completion/completions/vorsal"
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                        'source "$0" && complete -p vorsal && COMP_WORDS=(vorsal h u PASV pu) && COMP_CWORD=4 '
                        '&& _vorsal && echo "${COMPREPLY[@]}"', str(script)], capture_output=True, check=True)
    assert r.stdout == b"complete -F _vorsal vorsal\nPUTA PUTB\n"


def test_installed_help_says_where_the_password_file_is(installed):
    r = subprocess.run([str(installed / "usr/bin/vorsal"), "-help"], capture_output=True)
    assert r.returncode == 0
    assert r.stdout.endswith(sj(
        "\n"
        "    パスワードファイルは $XDG_CONFIG_HOME/vorsal/.vorsal_<ユーザ名>.dat です.\n"
        "    XDG_CONFIG_HOME が設定されていない場合は ~/.config/vorsal に置きます.\n"
        "    -sys の場合は /var/lib/vorsal/.vorsal_SYSTEM.dat です.\n"))


def make_private_dir(path, uid=NOBODY):
    path.mkdir(parents=True)
    os.chown(path, uid, uid)
    return path


def as_nobody(installed, args, env, cwd=None):
    """Runs the installed program as uid/gid 65534 with exactly this environment."""
    cmd = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
           str(installed / "usr/bin/vorsal"), *args]
    return subprocess.run(cmd, capture_output=True, env={"PATH": "/usr/bin:/bin", **env}, cwd=cwd, timeout=60)


def mode_and_owner(path):
    info = os.stat(path)
    return stat.S_IMODE(info.st_mode), info.st_uid


def done(host, user):
    return sj(f"パスワードを登録しました.   ホスト名:{host}  ユーザ名:{user}\n")


def test_ordinary_user_store_in_config_folder(installed, tmp_path, pyftpd):
    home = make_private_dir(tmp_path / "home")
    env = {"HOME": str(home)}
    user = pwd_name(NOBODY)
    r = as_nobody(installed, ["-pwadd", pyftpd.host, pyftpd.user, "-pw", pyftpd.password], env)
    assert (r.returncode, r.stdout, r.stderr) == (0, done(pyftpd.host, pyftpd.user), b"")
    store = home / ".config" / "vorsal" / f".vorsal_{user}.dat"
    assert store.stat().st_size == 5140
    assert mode_and_owner(store) == (0o600, NOBODY)
    assert mode_and_owner(home / ".config") == (0o700, NOBODY)
    assert mode_and_owner(home / ".config" / "vorsal") == (0o700, NOBODY)
    assert sorted(p.name for p in store.parent.iterdir()) == [store.name, store.name + ".lock"]

    r = as_nobody(installed, ["-pwls"], env)
    assert r.returncode == 0
    assert r.stdout.splitlines()[2:] == [b" 1 " + pyftpd.host.encode().ljust(64) + b" " + pyftpd.user.encode().ljust(32)]

    pyftpd.put("in/data.bin", b"\x00\x01payload\xff")
    work = make_private_dir(tmp_path / "work")
    r = as_nobody(installed, [pyftpd.host, pyftpd.user, "PASV", "GETB", "in/data.bin", "got.bin", "-pwf"], env,
                  cwd=work)
    assert r.returncode == 0, r
    assert (work / "got.bin").read_bytes() == b"\x00\x01payload\xff"


def test_xdg_config_home_and_missing_home(installed, tmp_path):
    xdg = make_private_dir(tmp_path / "xdg")
    r = as_nobody(installed, ["-pwadd", "h", "u", "-pw", "p"], {"XDG_CONFIG_HOME": str(xdg), "HOME": "/nonexistent"})
    assert r.returncode == 0, r
    assert mode_and_owner(xdg / "vorsal" / f".vorsal_{pwd_name(NOBODY)}.dat") == (0o600, NOBODY)
    # No HOME: the account's home folder (/nonexistent for uid 65534) is
    # used, and a folder that cannot be made fails as a save does.
    r = as_nobody(installed, ["-pwadd", "h", "u", "-pw", "p"], {})
    assert r.returncode == 255
    assert r.stderr == sj("Vorsal-E82302: パスワードファイルセーブ時にオープンエラーが発生しました.\n")
    assert r.stdout == sj("パスワード登録/削除を続行できません. 処理を中止しました.   ホスト名:h  ユーザ名:u\n")
    r = as_nobody(installed, ["-pwadd", "h", "u", "-pw", "p", "-sys"], {"HOME": str(xdg)})
    assert r.returncode == 255
    assert r.stderr.startswith(b"Vorsal-E90001: ")


def test_root_sys_store_in_var_lib(installed, tmp_path, pyftpd):
    pyftpd.put("sys.txt", b"for the system account\n")
    program = installed / "usr/bin/vorsal"
    script = f"""
set -e
mount -t tmpfs -o mode=0755 tmpfs /var/lib
{program} -pwadd {pyftpd.host} {pyftpd.user} -pw {pyftpd.password} -sys
{program} -pwls -sys | tail -n 1
cd {tmp_path}
{program} {pyftpd.host} {pyftpd.user} PASV GETB sys.txt sys.txt -pwf -sys
stat -c '%a %u %n' /var/lib/vorsal /var/lib/vorsal/.vorsal_SYSTEM.dat
ls -A /var/lib/vorsal
"""
    r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], capture_output=True,
                       env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": str(tmp_path)}, timeout=60)
    assert r.returncode == 0, r
    lines = r.stdout.splitlines()
    assert lines[0] == done(pyftpd.host, pyftpd.user).rstrip(b"\n")
    assert lines[1] == b" 1 " + pyftpd.host.encode().ljust(64) + b" " + pyftpd.user.encode().ljust(32)
    assert lines[-4:] == [b"700 0 /var/lib/vorsal", b"600 0 /var/lib/vorsal/.vorsal_SYSTEM.dat",
                          b".vorsal_SYSTEM.dat", b".vorsal_SYSTEM.dat.lock"]
    assert (tmp_path / "sys.txt").read_bytes() == b"for the system account\n"
    assert not (tmp_path / ".config").exists()  # root's own store was not used


def pwd_name(uid):
    return pwd.getpwuid(uid).pw_name
