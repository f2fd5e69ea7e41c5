#!/usr/bin/env bash
# Instructions per call, counted by callgrind: deterministic figures beside
# the timings of drovel-bench. Collection is toggled on at the entry the host
# calls (the module's, or the floor's) and covers everything under it, the
# host's callbacks included. Each case runs twice, with 0 and with N calls,
# and the difference over N is the count per call, so that setting a case up
# (its first evaluation, say) does not count.
#
# Usage: bash bench/callgrind.sh [BUILD_DIR] [--quick]
#   BUILD_DIR defaults to build/native; --quick makes fewer calls.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/native
calls=1000
big_calls=5
for arg in "$@"; do
  case "$arg" in
    --quick) calls=20; big_calls=1 ;;
    *) build=$arg ;;
  esac
done
count=$build/bench/drovel-bench-count
[ -x "$count" ] || { echo "callgrind.sh: no $count; build the native preset first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# collected CASE SIDE CALLS FUNCTION: the instructions collected in FUNCTION.
collected() {
  local out=$work/callgrind.out
  # Bound at load, so that no lazy binding lands inside a counted call.
  LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect="$4" "$count" "$1" "$2" "$3" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; exit 1; }
  awk '/^totals:/ { print $2; found = 1; exit } END { if (!found) print 0 }' "$out"
}

# per_call CASE SIDE CALLS FUNCTION
per_call() {
  local none many
  none=$(collected "$1" "$2" 0 "$4")
  many=$(collected "$1" "$2" "$3" "$4")
  if [ "$many" -le "$none" ]; then
    echo "callgrind.sh: nothing collected in $4 for $1 $2: renamed?" >&2
    exit 1
  fi
  awk -v a="$many" -v b="$none" -v n="$3" 'BEGIN { printf "%.1f", (a - b) / n }'
}

# row CASE CALLS MODULE_FUNCTION FLOOR_FUNCTION (empty: no floor)
row() {
  local module floor=- ratio=-
  module=$(per_call "$1" module "$2" "$3")
  if [ -n "$4" ]; then
    floor=$(per_call "$1" floor "$2" "$4")
    ratio=$(awk -v m="$module" -v f="$floor" 'BEGIN { if (f > 0) printf "%.3f", m / f; else print "-" }')
  fi
  printf '| %s | %s | %s | %s |\n' "$1" "$module" "$floor" "$ratio"
}

echo "Instructions per call (callgrind, $build/drovel.p):"
echo
echo "| case | module | floor | ratio |"
echo "|---|---:|---:|---:|"
row fixed-lag "$calls" drovelEvaluateMotion 'drovel::bench::floorFixedLag*'
row lag-control "$calls" drovelEvaluateMotion 'drovel::bench::floorLagControl*'
row no-reference "$calls" drovelEvaluateMotion 'drovel::bench::floorNoReference*'
row first-evaluation-10 "$calls" drovelEvaluateMotion 'drovel::bench::floorFirstEvaluation*'
row first-evaluation-1000 "$calls" drovelEvaluateMotion 'drovel::bench::floorFirstEvaluation*'
row first-evaluation-100000 "$big_calls" drovelEvaluateMotion 'drovel::bench::floorFirstEvaluation*'
row save "$calls" drovelSaveInstance 'drovel::bench::floorSave*'
row load "$calls" drovelLoadInstance 'drovel::bench::floorLoad*'
row describe "$calls" drovelDescribeInstance ''
