#!/usr/bin/env bash
# Installs, only if missing, what bench/clients.py needs beyond the build and
# test packages: the peer clients, the timers and the server.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/install_deps.sh curl lftp ncftp tnftp inetutils-ftp valgrind time gcc vsftpd db-util iproute2 \
     util-linux python3 nkf
