#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures ppmtokzraster against cat on the same bytes in the same layout:
# input from a file or a pipe, output into a pipe or /dev/null. Two streams of
# five 600 dpi pages (maxval 255) against the bundled PPD's imageable areas:
#   cut    5100 x 6600 pages, cut on all four sides to Letter's 4900 x 6400
#          (about 505 MB in, 470 MB out)
#   down   4900 x 6600 pages, cut only at top and bottom to Letter's (485 MB in,
#          470 MB out)
#   a4     4960 x 7016 pages, cut on all four sides to A4's 4758 x 6817 (about
#          522 MB in, 487 MB out)
# Rounds take turns between every command, so that a busy moment of the
# machine favours none; each ratio is filter / cat, median and best of the
# rounds (goal: at most 1.00; pipe | pipe of the cut streams at most 0.90),
# printed beside the command of its cat anchor. Also the filter's peak resident memory in every
# layout (goal: one row plus 10 MiB), and netpbm's pamcut doing the same cut.
# Usage: scripts/bench-raster.sh [rounds]   (default 5)
# KZ_BENCH_CPUS=0-3 pins every command to those processors (taskset).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

KZ_JOBS=${KZ_JOBS:-4} scripts/build.sh release >/dev/null
filter=$PWD/build/release/raster/ppmtokzraster
export PPD=$PWD/ppd/korvu-kz5100.ppd
command -v pamcut >/dev/null || { echo "pamcut missing: scripts/install-deps.sh installs netpbm" >&2; exit 1; }
pin=()
[ -z "${KZ_BENCH_CPUS:-}" ] || pin=(taskset -c "$KZ_BENCH_CPUS")

work=$(mktemp -d "${TMPDIR:-/tmp}/kzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_stream() {  # make_stream FILE WIDTH HEIGHT
    local i
    for ((i = 0; i < 5; i++)); do
        printf 'P6\n%d %d\n255\n' "$2" "$3"
        head -c "$(($2 * $3 * 3))" /dev/zero | tr '\0' '\125'
    done > "$1"
}
make_stream "$work/cut.ppm" 5100 6600
make_stream "$work/down.ppm" 4900 6600
make_stream "$work/a4.ppm" 4960 7016

layouts=("file > /dev/null" "file | pipe" "pipe > /dev/null" "pipe | pipe")
# command LAYOUT STREAM PROGRAM: the pipeline for one layout.
command_for() {
    local s=$2 p=$3
    case "$1" in
        "file > /dev/null") echo "$p < $s > /dev/null" ;;
        "file | pipe") echo "$p < $s | cat > /dev/null" ;;
        "pipe > /dev/null") echo "cat $s | $p > /dev/null" ;;
        "pipe | pipe") echo "cat $s | $p | cat > /dev/null" ;;
    esac
}
f="$filter 1 user title 1 ''"
filter_for() {  # filter_for STREAM: the filter with the stream's page size
    if [ "$1" = a4 ]; then echo "$filter 1 user title 1 PageSize=A4"; else echo "$f"; fi
}

names=() commands=()
for stream in cut down a4; do
    for layout in "${layouts[@]}"; do
        names+=("$stream, $layout")
        commands+=("$(command_for "$layout" "$work/$stream.ppm" "$(filter_for "$stream")")")
        commands+=("$(command_for "$layout" "$work/$stream.ppm" cat)")
    done
done
commands+=("pamcut -left 100 -top 100 -width 4900 -height 6400 < $work/cut.ppm | cat > /dev/null")

# Wall time of a pipeline in nanoseconds.
wall_ns() {
    local start end
    start=$(date +%s%N)
    "${pin[@]}" bash -c "$1" 2>/dev/null  # the filter's page messages are not the point
    end=$(date +%s%N)
    echo $((end - start))
}

cat "$work/cut.ppm" "$work/down.ppm" "$work/a4.ppm" > /dev/null  # into the page cache
declare -a times
for ((r = 0; r < rounds; r++)); do
    for i in "${!commands[@]}"; do
        times[i]+="$(wall_ns "${commands[$i]}") "
    done
done

# median, best and worst of a list of times, in seconds
stats() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{ t[NR] = $1 } END {
    printf "%.3f %.3f %.3f", t[int((NR + 1) / 2)] / 1e9, t[1] / 1e9, t[NR] / 1e9 }'; }

echo "five 600 dpi pages per stream, $rounds interleaved rounds; seconds as median / best (worst)"
echo "filter: $f   (PPD=$PPD, page size Letter; A4 for the a4 stream)"
printf '%-22s %23s %23s %15s   %s\n' "stream, layout" "filter" "cat" "ratio" "cat anchor"
for i in "${!names[@]}"; do
    read -r fm fb fw <<< "$(stats "${times[$((2 * i))]}")"
    read -r cm cb cw <<< "$(stats "${times[$((2 * i + 1))]}")"
    printf '%-22s %7s / %-5s (%5s) %7s / %-5s (%5s) %7s / %-5s   %s\n' "${names[$i]}" "$fm" "$fb" "$fw" \
        "$cm" "$cb" "$cw" \
        "$(awk -v a="$fm" -v b="$cm" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v a="$fb" -v b="$cb" 'BEGIN { printf "%.2f", a / b }')" "${commands[$((2 * i + 1))]}"
done
read -r pm pb _ <<< "$(stats "${times[$((${#commands[@]} - 1))]}")"
read -r fm _ _ <<< "$(stats "${times[6]}")"
printf 'pamcut, same cut, pipe out: %s / %s s, %.1f times the filter (pipe | pipe, median)\n' "$pm" "$pb" \
    "$(awk -v a="$pm" -v b="$fm" 'BEGIN { print a / b }')"
echo "commands, in the order above (filter, then cat):"
printf '  %s\n' "${commands[@]}"

# The filter's peak resident memory in KiB, in each layout of the cut stream.
peak_kib() {
    local s=$work/cut.ppm t="/usr/bin/time -f %M -o $work/rss $f"
    bash -c "$(command_for "$1" "$s" "$t")" 2>/dev/null
    tail -n 1 "$work/rss"
}
row_kib=$(((5100 * 3 + 1023) / 1024))
printf 'peak RSS of the filter (goal: at most %d KiB row + 10240 KiB):' "$row_kib"
for layout in "${layouts[@]}"; do printf ' %s: %s KiB;' "$layout" "$(peak_kib "$layout")"; done
echo
