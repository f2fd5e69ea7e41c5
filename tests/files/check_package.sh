#!/usr/bin/env bash
# Packs a Windows build, unpacks the zip and checks its contents: drovel.p is
# byte for byte the file the suite tested, and the checksums hold.
#   check_package.sh BUILD_DIR PACKAGE_NAME
set -euo pipefail
build=$1 name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G ZIP -B "$work/out" >/dev/null)
zip="$work/out/$name.zip"
[ -f "$zip" ] || { echo "FAIL: no $name.zip made" >&2; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")

listing=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
echo "$name.zip: $listing"
[ "$listing" = "./GUIDE.txt ./LICENSE.txt ./SHA256SUMS.txt ./drovel.p " ] ||
  { echo "FAIL: unexpected contents" >&2; exit 1; }
cmp "$work/unpacked/drovel.p" "$build/drovel.p" ||
  { echo "FAIL: the packed drovel.p is not the tested one" >&2; exit 1; }
(cd "$work/unpacked" && sha256sum -c SHA256SUMS.txt)
