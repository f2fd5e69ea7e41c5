#!/usr/bin/env bash
# Replays every input of a corpus and of the regressions through a fuzz target.
set -euo pipefail
target=$1; shift
inputs=()
for dir in "$@"; do
  [ -d "$dir" ] && inputs+=("$dir")
done
exec "$target" -runs=0 "${inputs[@]}"
