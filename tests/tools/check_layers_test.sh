#!/usr/bin/env bash
# tools/check-layers.sh on small trees of its own: each case a tree, the
# exit status expected and, for a failure, the file:line (or the files of
# one name) it must name.
# Usage: check_layers_test.sh CHECK_LAYERS_SH
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tree NAME FILE=TEXT...: a tree of files, "\n" in TEXT a line break.
tree() {
  local root=$work/$1 entry
  shift
  mkdir -p "$root"
  for entry in "$@"; do
    mkdir -p "$root/$(dirname "${entry%%=*}")"
    printf '%b\n' "${entry#*=}" >"$root/${entry%%=*}"
  done
}

# Below every case: the boundary, a leaf helper and the entry layer, one way.
base=(
  'plugin/hostapi/host.h=#pragma once\n#include <stdint.h>'
  'plugin/text/copy_cut.h=#pragma once\n#include "plugin/hostapi/host.h"'
  'plugin/module/callbacks.cpp=#include "plugin/text/copy_cut.h"\n#include "plugin/hostapi/host.h"\n#include "drovel_version.h"'
  'tests/support/bits.h=#pragma once'
)

failed=0
# expect NAME STATUS NAMED [FILE=TEXT...]
expect() {
  local name=$1 status=$2 named=$3 output got=0
  shift 3
  tree "$name" "${base[@]}" "$@"
  output=$(bash "$check" "$work/$name" 2>&1) || got=$?
  if [ "$got" -ne "$status" ] || { [ -n "$named" ] && ! grep -qF "$named" <<<"$output"; }; then
    echo "FAIL $name: expected status $status${named:+ naming $named}, got $got:"
    sed 's/^/  /' <<<"$output"
    failed=1
  else
    echo "ok   $name"
  fi
}

expect one-way 0 ''
expect tests-include-folder 0 '' 'tests/whitebox/a_test.cpp=#include "support/bits.h"' \
  'fuzz/a_fuzz.cpp=#include "tests/support/bits.h"\n#include "plugin/module/callbacks.cpp"'
expect leaf-includes-above 1 'plugin/text/number_text.h:3:' \
  'plugin/text/number_text.h=#pragma once\n\n#include "plugin/scene/line_io.h"' 'plugin/scene/line_io.h=#pragma once'
expect boundary-includes-ours 1 'plugin/hostapi/host.h:2:' \
  'plugin/hostapi/host.h=#pragma once\n  #  include "plugin/text/copy_cut.h"'
expect beside-the-file-upward 1 'plugin/follower/evaluate.cpp:1:' \
  'plugin/follower/evaluate.cpp=#include "../module/item_info.h"' 'plugin/module/item_info.h=#pragma once'
expect test-support-includes-a-test 1 'tests/support/bits.h:1:' \
  'tests/support/bits.h=#include "whitebox/a_test.h"' 'tests/whitebox/a_test.h=#pragma once'
expect folder-without-a-place 1 'gadgets/gadget.cpp' 'gadgets/gadget.cpp=#include "plugin/hostapi/host.h"'
expect cmake-lists-in-each-folder 0 '' 'CMakeLists.txt=project(x)' 'plugin/CMakeLists.txt=add_library(x)'
expect one-name-twice 1 'plugin/text/copy_cut.h tests/support/copy_cut.h: 2 files named copy_cut.h' \
  'tests/support/copy_cut.h=#pragma once'
expect one-name-twice-not-code 1 'docs/notes.md tests/files/notes.md' 'docs/notes.md=a' 'tests/files/notes.md=b'
exit "$failed"
