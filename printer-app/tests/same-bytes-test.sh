#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The same document, paper, resolution and options through the CUPS queue
# (kzprefilter, kzmainfilter, ppmtokzraster) and through kz-printer-app give
# the printer the same bytes: page headers and rows. One table row per case,
# naming its document, resolution and what each path is asked.
#
#   same-bytes-test.sh BUILD_DIR FILTER_DIR PPD_DIR APP KZRASTERINFO SAMPLES_DIR CORNER_PROBE [sanitized]
#
# In a sanitizer build the PDF documents are left out: there the queue's
# filters report libcups's PPD cache leak on a PDF job (the scheduler does
# not pass the tests' leak suppressions on to them) and the job stops.
#
# Every row runs; the test fails at the end when any row failed, naming each.
# Needs root (the scheduler runs its filters as lp). Exit 77: skipped.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
app=$4
rasterinfo=$5
samples=$6
corner_probe=$7
sanitized=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures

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

# Documents: the office suite's three A4 pages and the sample page (as a
# Letter PDF), and the fixtures: pure colours, a blank middle page, and a
# mark in each corner of a portrait and of a landscape A4 page. Each is
# printed as PostScript and as PDF. (CUPS may turn a PDF into PostScript with
# pdftops before the queue's filters see it; small text may then come out a
# pixel apart, so the sample's second page, which has only small text, is
# left out.)
pdf_of() {
    local out=$1 width=$2 length=$3 in=$4
    shift 4
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "-dDEVICEWIDTHPOINTS=$width" "-dDEVICEHEIGHTPOINTS=$length" \
        -dFIXEDMEDIA "$@" -sOutputFile="$root/$out" "$in"
    chmod 644 "$root/$out"
}
docs=$root/docs
mkdir -p "$docs"
chmod 755 "$docs"
cp "$samples/sample-a4.ps" "$fixtures"/*.ps "$docs/"
chmod 644 "$docs"/*.ps
if [ -z "$sanitized" ]; then
    for doc in sample-a4 colours blank-middle corners-a4; do
        pdf_of "docs/$doc.pdf" 595 842 "$docs/$doc.ps"
    done
    pdf_of docs/corners-a4-landscape.pdf 842 595 "$docs/corners-a4-landscape.ps"
    pdf_of docs/sample-letter.pdf 612 792 "$samples/sample-page.ps" -dLastPage=1
fi

# The PWG names of the queue's page sizes the rows use.
pwg_media() {
    case $1 in
        A4) echo iso_a4_210x297mm ;;
        Letter) echo na_letter_8.5x11in ;;
        *) return 1 ;;
    esac
}

# print-and-wait.test with the row's own job attributes (NAME=VALUE words)
# after print-color-mode; the queue's options need no such step.
app_test_file() {
    local out=$1 word name value type extra=""
    shift
    for word in "$@"; do
        name=${word%%=*}
        value=${word#*=}
        case $name in
            kv-*) type=boolean ;;
            orientation-requested) type=enum ;;
            *) type=keyword ;;
        esac
        extra+="	ATTR $type $name $value"$'\n'
    done
    awk -v extra="$extra" '{ print } /ATTR keyword print-color-mode/ { printf "%s", extra }' \
        "$here/print-and-wait.test" >"$out"
}

# The frame between the corner marks' centres, width over height: 529 by
# 776 points, upright, in corners-a4.ps; corners-a4-landscape.ps turned onto
# portrait paper gives the same.
corner_aspect=0.6817

rows_failed=()
row_fail() {
    echo "ROW FAILED: $1: $2"
    if [ ${#rows_failed[@]} -eq 0 ] || [ "${rows_failed[-1]}" != "$1" ]; then
        rows_failed+=("$1")
    fi
}

# One row: the document printed both ways, then checked.
#   row NAME DOCUMENT PAGES DPI MEDIA CHECK "APP ATTRIBUTES" "QUEUE OPTIONS"
# DPI 300 is the app's draft quality and the queue's KVOutputMode=300x300;
# 600 is the app's normal quality and the queue's default. CHECK "same": the
# streams must be equal byte for byte; "corners": the paths place the page
# each their own way (named in the row's comment), so each path's pages must
# show the four corner marks whole, square and in the document's
# proportions; "same-corners": both; "app-corners": only the application's
# pages are checked by their marks, the queue's placement differing as the
# row's comment names.
row() {
    local name=$1 doc=$2 pages=$3 dpi=$4 media=$5 check=$6 app_attrs=$7 queue_opts=$8 format quality
    local file=$docs/$doc app_out=$APP_ROOT/out/kz/$name.prn cups_out=$root/$name.cups
    case $doc in
        *.pdf) format=application/pdf ;;
        *) format=application/postscript ;;
    esac
    local queue=(-o "media=$media")
    if [ "$dpi" = 300 ]; then
        quality=3
        queue+=(-o KVOutputMode=300x300)
    else
        quality=4
    fi
    local word color=color attrs=()
    # shellcheck disable=SC2086 # the table's words, split on purpose
    for word in $app_attrs; do
        case $word in
            print-color-mode=*) color=${word#*=} ;;
            *) attrs+=("$word") ;;
        esac
    done
    # shellcheck disable=SC2206 # the table's options, split on purpose
    queue+=($queue_opts)
    app_test_file "$root/$name.test" "${attrs[@]}"
    # A failed row's streams go before the next one: a page is up to 100 MB.
    rm -f "$root"/*.cups "$APP_ROOT"/out/kz/*.prn

    kz_queue_print "$cups_out" "${queue[@]}" "$file" || { row_fail "$name" "the CUPS queue did not print it"; return; }
    ipptool -t -T 120 -d "format=$format" -d "media=$(pwg_media "$media")" -d "quality=$quality" -d "color=$color" \
        -d "name=$name" -d "pages=$pages" -f "$file" "$(app_uri kz)" "$root/$name.test" >"$root/ipptool.txt" 2>&1 ||
        { grep -E 'FAIL|EXPECTED|GOT' "$root/ipptool.txt"; row_fail "$name" "the application did not print it as asked"; }
    "$rasterinfo" "$cups_out" >"$root/$name.cups.txt" || { row_fail "$name" "CUPS's stream is broken"; return; }
    [ -f "$app_out" ] || { row_fail "$name" "the application wrote no stream"; return; }
    "$rasterinfo" "$app_out" >"$root/$name.app.txt" || { row_fail "$name" "the application's stream is broken"; return; }
    [ "$(wc -l <"$root/$name.cups.txt")" -eq "$pages" ] ||
        { row_fail "$name" "CUPS printed $(wc -l <"$root/$name.cups.txt") pages, not $pages"; return; }
    if [ "$check" != same ]; then
        local probe
        if [ "$check" != app-corners ]; then
            probe=$("$corner_probe" "$cups_out" "$corner_aspect") ||
                { echo "$probe"; row_fail "$name" "CUPS's page lost its corner marks"; }
        fi
        probe=$("$corner_probe" "$app_out" "$corner_aspect") ||
            { echo "$probe"; row_fail "$name" "the application's page lost its corner marks"; return; }
        [ "$(wc -l <"$root/$name.app.txt")" -eq "$pages" ] ||
            { row_fail "$name" "the application printed $(wc -l <"$root/$name.app.txt") pages"; return; }
        echo "corner marks whole: $name (the application's frame: ${probe#ok })"
    fi
    case $check in
        same | same-corners)
            diff "$root/$name.cups.txt" "$root/$name.app.txt" >&2 || { row_fail "$name" "the page headers differ"; return; }
            cmp "$cups_out" "$app_out" >&2 || { row_fail "$name" "the rows differ"; return; }
            echo "same bytes: $name ($(head -n 1 "$root/$name.app.txt"))"
            ;;
    esac
    rm -f "$cups_out" "$app_out"
}

# pstops and pdftopdf fit a page into the printer's imageable box (A4 on
# Letter: 0.912 of its size), Ghostscript onto the whole paper (0.941): the
# fitted rows check the corner marks. A landscape page is turned onto the
# portrait paper.
# NAME                               DOCUMENT                 PAGES DPI MEDIA CHECK APP ATTRIBUTES / QUEUE OPTIONS
table() {
    row ps-a4-600-color                  sample-a4.ps             3 600 A4     same "" ""
    row ps-a4-300-color                  sample-a4.ps             3 300 A4     same "" ""
    row ps-colours-600-mono              colours.ps               1 600 A4     same "print-color-mode=monochrome" \
        "-o print-color-mode=monochrome"
    row ps-colours-300-toner             colours.ps               1 300 A4     same "kv-toner-saver=true" \
        "-o KVTonerSaver=True"
    row ps-colours-600-turned            colours.ps               1 600 A4     same "kv-turn-page=true" \
        "-o KVTurnPage=True"
    row ps-blank-300-skipped             blank-middle.ps          2 300 A4     same "kv-skip-blank-pages=true" \
        "-o KVSkip=True"
    row ps-corners-a4-on-letter-600-fit  corners-a4.ps            1 600 Letter corners "print-scaling=fit" \
        "-o fit-to-page"
    # The queue prints a PostScript page as the document lays it out: pstops
    # neither turns nor fits it unless asked to (fit-to-page), so the queue
    # loses the right side of this landscape page on portrait paper, while
    # the application fits it (print-scaling auto) and turns it.
    row ps-landscape-a4-300              corners-a4-landscape.ps  1 300 A4     app-corners "" ""
    [ -z "$sanitized" ] || return 0
    row pdf-letter-600-color             sample-letter.pdf        1 600 Letter same "" ""
    row pdf-a4-300-color                 sample-a4.pdf            3 300 A4     same "" ""
    row pdf-colours-300-mono             colours.pdf              1 300 A4     same "print-color-mode=monochrome" \
        "-o print-color-mode=monochrome"
    row pdf-colours-600-toner            colours.pdf              1 600 A4     same "kv-toner-saver=true" \
        "-o KVTonerSaver=True"
    row pdf-colours-300-turned           colours.pdf              1 300 A4     same "kv-turn-page=true" \
        "-o KVTurnPage=True"
    row pdf-blank-600-skipped            blank-middle.pdf         2 600 A4     same "kv-skip-blank-pages=true" \
        "-o KVSkip=True"
    row pdf-corners-a4-on-letter-300-fit corners-a4.pdf           1 300 Letter corners "print-scaling=fit" \
        "-o fit-to-page"
    row pdf-landscape-a4-600             corners-a4-landscape.pdf 1 600 A4     same-corners "" ""
}
table

app_stop_cleanly
if [ ${#rows_failed[@]} -ne 0 ]; then
    failed=1
    echo "FAIL: ${#rows_failed[@]} rows differ or failed: ${rows_failed[*]}"
    exit 1
fi
echo "PASS: every row gives the same bytes (or whole corner marks) through CUPS and through kz-printer-app"
