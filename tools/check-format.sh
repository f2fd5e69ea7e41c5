#!/usr/bin/env bash
# Fails when a C or C++ file of the project is not laid out as .clang-format
# says, naming the files. Usage: check-format.sh [CLANG_FORMAT [SOURCE_DIR]]
# (CLANG_FORMAT: by default clang-format-14, else clang-format, on PATH)
set -euo pipefail
clang_format=${1:-$(command -v clang-format-14 || echo clang-format)}
cd "${2:-$(dirname "$0")/..}"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./out -prune -o \
                         \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
unformatted=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not laid out as .clang-format says (clang-format -i FILE):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
