#!/usr/bin/env bash
# The main job: builds the module and the host simulator for Linux and lets
# the simulator drive the module over the demo scene.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-host >/dev/null
./build/native/drovel-host --module build/native/drovel.p demo
