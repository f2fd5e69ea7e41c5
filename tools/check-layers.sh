#!/usr/bin/env bash
# Fails when a folder of the tree includes a folder above it, naming the
# file and line of each such include, or when two files of the tree share a
# name. Usage: check-layers.sh [SOURCE_DIR]
#
# The folders, lowest first. A file may include its own folder and any folder
# earlier in this table, never a later one, so that the folders depend one
# way and form no cycle. A file belongs to the longest folder here that its
# path starts with; a C or C++ file in a folder missing from the table fails
# too, so that every new folder is given its place.
set -euo pipefail

layers=(
  plugin/hostapi  # the host's records; includes nothing of ours
  plugin/text     # numbers and names in text: the module's leaf helpers
  plugin/follower # the instance record, its lifecycle, the evaluation
  plugin/scene    # the line layer and the settings block
  plugin/panel    # the options panel
  plugin/module   # the entry layer: descriptor, callbacks, activations
  host/paths
  host/scene_text # numbers as scene files hold them
  host/testhost
  host/output_file
  host/simulator
  host/checks
  host/cli
  tests/support
  tests/files
  tests/whitebox
  tests/mutants
  tests/host
  bench
  fuzz
)

# Includes that go upward today and are known, each with the reason it is
# allowed: "FILE INCLUDED" pairs. None at present.
known_exceptions=()

cd "${1:-$(dirname "$0")/..}"
# The files git knows, where the folder is the top of a clone; every file
# below it elsewhere (an unpacked source archive).
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  mapfile -t tree < <(git ls-files --cached --others --exclude-standard)
else
  mapfile -t tree < <(find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o \
                        -type f -print | sed 's|^\./||' | sort)
fi
present=()
files=()
for file in "${tree[@]}"; do
  [ -f "$file" ] || continue
  present+=("$file")
  case $file in *.c | *.cpp | *.h) files+=("$file") ;; esac
done

# rank PATH: the index of PATH's folder in the table, or -1.
rank() {
  local best=-1 length=0 i
  for i in "${!layers[@]}"; do
    local folder=${layers[$i]}
    if [[ $1 == "$folder"/* && ${#folder} -gt $length ]]; then
      best=$i
      length=${#folder}
    fi
  done
  echo "$best"
}

# resolve FILE INCLUDE: the tree's file that `#include "INCLUDE"` in FILE
# names, as the compiler finds it (beside FILE, then from the root, then
# from tests/, the tests' include folder), or nothing for a header of no
# folder of ours (a generated one).
resolve() {
  local beside
  beside=$(dirname "$1")/$2
  if [ -f "$beside" ]; then
    realpath -m --relative-to=. "$beside"
  elif [ -f "$2" ]; then
    realpath -m --relative-to=. "$2"
  elif [ -f "tests/$2" ]; then
    echo "tests/$2"
  fi
}

failures=0
for file in "${files[@]}"; do
  from=$(rank "$file")
  if [ "$from" -lt 0 ]; then
    echo "$file: its folder has no place in the table of tools/check-layers.sh"
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r line include; do
    target=$(resolve "$file" "$include")
    [ -n "$target" ] || continue
    to=$(rank "$target")
    [ "$to" -gt "$from" ] || continue
    exception=0
    for known in "${known_exceptions[@]}"; do
      [ "$known" = "$file $target" ] && exception=1
    done
    [ "$exception" -eq 0 ] || continue
    echo "$file:$line: ${layers[$from]}/ includes \"$include\" of ${layers[$to]}/, a folder above it"
    failures=$((failures + 1))
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done

# No two files share a name, so that a name in a message, a search or a
# stack trace is one file. CMakeLists.txt is excepted: CMake asks for that
# name in every folder it builds.
shared=0
while read -r name; do
  named=()
  for file in "${present[@]}"; do
    [ "${file##*/}" != "$name" ] || named+=("$file")
  done
  echo "${named[*]}: ${#named[@]} files named $name"
  shared=$((shared + 1))
done < <(for file in "${present[@]}"; do
           echo "${file##*/}"
         done | grep -vx CMakeLists.txt | sort | uniq -d)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the order of folders in tools/check-layers.sh"
fi
if [ "$shared" -gt 0 ]; then
  echo "$shared file name(s) shared by files of the tree"
fi
if [ "$failures" -gt 0 ] || [ "$shared" -gt 0 ]; then
  exit 1
fi
echo "${#files[@]} files include only their own folder and the folders below it"
echo "${#present[@]} files, no two of one name but CMakeLists.txt"
