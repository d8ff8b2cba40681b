#!/usr/bin/env bash
# Installs what is missing, builds (plain and with ASan+UBSan), runs the unit
# tests of both builds and the end-to-end tests against local FTP servers,
# then the static checks and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install_deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORSAL_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"

echo "== unit tests"
(cd build && ctest --output-on-failure -j"$jobs")
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-asan && ctest --output-on-failure -j"$jobs")

for bin in build/vorsal build-asan/vorsal; do
  echo "== end-to-end tests with $bin"
  VORSAL_BIN="$PWD/$bin" scripts/in_netns.sh /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e
done

echo "== static checks"
scripts/static_checks.sh
echo "== fuzz smoke (each target a few seconds from its seed corpus)"
scripts/fuzz.sh 5
