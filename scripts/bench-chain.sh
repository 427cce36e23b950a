#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures kzmainfilter (Ghostscript into ppmtokzraster) against Ghostscript
# alone as a user would run it, on 20 pages of text and 5 pages of pictures,
# each at 600 and 300 dpi: wall time, rounds taken in turns, median and best,
# and their ratios; then Ghostscript's peak resident memory with and without
# the band threads that kzmainfilter gives it. The cost of Ghostscript's
# sandbox: the same filter built with Ghostscript outside it
# (kzmainfilter-unsandboxed, a build of the tests only), in the same turns.
# Usage: scripts/bench-chain.sh [rounds]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

scripts/build.sh release >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# kzmainfilter runs the ppmtokzraster beside it, as in a queue's filter folder.
install -m 0755 build/release/mainfilter/kzmainfilter build/release/mainfilter/kzmainfilter-unsandboxed \
    build/release/raster/ppmtokzraster "$work/"
export PPD=$PWD/ppd/korvu-kz5100.ppd
threads=$(nproc)
[ "$threads" -gt 4 ] && threads=4

cases=("text-20-pages 600" "text-20-pages 300" "images-5-pages 600" "images-5-pages 300")
ghostscript_command() {  # document dpi
    echo "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r$2 -o - samples/$1.ps | cat > /dev/null"
}
chain_command() {  # document dpi [program]
    local options=""
    [ "$2" = 300 ] && options=KVOutputMode=300x300
    echo "$work/${3:-kzmainfilter} 1 bench bench 1 '$options' samples/$1.ps > /dev/null"
}

wall_ms() {
    local start end
    start=$(date +%s%N)
    eval "$1"
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "PPD=$PPD; $rounds rounds, each case's two commands in turn; $(nproc) processors, band threads: $threads"
for c in "${cases[@]}"; do
    read -r doc dpi <<<"$c"
    echo "  $(ghostscript_command "$doc" "$dpi")"
    echo "  $(chain_command "$doc" "$dpi")"
    echo "  $(chain_command "$doc" "$dpi" kzmainfilter-unsandboxed)"
done
cat samples/*.ps > /dev/null  # into the page cache

declare -A times
for ((i = 0; i < rounds; i++)); do
    for c in "${cases[@]}"; do
        read -r doc dpi <<<"$c"
        times["$c gs"]+=" $(wall_ms "$(ghostscript_command "$doc" "$dpi")")"
        times["$c kz"]+=" $(wall_ms "$(chain_command "$doc" "$dpi")")"
        times["$c open"]+=" $(wall_ms "$(chain_command "$doc" "$dpi" kzmainfilter-unsandboxed)")"
    done
done

printf '\n%-22s %19s %19s %15s\n' "document" "gs | cat (ms)" "kzmainfilter (ms)" "ratio"
printf '%-22s %19s %19s %15s\n' "" "median / best" "median / best" "median / best"
for c in "${cases[@]}"; do
    read -r doc dpi <<<"$c"
    # shellcheck disable=SC2086 # the lists of times split on purpose
    {
        gs_m=$(median ${times["$c gs"]}) gs_b=$(best ${times["$c gs"]})
        kz_m=$(median ${times["$c kz"]}) kz_b=$(best ${times["$c kz"]})
    }
    printf '%-22s %9s / %7s %9s / %7s %7s / %5s\n' "$doc $dpi dpi" "$gs_m" "$gs_b" "$kz_m" "$kz_b" \
        "$(ratio "$kz_m" "$gs_m")" "$(ratio "$kz_b" "$gs_b")"
done
echo "target: ratio at most 1.00"

printf '\n%-22s %19s %19s %15s\n' "document" "unsandboxed (ms)" "sandboxed (ms)" "cost"
printf '%-22s %19s %19s %15s\n' "" "median / best" "median / best" "median / best"
for c in "${cases[@]}"; do
    read -r doc dpi <<<"$c"
    # shellcheck disable=SC2086 # the lists of times split on purpose
    {
        open_m=$(median ${times["$c open"]}) open_b=$(best ${times["$c open"]})
        kz_m=$(median ${times["$c kz"]}) kz_b=$(best ${times["$c kz"]})
    }
    printf '%-22s %9s / %7s %9s / %7s %7s / %5s\n' "$doc $dpi dpi" "$open_m" "$open_b" "$kz_m" "$kz_b" \
        "$(awk -v a="$kz_m" -v b="$open_m" 'BEGIN { printf "%+.1f%%", (a / b - 1) * 100 }')" \
        "$(awk -v a="$kz_b" -v b="$open_b" 'BEGIN { printf "%+.1f%%", (a / b - 1) * 100 }')"
done
echo "target: the sandbox costs under 2 %"

peak_kib() {  # document dpi [extra gs argument]
    /usr/bin/time -f %M -o "$work/rss" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw "-r$2" ${3:+"$3"} \
        -o /dev/null "samples/$1.ps"
    tail -n 1 "$work/rss"
}
echo
echo "Ghostscript's peak resident memory (KiB): alone / with -dNumRenderingThreads=$threads"
for c in "${cases[@]}"; do
    read -r doc dpi <<<"$c"
    printf '%-22s %6s / %6s\n' "$doc $dpi dpi" "$(peak_kib "$doc" "$dpi")" \
        "$(peak_kib "$doc" "$dpi" "-dNumRenderingThreads=$threads")"
done
