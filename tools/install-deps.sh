#!/usr/bin/env bash
# Installs the Debian packages that the builds and tests need, when missing.
# Safe to run again: it does nothing when everything is there.
#   install-deps.sh           everything the tests need
#   install-deps.sh --native  only what the Linux build and the demo need
set -euo pipefail

native_only=0
[ "${1:-}" = "--native" ] && native_only=1

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

native_packages=(cmake ninja-build g++ googletest libbenchmark-dev libcli11-dev binutils)
all_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
              wine wine64 locales clang libclang-rt-14-dev zip unzip valgrind python3 git
              chromium chromium-driver)
packages=("${native_packages[@]}")
[ $native_only -eq 1 ] || packages+=("${all_packages[@]}")
for pkg in "${packages[@]}"; do
  have "$pkg" || need+=("$pkg")
done

sudo_if() { if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi; }

if [ $native_only -eq 0 ]; then
  # 32-bit Wine runs the tests of the 32-bit Windows build.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_if dpkg --add-architecture i386
  fi
  have wine32:i386 || need+=("wine32:i386")
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "install-deps: installing ${need[*]}"
  sudo_if apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_if apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
fi

# A comma-decimal locale for the locale tests.
if [ $native_only -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  sudo_if localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
echo "install-deps: all present"
