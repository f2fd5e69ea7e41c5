#!/usr/bin/env bash
# Builds the two downloads from this tree: each Windows build is tested under
# Wine first, and the file that passed is the one packed.
#   bash tools/release.sh    ->  out/release/drovel-<version>-win32.zip, -win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
mkdir -p out/release
for preset in win32 win64; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  (cd "build/$preset" && cpack -G ZIP -B "$PWD/../../out/release" >/dev/null)
done
rm -rf out/release/_CPack_Packages
echo "==== packages"
(cd out/release && sha256sum ./*.zip)
