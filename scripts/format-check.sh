#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format (clang-format 14). Prints the files that do not,
# with the fix: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang-format-14
bad=()
while IFS= read -r file; do
  if ! clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1; then
    bad+=("$file")
  fi
done < <(git ls-files '*.cpp' '*.h')

if [ "${#bad[@]}" -gt 0 ]; then
  printf 'not formatted (run clang-format-14 -i on it): %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: every C++ source follows .clang-format"
