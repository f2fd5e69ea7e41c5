#!/usr/bin/env bash
# One wrong module's verdict from the report of a `drovel-host validate` run
# over several modules (logged_run.sh): its part of the report, from its
# "validate MODULE" line to the next module's, must fail each CHECK named,
# in that order, and end with a summary that counts a failure.
#   mutant_verdict.sh LOG MODULE CHECK...
set -euo pipefail
log=$1 module=$2
shift 2
if [ ! -f "$log" ]; then
  echo "FAIL: no report at $log: the validate run did not finish" >&2
  exit 1
fi
if grep -q '^SKIP: ' "$log"; then
  grep '^SKIP: ' "$log"
  exit 77
fi
part=$(tr -d '\r' <"$log" | awk -v header="validate $module " '
  index($0, "validate ") == 1 { inside = (index($0, header) == 1) }
  inside { print }')
if [ -z "$part" ]; then
  echo "FAIL: the report holds no run of $module" >&2
  exit 1
fi
printf '%s\n' "$part" | grep -E ' FAIL' | cut -c1-160 || true
rest=$part
for check in "$@"; do
  line=$(printf '%s\n' "$rest" | grep -nE "^(\[[0-9]+\] )?$check[[:space:]]+FAIL" | head -1 | cut -d: -f1 || true)
  if [ -z "$line" ]; then
    echo "FAIL: $check did not fail (or not after the checks named before it)" >&2
    exit 1
  fi
  rest=$(printf '%s\n' "$rest" | tail -n +"$((line + 1))")
done
if ! printf '%s\n' "$part" | grep -qE '^[0-9]+ checks, [0-9]+ passed, [1-9][0-9]* failed'; then
  echo "FAIL: the run of $module has no summary that counts a failure" >&2
  exit 1
fi
