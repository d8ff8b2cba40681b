#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy and cppcheck
# with the classes below over the program, its unit tests and its fuzz
# targets. Any finding fails.
# clang-tidy reads compile databases made with clang, in which the
# *_texts.cpp files are compiled as written (VORSAL_TEXTS_AS_WRITTEN), so
# that it checks those sources themselves rather than their CP932 copies.
#
# The checks that match the syntax tree run on one unit per folder
# (scripts/tidy_bundles.py): they spend most of their time in the standard
# headers, which each small source would bring again. The static analyzer
# looks only at the functions of a unit's own file, so it runs on each
# source of the program by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
cppcheck_classes=warning,performance,portability
jobs=$(nproc)

cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DVORSAL_TESTS=ON -DVORSAL_TEXTS_AS_WRITTEN=ON >/dev/null
cmake -S . -B build-tidy-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DVORSAL_FUZZ=ON -DVORSAL_TEXTS_AS_WRITTEN=ON >/dev/null
python3 scripts/tidy_bundles.py build-tidy build-tidy/bundles src tests
python3 scripts/tidy_bundles.py build-tidy-fuzz build-tidy-fuzz/bundles fuzz
# The analyzer's part of .clang-tidy, exclusions included.
analyzer_checks="-*,$(grep -oE -- '-?clang-analyzer-[^, ]*' .clang-tidy | paste -sd,)"

status=0
# Runs clang-tidy with the given arguments; prints what it found.
tidy() {
  local log
  log=$(mktemp)
  if ! run-clang-tidy -j "$jobs" -quiet "$@" >"$log" 2>&1 || grep -qE '(warning|error):' "$log"; then
    grep -E -A3 '(warning|error):' "$log" || tail -20 "$log"
    status=1
  fi
  rm -f "$log"
}
echo "== clang-tidy: the syntax checks, one unit a folder"
tidy -p build-tidy/bundles -checks=-clang-analyzer-*
tidy -p build-tidy-fuzz/bundles -checks=-clang-analyzer-*
echo "== clang-tidy: the static analyzer, each source of the program"
tidy -p build-tidy -checks="$analyzer_checks" "$PWD/src/"
echo "== cppcheck ($cppcheck_classes)"
# Each program on its own: the whole-program checks would otherwise mix the
# stubs the tests and the fuzz targets give under the same names.
for tree in src tests/unit fuzz; do
  if ! cppcheck --quiet --enable="$cppcheck_classes" --std=c++20 --language=c++ -I src \
         -I tests/unit --library=googletest --inline-suppr --error-exitcode=1 "$tree"; then
    status=1
  fi
done
exit $status
