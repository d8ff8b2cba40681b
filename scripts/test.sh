#!/usr/bin/env bash
# Installs what is missing (unless --no-install: for a machine where the
# packages and the unpacked test servers are already there), builds (plain, with ASan+UBSan, and with
# ThreadSanitizer for the parallel tree and TLS end-to-end tests), runs the unit
# tests of both builds, the end-to-end tests against local FTP servers and the
# README's sample run, then the static checks and a short run of every fuzz
# target.
#
# The end-to-end runs wait on sockets far more than they compute, so they
# run side by side (each build's suite in three shards), each in its own
# network namespace, while the unit tests,
# the static checks and the fuzz smoke use the processors.
set -euo pipefail
cd "$(dirname "$0")/.."
install=1
for arg in "$@"; do
  case $arg in
    --no-install) install=0 ;;
    *) echo "usage: $0 [--no-install]" >&2; exit 2 ;;
  esac
done
jobs=$(nproc)
phase() { echo "== $* (${SECONDS}s)"; }

if ((install)); then
  scripts/install_deps.sh
  scripts/fetch_test_servers.sh
fi
# After the install, so that a fresh machine finds the interpreter it made.
source scripts/python.sh

phase build
# A compiler cache lets the package build below take the plain build's
# objects (same flags; only the store's library differs), wherever the
# two build folders are.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
# Warnings fail the build here, so that none creeps in unseen.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORSAL_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# ThreadSanitizer over what runs on several threads: the tree jobs over
# several connections, TLS and -c's digest thread. Built and run beside everything below; a
# race stops the program at once (exit 66), which fails its test.
(
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSAL_TSAN=ON -DVORSAL_TESTS=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  nice -n 5 cmake --build build-tsan -j"$jobs" --target vorsal
  TSAN_OPTIONS=halt_on_error=1 VORSAL_BIN="$PWD/build-tsan/vorsal" scripts/in_netns.sh "$PYTHON" -m pytest -q \
    -p no:cacheprovider tests/e2e/test_parallel_tree.py tests/e2e/test_tls.py tests/e2e/test_confirm.py
) >"$logs/tsan" 2>&1 &
tsan_pid=$!
phase "Debian package: build, install, run, remove, lintian"
# build-deb (the installed layout) also serves the install test below.
# With the plain build's warnings setting too, so that its objects match.
deb_args=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
if [ "$(id -u)" = 0 ]; then scripts/build_deb.sh "${deb_args[@]}"; else scripts/build_deb.sh --no-install "${deb_args[@]}"; fi

e2e_pids=()
e2e_names=()
e2e_logs=()
e2e_shards=3
for bin in build/vorsal build-asan/vorsal; do
  name=${bin%%/*}
  install_build=()
  [ "$bin" = build/vorsal ] && install_build=(VORSAL_INSTALL_BUILD="$PWD/build-deb")
  for ((shard = 0; shard < e2e_shards; shard++)); do
    env "${install_build[@]}" VORSAL_BIN="$PWD/$bin" VORSAL_E2E_SHARD="$shard/$e2e_shards" \
      scripts/in_netns.sh "$PYTHON" -m pytest -q -p no:cacheprovider tests/e2e >"$logs/$name-$shard" 2>&1 &
    e2e_pids+=($!)
    e2e_names+=("$bin, shard $((shard + 1)) of $e2e_shards")
    e2e_logs+=("$logs/$name-$shard")
  done
done
# The README's sample run, so that its jobs and its exit status stay true.
scripts/in_netns.sh scripts/run_sample.sh --inside >"$logs/sample" 2>&1 &
sample_pid=$!

# Runs one build's unit tests as a few shard processes: starting one process
# per test (as ctest does) costs more than most of the tests themselves,
# above all under the sanitizers. `ctest` in a build folder still runs them
# one by one.
unit_tests() {
  local bin=$1/vorsal_tests shards=$((jobs * 2)) pids=() i failed=0
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i nice -n 10 "$bin" --gtest_brief=1 \
      >"$logs/unit-$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed=1
      cat "$logs/unit-$i"
    fi
  done
  cat "$logs"/unit-* | awk '/^\[  PASSED  \]/ { n += $4 } END { print n " passed" }'
  return $failed
}

# The unit tests, the static checks and the fuzz smoke yield the processors
# to the end-to-end runs, whose time bounds measure the program's waits, not
# the machine's other work.
status=0
phase unit tests
unit_tests build || status=1
phase unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
unit_tests build-asan || status=1
phase static checks
nice -n 10 scripts/static_checks.sh || status=1
phase fuzz smoke, each target a few seconds from its seed corpus
nice -n 10 scripts/fuzz.sh 5 || status=1

if wait "$sample_pid"; then
  phase "sample run: exit status 0"
else
  status=1
  phase "sample run FAILED"
  cat "$logs/sample"
fi
for i in "${!e2e_pids[@]}"; do
  wait "${e2e_pids[$i]}" || status=1
  phase "end-to-end tests with ${e2e_names[$i]}"
  cat "${e2e_logs[$i]}"
done
wait "$tsan_pid" || status=1
phase "parallel tree and TLS end-to-end tests under ThreadSanitizer"
cat "$logs/tsan"
phase done
exit $status
