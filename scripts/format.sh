#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format.
#   scripts/format.sh           format every tracked .cpp and .h in place
#   scripts/format.sh --check   change nothing; list the files that are off
#                               and exit 1 when there are any
# CLANG_FORMAT names the program (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool=${CLANG_FORMAT:-clang-format}
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "format.sh: $tool not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "$check" -eq 0 ]; then
  # In place, one file at a time: a file clang-format cannot read stays as it was.
  for f in "${files[@]}"; do "$tool" -i --style=file "$f"; done
  exit 0
fi

off=()
for f in "${files[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then off+=("$f"); fi
done
if [ "${#off[@]}" -gt 0 ]; then
  printf '%s\n' "${off[@]}"
  echo "format.sh: ${#off[@]} of ${#files[@]} files are not formatted (run scripts/format.sh)" >&2
  exit 1
fi
