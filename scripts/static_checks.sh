#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy and cppcheck
# with the classes below over the program's sources; cppcheck over the unit
# tests and the fuzz targets, and clang-tidy (tests/.clang-tidy,
# fuzz/.clang-tidy: no path-sensitive analyzer) over those of them changed
# against the main branch, or over all of them with VORSAL_TIDY_TESTS=all.
# Over GoogleTest's macros one file costs about 5 s of processor time even
# without the analyzer (36 s with it), so all of them would double the
# script's time on two cores. Any finding fails.
# clang-tidy reads compile databases made with clang, under which the
# *_texts.cpp files are compiled without GCC's execution-charset option.
set -euo pipefail
cd "$(dirname "$0")/.."
cppcheck_classes=warning,performance,portability

cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DVORSAL_TESTS=OFF >/dev/null
status=0
echo "== clang-tidy"
log=$(mktemp)
if ! run-clang-tidy -p build-tidy -j "$(nproc)" -quiet "$PWD/src/" >"$log" 2>&1 \
   || grep -qE '(warning|error):' "$log"; then
  grep -E -A3 '(warning|error):' "$log" || tail -20 "$log"
  status=1
fi
rm -f "$log"
echo "== cppcheck ($cppcheck_classes)"
# Each program on its own: the whole-program checks would otherwise mix the
# stubs the tests and the fuzz targets give under the same names.
for tree in src tests/unit fuzz; do
  if ! cppcheck --quiet --enable="$cppcheck_classes" --std=c++20 --language=c++ -I src \
         -I tests/unit --library=googletest --inline-suppr --error-exitcode=1 "$tree"; then
    status=1
  fi
done

# The test and fuzz sources to give clang-tidy: all, or those that differ
# from the main branch (committed or not) and the new ones.
changed_tests() {
  if [ "${VORSAL_TIDY_TESTS:-}" = all ]; then
    git ls-files 'tests/unit/*.cpp' 'fuzz/*.cpp'
    return
  fi
  local base
  base=$(git merge-base HEAD main 2>/dev/null) || return 0
  { git diff --name-only --diff-filter=d "$base" -- 'tests/unit/*.cpp' 'fuzz/*.cpp'
    git ls-files --others --exclude-standard 'tests/unit/*.cpp' 'fuzz/*.cpp'; } | sort -u
}
mapfile -t tests < <(changed_tests)
unit=() fuzz=()
for f in "${tests[@]}"; do
  case $f in
    tests/unit/*) unit+=("$PWD/$f") ;;
    fuzz/*) fuzz+=("$PWD/$f") ;;
  esac
done
echo "== clang-tidy on tests (${#unit[@]} unit test files, ${#fuzz[@]} fuzz targets)"
tidy_files() {
  local db=$1
  shift
  (($#)) || return 0
  local log
  log=$(mktemp)
  if ! run-clang-tidy -p "$db" -j "$(nproc)" -quiet "$@" >"$log" 2>&1 \
     || grep -qE '(warning|error):' "$log"; then
    grep -E -A3 '(warning|error):' "$log" || tail -20 "$log"
    status=1
  fi
  rm -f "$log"
}
if ((${#unit[@]})); then
  cmake -S . -B build-tidy-tests -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DVORSAL_TESTS=ON >/dev/null
  tidy_files build-tidy-tests "${unit[@]}"
fi
if ((${#fuzz[@]})); then
  cmake -S . -B build-tidy-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DVORSAL_FUZZ=ON >/dev/null
  tidy_files build-tidy-fuzz "${fuzz[@]}"
fi
exit $status
