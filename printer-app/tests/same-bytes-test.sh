#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The same document, paper, resolution and colour mode through the CUPS queue
# (kzprefilter, kzmainfilter, ppmtokzraster) and through kz-printer-app gives
# the printer the same bytes: page headers and rows.
#
#   same-bytes-test.sh BUILD_DIR FILTER_DIR PPD_DIR APP KZRASTERINFO SAMPLES_DIR [sanitized]
#
# In a sanitizer build the PDF documents are left out: there the queue's
# filters report libcups's PPD cache leak on a PDF job (the scheduler does
# not pass the tests' leak suppressions on to them) and the job stops.
#
# Needs root (the scheduler runs its filters as lp). Exit 77: skipped.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
app=$4
rasterinfo=$5
samples=$6
sanitized=${7:-}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private scheduler needs root"
    exit 77
fi
# shellcheck source=printer-app/tests/kz-queue.sh
source "$here/kz-queue.sh"
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-same-bytes.XXXXXX)
chmod 755 "$root"
failed=0
finish() {
    app_stop || true
    cupsd_stop
    if [ "$failed" -ne 0 ]; then
        [ -f "$CUPSD_ROOT/log/error_log" ] && tail -n 30 "$CUPSD_ROOT/log/error_log"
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

kz_queue_setup "$root" "$build" "$filter_dir" "$ppd_dir" || fail "the CUPS queue could not be set up"
export KZ_PRINTER_APP_PPD=$root/kz5100.ppd
app_setup "$root/app" "$app"
app_start || fail "kz-printer-app did not start"
app_add kz || fail "kz-printer-app could not add the printer"

# Documents: the office suite's three A4 pages as PostScript and as PDF, and
# the sample page as a Letter PDF. Each is printed on paper of its own size:
# CUPS's pdftopdf and Ghostscript fit a page to other paper each in their own
# way. (CUPS turns a PDF into PostScript with pdftops before the queue's
# filters see it; small text may then come out a pixel apart, so the
# sample's second page, which has only small text, is left out.)
pdf_of() {
    local out=$1 width=$2 length=$3 in=$4
    shift 4
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "-dDEVICEWIDTHPOINTS=$width" "-dDEVICEHEIGHTPOINTS=$length" \
        -dFIXEDMEDIA "$@" -sOutputFile="$root/$out" "$in"
    chmod 644 "$root/$out"
}
pdf_of sample-a4.pdf 595 842 "$samples/sample-a4.ps"
pdf_of sample-letter.pdf 612 792 "$samples/sample-page.ps" -dLastPage=1

# Prints one document both ways and compares the streams.
#   same_bytes NAME FILE MIME PAGES APP_MEDIA APP_QUALITY APP_COLOR -- LP_ARGS...
same_bytes() {
    local name=$1 file=$2 format=$3 pages=$4 media=$5 quality=$6 color=$7
    shift 8
    kz_queue_print "$root/$name.cups" "$@" "$file" || fail "$name: the CUPS queue did not print it"
    ipptool -t -T 60 -d "format=$format" -d "media=$media" -d "quality=$quality" -d "color=$color" \
        -d "name=$name" -d "pages=$pages" -f "$file" "$(app_uri kz)" "$here/print-and-wait.test" \
        >"$root/ipptool.txt" 2>&1 || { cat "$root/ipptool.txt"; fail "$name: the application did not print it"; }
    local app_out=$APP_ROOT/out/kz/$name.prn
    "$rasterinfo" "$root/$name.cups" >"$root/$name.cups.txt" || fail "$name: CUPS's stream is broken"
    "$rasterinfo" "$app_out" >"$root/$name.app.txt" || fail "$name: the application's stream is broken"
    [ "$(wc -l <"$root/$name.cups.txt")" -eq "$pages" ] || fail "$name: CUPS printed $(wc -l <"$root/$name.cups.txt") pages"
    diff "$root/$name.cups.txt" "$root/$name.app.txt" || fail "$name: the page headers differ"
    cmp "$root/$name.cups" "$app_out" || fail "$name: the rows differ"
    echo "same bytes: $name ($(head -n 1 "$root/$name.app.txt"))"
    rm -f "$root/$name.cups" "$app_out"
}

same_bytes ps-a4-600-color "$samples/sample-a4.ps" application/postscript 3 iso_a4_210x297mm 4 color \
    -- -o media=A4
same_bytes ps-a4-300-draft "$samples/sample-a4.ps" application/postscript 3 iso_a4_210x297mm 3 color \
    -- -o media=A4 -o KVOutputMode=300x300
if [ -n "$sanitized" ]; then
    app_stop_cleanly
    echo "PASS: PostScript gives the same bytes through CUPS and through kz-printer-app (PDF: plain build only)"
    exit 0
fi
same_bytes pdf-letter-600-high "$root/sample-letter.pdf" application/pdf 1 na_letter_8.5x11in 5 color \
    -- -o media=Letter
same_bytes pdf-a4-300-draft "$root/sample-a4.pdf" application/pdf 3 iso_a4_210x297mm 3 color \
    -- -o media=A4 -o KVOutputMode=300x300
app_stop_cleanly
echo "PASS: PostScript and PDF give the same bytes through CUPS and through kz-printer-app"
