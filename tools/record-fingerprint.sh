#!/usr/bin/env bash
# Records the native build's result digests, which every other build and mode
# must match. Run after a deliberate change of the module's results.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-conformance >/dev/null
DROVEL_FINGERPRINT_OUT=tests/conformance/fingerprint.txt \
  build/native/tests/drovel-conformance --module=build/native/drovel.p --gtest_filter='Fingerprint.*'
echo "recorded tests/conformance/fingerprint.txt"
