#!/usr/bin/env bash
# Measures ppmtokzraster on five 600 dpi Letter pages (5100 x 6600, maxval 255,
# about 505 MB) cropped to the bundled PPD's 4900 x 6400 Letter imageable area:
# wall time against the copy limit (cat | cat) and against netpbm's pamcut doing
# the same crop, and the filter's peak resident memory for one and five pages.
# Usage: scripts/bench-raster.sh [runs]   (best of runs, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

scripts/build.sh release >/dev/null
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

# Wall time of a pipeline in nanoseconds.
wall_ns() {
    local start end
    start=$(date +%s%N)
    bash -c "$1"
    end=$(date +%s%N)
    echo $((end - start))
}

cat "$stream" > /dev/null  # into the page cache
pipelines=(
    "'$filter' 1 user title 1 '' < '$stream' | cat > /dev/null"
    "cat '$stream' | cat > /dev/null"
    "pamcut -left 100 -top 100 -width 4900 -height 6400 < '$stream' | cat > /dev/null"
)
# The runs take turns, so that a busy moment of the machine does not favour one of them.
best=("" "" "")
for ((i = 0; i < runs; i++)); do
    for j in 0 1 2; do
        t=$(wall_ns "${pipelines[$j]}")
        if [ -z "${best[$j]}" ] || [ "$t" -lt "${best[$j]}" ]; then best[$j]=$t; fi
    done
done
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
t_filter=$(seconds "${best[0]}")
t_cat=$(seconds "${best[1]}")
t_pamcut=$(seconds "${best[2]}")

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
