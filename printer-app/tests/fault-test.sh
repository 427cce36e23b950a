#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Requests that once crashed, hung or misled kz-printer-app, each against a
# private application: device URIs outside the output folder, a folder
# device's file names, DNS-SD browsing without avahi-daemon, formats and
# pictures it must refuse, a document that never ends (cancelled, and timed
# out), one that prints messages without end, 20 PDF jobs at once on one
# file:// printer, and logging to a redirected standard error.
#
#   fault-test.sh APP PPD MAKE_PWG_RASTER KZRASTERINFO
set -Eeuo pipefail
# A step that fails on its own says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
make_pwg=$3
rasterinfo=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-faults.XXXXXX)
chmod 755 "$root"
failed=0
finish() {
    app_stop || true
    if [ "$failed" -ne 0 ] && [ -f "${APP_LOG:-}" ]; then
        grep -v '^D' "$APP_LOG" | tail -n 30
        tail -n 20 "$APP_ROOT/log/app.out"
    fi
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

# Every fault is reported; the test fails at its end.
fail() {
    echo "FAIL: $*"
    failed=1
}

alive() {
    kill -0 "$APP_PID" 2>/dev/null && app_run status >/dev/null 2>&1
}

# The application again, after a fault that ended it.
restart() {
    alive || { app_stop || true; app_start; }
}

# job_step STEP NAME=VALUE...: one job-control.test step against printer "kz".
job_step() {
    local step=$1
    shift
    local defines=()
    for define in "$@"; do
        defines+=(-d "$define")
    done
    ipptool -T 20 -tv -d "$step=1" "${defines[@]}" "$(app_uri kz)" "$here/job-control.test" 2>&1 || true
}

submit() {  # FORMAT FILE: ipptool's report, with the status and the job id
    ipptool -T 20 -tv -d submit=1 -d format="$1" -f "$2" "$(app_uri kz)" "$here/job-control.test" 2>&1 || true
}

job_id() {
    submit "$1" "$2" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | head -n 1
}

job_state() {
    job_step state job="$1" | sed -n 's/^ *job-state (enum) = //p' | head -n 1
}

job_message() {
    job_step state job="$1" | sed -n 's/^ *job-state-message (textWithoutLanguage) = //p' | head -n 1
}

# wait_state JOB STATE SECONDS: true once the job is in STATE.
wait_state() {
    local end=$((SECONDS + $3))
    while [ "$SECONDS" -le "$end" ]; do
        [ "$(job_state "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

ghostscripts() {
    pgrep -P "$APP_PID" -c || true
}

mkdir -p "$root/docs" "$root/elsewhere"
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (one) show showpage\n' >"$root/docs/one.ps"
printf '%%!PS\n{} loop\n' >"$root/docs/loop.ps"
# About 20 MB of messages, then a loop that keeps the job running.
printf '%%!PS\n0 1 2000000 { pop (0123456789) = } for {} loop\n' >"$root/docs/chatty.ps"
printf 'plain text\n' >"$root/docs/plain.txt"
"$make_pwg" "$root/docs/black_1.pwg" 216 279 300 black_1 1
"$make_pwg" "$root/docs/sgray_8.pwg" 216 279 300 sgray_8 1
# A PNG that claims 60000 x 60000 pixels in a few hundred bytes.
python3 - "$root/docs/bomb.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 2, 0, 0, 0))
              + chunk(b'IDAT', zlib.compress(b'\0' * 100000, 9)) + chunk(b'IEND', b''))
PY

app_setup "$root/app" "$app"
APP_SERVER_OPTIONS=(-o render-time-limit=5)
app_start

# --- device URIs: only network devices and folders inside the output folder --
mkdir -p "$APP_ROOT/out/kz" "$APP_ROOT/out/other"
ln -s "$root/elsewhere" "$APP_ROOT/out/escape"
echo "root:x:0:0::/root:/bin/sh" >"$root/elsewhere/passwd"
[ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$APP_ROOT/out/kz" "$APP_ROOT/out/other"
while read -r expect uri; do
    status=0
    app_run add -d "p$RANDOM" -m kz5100 -v "$uri" >/dev/null 2>&1 || status=$?
    case $expect in
    take) [ "$status" -eq 0 ] || fail "the device URI $uri was refused" ;;
    refuse) [ "$status" -ne 0 ] || fail "the device URI $uri was taken" ;;
    esac
done <<URIS
refuse file://$root/elsewhere/passwd
refuse file:///etc/passwd
refuse file://$root/elsewhere
refuse file://$APP_ROOT/out/escape
refuse file://$APP_ROOT/out/kz/../../log
refuse file://$APP_ROOT/out/kz/missing
refuse x
refuse http://127.0.0.1:9/
take file://$APP_ROOT/out/other
take socket://127.0.0.1:9
URIS
app_add kz >/dev/null

# --- a folder device: a new file for each job, never through a symlink -------
ln -s "$root/elsewhere/passwd" "$APP_ROOT/out/kz/same.prn"
for _ in 1 2; do
    app_run submit -d kz -o job-name=same -o print-quality=3 "$root/docs/one.ps" >/dev/null
done
for _ in $(seq 300); do
    [ -s "$APP_ROOT/out/kz/same-3.prn" ] && [ "$(app_run jobs -d kz 2>/dev/null | wc -l)" -eq 0 ] && break
    sleep 0.1
done
[ "$(cat "$root/elsewhere/passwd")" = "root:x:0:0::/root:/bin/sh" ] || fail "a job wrote through a symlink"
[ -s "$APP_ROOT/out/kz/same-2.prn" ] && [ -s "$APP_ROOT/out/kz/same-3.prn" ] ||
    fail "two jobs of the same name did not get a file each: $(ls "$APP_ROOT/out/kz")"
cmp -s "$APP_ROOT/out/kz/same-2.prn" "$APP_ROOT/out/kz/same-3.prn" || fail "the same document printed differently"
rm -f "$APP_ROOT/out/kz"/*

# --- DNS-SD browsing, with or without avahi-daemon ---------------------------
timeout 60 env -i "${APP_ENV[@]}" "${APP_AS[@]}" "$APP_BIN" devices >/dev/null 2>&1 || true
curl -s -o /dev/null -d 'printer_name=a&driver_name=kz5100&device_uri=x' "http://127.0.0.1:$APP_PORT/addprinter" || true
alive || fail "listing devices ended the application"
restart

# --- formats and pictures refused before their data is read ------------------
while read -r format file expect; do
    said=$(submit "$format" "$root/docs/$file")
    grep -q "status-code = $expect" <<<"$said" || fail "$file as $format: not $expect: $said"
done <<CASES
text/plain plain.txt client-error-document-format-not-supported
application/octet-stream plain.txt client-error-document-format-not-supported
image/png bomb.png client-error-document-unprintable-error
application/octet-stream bomb.png client-error-document-unprintable-error
image/pwg-raster black_1.pwg client-error-document-format-not-supported
image/pwg-raster sgray_8.pwg successful-ok
CASES
alive || fail "a refused document ended the application"
restart

# --- a document that never ends: a cancel ends it within a second ------------
job=$(job_id application/postscript "$root/docs/loop.ps")
[ -n "$job" ] && [ "$job" -gt 0 ] || fail "the looping document was not taken"
job=${job:-0}
wait_state "$job" processing 20 || fail "job $job did not start"
sleep 0.5
start=$(date +%s%N)
job_step cancel job="$job" >/dev/null
wait_state "$job" canceled 5 || fail "job $job was not cancelled: $(job_state "$job")"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed_ms" -le 1500 ] || fail "the cancel took $elapsed_ms ms"
for _ in $(seq 20); do
    [ "$(ghostscripts)" -eq 0 ] && break
    sleep 0.1
done
[ "$(ghostscripts)" -eq 0 ] || fail "Ghostscript runs on after the cancel"
echo "cancel of a looping document: $elapsed_ms ms"

# --- ... and without a cancel it ends at the time limit, with a message ------
job=$(job_id application/postscript "$root/docs/loop.ps")
wait_state "$job" aborted 30 || fail "job $job did not end at the time limit: $(job_state "$job")"
job_message "$job" | grep -q "longer than 5 seconds" || fail "job $job says: $(job_message "$job")"

# --- endless messages take no disk and no more than a little memory ----------
job=$(job_id application/postscript "$root/docs/chatty.ps")
wait_state "$job" processing 20 || fail "job $job did not start"
# Well inside the 5 s limit, so that the cancel, not the limit, ends it on a busy machine.
sleep 2
used_kb=$(du -sk "$APP_ROOT/tmp" | cut -f1)
[ "$used_kb" -le 1024 ] || fail "Ghostscript's messages took $used_kb KB in the temporary folder"
job_step cancel job="$job" >/dev/null
wait_state "$job" canceled 5 || fail "job $job was not cancelled: $(job_state "$job"), $(job_message "$job")"

# --- and the printer takes the next job ------------------------------------
job=$(job_id application/postscript "$root/docs/one.ps")
wait_state "$job" completed 60 || fail "the next job did not complete: $(job_state "$job")"

# --- 20 PDF jobs at once on one file:// printer: each completes, in a file --
rm -f "$APP_ROOT/out/kz"/*
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$root/docs/one.pdf" "$root/docs/one.ps"
pids=()
for n in $(seq 20); do
    ipptool -t -T 120 -d format=application/pdf -d media=jpn_hagaki_100x148mm -d quality=3 -d color=color \
        -d "name=load$n" -d pages=1 -f "$root/docs/one.pdf" "$(app_uri kz)" "$here/print-and-wait.test" \
        >"$root/load$n.txt" 2>&1 &
    pids+=($!)
done
for n in $(seq 20); do
    wait "${pids[$((n - 1))]}" || fail "PDF job load$n of 20 at once: $(grep -E 'FAIL|EXPECTED|got' "$root/load$n.txt" | head -n 3)"
done
alive || fail "20 PDF jobs at once ended the application"
# PAPPL 1.3.1 may start two jobs of one printer at once on one device: the
# later then prints after the earlier, into the earlier's file. Every page
# is there, each whole.
pages=0
for file in "$APP_ROOT/out/kz"/load*.prn; do
    info=$("$rasterinfo" "$file") || fail "$file is not a whole stream"
    pages=$((pages + $(grep -c '^page ' <<<"$info")))
done
[ "$pages" -eq 20 ] || fail "20 jobs of one page printed $pages pages"
rm -f "$APP_ROOT/out/kz"/*

app_stop || fail "the application did not end cleanly"

# --- standard error as the log, redirected to a file, past 1 MiB -------------
APP_SERVER_OPTIONS=(-o log-file=- -o log-level=debug)
app_start
for _ in $(seq 400); do
    [ "$(stat -c %s "$APP_ROOT/log/app.out")" -gt 1200000 ] && break
    ipptool -T 5 -q "$(app_uri kz)" get-printer-attributes.test >/dev/null 2>&1 || true
done
[ "$(stat -c %s "$APP_ROOT/log/app.out")" -gt 1200000 ] || fail "the log did not pass 1 MiB"
timeout 10 env -i "${APP_ENV[@]}" "${APP_AS[@]}" "$APP_BIN" status >/dev/null 2>&1 ||
    fail "the application no longer answers once its log passed 1 MiB"
app_stop || fail "the application did not end cleanly"
[ "$failed" -eq 0 ] || exit 1
echo "PASS: refused URIs and documents, folder files, DNS-SD, cancel, time limit, messages, 20 jobs at once, log"
