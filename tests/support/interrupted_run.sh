#!/usr/bin/env bash
# A run of drovel-host ended by Ctrl-C, or by the console's closing, while
# it writes a result: under Wine a SIGINT to the program is the console's
# Ctrl-C event. The run leaves none of its temporary files and ends with
# STATUS_CONTROL_C_EXIT (0xC000013A, of which a Unix exit status keeps the
# low byte, 58), as a Windows program does; Wine's own handler would end it
# with 0.
#   interrupted_run.sh WORK SCENE PROGRAM...   PROGRAM: the emulator and the exe
set -euo pipefail
work=$1
scene=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
# Long enough that the run is still writing when it is interrupted.
sed 's/^frames 0 96$/frames 0 4000000/' "$scene" >"$work/long.scene"
cd "$work"
"$@" run long.scene --csv long.csv --save saved.scene >table.txt 2>errors.txt &
program=$!
for _ in $(seq 600); do
  if ls -A | grep -qvxE 'long\.scene|table\.txt|errors\.txt'; then
    break
  fi
  sleep 0.1
done
made=$(ls -A | grep -vxE 'long\.scene|table\.txt|errors\.txt' || true)
if [ -z "$made" ]; then
  kill -KILL "$program" 2>/dev/null || true
  echo "FAIL: no temporary file was seen in 60 s" >&2
  exit 1
fi
kill -INT "$program"
status=0
wait "$program" || status=$?
left=$(ls -A | grep -vxE 'long\.scene|table\.txt|errors\.txt' || true)
echo "temporary file seen: $made; exit status: $status; left: ${left:-nothing}"
[ "$status" = 58 ] || { echo "FAIL: exit status $status, not 58" >&2; cat errors.txt >&2; exit 1; }
[ -z "$left" ] || { echo "FAIL: left behind: $left" >&2; exit 1; }
cd /
rm -rf "$work"
