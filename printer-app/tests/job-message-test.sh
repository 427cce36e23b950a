#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Clients asking for a job's state and message while it prints: the
# application must stay up and the job complete. A library preloaded into
# the application holds each job-state-message 20 ms before it is copied, so
# that a message the job changes meanwhile is read after it was freed; the
# sanitizer build reports that (PAPPL 1.3.1 copies the message without the
# job's lock). PostScript, and PWG raster, which PAPPL prints page by page
# through the driver.
#
#   job-message-test.sh APP PPD PRELOAD MAKE_PWG_RASTER [sanitized]
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
preload=$3
make_pwg=$4
sanitized=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
pages=40
raster_pages=20  # 2 MB each
pollers=4
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"
APP_PRELOAD=$preload
# The preloaded library comes before the sanitizer's runtime.
[ -z "$sanitized" ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

root=$(mktemp -d /tmp/kz-app-message.XXXXXX)
chmod 755 "$root"
finish() {
    app_stop || true
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

fail() {
    echo "FAIL: $*"
    exit 1
}

mkdir "$root/docs"
{
    echo "%!PS-Adobe-3.0"
    echo "%%Pages: $pages"
    echo "%%EndComments"
    for page in $(seq "$pages"); do
        echo "%%Page: $page $page"
        echo "/Helvetica findfont 24 scalefont setfont 40 200 moveto ($page) show showpage"
    done
    echo "%%EOF"
} >"$root/docs/pages.ps"
"$make_pwg" "$root/docs/pages.pwg" 283 420 300 sgray_8 "$raster_pages"
chmod 755 "$root/docs"
chmod 644 "$root/docs"/*

app_setup "$root/app" "$app"
app_start || fail "kz-printer-app did not start"
grep -q "$APP_ROOT/bin/preload.so" "/proc/$APP_PID/maps" || fail "the library was not preloaded"
app_add kz || fail "kz-printer-app could not add the printer"

# FORMAT FILE MEDIA PAGES JOB-ID: the job, printed and waited for, and its pollers.
print_polled() {
    local pids=() pid status=0
    ipptool -t -T 120 -d user=tester -d "format=$1" -d "media=$3" -d quality=4 -d color=color -d "name=job-$5" \
        -d "pages=$4" -f "$2" "$(app_uri kz)" "$here/print-and-wait.test" >"$root/job-$5.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq "$pollers"); do
        ipptool -q -T 120 -d "job=$5" "$(app_uri kz)" "$here/poll-job-message.test" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    if [ "$status" -ne 0 ]; then
        cat "$root/job-$5.log"
        app_stop || true
        fail "job $5 ($1) did not complete with its $4 impressions while it was asked about"
    fi
}

print_polled application/postscript "$root/docs/pages.ps" jpn_hagaki_100x148mm "$pages" 1
print_polled image/pwg-raster "$root/docs/pages.pwg" jpn_hagaki_100x148mm "$raster_pages" 2
app_stop_cleanly
echo "PASS: jobs of $pages and $raster_pages pages, asked about by $pollers clients as they printed"
