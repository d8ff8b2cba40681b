#!/usr/bin/env bash
# Layers only look down: a source under src/<layer>/ (and its unit tests under
# tests/unit/<layer>/) may include headers of its own layer and of the layers
# listed for it here, nothing else. The same order is in CMakeLists.txt, where
# each layer's library links only the layers below it; this check also
# catches a header-only include against the flow, which linking cannot see.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A below=(
  [platform]=""
  [text]=""
  [charconv]=""
  [messages]="platform"
  [password]="platform"
  [transport]="platform text charconv"
  [ops]="platform text charconv messages transport"
  [cli]="platform text charconv messages password transport ops"
)
status=0
for layer in "${!below[@]}"; do
  allowed=" $layer ${below[$layer]} "
  for dir in "src/$layer" "tests/unit/$layer"; do
    [ -d "$dir" ] || continue
    while IFS= read -r hit; do
      file=${hit%%:*}
      target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
      if [[ $allowed != *" $target "* ]]; then
        echo "layer violation: $file includes $target/ (a $layer file may include:$allowed)"
        status=1
      fi
    done < <(grep -rHE '^#include "[a-z_]+/' "$dir" || true)
  done
done
# Every folder under src/ must be a known layer.
for dir in src/*/; do
  name=$(basename "$dir")
  [[ -n ${below[$name]+set} ]] || { echo "src/$name is not a known layer"; status=1; }
done
exit $status
