#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CUPS as a client of kz-printer-app: a private scheduler with a driverless
# queue (lpadmin -m everywhere) prints a PDF and a JPEG through the
# application, and the printer stream that comes out is whole.
#
#   cups-client-test.sh APP PPD KZRASTERINFO SAMPLES_DIR
#
# Needs root (the scheduler). Exit 77: skipped.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
rasterinfo=$3
samples=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private scheduler needs root"
    exit 77
fi
# shellcheck source=e2e/private-cupsd.sh
source "$here/../../e2e/private-cupsd.sh"
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-cups-client.XXXXXX)
chmod 755 "$root"
failed=0
finish() {
    cupsd_stop
    app_stop || true
    if [ "$failed" -ne 0 ]; then
        [ -f "${CUPSD_ROOT:-}/log/error_log" ] && grep -v '\] \(envp\|argv\)' "$CUPSD_ROOT/log/error_log" | tail -n 30
        [ -f "${APP_LOG:-}" ] && tail -n 30 "$APP_LOG"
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

app_setup "$root/app" "$app"
app_start || fail "kz-printer-app did not start"
app_add kz || fail "kz-printer-app could not add the printer"
cupsd_setup "$root/cups"
cupsd_start || fail "the scheduler did not start"
lpadmin -p everywhere -E -v "$(app_uri kz)" -m everywhere ||
    fail "lpadmin could not make a driverless queue for the application"

mkdir "$root/docs"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA \
    -sOutputFile="$root/docs/letter.pdf" "$samples/sample-page.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -dLastPage=1 -sOutputFile="$root/docs/photo.jpg" \
    "$samples/sample-page.ps"
chmod 755 "$root/docs"
chmod 644 "$root/docs"/*

# Prints a file on the driverless queue and waits for CUPS to finish the job;
# the ipp backend waits for the application's job to end before it does.
print_through() {
    local file=$1 reply job state
    reply=$(lp -d everywhere -t "$2" -o media=na_letter_8.5x11in "$file") || fail "lp refused $file: $reply"
    reply=${reply#request id is everywhere-}
    job=${reply%% *}
    state=$(wait_job "$job" 120) || true
    [ "$state" = completed ] || fail "$file: the CUPS job ended as '$state'"
}

# Letter at 600 dpi, cut to the bundled PPD's box of 12 points all round.
letter="width=4900 height=6400 bitsPerPixel=24 bytesPerLine=14700 bytesPerPage=94080000 resolutionX=600 resolutionY=600 landscape=0"

print_through "$root/docs/letter.pdf" from-cups-pdf
"$rasterinfo" "$APP_ROOT/out/kz/from-cups-pdf.prn" >"$root/pdf.txt" || fail "the PDF's printer stream is broken"
[ "$(cat "$root/pdf.txt")" = "page 1: $letter
page 2: $letter" ] || fail "the PDF came out as: $(cat "$root/pdf.txt")"
rm -f "$APP_ROOT/out/kz/from-cups-pdf.prn"

print_through "$root/docs/photo.jpg" from-cups-jpeg
"$rasterinfo" "$APP_ROOT/out/kz/from-cups-jpeg.prn" >"$root/jpeg.txt" || fail "the JPEG's printer stream is broken"
[ "$(cat "$root/jpeg.txt")" = "page 1: $letter" ] || fail "the JPEG came out as: $(cat "$root/jpeg.txt")"

app_stop_cleanly
echo "PASS: a driverless CUPS queue prints a PDF and a JPEG through kz-printer-app"
