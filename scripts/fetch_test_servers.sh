#!/usr/bin/env bash
# Unpacks the FTP servers whose Debian packages conflict with the installed
# vsftpd (ProFTPD, Pure-FTPd) into build/ftp-servers, where the end-to-end
# tests start them. Nothing is installed: each package is fetched with
# `apt-get download` and unpacked with `dpkg -x`, once; a later run finds the
# unpacked folder and does nothing. Run it outside the test's network
# namespace (it needs the network the first time).
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/ftp-servers
packages=(proftpd-core pure-ftpd)

missing=()
for p in "${packages[@]}"; do
  [ -e "$dest/$p/.unpacked" ] || missing+=("$p")
done
((${#missing[@]})) || exit 0

mkdir -p "$dest/debs"
for p in "${missing[@]}"; do
  rm -f "$dest/debs/${p}"_*.deb  # so that the one file left is the one fetched now
done
download() {
  # apt's download user cannot write into a folder it does not own; the
  # files are fetched as the caller instead of sandboxed.
  (cd "$dest/debs" && apt-get download -qq -o APT::Sandbox::User="$(id -un)" "${missing[@]}")
}
if ! download; then
  # A machine whose package lists were never fetched knows no candidate.
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  download
fi
for p in "${missing[@]}"; do
  deb=$(echo "$dest/debs/${p}"_*.deb)
  rm -rf "${dest:?}/${p:?}"
  dpkg -x "$deb" "$dest/$p"
  touch "$dest/$p/.unpacked"
  echo "unpacked $(basename "$deb") into $dest/$p"
done
