#!/usr/bin/env bash
# Checks that every C++ file in the repository is laid out as .clang-format says, with the
# clang-format of Debian's clang-format-14 package (another version lays some code out
# differently), and fails naming the files that are not. With --fix it formats them in place.
#   tools/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
CLOUDTHIN_FORMAT_DEPS=1 bash tools/install_deps.sh
format=clang-format-14
mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
# One run over every file; each line it would change is reported as file:line:column.
status=0
report=$("$format" --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t unformatted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted as .clang-format says (${#unformatted[@]} files; tools/check_format.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "$report" >&2
  exit "$status"
fi
echo "format check: ${#files[@]} files as .clang-format says ($("$format" --version))"
