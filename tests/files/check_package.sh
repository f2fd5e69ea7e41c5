#!/usr/bin/env bash
# The zip of a Windows build: drovel.p byte for byte the file the suite
# tested, the guide, the licence and checksums that hold, in that order, and
# nothing of the machine that packed it (no owner in an extra field, no file
# mode but rw-r--r--).
#   check_package.sh BUILD_DIR PACKAGE_NAME
set -euo pipefail
build=$(cd "$1" && pwd) name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zip="$build/release/$name.zip"
[ -f "$zip" ] || { echo "FAIL: no $zip" >&2; exit 1; }

order=$(zipinfo -1 "$zip" | tr '\n' ' ')
echo "$name.zip: $order"
[ "$order" = "drovel.p GUIDE.txt LICENSE.txt SHA256SUMS.txt " ] ||
  { echo "FAIL: expected drovel.p GUIDE.txt LICENSE.txt SHA256SUMS.txt, in that order" >&2; exit 1; }

# zipinfo's short form: mode, version, system, size, "b-" or "t-" for an
# entry without extra fields, method, date, time, name.
zipinfo -s "$zip" | sed '1,2d;$d' >"$work/entries"
cat "$work/entries"
if awk '$1 != "-rw-r--r--" || $3 != "unx" || $5 !~ /^[bt]-$/ { bad = 1 } END { exit !bad }' "$work/entries"; then
  echo "FAIL: an entry with another mode or with extra fields (an owner, more times)" >&2
  exit 1
fi

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
cmp "$work/unpacked/drovel.p" "$build/drovel.p" ||
  { echo "FAIL: the packed drovel.p is not the tested one" >&2; exit 1; }
(cd "$work/unpacked" && sha256sum -c SHA256SUMS.txt)
