#!/usr/bin/env bash
# Installs the packages that the builds and tests need, when missing; does
# nothing when everything is there.
#   install-deps.sh           everything the tests need
#   install-deps.sh --native  only what the Linux build and the demo need
# It knows the package names of Debian 12 and of Ubuntu 22.04 and 24.04. On
# any other system it says what it would need and stops; set
# DROVEL_NO_INSTALL=1 to go on with what is there.
set -euo pipefail

native_only=0
[ "${1:-}" = "--native" ] && native_only=1

# shellcheck disable=SC1091
. /etc/os-release 2>/dev/null || true
system="${ID:-unknown}-${VERSION_ID:-}"

explain_needs() {
  cat <<TEXT
install-deps: it knows Debian 12 and Ubuntu 22.04 and 24.04, not ${PRETTY_NAME:-this system}.
The builds and tests need:
  - a C++20 compiler (g++ 12 or later), CMake 3.25 or later, Ninja, Python 3, git
  - GoogleTest and GoogleMock (their CMake package, and their sources for the
    Windows builds), Google Benchmark (its CMake package), CLI11 (its CMake package)
  - for the Windows builds: mingw-w64 with posix threads (i686 and x86_64 g++,
    binutils) and Wine with 32-bit support (where the kernel runs no 32-bit
    programs, qemu-user-static registered for i386 ELF files in binfmt_misc)
  - for the fuzz targets: clang with its libFuzzer and sanitizer runtimes
  - valgrind, zip and unzip; Chromium and ChromeDriver for the preview's browser test
  - the locale de_DE.UTF-8 (a comma-decimal locale)
Install them with this system's own tools, then run again with DROVEL_NO_INSTALL=1.
TEXT
}

if [ "${DROVEL_NO_INSTALL:-0}" = "1" ]; then
  echo "install-deps: DROVEL_NO_INSTALL=1, nothing installed"
  exit 0
fi

native_packages=(cmake ninja-build g++ binutils python3 googletest libgtest-dev libgmock-dev
                 libbenchmark-dev libcli11-dev)
all_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
              wine wine64 locales clang clang-format zip unzip valgrind git)
browser_packages=()
case "$system" in
  debian-12)
    browser_packages=(chromium chromium-driver) ;;
  ubuntu-24.04)
    ;;
  ubuntu-22.04)
    # Its CMake is 3.22; the presets need 3.25.
    if ! cmake --version 2>/dev/null | awk 'NR==1 { split($3, v, "."); exit !(v[1] > 3 || (v[1] == 3 && v[2] >= 25)) }'; then
      echo "install-deps: Ubuntu 22.04's cmake is 3.22, and this project needs 3.25 or later:"
      echo "  install a newer CMake (Kitware's apt repository, or 'pip install cmake'), then run again."
      exit 1
    fi ;;
  *)
    explain_needs
    exit 1 ;;
esac
if [ ${#browser_packages[@]} -eq 0 ] && [ $native_only -eq 0 ]; then
  echo "install-deps: $system ships Chromium as a snap only: install Chromium and ChromeDriver" \
       "yourself for the preview's browser test, which is skipped without them"
fi

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
sudo_if() { if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi; }

packages=("${native_packages[@]}")
[ $native_only -eq 1 ] || packages+=("${all_packages[@]}" "${browser_packages[@]}")
need=()
for pkg in "${packages[@]}"; do
  have "$pkg" || need+=("$pkg")
done

# apt's and dpkg's chatter goes to a log, shown only when a step fails; an
# install says one line per package it set up.
apt_quietly() {
  local log
  log=$(mktemp)
  if DEBIAN_FRONTEND=noninteractive sudo_if "$@" </dev/null >"$log" 2>&1; then
    sed -n 's/^Setting up \([^ ]*\) (\([^)]*\)).*/install-deps: installed \1 \2/p' "$log"
    rm -f "$log"
  else
    local status=$?
    cat "$log" >&2
    rm -f "$log"
    echo "install-deps: '$*' failed (exit status $status); its output is above" >&2
    exit 1
  fi
}

updated=0
apt_update() {
  if [ $updated -eq 0 ]; then
    apt_quietly apt-get update
    updated=1
  fi
}

if [ $native_only -eq 0 ]; then
  # 32-bit Wine runs the tests of the 32-bit Windows build.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_if dpkg --add-architecture i386
    updated=0
  fi
  have wine32:i386 || need+=("wine32:i386")
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "install-deps: installing ${need[*]}"
  apt_update
  apt_quietly apt-get install -y --no-install-recommends "${need[@]}"
fi

# clang's libFuzzer and sanitizer runtimes: a package of their own, named
# after clang's major version, or part of its common files on older systems.
if [ $native_only -eq 0 ]; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  runtime=""
  for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if have "$candidate"; then runtime=done; break; fi
  done
  if [ -z "$runtime" ]; then
    apt_update
    for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
      if apt-cache show "$candidate" >/dev/null 2>&1; then
        echo "install-deps: installing $candidate"
        apt_quietly apt-get install -y --no-install-recommends "$candidate"
        runtime=done
        break
      fi
    done
    [ -n "$runtime" ] || { echo "install-deps: no package with clang $major's fuzzer runtime"; exit 1; }
  fi
fi

# 32-bit x86 programs (32-bit Wine among them) for the 32-bit Windows
# build's tests: where this kernel refuses them, an emulator if the machine
# takes one.
if [ $native_only -eq 0 ]; then
  bash "$(dirname "$0")/x86-32.sh" setup
fi

# A comma-decimal locale for the locale checks.
if [ $native_only -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  sudo_if localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
echo "install-deps: all present"
