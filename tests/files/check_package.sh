#!/usr/bin/env bash
# A build's download: drovel.p and the host simulator byte for byte the
# files the suite tested, the demo scene, the guide, the licence and
# checksums that hold for every other file, and nothing of the machine that
# packed it.
# - a Windows zip: flat, in the order drovel.p drovel-host.exe demo.scene
#   GUIDE.txt LICENSE.txt SHA256SUMS.txt, with no owner in an extra field
#   and no file mode but rw-r--r--;
# - a Linux .tar.gz: a folder of the archive's name, its files in name
#   order, owner and group 0 with no names, one time for all (the last
#   commit's, or SOURCE_DATE_EPOCH), modes rwxr-xr-x for the programs and
#   rw-r--r-- for the rest, and a gzip header with no file name or time.
#   Its drovel-host is the tested program without its debug information:
#   the same build id.
#   check_package.sh SOURCE_DIR BUILD_DIR ARCHIVE     (ARCHIVE: release/NAME.zip or .tar.gz)
set -euo pipefail
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd) archive=$(cd "$2" && realpath -m "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -f "$archive" ] || { echo "FAIL: no $archive" >&2; exit 1; }
name=$(basename "$archive")

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/unpacked"
case $name in
  *.zip)
    host=drovel-host.exe
    expected="drovel.p drovel-host.exe demo.scene GUIDE.txt LICENSE.txt SHA256SUMS.txt"
    order=$(zipinfo -1 "$archive" | tr '\n' ' ')
    echo "$name: $order"
    [ "$order" = "$expected " ] || fail "expected $expected, in that order"
    # zipinfo's short form: mode, version, system, size, "b-" or "t-" for an
    # entry without extra fields, method, date, time, name.
    zipinfo -s "$archive" | sed '1,2d;$d' >"$work/entries"
    cat "$work/entries"
    if awk '$1 != "-rw-r--r--" || $3 != "unx" || $5 !~ /^[bt]-$/ { bad = 1 } END { exit !bad }' "$work/entries"; then
      fail "an entry with another mode or with extra fields (an owner, more times)"
    fi
    (cd "$work/unpacked" && cmake -E tar xf "$archive")
    files=$work/unpacked
    cmp "$files/$host" "$build/$host" || fail "the packed $host is not the tested one"
    ;;
  *.tar.gz)
    host=drovel-host
    folder=${name%.tar.gz}
    epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || true)}
    python3 - "$archive" "$folder" "$epoch" <<'PY' || fail "the archive is not written as a download is (see above)"
import sys, tarfile
path, folder, epoch = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, "rb") as f:
    header = f.read(10)
bad = []
# gzip's header: flags at byte 3 (8: a file name follows), the time at 4 to 7.
if header[:3] != b"\x1f\x8b\x08" or header[3] & 0x08 or header[4:8] != bytes(4):
    bad.append(f"the gzip header carries a file name or a time: {header.hex()}")
names = ["drovel.p", "drovel-host", "demo.scene", "GUIDE.txt", "LICENSE.txt", "SHA256SUMS.txt"]
expected = [folder + "/"] + [f"{folder}/{n}" for n in sorted(names)]
programs = {f"{folder}/drovel-host", f"{folder}/drovel.p"}
with tarfile.open(path) as archive:
    entries = archive.getmembers()
    got = [e.name + ("/" if e.isdir() else "") for e in entries]
    print(f"{path.rsplit('/', 1)[-1]}: {' '.join(got)}")
    if got != expected:
        bad.append(f"expected {' '.join(expected)}, in that order")
    times = {e.mtime for e in entries}
    for e in entries:
        mode = 0o755 if e.isdir() or e.name in programs else 0o644
        print(f"  {e.name}: mode {e.mode:o}, owner {e.uid}/{e.gid} '{e.uname}'/'{e.gname}', time {e.mtime}")
        if e.uid or e.gid or e.uname or e.gname:
            bad.append(f"{e.name}: an owner")
        if e.mode != mode:
            bad.append(f"{e.name}: mode {e.mode:o}, expected {mode:o}")
        if not (e.isdir() or e.isfile()):
            bad.append(f"{e.name}: neither a file nor a folder")
    if len(times) != 1 or (epoch and times != {int(epoch)}):
        bad.append(f"entry times {sorted(times)}, expected the one time {epoch or '(any)'}")
    if archive.pax_headers or any(e.pax_headers for e in entries):
        bad.append("pax headers, which carry times of their own")
for line in bad:
    print("  " + line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
    tar -xzf "$archive" -C "$work/unpacked"
    files=$work/unpacked/$folder
    build_id() { readelf -n "$1" | sed -n 's/^ *Build ID: //p'; }
    packed_id=$(build_id "$files/$host") tested_id=$(build_id "$build/$host")
    echo "build id of $host: packed $packed_id, tested $tested_id"
    [ -n "$packed_id" ] && [ "$packed_id" = "$tested_id" ] || fail "the packed $host is not the tested one"
    ;;
  *) fail "$name is neither a .zip nor a .tar.gz" ;;
esac

cmp "$files/drovel.p" "$build/drovel.p" || fail "the packed drovel.p is not the tested one"
cmp "$files/demo.scene" "$source/examples/demo.scene" || fail "the packed demo.scene is not examples/demo.scene"
# Every file but the checksums' own is listed, and each checksum holds.
listed=$(sed 's/^[0-9a-f]*  //' "$files/SHA256SUMS.txt" | sort | tr '\n' ' ')
present=$(cd "$files" && ls | grep -vx SHA256SUMS.txt | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS.txt lists $listed; the download holds $present"
(cd "$files" && sha256sum -c SHA256SUMS.txt)
