#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Load: rounds of 20 jobs sent at once by four clients (PDF, PostScript, JPEG
# and PNG) to one kz-printer-app printing to a socket:// printer.
# Every job completes with the exact number of impressions, the streams the
# printer receives are whole and hold every page of the round, nothing is
# left in the spool folder, and the application's memory stays flat from
# round to round.
#
#   load-test.sh APP PPD KZRASTERINFO BYTE_SINK SAMPLES_DIR [sanitized]
#
# With "sanitized" (a sanitizer build) the memory is not compared: the
# sanitizers hold on to freed memory by design.
#
# The printer holds new jobs while the 20 arrive and releases them together:
# in PAPPL 1.3.1 two uploads that end at the same moment can each start the
# same queued job. PWG and Apple raster are not in the mix: PAPPL 1.3.1
# prints them as they arrive, beside its queue, and refuses them while it
# holds new jobs. The other tests send raster one job at a time.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
rasterinfo=$3
sink=$4
samples=$5
sanitized=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
rounds=3
# What the application may grow by between the first round and the last.
allowed_growth_kb=8192
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-load.XXXXXX)
chmod 755 "$root"
failed=0
sink_pid=
finish() {
    [ -z "$sink_pid" ] || { kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true; }
    app_stop || true
    if [ "$failed" -ne 0 ] && [ -f "${APP_LOG:-}" ]; then
        tail -n 30 "$APP_LOG" "$APP_ROOT/log/app.out"
    fi
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

fail() {
    echo "FAIL: $*"
    failed=1
    exit 1
}

# Small documents on small paper at 300 dpi keep the streams a few MB a page.
mkdir "$root/docs"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$root/docs/three.pdf" "$samples/sample-a4.ps"
cp "$samples/sample-page.ps" "$root/docs/two.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r30 -dLastPage=1 -sOutputFile="$root/docs/one.jpg" \
    "$samples/sample-page.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r30 -dLastPage=1 -sOutputFile="$root/docs/one.png" \
    "$samples/sample-page.ps"
chmod 755 "$root/docs"
chmod 644 "$root/docs"/*
#        file      format                 pages
kinds=("three.pdf application/pdf 3"
    "two.ps application/postscript 2"
    "one.jpg image/jpeg 1"
    "one.png image/png 1")

# The printer: the stream of each connection in a file of its own.
mkdir "$root/printer"
setpriv --pdeathsig TERM "$sink" "$root/printer.port" "$root/printer" &
sink_pid=$!
for _ in $(seq 200); do
    [ -f "$root/printer.port" ] && break
    sleep 0.05
done
[ -f "$root/printer.port" ] || fail "the printer's socket did not open"

app_setup "$root/app" "$app"
app_start || fail "kz-printer-app did not start"
app_run add -d kz -m kz5100 -v "socket://127.0.0.1:$(cat "$root/printer.port")" ||
    fail "kz-printer-app could not add the printer"

rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$(pgrep -P "$APP_PID" -x kz-printer-app || echo "$APP_PID")/status"
}

printer_operation() {
    ipptool -t -T 60 -d "operation=$1" "${@:2}" "$(app_uri kz)" "$here/printer-operation.test" >"$root/op.log" 2>&1 ||
        { cat "$root/op.log"; fail "$1 failed"; }
}

# One round: four clients, five jobs each, all sent at once.
round() {
    local n=$1 client job kind file format pages name pids=() expected=0
    printer_operation Hold-New-Jobs
    for client in 1 2 3 4; do
        for job in 1 2 3 4 5; do
            kind=${kinds[(client + job) % 4]}
            read -r file format pages <<<"$kind"
            name=r$n-c$client-j$job
            ipptool -t -T 120 -d "user=client$client" -d "format=$format" -d media=jpn_hagaki_100x148mm \
                -d quality=3 -d color=color -d "name=$name" -d "pages=$pages" -f "$root/docs/$file" \
                "$(app_uri kz)" "$here/print-and-wait.test" >"$root/$name.log" 2>&1 &
            pids+=("$!:$name")
            expected=$((expected + pages))
        done
    done
    printer_operation Release-Held-New-Jobs -d queued=20
    local entry pid status=0
    for entry in "${pids[@]}"; do
        pid=${entry%%:*}
        wait "$pid" || { cat "$root/$(cut -d: -f2 <<<"$entry").log"; status=1; }
    done
    [ "$status" -eq 0 ] || fail "round $n: a job did not complete with its impressions"
    # The application closes the connection once its queue is empty.
    local stream printed=0
    for _ in $(seq 200); do
        [ -z "$(ss -tnH state established "( dport = :$(cat "$root/printer.port") )")" ] && break
        sleep 0.05
    done
    for stream in "$root"/printer/stream-*.kz; do
        "$rasterinfo" "$stream" >"$root/pages.txt" || fail "round $n: a broken printer stream"
        printed=$((printed + $(wc -l <"$root/pages.txt")))
    done
    [ "$printed" -eq "$expected" ] || fail "round $n: the printer got $printed pages, not $expected"
    rm -f "$root"/printer/stream-*.kz "$root"/*.log
    local left
    # Only the job history may stay: PAPPL keeps each completed job's
    # attributes (a .ipp file) until the job leaves the history.
    left=$(find "$APP_ROOT/spool" -type f ! -name '*.ipp' | head -n 5)
    [ -z "$left" ] || fail "round $n: left in the spool folder: $left"
}

for n in $(seq "$rounds"); do
    round "$n"
    rss[n]=$(rss_kb)
    echo "round $n: 20 jobs completed, application RSS ${rss[n]} kB"
done
if [ -z "$sanitized" ]; then
    growth=$((rss[rounds] - rss[1]))
    [ "$growth" -le "$allowed_growth_kb" ] ||
        fail "the application grew by $growth kB from round 1 to round $rounds"
fi
app_stop_cleanly
echo "PASS: $((rounds * 20)) jobs from four clients at once, page counts exact, spool empty, memory flat"
