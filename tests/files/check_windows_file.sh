#!/usr/bin/env bash
# A Windows file we ship, of the right machine, importing from system DLLs
# only, asking the loader for its protections and carrying no link time:
# the module, a DLL that exports the descriptor alone, or the program
# drovel-host.exe, which exports nothing.
#   check_windows_file.sh OBJDUMP FILE PROCESSOR [module|program]
set -euo pipefail
objdump=$1 file=$2 processor=$3 kind=${4:-module}
case $kind in
  module) expected_exports=_mod_descrip ;;
  program) expected_exports= ;;
  *) echo "FAIL: unknown kind $kind" >&2; exit 1 ;;
esac
dump=$("$objdump" -p "$file")

case $processor in
  i686) machine='i386' protections='DYNAMIC_BASE NX_COMPAT' ;;
  x86_64) machine='x86-64' protections='DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT' ;;
  *) echo "FAIL: unknown processor $processor" >&2; exit 1 ;;
esac
format=$("$objdump" -f "$file" | sed -n 's/.*file format //p')
echo "format: $format"
case $format in
  *$machine*) ;;
  *) echo "FAIL: expected a $machine file" >&2; exit 1 ;;
esac

# The export table's name rows sit between "[Ordinal/Name Pointer] Table" and
# the next blank line.
exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && NF==0 {on=0} on {print $NF}' | sort)
echo "exports: $exports"
if [ "$exports" != "$expected_exports" ]; then
  echo "FAIL: expected ${expected_exports:-no export}${expected_exports:+ alone}" >&2
  exit 1
fi

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
echo "imports: $(echo $imports)"
# DLLs in the system folder of every Windows: nothing to install beside.
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll|advapi32.dll|shell32.dll|user32.dll|bcrypt.dll|ntdll.dll) ;;
    *) echo "FAIL: imports from $dll, which is not a system DLL" >&2; exit 1 ;;
  esac
done

# The flag names stand one to a line under the DllCharacteristics value.
flags=$(echo "$dump" | awk '/^DllCharacteristics/ {on=1; next} on && NF==1 {print $1; next} {on=0}' | sort)
echo "DllCharacteristics: $(echo $flags)"
for flag in $protections; do
  echo "$flags" | grep -qx "$flag" ||
    { echo "FAIL: $flag is not set: the loader would not give the module its protection" >&2; exit 1; }
done

# The COFF header's TimeDateStamp, at 8 bytes into the header the 32-bit
# offset at 0x3c points to, and the export table's stamp (a program has no
# table): both 0, so that two links of the same code give the same file.
pe=$(od -An -tu4 -j 60 -N 4 "$file" | tr -d ' ')
stamp=$(od -An -tu4 -j $((pe + 8)) -N 4 "$file" | tr -d ' ')
export_stamp=$(echo "$dump" | sed -n 's/^Time\/Date stamp[[:space:]]*//p')
echo "TimeDateStamp: $stamp, export table: $export_stamp"
[ "$kind" = program ] && [ -z "$export_stamp" ] && export_stamp=0
[ "$stamp" = 0 ] && [ "$export_stamp" = 0 ] ||
  { echo "FAIL: a link time is written in the file" >&2; exit 1; }
