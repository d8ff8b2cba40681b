#!/usr/bin/env bash
# Installs, only if missing, what bench/clients.py needs beyond the build and
# test packages: the peer clients, the timers and the server.
set -euo pipefail
packages=(curl lftp ncftp tnftp valgrind time gcc vsftpd db-util iproute2 util-linux python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
