#!/usr/bin/env bash
# Builds the three downloads from the last commit, so that anyone can build
# them again bit for bit: each build is built clean and tested (the Windows
# ones under Wine), and the files that passed are the ones packed. Among the
# tests, file.reproducible builds a copy of the tree a second time in other
# folders and compares drovel.p, drovel-host and the download byte for byte,
# and file.download-runs runs the unpacked download's drovel-host as a user
# would.
#   bash tools/release.sh  ->  out/release/drovel-<version>-win32.zip, -win64.zip,
#                              -linux-x86_64.tar.gz, SHA256SUMS.txt (the downloads'),
#                              TOOLCHAIN.txt (what built them)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the tree has changes that are not committed; a release is built from a commit," \
       "so that anyone can build it again" >&2
  exit 1
fi
# The downloads' entries carry the commit's time, in this build and in any rebuild.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# A Linux download that would not run on every system it names fails the
# release, even where a newer C library makes the test skip elsewhere.
export DROVEL_RELEASE=1

bash tools/install-deps.sh
mkdir -p out/release
downloads=()
for preset in win32 win64 native; do
  echo "==== $preset"
  cmake --preset "$preset" >/dev/null
  rm -f build/"$preset"/release/*.zip build/"$preset"/release/*.tar.gz
  cmake --build --preset "$preset" --clean-first
  ctest --preset "$preset"
  for download in build/"$preset"/release/*.zip build/"$preset"/release/*.tar.gz; do
    [ -f "$download" ] || continue
    cp "$download" out/release/
    downloads+=("$(basename "$download")")
  done
done

echo "==== out/release"
(cd out/release && sha256sum "${downloads[@]}" >SHA256SUMS.txt)
{
  echo "commit $(git rev-parse HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
  # The Windows cross compilers, and the Linux compiler, linker, C library
  # and C++ runtime that built and link the Linux download's files.
  dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Version}\n' 'gcc-mingw-w64-*' 'g++-mingw-w64-*' \
    'binutils-mingw-w64-*' 'mingw-w64-*' 'gcc-[0-9]*' 'g++-[0-9]*' 'cpp-[0-9]*' \
    'libstdc++-[0-9]*-dev' 'libgcc-[0-9]*-dev' libc6-dev binutils 'binutils-x86-64-linux-gnu' \
    zlib1g 2>/dev/null | sed -n 's/^ii *//p' | sort -u
  # What writes the downloads: the python3 on PATH, the one the build finds first.
  python3 -c 'import sys, zlib; print("python3", sys.version.split()[0], "zlib", zlib.ZLIB_RUNTIME_VERSION)'
  cmake --version | head -1
} >out/release/TOOLCHAIN.txt
cat out/release/TOOLCHAIN.txt
echo "downloads:"
cat out/release/SHA256SUMS.txt
(cd out/release && ls -l "${downloads[@]}")
for preset in win32 win64 native; do
  echo "drovel.p ($preset): $(sha256sum build/"$preset"/drovel.p | cut -d' ' -f1)"
done
