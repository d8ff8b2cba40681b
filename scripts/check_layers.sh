#!/usr/bin/env bash
# Layers only look down: a source under src/<layer>/ (and its unit tests under
# tests/unit/<layer>/) may include headers of its own layer and of the layers
# listed for it here, nothing else. The same order is in CMakeLists.txt, where
# each layer's library links only the layers below it; this check also
# catches a header-only include against the flow, which linking cannot see.
#
# An include is judged by the file it names, found as the compiler finds a
# quoted include: beside the including file first, then under src/. So
# "../ops/x.h" or "tls/y.h" counts for the layer its file lies in.
#
# usage: check_layers.sh [root]   (root: the tree to check, by default this one)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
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
# Sets REPLY to path with "." and ".." taken out (no process started: the
# check reads every include of the tree).
normalize() {
  local IFS=/ part
  local -a kept=()
  for part in $1; do
    case $part in
      '' | .) ;;
      ..) [ ${#kept[@]} -gt 0 ] && unset 'kept[-1]' ;;
      *) kept+=("$part") ;;
    esac
  done
  REPLY="${kept[*]}"
}
include_pattern='^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
status=0
for layer in "${!below[@]}"; do
  allowed=" $layer ${below[$layer]} "
  for dir in "src/$layer" "tests/unit/$layer"; do
    [ -d "$dir" ] || continue
    while IFS= read -r hit; do
      [[ $hit =~ $include_pattern ]] || continue
      file=${BASH_REMATCH[1]}
      name=${BASH_REMATCH[2]}
      if [ -e "${file%/*}/$name" ]; then
        normalize "${file%/*}/$name"
      elif [ -e "src/$name" ]; then
        normalize "src/$name"
      else
        continue  # a system header or a test's own support file
      fi
      resolved=$REPLY
      [[ $resolved == src/*/* ]] || continue
      target=${resolved#src/}
      target=${target%%/*}
      if [[ $allowed != *" $target "* ]]; then
        echo "layer violation: $file includes $resolved (a $layer file may include:$allowed)"
        status=1
      fi
    done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" || true)
  done
done
# Every folder under src/ must be a known layer.
for dir in src/*/; do
  name=$(basename "$dir")
  [[ -n ${below[$name]+set} ]] || { echo "src/$name is not a known layer"; status=1; }
done
exit $status
