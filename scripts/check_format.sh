#!/usr/bin/env bash
# Fails when clang-format would change a C++ file of the project (.clang-format),
# naming each place; with --fix, formats those files instead.
# Debian's clang-format 14 (scripts/packages.d/format.txt): another version may
# lay out the same file differently.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
sources() { find assets bench cmake src tests -type f \( -name '*.cpp' -o -name '*.h' \) -print0; }
if [ "${1:-}" = --fix ]; then
  sources | xargs -0 -n 16 -P "$(nproc)" "$format" -i
  exit 0
fi
if ! sources | xargs -0 -n 16 -P "$(nproc)" "$format" --dry-run --Werror; then
  echo "Formatting differs from .clang-format; scripts/check_format.sh --fix formats the files." >&2
  exit 1
fi
