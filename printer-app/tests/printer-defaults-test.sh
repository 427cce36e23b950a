#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The queue's own options on kz-printer-app: kv-toner-saver, kv-turn-page and
# kv-skip-blank-pages are offered over IPP (booleans, false by default) and
# as check boxes on the web interface's printing defaults; a default set
# there reaches a job that does not name the option, while a job's own
# choice stands. (Whether it outlives a restart is PAPPL 1.3.1's: it writes
# its state file as the form's first change lands, before the vendor
# defaults are set, and again only at its next change or at shutdown.) print-scaling and
# orientation-requested are each offered once, with every value.
#
#   printer-defaults-test.sh APP PPD
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-defaults.XXXXXX)
chmod 755 "$root"
failed=0
finish() {
    app_stop || true
    [ "$failed" -eq 0 ] || tail -n 30 "$APP_LOG" 2>/dev/null || true
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

fail() {
    echo "FAIL: $*"
    failed=1
    exit 1
}

app_setup "$root/app" "$app"
# The job's options show in the log at debug level. Without a sign-in
# service, a local client administers the application.
APP_SERVER_OPTIONS=(-o log-level=debug)
app_start || fail "kz-printer-app did not start"
app_add kz >/dev/null || fail "kz-printer-app could not add the printer"
uri=$(app_uri kz)
web=http://localhost:$APP_PORT/kz/printing

names=(kv-toner-saver kv-turn-page kv-skip-blank-pages)
# The printer's attributes named, as sorted "name (type) = value" lines (an
# attribute sent twice shows twice).
attributes() {
    local wanted pattern
    wanted=$(IFS=,; echo "$*")
    pattern=$(IFS='|'; echo "$*")
    cat >"$root/get.test" <<TEST
{
    OPERATION Get-Printer-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri \$uri
    ATTR keyword requested-attributes $wanted
    STATUS successful-ok
}
TEST
    ipptool -tv -T 10 "$uri" "$root/get.test" | sed -n 's/^        \([a-z].* = .*\)$/\1/p' |
        grep -E "^($pattern) " | sort
}

# --- offered over IPP ------------------------------------------------------------
got=$(attributes "${names[@]/%/-supported}" "${names[@]/%/-default}" print-scaling-supported \
    orientation-requested-supported)
expected="kv-skip-blank-pages-default (boolean) = false
kv-skip-blank-pages-supported (boolean) = true
kv-toner-saver-default (boolean) = false
kv-toner-saver-supported (boolean) = true
kv-turn-page-default (boolean) = false
kv-turn-page-supported (boolean) = true
orientation-requested-supported (1setOf enum) = portrait,landscape,reverse-landscape,reverse-portrait,none
print-scaling-supported (1setOf keyword) = auto,auto-fit,fill,fit,none"
[ "$got" = "$expected" ] || fail "the printer offers:
$got"
attributes job-creation-attributes-supported | grep -q 'kv-toner-saver,kv-turn-page,kv-skip-blank-pages' ||
    fail "a job may not name the options"

# --- and on the web interface ----------------------------------------------------
curl -sf -c "$root/cookies" -o "$root/page.html" "$web" || fail "no printing defaults page"
for name in "${names[@]}"; do
    grep -qF "<input type=\"checkbox\" name=\"$name\">" "$root/page.html" || fail "no unchecked box for $name"
done
session=$(sed -n 's/.*name="session" value="\([0-9a-f]*\)".*/\1/p' "$root/page.html" | head -n 1)
[ -n "$session" ] || fail "the page has no form session"
curl -sf -b "$root/cookies" -o "$root/saved.html" -d "session=$session" -d "media-source=auto" \
    -d "kv-toner-saver=on" "$web" || fail "the form was refused"
grep -q 'Changes saved' "$root/saved.html" || fail "the form's changes were not saved"
grep -qF '<input type="checkbox" name="kv-toner-saver" checked>' "$root/saved.html" ||
    fail "the page does not show the toner saver on"
grep -qF '<input type="checkbox" name="kv-turn-page">' "$root/saved.html" ||
    fail "the turned page changed too"

# --- and reaching the driver: the default where the job names none -------------------
printf '%%!PS\n0 0 72 72 rectfill showpage\n' >"$root/page.ps"
chmod 644 "$root/page.ps"
print() {  # JOB-NAME [ATTRIBUTE LINE]
    cat >"$root/print.test" <<TEST
{
    OPERATION Print-Job
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri \$uri
    ATTR name requesting-user-name tester
    ATTR name job-name $1
    ATTR mimeMediaType document-format application/postscript
    GROUP job-attributes-tag
    ATTR enum print-quality 3
    ${2:-}
    FILE \$filename
    STATUS successful-ok
    EXPECT job-id OF-TYPE integer
}
{
    OPERATION Get-Job-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri \$uri
    ATTR integer job-id \$job-id
    DELAY "0,0.1"
    STATUS successful-ok
    EXPECT job-state WITH-VALUE 9 REPEAT-NO-MATCH REPEAT-LIMIT 600
}
TEST
    ipptool -tv -T 60 -f "$root/page.ps" "$uri" "$root/print.test" >"$root/print.out" 2>&1 ||
        { grep -E 'FAIL|EXPECTED|GOT' "$root/print.out"; fail "job $1 did not print"; }
    job=$(sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$root/print.out" | head -n 1)
}
driver_options() {  # the options the driver got for job $job
    grep -F "[Job $job] Driver option" "$APP_LOG" | sed 's/.*Driver option //' | sort -u | paste -sd ' '
}
while IFS='|' read -r name attribute options; do
    print "$name" "$attribute"
    [ "$(driver_options)" = "$options" ] || fail "job $name got: $(driver_options)"
done <<'JOBS'
by-default||kv-skip-blank-pages=false kv-toner-saver=true kv-turn-page=false
own-choice|ATTR boolean kv-toner-saver false|kv-skip-blank-pages=false kv-toner-saver=false kv-turn-page=false
turned|ATTR boolean kv-turn-page true|kv-skip-blank-pages=false kv-toner-saver=true kv-turn-page=true
JOBS

app_stop || fail "the application did not end cleanly"
echo "PASS: the queue's options are offered over IPP and the web, and their defaults reach the jobs"
