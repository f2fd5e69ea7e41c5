#!/usr/bin/env bash
# Runs a command, its output shown and kept in LOG, and exits as it did:
# one run whose report several tests read (tests/support/group_verdict.sh).
#   logged_run.sh LOG COMMAND [ARGS...]
set -uo pipefail
log=$1
shift
rm -f "$log"
"$@" 2>&1 | tee "$log.new"
status=${PIPESTATUS[0]}
echo "exit status $status" >>"$log.new"
mv "$log.new" "$log"
exit "$status"
