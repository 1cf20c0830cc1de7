#!/usr/bin/env bash
# Lists the tests of the last ctest run in BUILD_DIR that were skipped, each with the reason it
# printed, since ctest's own summary names them without one. Prints nothing when none skipped.
#   tools/skipped_tests.sh BUILD_DIR
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
if [ ! -f "$log" ]; then
  echo "$log not found: run ctest in $1 first" >&2
  exit 1
fi
# A GoogleTest skip prints "file:line: Skipped", its message, then "[  SKIPPED ] name".
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; in_reason = 0; next }
  / Skipped$/ { in_reason = 1; next }
  in_reason && /^\[  SKIPPED \]/ {
    in_reason = 0
    skipped[name] = reason == "" ? "(no reason given)" : reason
    next
  }
  in_reason { reason = reason == "" ? $0 : reason " " $0 }
  END {
    count = 0
    for (name in skipped) count++
    if (count == 0) exit
    print "Skipped tests (" count ") and why:"
    fflush()
    for (name in skipped) print "  " name ": " skipped[name] | "sort"
  }
' "$log"
