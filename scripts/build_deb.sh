#!/usr/bin/env bash
# Builds the Debian package from a build configured for the installed
# layout (password files in each user's configuration folder, -sys in
# /var/lib/vorsal), then installs it, runs `vorsal -ver`, removes it again
# and lets lintian check it. Needs root (dpkg -i); the package is left in
# build-deb/. With --no-install it only builds the package; further
# arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
install_check=1
if [ "${1:-}" = --no-install ]; then
  install_check=0
  shift
fi

# The plain build's type and flags: only the store's library differs, so a
# compiler cache (scripts/test.sh uses one) gives back every other object.
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSAL_SYSTEM_INSTALL=ON \
  -DVORSAL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/vorsal_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"
# bash-completion loads the completion by the program's name from here.
# (The listing is taken whole first: grep -q would stop reading early, and
# under pipefail dpkg-deb's broken pipe would fail the check.)
contents=$(dpkg-deb --contents "$deb")
grep -q ' \./usr/share/bash-completion/completions/vorsal$' <<<"$contents" ||
  { echo "the package has no bash completion" >&2; exit 1; }
# libssl is loaded at run time (for -tls), so only the package's own field names it.
dpkg-deb --field "$deb" Depends | grep -q libssl || { echo "the package does not depend on libssl" >&2; exit 1; }

if ((install_check)); then
  if dpkg-query -W -f='${Status}' vorsal 2>/dev/null | grep -q "install ok installed"; then
    echo "vorsal is already installed here; not touching it" >&2
    exit 1
  fi
  dpkg -i "$deb"
  trap 'dpkg -r vorsal >/dev/null 2>&1 || true' EXIT
  version=$(/usr/bin/vorsal -ver)
  echo "$version"
  [[ "$version" == "vorsal : Version "* ]]
  man -w vorsal >/dev/null
  dpkg -r vorsal
  trap - EXIT
  ! dpkg-query -W -f='${Status}' vorsal 2>/dev/null | grep -q "install ok installed"
  [ ! -e /usr/bin/vorsal ] && [ ! -e /usr/share/doc/vorsal ]
  echo "installed, ran and removed cleanly"
fi

# lintian's errors fail the script; its warnings and notes are shown.
lintian --fail-on error --display-info "$deb"
echo "lintian: no errors"
