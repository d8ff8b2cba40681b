#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each one for
# the given number of seconds (default 30) from its seed corpus in
# fuzz/corpus/<name>/. New inputs go to a scratch folder, never the repo.
# Usage: scripts/fuzz.sh [seconds] [target-name...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVORSAL_FUZZ=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  # From the sources, so that a target removed from fuzz/ is not run from a stale binary.
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" _fuzz.cpp)"); done
fi
status=0
for name in "${targets[@]}"; do
  scratch=$(mktemp -d)
  seeds=fuzz/corpus/$name
  args=("$scratch")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== fuzz $name for ${seconds}s"
  if ! "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$scratch/" "${args[@]}" >"$scratch/log" 2>&1; then
    status=1
    tail -40 "$scratch/log"
    echo "== $name FAILED; artifacts in $scratch"
    continue
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov:' "$scratch/log" | tail -3
  rm -rf "$scratch"
done
exit $status
