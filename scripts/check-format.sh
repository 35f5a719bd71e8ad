#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted as .clang-format
# says; lists the files that are not and fails. With --fix, formats them in
# place instead. Uses the clang-format that scripts/setup.sh installs into
# .venv (or the one in CLANG_FORMAT).
set -euo pipefail
cd "$(dirname "$0")/.."
cf=${CLANG_FORMAT:-.venv/bin/clang-format}
if ! command -v "$cf" >/dev/null; then
  echo "clang-format not found at $cf: run scripts/setup.sh or set CLANG_FORMAT" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  "$cf" -i --style=file "${files[@]}"
  exit 0
fi
# One formatter per core, each checking a file at a time; a file that is not
# formatted is named on the output.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c '"$0" --style=file --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$cf" |
  sort)
if [ ${#bad[@]} -ne 0 ]; then
  echo "not formatted (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files checked"
