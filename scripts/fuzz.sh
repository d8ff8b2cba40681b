#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each one for
# the given number of seconds (default 30) from its seed corpus in
# fuzz/corpus/<name>/. New inputs go to a scratch folder, never the repo.
# Targets run side by side, as many at once as there are processors.
# Usage: scripts/fuzz.sh [seconds] [target-name...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVORSAL_FUZZ=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
targets=("$@")
if ((${#targets[@]} == 0)); then
  # From the sources, so that a target removed from fuzz/ is not run from a stale binary.
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" _fuzz.cpp)"); done
fi

# Runs one target; its report is printed whole when it ends, so that the
# reports of targets running side by side do not interleave.
run_target() {
  local name=$1 scratch seeds
  scratch=$(mktemp -d)
  seeds=fuzz/corpus/$name
  mkdir "$scratch/new"
  local args=("$scratch/new")
  [ -d "$seeds" ] && args+=("$seeds")
  if ! "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$scratch/" "${args[@]}" >"$scratch/log" 2>&1; then
    printf '== fuzz %s for %ss\n%s\n== %s FAILED; artifacts in %s\n' \
      "$name" "$seconds" "$(tail -40 "$scratch/log")" "$name" "$scratch"
    return 1
  fi
  local summary
  summary=$(grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov:' "$scratch/log" | tail -3)
  printf '== fuzz %s for %ss\n%s\n' "$name" "$seconds" "$summary"
  rm -rf "$scratch"
}

status=0
running=0
for name in "${targets[@]}"; do
  if ((running >= $(nproc))); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
