#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End to end: a private CUPS scheduler with a KZ queue set up from the built
# and installed filters and PPD prints the sample document into a file.
#
#   print-queue-test.sh BUILD_DIR FILTER_DIR PPD_DIR KZRASTERINFO KZPNGPROBE
#   print-queue-test.sh --installed FILTER_DIR PPD_DIR KZRASTERINFO KZPNGPROBE
#
# FILTER_DIR and PPD_DIR are where the build installs the filters and the PPD.
# With --installed they are where a package installed them, and the queue uses
# those very files. Runs as root (filters as lp) or as an ordinary user
# (filters as that user).
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
rasterinfo=$4
pngprobe=$5
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../samples" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/private-cupsd.sh"

e2e_begin kz-e2e

# --- the filters and the PPD: the build's in a private folder, or the installed ones --
cupsd_setup "$root/cups"
r=$CUPSD_ROOT
install -m 0755 "$here/kzcopy" "$r/lib/backend/kzcopy"
cupsd_kz_driver "$build" "$filter_dir" "$ppd_dir" || fail "the filters and the PPD could not be set up"

cupsd_start || fail "the scheduler did not start"
# Installed: the queue is added as an administrator adds it, by the name lpinfo -m lists.
cupsd_kz_model || fail "the installed PPD is not listed"
lpadmin -p kz -E -v "kzcopy:$r/out/kz.out" "${KZ_PPD_CHOICE[@]}" 2>/dev/null ||
    fail "lpadmin could not add the queue"

# --- what the checks below use ---------------------------------------------------
# Prints a document on the queue (extra lp arguments allowed); the job id in `job`.
print_job() {
    local reply
    reply=$(lp -d kz "$@") || fail "lp refused the job: $reply"
    reply=${reply#request id is kz-}
    job=${reply%% *}
}

# Waits for a job to complete and moves its output to the given file.
expect_completed() {
    local id=$1 output=$2 state
    state=$(wait_job "$id" 60) || true
    [ "$state" = completed ] || fail "job $id ended as '$state', not completed"
    mv "$r/out/kz.out" "$output"
}

# The page lines of a raster stream, as kzrasterinfo checks and prints them,
# into the array `pages`.
read_pages() {
    "$rasterinfo" "$@" >"$root/pages.txt" || fail "kzrasterinfo found a broken stream"
    mapfile -t pages <"$root/pages.txt"
}

# Nothing of the job may stay in the scheduler's temporary folder.
expect_clean_tmp() {
    local left
    left=$(ls -A "$r/spool/tmp")
    [ -z "$left" ] || fail "left in the scheduler's temporary folder after $1: $left"
}

# Pixel column or row of a point of the A4 paper (595 x 842 points) on the page
# that the raster filter cut to the imageable box: equal margins off both sides.
#   to_pixel POINTS PAPER_POINTS IMAGE_PIXELS DPI
to_pixel() {
    awk -v p="$1" -v paper="$2" -v image="$3" -v dpi="$4" 'BEGIN {
        full = int(paper * dpi / 72 + 0.5)
        printf "%d\n", int(p * dpi / 72) - int((full - image) / 2)
    }'
}

# --- a 600 dpi job: A4 from the document's own features ----------------------------
# A4's imageable box in the bundled PPD is 12 12 583 830: 571 x 818 points.
print_job "$samples/sample-a4.ps"
expect_completed "$job" "$root/a4-600.kz"
expected="width=4758 height=6817 bitsPerPixel=24 bytesPerLine=14274 bytesPerPage=97305858 resolutionX=600 resolutionY=600 landscape=0"
read_pages --png "$root/preview" "$root/a4-600.kz"
[ "${#pages[@]}" -eq 3 ] || fail "expected 3 pages, got ${#pages[@]}: ${pages[*]}"
for n in 1 2 3; do
    [ "${pages[n - 1]}" = "page $n: $expected" ] || fail "page $n: ${pages[n - 1]}"
done
expect_clean_tmp "a completed job"

# Page N's red square is centred 108 points below the top edge and
# 108 + 108 * (N - 1) points from the left edge.
y=$(to_pixel 108 842 6817 600)
y_mirrored=$(to_pixel $((842 - 108)) 842 6817 600)
for n in 1 2 3; do
    png="$root/preview-$n.png"
    [ -f "$png" ] || fail "no preview of page $n"
    x=$(to_pixel $((108 * n)) 595 4758 600)
    x_other=$(to_pixel $((108 * (n % 3 + 1))) 595 4758 600)
    # The mark, the same place upside down, and another page's mark.
    mapfile -t colours < <("$pngprobe" "$png" "$x" "$y" "$x" "$y_mirrored" "$x_other" "$y")
    [ "${colours[0]:-}" = "255 0 0" ] || fail "page $n: no red mark at $x,$y but '${colours[0]:-}'"
    [ "${colours[1]:-}" = "255 255 255" ] || fail "page $n: the mark is at the bottom, upside down"
    [ "${colours[2]:-}" = "255 255 255" ] || fail "page $n: another page's mark is on it"
done
rm -f "$root"/preview-*.png "$root/a4-600.kz"

# --- the job's own choice of 300 dpi -----------------------------------------------
print_job -o KVOutputMode=300x300 "$samples/sample-a4.ps"
expect_completed "$job" "$root/a4-300.kz"
expected="width=2379 height=3408 bitsPerPixel=24 bytesPerLine=7137 bytesPerPage=24322896 resolutionX=300 resolutionY=300 landscape=0"
read_pages "$root/a4-300.kz"
[ "${#pages[@]}" -eq 3 ] || fail "expected 3 pages at 300 dpi, got ${#pages[@]}"
for n in 1 2 3; do
    [ "${pages[n - 1]}" = "page $n: $expected" ] || fail "300 dpi page $n: ${pages[n - 1]}"
done
rm -f "$root/a4-300.kz"
expect_clean_tmp "a 300 dpi job"

# --- a cancelled long job ----------------------------------------------------------
# Its one page never ends; cancel it once Ghostscript renders it.
sed -e 's/^0 redsquare$/{ } loop/' "$samples/sample-a4.ps" >"$root/endless.ps"
print_job "$root/endless.ps"
for _ in $(seq 400); do
    pgrep -f -- "-f $r/spool/tmp/" >/dev/null && break
    sleep 0.05
done
pgrep -f -- "-f $r/spool/tmp/" >/dev/null || fail "the long job never reached Ghostscript"
cancel "kz-$job" || fail "cancel refused"
state=$(wait_job "$job" 30) || true
[ "$state" = canceled ] || fail "the cancelled job ended as '$state'"
# The filters end on their own after the SIGTERM, before the scheduler's kill
# delay (JobKillDelay 5) would end them by SIGKILL; nothing they spooled stays.
for _ in $(seq 80); do
    [ -z "$(cupsd_job_processes)" ] && break
    sleep 0.05
done
left=$(cupsd_job_processes)
[ -z "$left" ] || fail "processes of the cancelled job still run: $left"
expect_clean_tmp "a cancelled job"

echo "e2e: 3 jobs through a private scheduler: 600 dpi, 300 dpi, cancelled: passed"
