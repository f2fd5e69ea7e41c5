#!/usr/bin/env bash
# The download as a user uses it: unpacked into a fresh folder of its own,
# far from the source and build trees, its drovel-host validates its
# drovel.p (every check passes or skips) and plays its demo scene into a
# page, with no file of either tree at hand.
#   check_download.sh SOURCE_DIR BUILD_DIR ARCHIVE
#       the Linux .tar.gz: run with an empty environment; no file of it
#       names either tree, and nothing the loader opens lies in one
#   check_download.sh SOURCE_DIR BUILD_DIR ARCHIVE WINE_RUN PREFIX [--run-only | --guide]
#       a Windows zip, unpacked into a folder with a blank in its name, its
#       drovel-host.exe run under Wine as typed in a console there: validate
#       with the module's name alone, run with the paths as Windows writes
#       them (drive letter, backslashes). --run-only leaves out validate,
#       where each start of the program costs minutes (32-bit under
#       emulation): drovel-host.validate checks the same two files, as
#       file.package shows, so this run shows what the unpacked folder
#       alone adds (no DLL or file of the build at hand). --guide also
#       holds the summary line that the animator's guide quotes as a pass
#       (docs/guide.md) to the one this download's validate printed.
set -euo pipefail
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd) archive=$(cd "$2" && realpath -m "$3")
shift 3
wine_run=${1:+$(realpath -m "$1")} prefix=${2:+$(realpath -m "$2")} mode=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $work/ in
  "$source"/* | "$build"/*) fail "the temporary folder $work is inside a tree of the build" ;;
esac
name=$(basename "$archive")
# The summary line of a validate run that passed: none failed.
passed='^[0-9]+ checks, [0-9]+ passed, 0 failed, [0-9]+ skipped$'
# The page that run --html writes, whole.
check_page() {
  [ -s "$1" ] || fail "run wrote no page $1"
  head -c 15 "$1" | grep -qi '^<!DOCTYPE html>' || fail "$1 is no HTML page"
  tail -c 20 "$1" | grep -q '</html>' || fail "$1 is cut short"
  echo "page: $(wc -c <"$1") bytes"
}

case $name in
  *.tar.gz)
    folder=$work/${name%.tar.gz}
    tar -xzf "$archive" -C "$work"
    cd "$folder"
    for file in *; do
      if grep -a -q -F -e "$source/" -e "$build/" "$file"; then
        fail "$file names a path of the source or build tree"
      fi
    done
    environment=(env -i "PATH=/usr/bin:/bin" "HOME=$work" "LANG=C.UTF-8")
    echo "\$ ./drovel-host validate drovel.p   (in $folder)"
    status=0
    "${environment[@]}" ./drovel-host validate drovel.p >"$work/validate.log" 2>&1 || status=$?
    [ $status -eq 0 ] || { cat "$work/validate.log"; fail "validate drovel.p exited with status $status"; }
    tail -1 "$work/validate.log"
    tail -1 "$work/validate.log" | grep -Eq "$passed" || { cat "$work/validate.log"; fail "validate did not pass"; }
    echo "\$ ./drovel-host run demo.scene --html demo.html"
    # The loader notes every file it opens, the module's among them.
    status=0
    "${environment[@]}" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" \
      ./drovel-host run demo.scene --html demo.html >"$work/run.log" 2>&1 || status=$?
    [ $status -eq 0 ] || { cat "$work/run.log"; fail "run demo.scene --html demo.html exited with status $status"; }
    tail -1 "$work/run.log"
    check_page demo.html
    opened=$(cat "$work"/loader.* | sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p' | sort -u)
    echo "the loader opened: $(echo $opened)"
    echo "$opened" | grep -qx "$folder/drovel.p\|\./drovel.p\|drovel.p" ||
      fail "the loader did not open the download's drovel.p"
    for file in $opened; do
      case $(realpath -m "$file") in
        "$source"/* | "$build"/*) fail "the loader opened $file, in a tree of the build" ;;
      esac
    done
    ;;
  *.zip)
    [ -n "$prefix" ] || fail "a Windows download is run under Wine: give WINE_RUN and PREFIX"
    folder="$work/Drovel download"
    mkdir "$folder"
    (cd "$folder" && cmake -E tar xf "$archive")
    cd "$folder"
    # The folder as Windows names it: Wine's drive Z: is the root.
    windows_folder="Z:${folder//\//\\}"
    if [ "$mode" != --run-only ]; then
      echo "> drovel-host.exe validate drovel.p   (in $windows_folder)"
      status=0
      bash "$wine_run" "$prefix" drovel-host.exe validate drovel.p >"$work/validate.log" 2>&1 || status=$?
      [ $status -ne 77 ] || { cat "$work/validate.log"; exit 77; }
      tr -d '\r' <"$work/validate.log" >"$work/validate.txt"
      [ $status -eq 0 ] || { cat "$work/validate.txt"; fail "validate drovel.p exited with status $status"; }
      tail -1 "$work/validate.txt"
      tail -1 "$work/validate.txt" | grep -Eq "$passed" || { cat "$work/validate.txt"; fail "validate did not pass"; }
      if [ "$mode" = --guide ]; then
        quoted=$(grep -E '^[0-9]+ checks, ' "$source/docs/guide.md" || true)
        [ "$quoted" = "$(tail -1 "$work/validate.txt")" ] ||
          fail "docs/guide.md quotes a pass as '$quoted'; this download's validate prints '$(tail -1 "$work/validate.txt")'"
        echo "docs/guide.md quotes that line"
      fi
    else
      echo "validate left to drovel-host.validate, which checks the same files: each start costs minutes here"
    fi
    echo "> drovel-host.exe run \"$windows_folder\\demo.scene\" --html \"$windows_folder\\demo.html\""
    status=0
    bash "$wine_run" "$prefix" drovel-host.exe run "$windows_folder\\demo.scene" \
      --html "$windows_folder\\demo.html" >"$work/run.log" 2>&1 || status=$?
    [ $status -ne 77 ] || { cat "$work/run.log"; exit 77; }
    [ $status -eq 0 ] || { cat "$work/run.log"; fail "run exited with status $status"; }
    tail -1 "$work/run.log"
    check_page demo.html
    ;;
  *) fail "$name is neither a .zip nor a .tar.gz" ;;
esac
