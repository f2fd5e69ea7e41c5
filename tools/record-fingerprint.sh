#!/usr/bin/env bash
# Records the native build's result digests, which every other build and mode
# must match. Run after a deliberate change of the module's results; the
# next build of the checks carries the new digests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-host >/dev/null
DROVEL_FINGERPRINT_OUT=host/checks/fingerprint.txt \
  build/native/drovel-host validate build/native/drovel.p --group fingerprint
echo "recorded host/checks/fingerprint.txt"
