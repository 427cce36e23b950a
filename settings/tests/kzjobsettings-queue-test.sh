#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kzjobsettings -p QUEUE against a private CUPS scheduler: the queue's PPD with
# the defaults its administrator set, the queue's and the user's saved options
# (lpoptions), the job's options last, and no copy of the PPD left behind.
#   kzjobsettings-queue-test.sh KZJOBSETTINGS PPD
set -euo pipefail
jobsettings=$1
ppd=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/../../e2e/private-cupsd.sh"

e2e_begin kz-jobsettings
cupsd_setup "$root/cups"
# The clients' own files (lpoptions) stay in the test's folder too.
export CUPS_SERVERROOT=$CUPSD_ROOT/etc HOME=$root/home TMPDIR=$root/tmp
mkdir -p "$HOME" "$TMPDIR"
cupsd_start || fail "the scheduler did not start"
lpadmin -p kz -E -v file:/dev/null -P "$ppd" -o PageSize=A4 -o number-up-default=2 2>/dev/null ||
    fail "lpadmin could not add the queue"
lpoptions -p kz -o KVOutputMode=300x300 >/dev/null || fail "lpoptions could not save an option"

# settings EXPECTED... : each expected line is in kzjobsettings -p kz's output
expect() {
    local args=$1 out line
    shift
    out=$("$jobsettings" -p kz ${args:+"$args"}) || fail "kzjobsettings -p kz '$args' failed: $out"
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$out" || fail "kzjobsettings -p kz '$args': no line '$line' in:
$out"
    done
}
# The queue's default page size, its saved number-up and the user's saved resolution.
expect "" "pageSize=A4 (2)" "getNumberUp=2" "getOutputResolution=300" "colorMode=Color (22)"
# The job's options win over the saved ones.
expect "KVOutputMode=600x600 number-up=4 KVColorMode=Monochrome" \
    "getOutputResolution=600" "getNumberUp=4" "colorMode=Monochrome (1)" "pageSize=A4 (2)"
# A queue of another name: one error line naming it, escaped.
status=0
err=$("$jobsettings" -p $'no\nsuch' 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "an unknown queue gave exit status $status"
if [[ "$err" != 'ERROR: no queue "no\x0Asuch": '* ]] || [ "$(wc -l <<<"$err")" -ne 1 ]; then
    fail "an unknown queue's error: $err"
fi
left=$(find "$TMPDIR" -mindepth 1)
[ -z "$left" ] || fail "the queue's PPD was left behind: $left"
echo "kzjobsettings -p: queue defaults, saved options and the job's options: passed"
