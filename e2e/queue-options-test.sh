#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End to end: what users ask of a KZ queue on a private CUPS scheduler, seen
# in the printer's stream page by page: copies and collation for PostScript,
# PDF, text and image jobs, page counts in page_log and the job's attributes,
# the choices IPP clients see and use, the effects of the queue's options,
# and a document that yields no page.
#
#   queue-options-test.sh BUILD_DIR FILTER_DIR PPD_DIR KZPAGEPROBE
#   queue-options-test.sh --installed FILTER_DIR PPD_DIR KZPAGEPROBE
#
# Needs root (the scheduler runs its filters as lp). Exit 77: skipped.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
probe=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/private-cupsd.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private scheduler needs root"
    exit 77
fi

e2e_begin kz-e2e

# --- the filters, PPD and profile: the build's in a private folder, or the installed ones
cupsd_setup "$root/cups"
r=$CUPSD_ROOT
install -m 0755 "$here/kzcopy" "$r/lib/backend/kzcopy"
cupsd_kz_driver "$build" "$filter_dir" "$ppd_dir" || fail "the filters and the PPD could not be set up"
cupsd_start || fail "the scheduler did not start"
cupsd_kz_model || fail "the installed PPD is not listed"
lpadmin -p kz -E -v "kzcopy:$r/out/kz.out" "${KZ_PPD_CHOICE[@]}" 2>/dev/null ||
    fail "lpadmin could not add the queue"
host=${CUPS_SERVER//\//%2F}
printer_uri="ipp://$host/printers/kz"

# --- documents ---------------------------------------------------------------------
docs=$root/docs
mkdir "$docs"
chmod 755 "$docs"
# Two pages, each with its own mark near the top left, and black on page 1.
cat >"$docs/two.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%Page: 1 1
1 0 0 setrgbcolor 72 648 72 72 rectfill
0 setgray 216 648 36 36 rectfill
showpage
%%Page: 2 2
0 0 1 setrgbcolor 72 576 144 72 rectfill
showpage
%%EOF
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$docs/two.pdf" "$docs/two.ps" >/dev/null
printf 'The first page of a text job.\fThe second page.\n' >"$docs/two.txt"
# A picture of 4 x 2 pixels, red and blue.
{
    printf 'P6\n4 2\n255\n'
    printf '\377\000\000\377\000\000\000\000\377\000\000\377\377\000\000\377\000\000\000\000\377\000\000\377'
} >"$docs/picture.ppm"
# Three pages, the middle one without a mark.
sed -e 's/^%%Pages: 2$/%%Pages: 3/' -e 's/^%%Page: 2 2$/%%Page: 2 2\nshowpage\n%%Page: 3 3/' \
    "$docs/two.ps" >"$docs/blank-middle.ps"
# An EPS figure as drawing programs write them, which leaves the page to its
# host: no showpage, a box away from the origin.
cat >"$docs/figure.eps" <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%Creator: a drawing program
%%BoundingBox: 100 300 300 500
%%EndComments
%%BeginProlog
/box { rectfill } bind def
%%EndProlog
%%BeginSetup
%%EndSetup
0 0.5 0 setrgbcolor 120 320 160 160 box
%%Trailer
%%EOF
PS
chmod 644 "$docs"/*

# --- helpers -----------------------------------------------------------------------
# Prints on the queue (extra lp arguments allowed); the job id in `job`.
print_job() {
    local reply
    reply=$(lp -d kz "$@") || fail "lp refused the job: $reply"
    reply=${reply#request id is kz-}
    job=${reply%% *}
}

# Waits for the job to complete; its pages as kzpageprobe lines in `pages`.
finish_job() {
    local state
    state=$(wait_job "$job" 60) || true
    [ "$state" = completed ] || fail "job $job ($1) ended as '$state', not completed"
    if [ -f "$r/out/kz.out" ]; then
        "$probe" "$r/out/kz.out" >"$root/pages.txt" || fail "job $job ($1): broken stream"
        rm -f "$r/out/kz.out"
    else
        : >"$root/pages.txt"
    fi
    mapfile -t pages <"$root/pages.txt"
}

# Field N (1-based) of every page line, space-separated.
field() {
    local n=$1 line out=""
    for line in "${pages[@]}"; do
        out+="$(echo "$line" | cut -d' ' -f"$n") "
    done
    echo "${out% }"
}

expect_clean_tmp() {
    local left
    left=$(ls -A "$r/spool/tmp")
    [ -z "$left" ] || fail "left in the scheduler's temporary folder after $1: $left"
}

# --- copies and collation, by page digests ----------------------------------------
low=(-o KVOutputMode=300x300)
print_job "${low[@]}" "$docs/two.ps"
finish_job "PostScript, one copy"
ps_job=$job
[ "${#pages[@]}" -eq 2 ] || fail "PostScript: ${#pages[@]} pages, not 2"
one=$(field 3 | cut -d' ' -f1)
two=$(field 3 | cut -d' ' -f2)
[ "$one" != "$two" ] || fail "the two pages of the sample look alike"

check_copies() {
    local what=$1 collated=$2 uncollated=$3
    shift 3
    print_job "${low[@]}" -n 2 -o collate=true "$@"
    finish_job "$what, collated"
    copies_job=$job
    [ "$(field 3)" = "$collated" ] || fail "$what, 2 copies collated: $(field 3), not $collated"
    print_job "${low[@]}" -n 2 -o collate=false "$@"
    finish_job "$what, uncollated"
    [ "$(field 3)" = "$uncollated" ] || fail "$what, 2 copies uncollated: $(field 3), not $uncollated"
}
check_copies PostScript "$one $two $one $two" "$one $one $two $two" "$docs/two.ps"
ps_copies_job=$copies_job

for doc in two.pdf two.txt; do
    print_job "${low[@]}" "$docs/$doc"
    finish_job "$doc, one copy"
    [ "$doc" = two.pdf ] && pdf_job=$job
    [ "${#pages[@]}" -eq 2 ] || fail "$doc: ${#pages[@]} pages, not 2"
    a=$(field 3 | cut -d' ' -f1)
    b=$(field 3 | cut -d' ' -f2)
    check_copies "$doc" "$a $b $a $b" "$a $a $b $b" "$docs/$doc"
done
# Collation means nothing for a one-page picture; with collate=true
# cups-filters' imagetopdf and pdftopdf would each make the copies.
for collate in false default; do
    if [ "$collate" = default ]; then
        print_job "${low[@]}" -n 3 "$docs/picture.ppm"
    else
        print_job "${low[@]}" -n 3 -o collate=$collate "$docs/picture.ppm"
    fi
    finish_job "picture, 3 copies"
    [ "${#pages[@]}" -eq 3 ] || fail "picture, collate $collate: ${#pages[@]} pages for 3 copies"
    p=$(field 3 | cut -d' ' -f1)
    [ "$(field 3)" = "$p $p $p" ] || fail "picture: the copies differ: $(field 3)"
done
expect_clean_tmp "the copies"

# --- page accounting: page_log and the job's attributes ---------------------------
# page_log lines: printer user job-id [date time] total N ..., one per job.
page_total() {
    awk -v job="$1" '$3 == job && $6 == "total" { print $7 }' "$r/log/page_log"
}
job_counts() {
    ipptool -c -T 5 -d "job_uri=ipp://$host/jobs/$1" "ipp://$host/" "$here/get-job-pages.test" 2>/dev/null |
        tail -n 1
}
for entry in "$ps_job PostScript 2" "$pdf_job PDF 2" "$ps_copies_job copies 4"; do
    read -r id what count <<<"$entry"
    [ "$(page_total "$id")" = "$count" ] ||
        fail "page_log counts '$(page_total "$id")' pages for the $what job $id, not $count"
    [ "$(job_counts "$id")" = "$count,$count" ] ||
        fail "the $what job $id: impressions and sheets completed '$(job_counts "$id")', not $count,$count"
done
grep -q "\[Job $ps_job\] Printed page 2" "$r/log/error_log" || fail "no progress line for page 2 of job $ps_job"

# --- what driverless clients see and use -------------------------------------------
choices=$(ipptool -c -T 5 "$printer_uri" "$here/get-printer-choices.test" 2>&1 | tail -n 1)
[ "$choices" = '"600dpi,300dpi","draft,normal,high","monochrome,color",one-sided' ] ||
    fail "the queue offers IPP clients: $choices"

check_pages() {
    local what=$1 dpi=$2 colour=$3
    finish_job "$what"
    [ "${#pages[@]}" -eq 2 ] || fail "$what: ${#pages[@]} pages, not 2"
    [ "$(field 2)" = "$dpi $dpi" ] || fail "$what: $(field 2) dpi, not $dpi"
    [ "$(field 5)" = "$colour" ] || fail "$what: pages '$(field 5)', not '$colour'"
}
print_job -o print-quality=3 "$docs/two.ps"
check_pages "print-quality draft" 300 "colour colour"
[ "$(field 3)" = "$one $two" ] || fail "print-quality draft differs from KVOutputMode 300x300"
print_job -o print-quality=5 "$docs/two.ps"
check_pages "print-quality high" 600 "colour colour"
print_job -o printer-resolution=300dpi "$docs/two.ps"
check_pages "printer-resolution 300dpi" 300 "colour colour"
print_job "${low[@]}" -o print-color-mode=monochrome "$docs/two.ps"
check_pages "print-color-mode monochrome" 300 "gray gray"
reply=$(ipptool -c -T 10 -f "$docs/two.ps" "$printer_uri" "$here/print-job-draft.test" 2>&1) ||
    fail "ipptool could not print: $reply"
job=$(echo "$reply" | tail -n 1)
check_pages "an IPP Print-Job in draft quality" 300 "colour colour"

# --- the queue's options, each by its effect on the stream ------------------------
print_job "${low[@]}" -o KVColorMode=Monochrome "$docs/two.pdf"
check_pages "KVColorMode Monochrome" 300 "gray gray"
# The black of page 1 comes out mid-gray with half the toner.
print_job "${low[@]}" -o KVTonerSaver=True "$docs/two.ps"
check_pages "toner saving" 300 "colour colour"
[ "$(field 6)" = "127 127" ] || fail "toner saving: the darkest samples are $(field 6), not 127 127"
# Turned back, each turned page is the upright one.
print_job "${low[@]}" -o KVTurnPage=True "$docs/two.ps"
check_pages "turned pages" 300 "colour colour"
[ "$(field 4)" = "$one $two" ] || fail "the turned pages are not the upright ones turned by 180 degrees"
print_job "${low[@]}" -o KVSkip=True "$docs/blank-middle.ps"
check_pages "skipping blank pages" 300 "colour colour"
[ "$(field 3)" = "$one $two" ] || fail "skipping blank pages printed $(field 3), not $one $two"
print_job "${low[@]}" "$docs/blank-middle.ps"
finish_job "blank pages kept"
[ "${#pages[@]}" -eq 3 ] || fail "without skipping, ${#pages[@]} pages of 3"
expect_clean_tmp "the option jobs"

# --- a document that yields no page is no silent success ---------------------------
print_job "${low[@]}" "$docs/figure.eps"
finish_job "an EPS without showpage"
[ "${#pages[@]}" -eq 1 ] || fail "the EPS gave ${#pages[@]} pages, not 1"
[ "$(field 6)" = 0 ] || fail "the EPS figure is not on its page (darkest sample $(field 6))"
print_job "${low[@]}" -o KVSkip=True "$docs/figure.eps"
finish_job "an EPS without showpage, blank pages skipped"
[ "${#pages[@]}" -eq 1 ] || fail "the EPS gave ${#pages[@]} pages with blank pages skipped, not 1"
printf '%%!PS\nshowpage\n' >"$docs/empty.ps"
chmod 644 "$docs/empty.ps"
print_job "${low[@]}" -o KVSkip=True "$docs/empty.ps"
finish_job "a document with blank pages only, blank pages skipped"
[ "${#pages[@]}" -eq 0 ] || fail "the blank document gave ${#pages[@]} pages with blank pages skipped"
grep -q "\[Job $job\] Every page of the document is blank" "$r/log/error_log" ||
    fail "no word to the user about job $job's missing pages"
expect_clean_tmp "the jobs without pages"

echo "e2e: copies, page counts, IPP choices, options and empty jobs through a private scheduler: passed"
