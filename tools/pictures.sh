#!/usr/bin/env bash
# Draws the pictures under docs/ anew with the native build: the demo's plot,
# the options panel shown in the animator's guide, and the demo's page
# (run --html) as headless Chromium shows it, which the page's browser test
# compares its own screenshot with.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-host >/dev/null
host=build/native/drovel-host
"$host" run examples/demo.scene --svg docs/demo.svg >/dev/null
"$host" panel examples/demo.scene "Chain 2" reference=Leader "control=Lag Control" lag=0.5 \
  toggle=X toggle=SY --svg docs/panel.svg >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tests/preview/preview_test.py --host "$host" --module build/native/drovel.p \
  --scene examples/demo.scene --work "$work/preview" --write-picture docs/demo-preview.png >/dev/null
echo "drew docs/demo.svg, docs/panel.svg and docs/demo-preview.png"
