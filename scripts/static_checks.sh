#!/usr/bin/env bash
# Static analysis of the program's sources: clang-tidy with the checks of
# .clang-tidy and cppcheck with the classes below. Any finding fails.
# clang-tidy reads a compile database made with clang, under which the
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
if ! cppcheck --quiet --enable="$cppcheck_classes" --std=c++20 --language=c++ -I src \
       --inline-suppr --error-exitcode=1 src; then
  status=1
fi
exit $status
