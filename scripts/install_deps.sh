#!/usr/bin/env bash
# Installs, only if missing, the Debian packages named as arguments, or by
# default those that building and testing need.
set -euo pipefail
packages=(cmake g++ make libgtest-dev python3 python3-pytest python3-pyftpdlib
          vsftpd db-util iproute2 util-linux clang libclang-rt-dev
          clang-tidy cppcheck valgrind time ccache
          # the Debian package and its checks (scripts/build_deb.sh), the manual pages
          dpkg-dev file fakeroot lintian man-db groff mandoc
          # ProFTPD runs unpacked (scripts/fetch_test_servers.sh): its libraries and
          # the password hash of its user file
          libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 openssl
          # FTP over TLS
          libssl-dev
          # IPv6 end-to-end tests: a drop rule for an address that never answers
          nftables)
(($#)) && packages=("$@")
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
