#!/usr/bin/env bash
# Everything CI checks: installs what is missing, builds every preset and runs
# every test. Usage: bash tools/test.sh [preset ...]   (default: all presets)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(native asan fuzz win32 win64)
fi

for preset in "${presets[@]}"; do
  echo "==== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

passed=0 failed=0 broken=()
for preset in "${presets[@]}"; do
  echo "==== test $preset"
  log=$(mktemp)
  if ctest --preset "$preset" 2>&1 | tee "$log"; then :; fi
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  rm -f "$log"
  if [ -z "$summary" ]; then
    broken+=("$preset (no test summary)")
    continue
  fi
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || broken+=("$preset")
done

echo "==== presets: ${presets[*]}"
[ ${#broken[@]} -eq 0 ] || echo "failing presets: ${broken[*]}"
echo "all: $passed passed, $failed failed"
[ ${#broken[@]} -eq 0 ]
