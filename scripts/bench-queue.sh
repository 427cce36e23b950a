#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the whole queue, from `lp` until the job is completed, on a
# private CUPS scheduler: 20 pages of text as PostScript
# (samples/text-20-pages.ps) and as PDF, and 5 pages of photos as PDF
# (samples/images-5-pages.ps made PDF by Ghostscript), through a KZ queue
# (PostScript: pstops, kzprefilter, kzmainfilter; PDF: pdftopdf,
# kzmainfilter; then Ghostscript into ppmtokzraster) and through a queue of
# the stock generic driver on the same scheduler (cups-filters' "Generic IPP
# Everywhere Printer" PPD: gstopdf for PostScript, pdftopdf, then gstoraster
# making 8-bit RGB PWG raster), both at 600 and 300 dpi, into a backend that
# discards the pages. Rounds take turns; prints median and best.
# Needs root (the scheduler runs its filters as lp).
# Usage: scripts/bench-queue.sh [rounds]   (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
# shellcheck source=e2e/private-cupsd.sh
source e2e/private-cupsd.sh
[ "$(id -u)" -eq 0 ] || { echo "bench-queue.sh needs root for its private scheduler" >&2; exit 1; }

scripts/build.sh release >/dev/null
# Under /tmp rather than TMPDIR: lp must be able to reach every folder on the way.
root=$(mktemp -d /tmp/kzbench-queue.XXXXXX)
chmod 755 "$root"
trap 'cupsd_stop; rm -rf "$root"' EXIT

setting() { sed -n "s/^$1:[A-Z]*=//p" build/release/CMakeCache.txt; }
ppd_dir=$(setting KZ_PPDDIR)
[[ $ppd_dir == /* ]] || ppd_dir=$(setting CMAKE_INSTALL_PREFIX)/$ppd_dir
cupsd_setup "$root/cups"
r=$CUPSD_ROOT
install -m 0755 e2e/kzcopy "$r/lib/backend/kzcopy"
cupsd_kz_driver "$PWD/build/release" "$(setting KZ_CUPS_FILTERDIR)" "$ppd_dir"
cp samples/text-20-pages.ps "$root/text.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$root/text.pdf" samples/text-20-pages.ps >/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$root/photo.pdf" samples/images-5-pages.ps >/dev/null
chmod 644 "$root"/text.ps "$root"/*.pdf
documents=(text.ps text.pdf photo.pdf)

cupsd_start
lpadmin -p kz -E -v kzcopy:/dev/null "${KZ_PPD_CHOICE[@]}" 2>/dev/null
lpadmin -p generic -E -v kzcopy:/dev/null -m drv:///cupsfilters.drv/pwgrast.ppd 2>/dev/null
# shellcheck disable=SC2034 # read through the name references below
kz_600=(-d kz) kz_300=(-d kz -o KVOutputMode=300x300)
# shellcheck disable=SC2034
generic_600=(-d generic -o Resolution=600dpi -o PwgRasterDocumentType=Rgb_8)
# shellcheck disable=SC2034
generic_300=(-d generic -o Resolution=300dpi -o PwgRasterDocumentType=Rgb_8)

# Milliseconds from lp to the job's completion: print_ms DOCUMENT LP-ARGUMENTS...
print_ms() {
    local doc=$1 start reply job state
    shift
    start=$(date +%s%N)
    reply=$(lp "$@" "$root/$doc")
    job=${reply#request id is *-}
    job=${job%% *}
    state=$(wait_job "$job" 600) || true
    if [ "$state" != completed ]; then
        echo "job $job (lp $*) ended as '$state'" >&2
        grep "\[Job $job\]" "$r/log/error_log" | grep -v -e envp -e argv | tail -n 20 >&2
        exit 1
    fi
    echo $((($(date +%s%N) - start) / 1000000))
}
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "private scheduler, $rounds rounds in turns, each document on each queue:"
for q in kz_600 generic_600 kz_300 generic_300; do
    declare -n args=$q
    echo "  lp ${args[*]} DOCUMENT"
done
echo "documents: ${documents[*]} (text-20-pages.ps, the same as PDF, images-5-pages.ps as PDF)"
for doc in "${documents[@]}"; do
    print_ms "$doc" "${kz_300[@]}" >/dev/null  # the first jobs warm the caches
    print_ms "$doc" "${generic_300[@]}" >/dev/null
done
declare -A times
for ((i = 0; i < rounds; i++)); do
    for doc in "${documents[@]}"; do
        for q in kz_600 generic_600 kz_300 generic_300; do
            declare -n args=$q
            times[$doc/$q]+=" $(print_ms "$doc" "${args[@]}")"
        done
    done
done

printf '\n%-18s %24s %24s %15s\n' "" "KZ queue (ms)" "generic queue (ms)" "ratio"
printf '%-18s %24s %24s %15s\n' "" "median / best" "median / best" "median / best"
for doc in "${documents[@]}"; do
    for dpi in 600 300; do
        # shellcheck disable=SC2086 # the lists of times split on purpose
        {
            kz_m=$(median ${times[$doc/kz_$dpi]}) kz_b=$(best ${times[$doc/kz_$dpi]})
            gen_m=$(median ${times[$doc/generic_$dpi]}) gen_b=$(best ${times[$doc/generic_$dpi]})
        }
        printf '%-18s %14s / %7s %14s / %7s %7s / %5s\n' "$doc $dpi dpi" "$kz_m" "$kz_b" "$gen_m" "$gen_b" \
            "$(ratio "$kz_m" "$gen_m")" "$(ratio "$kz_b" "$gen_b")"
    done
done
