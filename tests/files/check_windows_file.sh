#!/usr/bin/env bash
# A Windows build of the module: a DLL of the right machine that exports the
# descriptor alone and imports from system DLLs only.
set -euo pipefail
objdump=$1 file=$2 processor=$3
dump=$("$objdump" -p "$file")

case $processor in
  i686) machine='i386' ;;
  x86_64) machine='x86-64' ;;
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
if [ "$exports" != "_mod_descrip" ]; then
  echo "FAIL: expected _mod_descrip alone" >&2
  exit 1
fi

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
echo "imports: $(echo $imports)"
for dll in $imports; do
  case ${dll,,} in
    kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ;;
    *) echo "FAIL: imports from $dll, which is not a system DLL" >&2; exit 1 ;;
  esac
done
