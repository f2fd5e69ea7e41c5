#!/usr/bin/env bash
# Whether this machine runs 32-bit x86 programs, which the 32-bit Windows
# build's tests need (32-bit Wine is such a program), and how.
#   x86-32.sh probe   prints "native", "emulated" or "none: REASON"
#   x86-32.sh setup   where none can run and binfmt_misc takes a new entry:
#                     installs qemu-user-static and registers it for i386 ELF
#                     files, then says so in one line. Changes nothing else.
#   x86-32.sh emulate     registers the emulator even where the kernel runs
#   x86-32.sh unemulate   32-bit programs, to try the emulated path; and
#                         removes that entry again
#   x86-32.sh refuse      makes every 32-bit ELF program fail as on a kernel
#   x86-32.sh unrefuse    without 32-bit support ("Exec format error"), to
#                         try setup where the kernel runs them; and undoes it
# Some kernels refuse 32-bit programs ("Exec format error"); there Debian's
# qemu-user-static runs them, slowly. A registered i386 entry takes
# precedence over the kernel's own support, so "emulated" is told wherever
# one is registered and enabled.
set -euo pipefail

binfmt=/proc/sys/fs/binfmt_misc
# The start of an i386 ELF executable or shared object, and which bits of
# it count: the magic, class, data order and version; type 2 or 3; machine 3.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
entry=drovel-i386
refusal=drovel-refuse-i386

# The enabled binfmt_misc entry that takes i386 ELF files, if any.
i386_entry() {
  local file
  [ -d "$binfmt" ] || return 1
  for file in "$binfmt"/*; do
    case ${file##*/} in register | status) continue ;; esac
    [ -f "$file" ] || continue
    grep -qx enabled "$file" 2>/dev/null || continue
    # The magic as binfmt_misc shows it: hex bytes from offset 0.
    grep -q '^magic 7f454c46010101000000000000000000020003' "$file" 2>/dev/null || continue
    echo "$file"
    return 0
  done
  return 1
}

# Runs the smallest i386 program there is (exit(0) by int 0x80, no libraries);
# on failure, prints why.
try_program() {
  local folder status=0 output
  folder=$(mktemp -d)
  python3 - "$folder/exit0" <<'PY'
import struct, sys
base = 0x08048000
code = bytes.fromhex("b801000000" "31db" "cd80")  # mov eax, 1; xor ebx, ebx; int 0x80
size = 52 + 32 + len(code)
header = (b"\x7fELF\x01\x01\x01" + bytes(9) +
          struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0))
segment = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
with open(sys.argv[1], "wb") as out:
    out.write(header + segment + code)
PY
  chmod +x "$folder/exit0"
  output=$("$folder/exit0" 2>&1) || status=$?
  rm -rf "$folder"
  if [ "$status" -ne 0 ]; then
    case $output in
      *"Exec format error"*) echo "this kernel does not run 32-bit programs (Exec format error)" ;;
      *) echo "a 32-bit program failed: ${output:-exit status $status}" ;;
    esac
    return 1
  fi
}

probe() {
  local reason
  if ! reason=$(try_program); then
    echo "none: $reason"
  elif i386_entry >/dev/null; then
    echo emulated
  else
    echo native
  fi
}

sudo_if() { if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi; }

# Removes the binfmt_misc entry of that name, if there is one.
unregister() {
  if [ -e "$binfmt/$1" ]; then echo -1 | sudo_if tee "$binfmt/$1" >/dev/null; fi
}

# Whether binfmt_misc takes a new entry, mounted first where the kernel has
# it unmounted; false, having said why, where it does not.
register_ready() {
  if [ ! -e "$binfmt/register" ] && grep -qw binfmt_misc /proc/filesystems 2>/dev/null; then
    # The kernel has binfmt_misc but nothing mounted it (no systemd here).
    sudo_if mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  fi
  if [ ! -e "$binfmt/register" ]; then
    echo "x86-32: ${reason:-}${reason:+, and }this machine has no $binfmt/register to add an emulator to:" \
         "the 32-bit Windows build's tests will be skipped"
    return 1
  fi
}

# Installs qemu-user-static if needed and registers it for i386 ELF files;
# false, having said why, where binfmt_misc takes no new entry.
register() {
  register_ready || return 1
  if [ ! -x /usr/bin/qemu-i386-static ]; then
    local log
    log=$(mktemp)
    # apt's chatter is shown only if the install fails.
    if ! { sudo_if apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive sudo_if apt-get install -y -qq --no-install-recommends \
             qemu-user-static; } </dev/null >"$log" 2>&1; then
      cat "$log" >&2
      rm -f "$log"
      echo "x86-32: ${reason:-}${reason:+, and }qemu-user-static did not install:" \
           "the 32-bit Windows build's tests will be skipped"
      return 1
    fi
    rm -f "$log"
  fi
  # F: the emulator is opened now, so it serves every mount namespace.
  if ! printf ':%s:M::%s:%s:/usr/bin/qemu-i386-static:F\n' "$entry" "$magic" "$mask" |
       sudo_if tee "$binfmt/register" >/dev/null 2>&1; then
    echo "x86-32: ${reason:-}${reason:+, and }$binfmt/register refused the emulator:" \
         "the 32-bit Windows build's tests will be skipped"
    return 1
  fi
}

setup() {
  local reason
  reason=$(try_program) && return 0
  if i386_entry >/dev/null; then
    echo "x86-32: an i386 entry is registered in $binfmt, yet 32-bit programs fail: $reason"
    return 0
  fi
  register || return 0
  if reason=$(try_program); then
    echo "x86-32: this kernel does not run 32-bit programs, so qemu-user-static is installed and" \
         "registered in $binfmt as $entry for i386 ELF files: the 32-bit Windows build's tests run emulated, slowly"
  else
    echo "x86-32: registered qemu-user-static for i386 ELF files, yet 32-bit programs still fail: $reason"
  fi
}

case ${1:-} in
  probe) probe ;;
  setup) setup ;;
  emulate)
    if i386_entry >/dev/null; then echo "x86-32: $(i386_entry) already takes i386 ELF files"; exit 0; fi
    reason="" register && echo "x86-32: registered qemu-user-static as $binfmt/$entry: 32-bit programs now run emulated" ;;
  unemulate) unregister "$entry" ;;
  refuse)
    # Every 32-bit ELF file (class byte 1) goes to an "interpreter" that is
    # no program, so its exec fails with ENOEXEC, as where the kernel has no
    # 32-bit support. It is matched by fewer bytes than an emulator's entry,
    # so i386_entry does not count it, and an entry registered later (setup's)
    # takes precedence over it. F opens the file now, so it can go at once.
    [ ! -e "$binfmt/$refusal" ] || { echo "x86-32: $binfmt/$refusal is registered already"; exit 0; }
    reason="" register_ready || exit 1
    folder=$(mktemp -d)
    printf 'not a program\n' >"$folder/refuse"
    chmod +x "$folder/refuse"
    printf ':%s:M::\\x7fELF\\x01::%s:F\n' "$refusal" "$folder/refuse" |
      sudo_if tee "$binfmt/register" >/dev/null
    rm -rf "$folder"
    echo "x86-32: registered $binfmt/$refusal: 32-bit programs now fail with \"Exec format error\"" ;;
  unrefuse) unregister "$refusal" ;;
  *) echo "usage: x86-32.sh probe|setup|emulate|unemulate|refuse|unrefuse" >&2; exit 2 ;;
esac
