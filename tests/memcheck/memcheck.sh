#!/usr/bin/env bash
# Runs a black-box test program under valgrind's memcheck, and with it every
# program of ours that the tests start (system programs such as the shell and
# Ghostscript run natively). Fails when any process had an invalid read or
# write, used uninitialised memory or leaked (definitely or indirectly lost).
#   memcheck.sh VALGRIND TEST-PROGRAM [ARGS...]
set -uo pipefail
valgrind=$1
shift
logs=$(mktemp -d "${TMPDIR:-/tmp}/kzmemcheck.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# A process that meets an error exits 99 instead of its own status, which
# the tests notice; the logs tell which process and where.
"$valgrind" --tool=memcheck --trace-children=yes \
  --trace-children-skip='/bin/*,/sbin/*,/usr/*' \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=99 --track-origins=yes --num-callers=30 \
  --log-file="$logs/%p.log" "$@"
status=$?

# A process that was killed writes no summary; every other one must have none to show.
bad=$(grep -L 'ERROR SUMMARY: 0 errors' $(grep -l 'ERROR SUMMARY' "$logs"/*.log) 2>/dev/null)
for log in $bad; do
  echo "== memcheck errors: $log"
  cat "$log"
done
checked=$(grep -l 'ERROR SUMMARY' "$logs"/*.log 2>/dev/null | wc -l)
echo "memcheck: $checked processes checked, $(echo "$bad" | grep -c .) with errors; test program status $status"
[ -z "$bad" ] && [ "$status" -eq 0 ]
