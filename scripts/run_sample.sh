#!/usr/bin/env bash
# Runs a short sample of real jobs: installs what is missing, builds, starts a
# local FTP server (pyftpdlib) on loopback inside a private network namespace
# and shows each job's command line, its report and its exit status, as a
# Linux user sees them: in a UTF-8 locale, with UTF-8 files and names.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  # Installing and building say one line a step; what the package manager and
  # the compiler print goes to a log file, which a failing step names.
  mkdir -p build
  log=$PWD/build/run_sample.log
  : >"$log"
  step() {
    local what=$1
    shift
    printf '%s ... ' "$what"
    if "$@" >>"$log" 2>&1; then
      echo done
    else
      echo failed
      echo "the step failed; its output is in $log (the last lines:)" >&2
      tail -n 15 "$log" >&2
      exit 1
    fi
  }
  step "installing the packages it needs" scripts/install_deps.sh
  step "configuring the build" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  step "building vorsal" cmake --build build -j"$(nproc)" --target vorsal
  echo
  exec scripts/in_netns.sh "$0" --inside
fi
source scripts/python.sh

VORSAL=$PWD/build/vorsal
HOST=127.0.0.1
USER_NAME=sample
PASSWORD=sample-pw

work=$(mktemp -d)
server_pid=
cleanup() {
  # The server ends by the signal; its status is not the sample's.
  if [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; then
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/server" "$work/local"

"$PYTHON" tests/e2e/pyftpd_server.py "$HOST" "$work/server" "$USER_NAME" "$PASSWORD" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q ready "$work/server.log" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$work/server.log" || { echo "the FTP server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# Sample data: a UTF-8 text file with LF lines and a binary file.
printf 'vorsal サンプル\n日本語のテキストファイルです。\n' >"$work/local/hello.txt"
head -c 300000 /dev/urandom >"$work/local/image.bin"

# The jobs run in a UTF-8 locale, where the program writes UTF-8. Without
# one (a machine that has no C.UTF-8) they run in the C locale, whose CP932
# output is converted for the terminal.
utf8_locale=$(locale -a 2>/dev/null | grep -iE '^c\.utf-?8$' | head -n1 || true)

# Runs one job in the local directory and shows what it printed.
job() {
  echo "\$ vorsal $HOST $USER_NAME $* -pw ****"
  set +e
  if [ -n "$utf8_locale" ]; then
    (cd "$work/local" && LC_ALL=$utf8_locale "$VORSAL" "$HOST" "$USER_NAME" "$@" -pw "$PASSWORD" 2>&1)
  else
    (cd "$work/local" && LC_ALL=C "$VORSAL" "$HOST" "$USER_NAME" "$@" -pw "$PASSWORD" 2>&1) |
      iconv -f CP932 -t UTF-8
  fi
  local status=${PIPESTATUS[0]}
  set -e
  echo "(exit status $status)"
  echo
}

echo "== single files"
# The text goes to the server in Shift-JIS with CR LF lines, and comes back.
job PASV PUTA hello.txt /docs/hello.txt -d 0 -conv utf.sjis
job ACTV PUTB image.bin image.bin
job PASV GETB image.bin copy.bin
job ACTV GETA /docs/hello.txt - -conv sjis.utf
if cmp -s "$work/local/image.bin" "$work/local/copy.bin"; then
  echo "copy.bin is byte for byte the image.bin sent"
else
  echo "copy.bin differs from image.bin" >&2
  exit 1
fi
echo

echo "== listing and rename"
job PASV RLIST / -l
job PASV RENAME docs/hello.txt archive/2024/hello.txt -d 0
job ACTV DRENAME archive old-archive
job PASV LIST / -p
job PASV LIST missing.txt
echo

echo "== directory trees"
mkdir -p "$work/local/site/css" "$work/local/site/img" "$work/local/site/empty"
printf '<html><body>vorsal</body></html>\n' >"$work/local/site/index.html"
printf 'body { color: black; }\n' >"$work/local/site/css/style.css"
head -c 20000 /dev/urandom >"$work/local/site/img/logo.png"
echo "left out: names beginning with a dot are not sent" >"$work/local/site/.draft"
job PASV DPUT site /www -d 0 -dd -p 755
job PASV DGET /www fetched -d 0
if diff -r -x .draft -x empty "$work/local/site" "$work/local/fetched" >/dev/null; then
  echo "fetched/ holds every file of site/ byte for byte"
else
  echo "fetched/ differs from site/" >&2
  exit 1
fi
echo
job ACTV DGETB /www fetched -w 2
if [ -n "$utf8_locale" ]; then
  # Japanese names to a server that keeps them in EUC-JP.
  mkdir -p "$work/local/資料/報告"
  printf '四月\n' >"$work/local/資料/報告/四月.txt"
  job PASV DPUT 資料 /backup/資料 -d 0 -cs euc
fi


echo "== files on the server"
# The names the server keeps: ASCII, and the Japanese ones in EUC-JP.
(cd "$work/server" && find . -type f | sort | iconv -f EUC-JP -t UTF-8)
