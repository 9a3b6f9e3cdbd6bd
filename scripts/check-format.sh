#!/usr/bin/env bash
# Checks every C++ file of src/ tests/ bench/ fuzz/ resources/ (tests/fixtures aside) against
# .clang-format without changing it; lists the files that differ and fails when there are any.
# Usage: scripts/check-format.sh [FILE...]   (default: the whole tree)
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(find src tests bench fuzz resources -path tests/fixtures -prune -o \
    -type f \( -name '*.h' -o -name '*.cpp' \) -print 2>/dev/null | sort)
fi

differ=()
for f in "${files[@]}"; do
  "$CLANG_FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done

if ((${#differ[@]})); then
  echo "check-format: ${#differ[@]} of ${#files[@]} files differ from .clang-format" \
    "(fix with: $CLANG_FORMAT -i FILE...):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
