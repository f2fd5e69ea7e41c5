#!/usr/bin/env bash
# The Linux download runs on the systems docs/builds.md names (Debian 12,
# Ubuntu 22.04 and 24.04): each of its programs and modules needs only
# libraries every one of them has, no symbol versions newer than the oldest
# of them has (Ubuntu 22.04: glibc 2.35; the C++ runtime of GCC 12, as on
# Debian 12), and no search path of the machine that built it.
# The downloads are made on Debian 12 (glibc 2.36). A newer C library's
# headers send some calls to newer symbol versions, so on a machine with a
# newer one the files cannot meet this: there the check says so and skips
# (exit status 77), unless DROVEL_RELEASE=1 (tools/release.sh) makes it a
# failure, since such a download would not run where it says it does.
#   check_linux_systems.sh ARCHIVE     (release/NAME.tar.gz)
set -euo pipefail
archive=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$archive" -C "$work"

# The libraries allowed, and the newest version of each version family
# there. glibc's own libraries go with GLIBC; libstdc++ and libgcc_s with
# their own families.
allowed_libraries='libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 libstdc++.so.6 libgcc_s.so.1'
newest() {
  case $1 in
    GLIBC) echo 2.35 ;;     # Ubuntu 22.04 2.35, Debian 12 2.36, Ubuntu 24.04 2.39
    GLIBCXX) echo 3.4.30 ;; # GCC 12's libstdc++: Ubuntu 22.04 and Debian 12
    CXXABI) echo 1.3.13 ;;
    GCC) echo 12.0.0 ;;
    *) echo "" ;;
  esac
}

failed=0
checked=0
for file in "$work"/*/*; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  name=$(basename "$file")
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  echo "$name needs: $needed"
  for library in $needed; do
    # The system's loader, named for the machine (ld-linux-x86-64.so.2).
    case $library in ld-linux*) continue ;; esac
    case " $allowed_libraries " in
      *" $library "*) ;;
      *) echo "FAIL: $name needs $library, which not every system named has" >&2; failed=1 ;;
    esac
  done
  if readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)'; then
    echo "FAIL: $name carries a library search path of the machine that built it" >&2
    failed=1
  fi
  # The version needs: what the loader demands of each library.
  versions=$(readelf -V --wide "$file" | sed -n 's/.*Name: \([A-Z]*_[0-9.]*\).*/\1/p' | sort -u -V)
  for family in $(echo "$versions" | sed 's/_.*//' | sort -u); do
    highest=$(echo "$versions" | sed -n "s/^${family}_//p" | sort -V | tail -1)
    limit=$(newest "$family")
    echo "  $family: newest needed $highest (allowed: ${limit:-none})"
    if [ -z "$limit" ] || [ "$(printf '%s\n%s\n' "$highest" "$limit" | sort -V | tail -1)" != "$limit" ]; then
      echo "FAIL: $name needs ${family}_$highest, newer than the oldest system named has" >&2
      failed=1
    fi
  done
done
[ "$checked" -ge 2 ] || { echo "FAIL: found $checked ELF files in $archive, expected drovel-host and drovel.p" >&2; exit 1; }
machine=$(getconf GNU_LIBC_VERSION | sed 's/^glibc //')
if [ $failed -ne 0 ] && [ "${DROVEL_RELEASE:-0}" != 1 ] &&
   [ "$(printf '%s\n%s\n' "$machine" 2.36 | sort -V | tail -1)" != 2.36 ]; then
  echo "SKIP: this machine's glibc is $machine, newer than Debian 12's 2.36, on which the downloads are made (tools/release.sh)"
  exit 77
fi
exit $failed
