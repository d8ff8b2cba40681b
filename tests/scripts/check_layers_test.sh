#!/usr/bin/env bash
# scripts/check_layers.sh against small trees: an include against the flow is
# caught however it is written (by layer name, relative to the file, through
# a sub-folder), and includes that stay within the rules pass.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <name> <file>:<include>...: a tree with every layer's folder, a
# header in ops/ and in transport/tls/, and the given includes.
tree() {
  local root="$work/$1"
  shift
  for layer in platform text charconv messages password transport ops cli; do mkdir -p "$root/src/$layer"; done
  mkdir -p "$root/src/transport/tls" "$root/tests/unit/platform"
  : >"$root/src/ops/job.h"
  : >"$root/src/transport/tls/link.h"
  : >"$root/src/platform/own.h"
  for file_include in "$@"; do
    printf '#include "%s"\n' "${file_include#*:}" >>"$root/${file_include%%:*}"
  done
  echo "$root"
}

expect() {  # expect <pass|fail> <what> <tree>
  if "$checker" "$3" >/dev/null; then result=pass; else result=fail; fi
  if [ "$result" != "$1" ]; then
    echo "FAIL: $2: expected $1, got $result"
    failures=$((failures + 1))
  fi
}

expect fail "by layer name" "$(tree named src/platform/a.cpp:ops/job.h)"
expect fail "relative to the file" "$(tree relative src/platform/a.cpp:../ops/job.h)"
expect fail "relative, spaced directive" "$(tree spaced 'src/text/a.cpp:../ops/job.h' && sed -i 's/^#include/#  include/' "$work/spaced/src/text/a.cpp")"
expect fail "a test of a lower layer" "$(tree test tests/unit/platform/a_test.cpp:../../../src/ops/job.h)"
expect fail "a sub-folder of a higher layer" "$(tree sub src/platform/a.cpp:../transport/tls/link.h)"
expect pass "down, by name and relative" \
  "$(tree down src/ops/a.cpp:platform/own.h src/ops/b.cpp:../platform/own.h src/transport/a.cpp:tls/link.h src/platform/a.cpp:own.h src/cli/a.cpp:ops/job.h)"
expect pass "system and support headers" "$(tree other src/platform/a.cpp:gtest_like.h)"

[ "$failures" -eq 0 ] && echo "check_layers: all cases as expected"
exit "$failures"
