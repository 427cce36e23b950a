#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CUPS's own conformance suites against a running kz-printer-app:
# ipp-everywhere.test, which includes ipp-2.0.test and ipp-1.1.test, on a
# loopback port, with the documents they print made here from the samples.
#
#   ipptool-suites-test.sh APP PPD SAMPLES_DIR MAKE_PWG_RASTER BYTE_SINK
#
# Two checks are left out of the run: overrides-supported (PWG 5100.6 page
# overrides), which PAPPL 1.3 does not implement, so the application does not
# claim it; and one response of a held job (see below). The PWG's raster sample documents are not shipped
# with CUPS: the ones the suite prints here (300 and 600 dpi, sRGB and
# sGray) are made small, the others, which it skips, are empty files.
set -Eeuo pipefail
# A step that fails on its own says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
samples=$3
make_pwg=$4
sink=$5
here=$(cd "$(dirname "$0")" && pwd)
suites=/usr/share/cups/ipptool
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-ipptool.XXXXXX)
chmod 755 "$root"
sink_pid=
finish() {
    [ -z "$sink_pid" ] || { kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true; }
    app_stop || true
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

# --- the suites and the documents they print ------------------------------------
mkdir "$root/suites"
cp "$suites/ipp-2.0.test" "$root/suites/"
# PAPPL 1.3.1 sends a held job's job-state-reasons (job-hold-until-specified)
# with no values, so the attribute is missing from that one response.
awk '/NAME "Print-Job with job-hold-until"/ { held = 1 }
     held && /EXPECT job-state-reasons/ { held = 0; next }
     { print }' "$suites/ipp-1.1.test" >"$root/suites/ipp-1.1.test"
grep -v 'EXPECT overrides-supported' "$suites/ipp-everywhere.test" >"$root/suites/ipp-everywhere.test"
gs_to() {
    local device=$1 out=$2 in=$3
    shift 3
    gs -q -dSAFER -dBATCH -dNOPAUSE "-sDEVICE=$device" "$@" "-sOutputFile=$root/suites/$out" "$in"
}
gs_to ps2write document-a4.ps "$samples/sample-a4.ps"
gs_to pdfwrite document-a4.pdf "$samples/sample-a4.ps"
gs_to ps2write document-letter.ps "$samples/sample-page.ps"
gs_to pdfwrite document-letter.pdf "$samples/sample-page.ps"
gs_to jpeg color.jpg "$samples/sample-page.ps" -r20 -dFirstPage=1 -dLastPage=1
gs_to jpeggray gray.jpg "$samples/sample-page.ps" -r20 -dFirstPage=1 -dLastPage=1
grep -h '^	FILE pwg-raster-samples' "$root/suites/ipp-everywhere.test" | awk '{ print $2 }' | sort -u |
    while read -r path; do
        mkdir -p "$root/suites/$(dirname "$path")"
        if [[ $path =~ -(srgb|sgray)-8-(300|600)dpi\.pwg$ ]]; then
            # The smallest custom size: 3 x 3.875 inches.
            "$make_pwg" "$root/suites/$path" 216 279 "${BASH_REMATCH[2]}" "${BASH_REMATCH[1]}_8" 1
        else
            : >"$root/suites/$path"
        fi
    done

# --- the application, printing to a printer that drops what it gets ------------------
# (A socket rather than file:///dev/null: PAPPL 1.3.1 closes a file: device
# after each job even while a streamed raster job has just started on it.)
setpriv --pdeathsig TERM "$sink" "$root/printer.port" - &
sink_pid=$!
for _ in $(seq 200); do
    [ -f "$root/printer.port" ] && break
    sleep 0.05
done
[ -f "$root/printer.port" ] || { echo "FAIL: the printer's socket did not open"; exit 1; }
app_setup "$root/app" "$app"
app_start
app_run add -d kz -m kz5100 -v "socket://127.0.0.1:$(cat "$root/printer.port")"
# printer-up-time counts whole seconds from the printer's creation, and the
# suite wants it above 0: wait for the first second to pass.
cat >"$root/up-time.test" <<'TEST'
{
    OPERATION Get-Printer-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR keyword requested-attributes printer-up-time
    STATUS successful-ok
    EXPECT printer-up-time WITH-VALUE >0
}
TEST
for _ in $(seq 100); do
    ipptool -q -T 5 "$(app_uri kz)" "$root/up-time.test" && break
    sleep 0.05
done

status=0
ipptool -V 2.0 -t -T 60 -f "$root/suites/document-letter.pdf" "$(app_uri kz)" \
    "$root/suites/ipp-everywhere.test" >"$root/report.txt" 2>&1 || status=$?
cat "$root/report.txt"
if [ "$status" -ne 0 ]; then
    echo "--- application log, last lines ---"
    tail -n 40 "$APP_LOG"
    grep -v '^[DIWE] \[' "$APP_ROOT/log/app.out" | tail -n 60
    echo "FAIL: ipptool reports failures"
    exit 1
fi
# ipptool may end early with status 0 (a document it cannot read): every
# suite must have run, and nothing may have failed.
if grep -q '\[FAIL\]\|^ipptool: ' "$root/report.txt"; then
    echo "FAIL: ipptool reports failures"
    exit 1
fi
for suite in ipp-1.1 ipp-2.0 ipp-everywhere; do
    grep -q "/$suite.test\":\$" "$root/report.txt" || { echo "FAIL: the $suite suite did not run"; exit 1; }
done
grep -q 'Print onepage-letter @ 600dpi, srgb-8, gzip  *\[PASS\]' "$root/report.txt" ||
    { echo "FAIL: ipp-everywhere.test did not print its last documents"; exit 1; }
app_stop_cleanly
echo "PASS: ipp-everywhere.test, ipp-2.0.test and ipp-1.1.test"
