#!/usr/bin/env bash
# Builds the two downloads from the last commit, so that anyone can build
# them again bit for bit: each Windows build is built clean and tested under
# Wine, and the file that passed is the one packed. Among the tests,
# file.reproducible builds a copy of the tree a second time in other folders
# and compares drovel.p and the zip byte for byte; the Linux drovel.p gets
# the same comparison.
#   bash tools/release.sh  ->  out/release/drovel-<version>-win32.zip, -win64.zip,
#                              SHA256SUMS.txt (the zips'), TOOLCHAIN.txt (what built them)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the tree has changes that are not committed; a release is built from a commit," \
       "so that anyone can build it again" >&2
  exit 1
fi
# The zips' entries carry the commit's time, in this build and in any rebuild.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

bash tools/install-deps.sh
mkdir -p out/release
zips=()
for preset in win32 win64; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  rm -f build/"$preset"/release/*.zip
  cmake --build --preset "$preset" --clean-first
  ctest --preset "$preset"
  for zip in build/"$preset"/release/*.zip; do
    cp "$zip" out/release/
    zips+=("$(basename "$zip")")
  done
done

echo "==== native"
cmake --preset native >/dev/null
cmake --build --preset native --target drovel
ctest --preset native -R '^file\.reproducible$'

echo "==== out/release"
(cd out/release && sha256sum "${zips[@]}" >SHA256SUMS.txt)
{
  echo "commit $(git rev-parse HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Version}\n' 'gcc-mingw-w64-*' 'g++-mingw-w64-*' \
    'binutils-mingw-w64-*' 'mingw-w64-*' zlib1g 2>/dev/null | sed -n 's/^ii *//p' | sort -u
  # What writes the zips: the python3 on PATH, the one the build finds first.
  python3 -c 'import sys, zlib; print("python3", sys.version.split()[0], "zlib", zlib.ZLIB_RUNTIME_VERSION)'
  cmake --version | head -1
} >out/release/TOOLCHAIN.txt
cat out/release/TOOLCHAIN.txt
echo "zips:"
cat out/release/SHA256SUMS.txt
for preset in win32 win64; do
  echo "drovel.p ($preset): $(sha256sum build/"$preset"/drovel.p | cut -d' ' -f1)"
done
