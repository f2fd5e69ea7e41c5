#!/usr/bin/env bash
# Draws the pictures under docs/ anew with the native build: the demo's plot
# and the options panel shown in the animator's guide.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-host >/dev/null
host=build/native/drovel-host
"$host" run examples/demo.scene --svg docs/demo.svg >/dev/null
"$host" panel examples/demo.scene "Chain 2" reference=Leader "control=Lag Control" lag=0.5 \
  toggle=X toggle=SY --svg docs/panel.svg >/dev/null
echo "drew docs/demo.svg and docs/panel.svg"
