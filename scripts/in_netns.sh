#!/usr/bin/env bash
# Runs a command inside a private network namespace with loopback up, so that
# test FTP servers can listen on 127.0.0.x:21 without touching the host.
set -euo pipefail
if [ "${VORSAL_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
flags=(-n)
[ "$(id -u)" = 0 ] || flags=(-rn)
exec unshare "${flags[@]}" -- env VORSAL_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns "$@"
