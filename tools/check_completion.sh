#!/usr/bin/env bash
# Checks the bash completion script COMPLETION: what it offers for a table of command lines,
# in a scratch folder holding a.las, b.LAZ, c.txt and the folder sub.
#   tools/check_completion.sh COMPLETION
set -euo pipefail
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.las b.LAZ c.txt
mkdir sub
# shellcheck source=/dev/null
source "$completion"

# The words bash would pass (the last one is being completed; bash splits "--format=a" into
# "--format" "=" "a"), then the offers expected, sorted and separated by spaces.
cases=(
  'cloudthin |a.las b.LAZ sub'
  'cloudthin --format ascii |a.las b.LAZ sub'
  'cloudthin a.las |a.las b.LAZ c.txt sub'
  'cloudthin --sample-mode |random uniform voxel'
  'cloudthin --sample-m v|voxel'
  'cloudthin --format |ascii binary'
  'cloudthin --format = |ascii binary'
  'cloudthin --format = a|ascii'
  'cloudthin --sample-param |'
  'cloudthin --f|--format'
  'cloudthin --s|--sample-mode --sample-param'
  'cloudthin -|-- --format --help --sample-mode --sample-param -h'
  'cloudthin a.las out.pcd |'
)
failures=0
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expected=${entry#*|}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  set +e
  _cloudthin
  set -e
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "completion of '$line': got '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done
if [ "$failures" -gt 0 ]; then
  echo "$failures of ${#cases[@]} completion cases failed" >&2
  exit 1
fi
echo "completion: ${#cases[@]} cases as expected"
