#!/usr/bin/env bash
# Measures ppmtokzraster on five 600 dpi Letter pages (5100 x 6600, maxval 255,
# about 505 MB) cropped to the bundled PPD's 4900 x 6400 Letter imageable area:
# wall time against the copy limit (cat | cat) and against netpbm's pamcut doing
# the same crop, and the filter's peak resident memory for one and five pages.
# Usage: scripts/bench-raster.sh [runs]   (best of runs, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

[ -x build/release/raster/ppmtokzraster ] || scripts/build.sh release
filter=$PWD/build/release/raster/ppmtokzraster
export PPD=$PWD/ppd/korvu-kz5100.ppd
command -v pamcut >/dev/null || { echo "pamcut missing: scripts/install-deps.sh installs netpbm" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

width=5100 height=6600
page_bytes=$((width * height * 3))
make_stream() {  # make_stream FILE PAGES
    local i
    for ((i = 0; i < $2; i++)); do
        printf 'P6\n%d %d\n255\n' "$width" "$height"
        head -c "$page_bytes" /dev/zero | tr '\0' '\125'
    done > "$1"
}
make_stream "$work/one.ppm" 1
make_stream "$work/five.ppm" 5
stream=$work/five.ppm

# Wall time of a pipeline in seconds, the best of $runs runs.
best_time() {
    local best="" start end t i
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        bash -c "$1"
        end=$(date +%s%N)
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

cat "$stream" > /dev/null  # into the page cache
t_filter=$(best_time "'$filter' 1 user title 1 '' < '$stream' | cat > /dev/null")
t_cat=$(best_time "cat '$stream' | cat > /dev/null")
t_pamcut=$(best_time "pamcut -left 100 -top 100 -width 4900 -height 6400 < '$stream' | cat > /dev/null")

peak_kib() {  # peak_kib FILE: the filter's peak resident memory in KiB
    /usr/bin/time -f %M -o "$work/rss" "$filter" 1 user title 1 '' < "$1" | cat > /dev/null
    tail -n 1 "$work/rss"
}
rss_one=$(peak_kib "$work/one.ppm")
rss_five=$(peak_kib "$stream")
row_kib=$(( (width * 3 + 1023) / 1024 ))

echo "stream: 5 pages of ${width} x ${height}, $(stat -c %s "$stream") bytes; best of $runs runs"
printf 'ppmtokzraster < stream | cat    %6s s\n' "$t_filter"
printf 'cat stream | cat                %6s s\n' "$t_cat"
printf 'pamcut (same crop) | cat        %6s s\n' "$t_pamcut"
awk -v f="$t_filter" -v c="$t_cat" -v p="$t_pamcut" 'BEGIN {
    printf "ratio to cat | cat:  %.2f x (target at most 1.3)\n", f / c
    printf "pamcut / filter:     %.2f x (target at least 3)\n", p / f
}'
echo "peak RSS: ${rss_one} KiB for 1 page, ${rss_five} KiB for 5 pages (target: at most ${row_kib} KiB row + 10240 KiB)"
