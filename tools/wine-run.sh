#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own inside the build
# folder, made on first use. Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests are console programs.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY

mkdir -p "$(dirname "$prefix")"
(
  # Tests run in parallel; one of them makes the prefix, the others wait.
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
) 9>"$prefix.lock"

exec wine "$@"
