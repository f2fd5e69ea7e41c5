#!/usr/bin/env bash
# Two builds of the same tree give the same shipped files byte for byte: the
# tree is copied to a temporary folder and built there once more, later, in
# another time zone and with another umask, and each FILE of the second
# build must equal the first build's.
#   check_rebuild.sh SOURCE_DIR BUILD_DIR FILE... -- CMAKE_ARGUMENT...
# FILE is a path under the build folder (drovel.p, drovel-host,
# drovel-host.exe, release/NAME.zip, release/NAME.tar.gz); the cmake
# arguments configure the second build as the first was configured.
# The copy holds what git would commit (tracked files and new ones it does
# not ignore), as they are in the working tree: what the first build read.
# The second build makes only what goes into the files compared: the module,
# the host simulator and the download; not the tests or the benchmarks.
set -euo pipefail
source=$1 build=$2
shift 2
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
[ $# -gt 0 ] || { echo "usage: check_rebuild.sh SOURCE_DIR BUILD_DIR FILE... -- CMAKE_ARGUMENT..." >&2; exit 2; }
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! git -C "$source" rev-parse --is-inside-work-tree >"$work/git.log" 2>&1; then
  echo "SKIP: $source is no git checkout, so which of its files are sources is not known"
  exit 77
fi
# The first build's zip took its entries' time from the last commit.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}

targets=()
for file in "${files[@]}"; do
  case $file in
    drovel.p) targets+=(drovel) ;;
    drovel-host | drovel-host.exe) targets+=(drovel-host) ;;
    release/*.zip | release/*.tar.gz) targets+=(drovel-package) ;;
    *) echo "check_rebuild.sh: no target known to make $file" >&2; exit 2 ;;
  esac
done
mkdir "$work/source"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && tar --null --files-from=- --ignore-failed-read -cf -) |
  tar -xf - -C "$work/source"

echo "second build: $work/build from a copy in $work/source"
# Chatham time, 12:45 ahead of UTC, spelled out so that no zone files are needed.
if ! (umask 077 && export TZ=CHAST-12:45 &&
      cmake -S "$work/source" -B "$work/build" "$@" -DDROVEL_TESTS=OFF -DDROVEL_BENCH=OFF &&
      cmake --build "$work/build" -j 2 --target "${targets[@]}") >"$work/log" 2>&1; then
  cat "$work/log"
  echo "FAIL: the second build failed" >&2
  exit 1
fi

different=0
for file in "${files[@]}"; do
  first=$build/$file second=$work/build/$file
  [ -f "$first" ] || { echo "FAIL: $first is not built" >&2; exit 1; }
  if cmp -s "$first" "$second"; then
    echo "same:   $(sha256sum "$first" | cut -d' ' -f1)  $file"
    continue
  fi
  different=1
  echo "DIFFERENT: $file"
  sha256sum "$first" "$second" || true
  cmp -l "$first" "$second" 2>&1 | head -20 || true
  case $file in
    *.zip | *.tar.gz)
      # Which of the files inside differ.
      for build_name in first second; do
        mkdir -p "$work/unpacked/$build_name"
        (cd "$work/unpacked/$build_name" && cmake -E tar xf "${!build_name}")
      done
      diff -rq "$work/unpacked/first" "$work/unpacked/second" || true
      case $file in
        *.zip) zipinfo -s "$first"; zipinfo -s "$second" ;;
        *) tar -tvzf "$first" --numeric-owner --full-time; tar -tvzf "$second" --numeric-owner --full-time ;;
      esac
      rm -rf "$work/unpacked"
      echo "(entries' times differ when the first build's archive was written before the last commit: build again)" ;;
  esac
done
if [ $different -ne 0 ]; then
  echo "FAIL: the second build's files differ from the first's" >&2
  exit 1
fi
