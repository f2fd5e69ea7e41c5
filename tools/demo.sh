#!/usr/bin/env bash
# The main job: builds the module and the host simulator for Linux and lets
# the simulator run the demo scene as a host would. The table goes to the
# terminal; the CSV of every frame, the plot, the page that plays the scene
# and the scene saved back go to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target drovel drovel-host >/dev/null
mkdir -p out/demo
./build/native/drovel-host --module build/native/drovel.p run examples/demo.scene --step 12 \
  --csv out/demo/demo.csv --svg out/demo/demo.svg --html out/demo/demo.html \
  --save out/demo/demo.scene
echo
echo "demo: every frame in out/demo/demo.csv, the plot in out/demo/demo.svg, the scene played"
echo "in out/demo/demo.html (open it in a browser), the scene as saved in out/demo/demo.scene"
