#!/usr/bin/env bash
# Checks that the C and C++ sources are formatted as .clang-format says:
# clang-format --dry-run on every tracked source file; a file it would
# change fails the check, and the lines are shown. `bash scripts/check-format.sh
# --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-missing.sh
# One version, since each formats a little differently.
install_missing clang-format-14:clang-format-14

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
if ! clang-format-14 --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above are not formatted as .clang-format says; run bash scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
