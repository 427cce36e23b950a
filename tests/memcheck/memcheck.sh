#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a black-box test program under valgrind's memcheck, and with it every
# program of ours that the tests start (system programs such as the shell and
# Ghostscript run natively, and so does kzrender, which is Ghostscript's
# library around code the sanitizer build checks: under memcheck a page of
# it takes minutes). Fails when any process had an invalid read or
# write, used uninitialised memory or leaked (definitely or indirectly lost).
#   memcheck.sh VALGRIND TEST-PROGRAM [ARGS...]
set -uo pipefail
valgrind=$1
shift
logs=$(mktemp -d "${TMPDIR:-/tmp}/kzmemcheck.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# Cases about what valgrind itself changes leave themselves out (memcheck_skip.h).
export KZ_MEMCHECK=1
# A process that meets an error exits 99 instead of its own status, which
# the tests notice; the logs tell which process and where.
"$valgrind" --tool=memcheck --trace-children=yes \
  --trace-children-skip='/bin/*,/sbin/*,/usr/*,*/kzrender' \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --error-exitcode=99 --track-origins=yes --num-callers=30 \
  --suppressions="$(dirname "$0")/libcups.supp" \
  --log-file="$logs/%p.log" "$@"
status=$?

# A process that was killed writes no summary; every other one must have none to show.
checked=0
failed=0
for log in "$logs"/*.log; do
  grep -q 'ERROR SUMMARY' "$log" 2>/dev/null || continue
  checked=$((checked + 1))
  grep -q 'ERROR SUMMARY: 0 errors' "$log" && continue
  failed=$((failed + 1))
  echo "== memcheck errors: $log"
  cat "$log"
done
echo "memcheck: $checked processes checked, $failed with errors; test program status $status"
[ "$failed" -eq 0 ] && [ "$checked" -gt 0 ] && [ "$status" -eq 0 ]
