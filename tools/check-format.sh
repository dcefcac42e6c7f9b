#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from the layout of .clang-format; names each file.
# usage: tools/check-format.sh          check every tracked and new .cpp/.h file (every one found, outside git)
#        tools/check-format.sh --fix    rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | grep -v '^build/')
else
  # a source tarball or a copied tree: every C++ file outside the build folders
  mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
    sed 's|^\./||' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no C++ files found" >&2; exit 1; }
if clang-format --style=file "${mode[@]}" "${files[@]}"; then
  echo "format: ${#files[@]} files follow .clang-format"
else
  echo "format: files above differ from .clang-format; tools/check-format.sh --fix rewrites them" >&2
  exit 1
fi
