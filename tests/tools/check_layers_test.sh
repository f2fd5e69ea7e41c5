#!/usr/bin/env bash
# tools/check-layers.sh on small trees of its own: each case a tree, the
# exit status expected and, for a failure, the file:line it must name.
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
  'hostapi/host.h=#pragma once\n#include <stdint.h>'
  'text/copy_cut.h=#pragma once\n#include "hostapi/host.h"'
  'module/callbacks.cpp=#include "text/copy_cut.h"\n#include "hostapi/host.h"\n#include "drovel_version.h"'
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
  'fuzz/a_fuzz.cpp=#include "tests/support/bits.h"\n#include "module/callbacks.cpp"'
expect leaf-includes-above 1 'text/number_text.h:3:' \
  'text/number_text.h=#pragma once\n\n#include "scene/line_io.h"' 'scene/line_io.h=#pragma once'
expect boundary-includes-ours 1 'hostapi/host.h:2:' \
  'hostapi/host.h=#pragma once\n  #  include "text/copy_cut.h"'
expect beside-the-file-upward 1 'follower/evaluate.cpp:1:' \
  'follower/evaluate.cpp=#include "../module/item_info.h"' 'module/item_info.h=#pragma once'
expect test-support-includes-a-test 1 'tests/support/bits.h:1:' \
  'tests/support/bits.h=#include "whitebox/a_test.h"' 'tests/whitebox/a_test.h=#pragma once'
expect folder-without-a-place 1 'gadgets/gadget.cpp' 'gadgets/gadget.cpp=#include "hostapi/host.h"'
exit "$failed"
