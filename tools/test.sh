#!/usr/bin/env bash
# Everything CI checks: installs what is missing, then runs each preset's
# CMake workflow (configure, build, run its tests) and ends with one line,
# "N passed, M failed", counted from ctest's own results.
#   bash tools/test.sh [preset ...]   (default: every preset)
# Each preset is judged by the workflow's exit status; a preset that does not
# get as far as its tests counts as one failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(native asan fuzz win32 win64)
fi

# passed failed skipped: the counts of one ctest JUnit file.
counts() {
  python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as tree
suite = tree.parse(sys.argv[1]).getroot()
total = int(suite.get("tests", 0))
failed = int(suite.get("failures", 0)) + int(suite.get("errors", 0))
skipped = int(suite.get("skipped", 0)) + int(suite.get("disabled", 0))
print(total - failed - skipped, failed, skipped)
PY
}

passed=0 failed=0 skipped=0 broken=()
for preset in "${presets[@]}"; do
  echo "==== $preset"
  results="build/$preset/ctest-results.xml"
  rm -f "$results"
  if cmake --workflow --preset "$preset"; then
    status=0
  else
    status=$?
  fi
  if [ -f "$results" ]; then
    read -r p f s < <(counts "$results")
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
    echo "==== $preset: $p passed, $f failed, $s skipped (exit status $status)"
  else
    failed=$((failed + 1))
    echo "==== $preset: stopped before its tests (exit status $status)"
  fi
  [ "$status" -eq 0 ] || broken+=("$preset")
done

echo "==== presets: ${presets[*]}; skipped: $skipped"
# A 32-bit file whose tests all skipped is said plainly, not passed over.
for preset in "${presets[@]}"; do
  if [ "$preset" = win32 ]; then
    support=$(bash tools/x86-32.sh probe)
    case $support in
      none:*) echo "the 32-bit file was not run on this machine: ${support#none: }" ;;
      emulated) echo "the 32-bit file ran under qemu-user emulation (tools/x86-32.sh)" ;;
    esac
  fi
done
[ ${#broken[@]} -eq 0 ] || echo "failing presets: ${broken[*]}"
echo "$passed passed, $failed failed"
[ ${#broken[@]} -eq 0 ]
