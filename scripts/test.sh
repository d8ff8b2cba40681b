#!/usr/bin/env bash
# Installs what is missing, builds (plain and with ASan+UBSan), runs the unit
# tests of both builds and the end-to-end tests against local FTP servers,
# then the static checks and a short run of every fuzz target.
#
# The two end-to-end runs wait on sockets far more than they compute, so they
# run side by side, each in its own network namespace, while the unit tests,
# the static checks and the fuzz smoke use the processors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase() { echo "== $* (${SECONDS}s)"; }

scripts/install_deps.sh

phase build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORSAL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
e2e_pids=()
e2e_names=()
for bin in build/vorsal build-asan/vorsal; do
  name=${bin%%/*}
  VORSAL_BIN="$PWD/$bin" scripts/in_netns.sh /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    tests/e2e >"$logs/$name" 2>&1 &
  e2e_pids+=($!)
  e2e_names+=("$bin")
done

status=0
phase unit tests
(cd build && ctest --output-on-failure -j"$jobs") || status=1
phase unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1
phase static checks
scripts/static_checks.sh || status=1
phase fuzz smoke, each target a few seconds from its seed corpus
scripts/fuzz.sh 5 || status=1

for i in "${!e2e_pids[@]}"; do
  wait "${e2e_pids[$i]}" || status=1
  phase "end-to-end tests with ${e2e_names[$i]}"
  cat "$logs/${e2e_names[$i]%%/*}"
done
phase done
exit $status
