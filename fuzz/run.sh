#!/usr/bin/env bash
# A bounded fuzz run from a copy of the corpus (the repository's corpus stays
# as it is). A crash leaves its input in WORK/crashes: add it to
# fuzz/regressions/<target>/ and fix the fault.
#   run.sh TARGET CORPUS WORK SECONDS
set -euo pipefail
target=$1 corpus=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/crashes"
# A target without a corpus yet starts from nothing.
if [ -d "$corpus" ]; then
  cp -r "$corpus"/. "$work/corpus/"
fi
echo "fuzzing $(basename "$target") for $seconds s"
exec "$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$work/corpus"
