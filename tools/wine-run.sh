#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own inside the build
# folder.
#   wine-run.sh PREFIX PROGRAM [ARGS...]   runs PROGRAM (made by the Windows
#                                          builds), making PREFIX if needed
#   wine-run.sh PREFIX --start             makes PREFIX and keeps a Wine
#                                          server for it until --stop
#   wine-run.sh PREFIX --stop
# A 64-bit program runs with the 64-bit loader alone, so it needs no 32-bit
# support on the machine. A 32-bit program needs a machine that runs 32-bit
# x86 programs, natively or emulated (tools/x86-32.sh); where none can run,
# it is not started: the run prints "SKIP: ..." and exits 77, which the
# Windows builds' tests take as skipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(realpath -m "$1")
shift

export WINEDEBUG=-all
# No Mono or Gecko installers: the tests are console programs.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY

# 32 or 64, from the machine field of a PE file's header.
pe_bits() {
  local offset machine
  offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' ')
  case $machine in
    8664) echo 64 ;;
    014c) echo 32 ;;
    *) echo "wine-run.sh: $1 is no x86 Windows program (machine $machine)" >&2; exit 2 ;;
  esac
}

# What runs 32-bit programs here ("native", "emulated" or "none: REASON"),
# found once per prefix: the machine does not change during a build's tests.
x86_32_support() {
  local cached=$prefix.x86-32
  if [ ! -s "$cached" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Each its own file, then one rename: tests start in parallel.
    bash "$here/x86-32.sh" probe >"$cached.$$"
    mv -f "$cached.$$" "$cached"
  fi
  cat "$cached"
}

bits=64
case ${1:-} in
  --start | --stop)
    # The prefix of a 32-bit build is the one its programs use: 64-bit,
    # with the 32-bit side beside it, so that Wine's own services run at
    # full speed even where 32-bit programs are emulated.
    ;;
  *) bits=$(pe_bits "$1") ;;
esac

if [ "$bits" = 32 ]; then
  support=$(x86_32_support)
  case $support in
    none:*)
      echo "SKIP: the 32-bit file was not run on this machine: ${support#none: }"
      exit 77 ;;
  esac
  loader=/usr/lib/wine/wine
  [ -x "$loader" ] || loader=$(command -v wine)
else
  loader=/usr/lib/wine/wine64
  [ -x "$loader" ] || loader=$(command -v wine64)
fi
export WINEPREFIX=$prefix WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine64
[ -x "$WINELOADER" ] || unset WINELOADER
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

make_prefix() {
  mkdir -p "$(dirname "$prefix")"
  (
    # Without the fixture that makes it first, tests run in parallel and
    # one of them makes the prefix while the others wait.
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "${WINELOADER:-$loader}" wineboot --init >/dev/null 2>&1 || true
      "$wineserver" --wait || true
    fi
  ) 9>"$prefix.lock"
}

case ${1:-} in
  --start)
    # The machine is asked afresh at the start of each build's tests.
    rm -f "$prefix.x86-32"
    make_prefix
    # One server for all the tests, where each program would otherwise
    # start one of its own (and Wine's services with it).
    # It goes into the background, its output into a file beside the
    # prefix, so that nothing waits for it to end.
    "$wineserver" --persistent=600 </dev/null >>"$prefix.server.log" 2>&1 || true
    # Wine's own services start with the first program and live as long as
    # the server: started here, they hold no test's output open.
    "${WINELOADER:-$loader}" wineboot </dev/null >>"$prefix.server.log" 2>&1 || true
    exit 0 ;;
  --stop)
    "$wineserver" --kill 2>/dev/null || true
    exit 0 ;;
esac

make_prefix
exec "$loader" "$@"
