#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End to end, on a private CUPS scheduler: a KZ queue prints only what the
# document holds (a document without a page, or one an earlier filter could
# not read, gives no sheet and a warning), runs its main filter by the PPD's
# path as CUPS runs a filter, is found by its device ID and offers no printer
# command it cannot do, and prints PDF straight through its main filter with
# the same pages as by way of PostScript.
#
#   queue-documents-test.sh BUILD_DIR FILTER_DIR PPD_DIR KZPAGEPROBE
#   queue-documents-test.sh --installed FILTER_DIR PPD_DIR KZPAGEPROBE
#
# Runs as root (filters as lp) or as an ordinary user (filters as that user).
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
probe=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/private-cupsd.sh"

e2e_begin kz-e2e

cupsd_setup "$root/cups"
r=$CUPSD_ROOT
install -m 0755 "$here/kzcopy" "$r/lib/backend/kzcopy"
cupsd_kz_driver "$build" "$filter_dir" "$ppd_dir" || fail "the filters and the PPD could not be set up"
if [ "$build" = --installed ]; then
    kz_ppd=$ppd_dir/korvu-kz5100.ppd
else
    kz_ppd=${KZ_PPD_CHOICE[1]}
fi
# The scheduler's data folder is the system's with the KZ PPD among its
# models, so that its driver lister finds the PPD as it finds an installed one.
mkdir "$r/data" "$r/data/model"
for f in /usr/share/cups/*; do
    [ "$(basename "$f")" = model ] || ln -s "$f" "$r/data/"
done
cp "$kz_ppd" "$r/data/model/korvu-kz5100.ppd"
chmod -R a+rX "$r/data"
sed -i "s|^DataDir .*|DataDir $r/data|" "$r/etc/cups-files.conf"

# A main filter as an administrator might write one: a script that finds
# the real one beside itself, from $0.
cat >"$r/lib/filter/kzmain-beside" <<'SH'
#!/bin/sh
exec "$(dirname "$0")/kzmainfilter" "$@"
SH
chmod 0755 "$r/lib/filter/kzmain-beside"
cmake "-DSOURCE=$kz_ppd" "-DTARGET=$r/kz-beside.ppd" "-DMAIN_FILTER=$r/lib/filter/kzmain-beside" \
    -P "$here/../cmake/configure-ppd.cmake" || fail "no PPD for the script main filter"
# The PPD without its PDF line: PDF by way of pdftops and kzprefilter, for comparison.
grep -v '^\*cupsFilter2: "application/vnd.cups-pdf ' "$kz_ppd" >"$r/kz-by-postscript.ppd"
chmod 644 "$r"/*.ppd

cupsd_start || fail "the scheduler did not start"
cupsd_kz_model || fail "the installed PPD is not listed"
add_queue() {
    lpadmin -p "$1" -E -v "kzcopy:$r/out/$1.out" "${@:2}" 2>/dev/null || fail "lpadmin could not add the queue $1"
    # A job a filter fails is ended, not the queue stopped, so that the next job runs.
    lpadmin -p "$1" -o printer-error-policy=abort-job 2>/dev/null || fail "no error policy for $1"
}
add_queue kz "${KZ_PPD_CHOICE[@]}"
add_queue kzbeside -P "$r/kz-beside.ppd"
add_queue kzbyps -P "$r/kz-by-postscript.ppd"
host=${CUPS_SERVER//\//%2F}

# --- documents ---------------------------------------------------------------------
docs=$root/docs
mkdir "$docs"
# Three pages of 400 x 500 points, each with its own mark.
cat >"$docs/three.ps" <<'PS'
%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
%%BeginSetup
<< /PageSize [400 500] >> setpagedevice
%%EndSetup
%%Page: 1 1
1 0 0 setrgbcolor 40 400 60 60 rectfill
showpage
%%Page: 2 2
0 0 1 setrgbcolor 40 300 120 40 rectfill
showpage
%%Page: 3 3
0 setgray 200 40 80 160 rectfill
showpage
%%EOF
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$docs/three.pdf" "$docs/three.ps" >/dev/null
head -c "$(($(stat -c %s "$docs/three.pdf") / 2))" "$docs/three.pdf" >"$docs/truncated.pdf"
{
    printf '%%PDF-1.4\n'
    head -c 4000 /dev/urandom
} >"$docs/garbage.pdf"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 0\n%%%%EndComments\n%%%%EOF\n' >"$docs/no-pages.ps"
# As empty as the scheduler takes a document: one line end.
echo >"$docs/empty.ps"
# An EPS figure as drawing programs write them: no showpage of its own.
cat >"$docs/figure.eps" <<'PS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 100 300 300 500
%%EndComments
%%BeginProlog
/box { rectfill } bind def
%%EndProlog
%%BeginSetup
%%EndSetup
0 0.5 0 setrgbcolor 120 320 160 160 box
%%EOF
PS
# A picture of 4 x 2 pixels, red and blue.
{
    printf 'P6\n4 2\n255\n'
    printf '\377\000\000\377\000\000\000\000\377\000\000\377\377\000\000\377\000\000\000\000\377\000\000\377'
} >"$docs/picture.ppm"
sed -n '1,/^showpage/p' "$docs/three.ps" | sed 's/^%%Pages: 3/%%Pages: 1/' >"$docs/one.ps"
echo '%%EOF' >>"$docs/one.ps"
chmod 755 "$docs"
chmod 644 "$docs"/*

# --- helpers -----------------------------------------------------------------------
# Prints on a queue with lp: print_job QUEUE [lp arguments]; the job id in `job`.
print_job() {
    local queue=$1 reply
    shift
    reply=$(lp -d "$queue" "$@") || fail "lp refused the job: $reply"
    reply=${reply#request id is "$queue"-}
    job=${reply%% *}
}

# The same by IPP with its document format, for files lp will not send (an empty one).
print_format() {
    local queue=$1 format=$2 file=$3 reply
    reply=$(ipptool -c -T 10 -d "format=$format" -d "user=$(id -un)" -f "$file" \
        "ipp://$host/printers/$queue" "$here/print-job-format.test" 2>&1) || fail "ipptool could not print: $reply"
    job=$(echo "$reply" | tail -n 1)
}

# Waits for the job on the queue to end; its state in `state`, its pages as
# kzpageprobe lines in `pages`.
end_job() {
    local queue=$1 out=$r/out/$1.out
    state=$(wait_job "$job" 60) || fail "job $job on $queue did not end: $state"
    pages=()
    if [ -s "$out" ]; then
        "$probe" "$out" >"$root/pages.txt" || fail "job $job: broken stream"
        mapfile -t pages <"$root/pages.txt"
    fi
    rm -f "$out"
}

page_total() {
    awk -v job="$1" '$3 == job && $6 == "total" { print $7 }' "$r/log/page_log"
}

job_log() {
    grep -F "[Job $1] " "$r/log/error_log" || true
}

# --- no sheet without a document page ----------------------------------------------
# document, how it is sent, pages, whether the job completes
while read -r doc how expected completes; do
    case $how in
        lp) print_job kz -o KVOutputMode=300x300 "$docs/$doc" ;;
        # pstops turns showpage off for number-up, as it does around a figure.
        n-up) print_job kz -o KVOutputMode=300x300 -o number-up=2 "$docs/$doc" ;;
        ipp) print_format kz application/postscript "$docs/$doc" ;;
    esac
    end_job kz
    [ "${#pages[@]}" -eq "$expected" ] || fail "$doc gave ${#pages[@]} pages, not $expected"
    if [ "$completes" = yes ]; then
        [ "$state" = completed ] || fail "$doc: the job ended as '$state', not completed"
    else
        # An earlier filter failed: the job says so.
        [ "$state" != completed ] || fail "$doc: the job completed"
    fi
    # The scheduler writes its page_log line a moment after the job's end; on
    # a loaded machine that moment may be seconds. A job that should count no
    # page is given the short wait only: no line is what it should leave.
    tries=40
    [ "$expected" -eq 0 ] || tries=400
    for _ in $(seq "$tries"); do
        [ -n "$(page_total "$job")" ] && break
        sleep 0.05
    done
    total=$(page_total "$job")
    [ "${total:-0}" -eq "$expected" ] || fail "$doc: page_log counts $total pages, not $expected"
    if [ "$expected" -eq 0 ]; then
        job_log "$job" | grep 'The document has no pages to print' >/dev/null ||
            fail "$doc: no word to the user that nothing was printed"
    fi
    [ "$doc" != figure.eps ] || [ "$(echo "${pages[0]}" | cut -d' ' -f6)" = 0 ] ||
        fail "the EPS figure is not on its page: ${pages[0]}"
done <<'CASES'
no-pages.ps lp 0 yes
no-pages.ps n-up 0 yes
empty.ps ipp 0 yes
truncated.pdf lp 0 no
garbage.pdf lp 0 no
figure.eps lp 1 yes
figure.eps n-up 1 yes
one.ps lp 1 yes
CASES

# --- the main filter runs by the PPD's path ----------------------------------------
print_job kzbeside -o KVOutputMode=300x300 "$docs/one.ps"
end_job kzbeside
if [ "$state" != completed ] || [ "${#pages[@]}" -ne 1 ]; then
    fail "a main filter that finds its folder from \$0 printed ${#pages[@]} pages, job $state"
fi

# --- CUPS's tools find and drive the model -----------------------------------------
lpinfo --device-id 'MFG:Korvu;MDL:KZ-5100;' -m 2>/dev/null | grep 'korvu-kz5100\.ppd Korvu KZ-5100' >/dev/null ||
    fail "lpinfo finds no driver for the printer's device ID: $(lpinfo --device-id 'MFG:Korvu;MDL:KZ-5100;' -m 2>&1)"
commands=$(ipptool -c -T 5 "ipp://$host/printers/kz" "$here/get-printer-commands.test" 2>&1 | tail -n 1)
[ "$commands" = none ] || fail "the queue offers the printer commands '$commands'"

# --- PDF straight to the main filter, the pages as by way of PostScript ------------
print_job kz -o KVOutputMode=300x300 "$docs/three.pdf"
end_job kz
filters=$(job_log "$job" | sed -n 's/.*Started filter \([^ ]*\) .*/\1/p' | xargs -n 1 basename | tr '\n' ' ')
[ "$filters" = "pdftopdf kzmainfilter " ] || fail "a PDF job ran the filters $filters"
print_job kz -o KVOutputMode=300x300 "$docs/three.ps"
end_job kz
filters=$(job_log "$job" | sed -n 's/.*Started filter \([^ ]*\) .*/\1/p' | xargs -n 1 basename | tr '\n' ' ')
[ "$filters" = "pstops kzprefilter " ] || fail "a PostScript job ran the filters $filters"

while read -r what options; do
    # shellcheck disable=SC2086 # the options split on purpose
    print_job kz -o KVOutputMode=300x300 $options "$docs/three.pdf"
    end_job kz
    direct=("${pages[@]}")
    # shellcheck disable=SC2086
    print_job kzbyps -o KVOutputMode=300x300 $options "$docs/three.pdf"
    end_job kzbyps
    [ "${#direct[@]}" -gt 0 ] || fail "PDF, $what: no page"
    [ "${direct[*]}" = "${pages[*]}" ] ||
        fail "PDF, $what: the pages differ from those by way of PostScript: ${direct[*]} / ${pages[*]}"
done <<'CASES'
plain
copies-collated -n 2 -o collate=true
copies-uncollated -n 2 -o collate=false
page-ranges -o page-ranges=2-3
n-up -o number-up=2
fit-to-page -o fit-to-page
landscape -o orientation-requested=4
CASES
# A picture goes from imagetopdf straight to the main filter; imagetopdf
# makes collated copies itself, and the main filter the others.
for collate in true false; do
    print_job kz -o KVOutputMode=300x300 -n 3 -o collate=$collate "$docs/picture.ppm"
    end_job kz
    [ "${#pages[@]}" -eq 3 ] || fail "a picture, 3 copies, collate=$collate: ${#pages[@]} pages"
done
left=$(ls -A "$r/spool/tmp")
[ -z "$left" ] || fail "left in the scheduler's temporary folder: $left"

echo "e2e: pages only from documents, the main filter by its path, device ID, commands and PDF through a private scheduler: passed"
