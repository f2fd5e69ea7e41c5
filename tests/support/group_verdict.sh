#!/usr/bin/env bash
# One group's verdict from the report of a whole `drovel-host validate` run
# (logged_run.sh): passes when the run got to its summary, told at least one
# check of GROUP, and none of them failed. Where one start of the program
# costs much (Windows builds under Wine), the groups share a run this way,
# each still a test of its own.
#   group_verdict.sh LOG GROUP
set -euo pipefail
log=$1 group=$2
if [ ! -f "$log" ]; then
  echo "FAIL: no report at $log: the validate run did not finish" >&2
  exit 1
fi
if grep -q '^SKIP: ' "$log"; then
  grep '^SKIP: ' "$log"
  exit 77
fi
lines=$(grep -aE "^(\[[0-9]+\] )?$group/" "$log" | tr -d '\r' || true)
if [ -z "$lines" ]; then
  echo "FAIL: the report holds no check of group $group" >&2
  exit 1
fi
printf '%s\n' "$lines"
if ! grep -aqE '^[0-9]+ checks, [0-9]+ passed, [0-9]+ failed' "$log"; then
  echo "FAIL: the validate run stopped before its summary:" >&2
  tail -5 "$log" >&2
  exit 1
fi
if printf '%s\n' "$lines" | grep -qE "^(\[[0-9]+\] )?$group/[^[:space:]]+[[:space:]]+FAIL"; then
  echo "FAIL: a check of group $group failed" >&2
  exit 1
fi
