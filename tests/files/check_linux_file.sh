#!/usr/bin/env bash
# The Linux build of the module exports the descriptor alone.
set -euo pipefail
file=$1
exports=$(nm -D --defined-only "$file" | awk '{print $3}' | sort)
echo "exports of $file: $exports"
if [ "$exports" != "_mod_descrip" ]; then
  echo "FAIL: expected _mod_descrip alone" >&2
  exit 1
fi
