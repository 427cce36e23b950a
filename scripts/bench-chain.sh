#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the rendering against Ghostscript doing the same work, on 20 pages
# of text, 5 pages of pictures and 4 pages of vector art with smooth
# shadings, each at 600 and 300 dpi, Letter, into /dev/null. Every anchor is
# the Ghostscript command the chain itself runs (read from kzmainfilter's
# DEBUG line: same device, paper, resolution and band threads), so a ratio
# never credits the chain with a flag the anchor lacked.
#
#   scripts/bench-chain.sh [rounds]            (default 5)
#     kzmainfilter (Ghostscript into ppmtokzraster) against
#       - its own Ghostscript command | cat
#       - plain single-threaded Ghostscript on the same paper | cat
#     and the cost of Ghostscript's sandbox (kzmainfilter-unsandboxed, a
#     build of the tests only). KZ_BENCH_CPUS=0-3 pins every command.
#   scripts/bench-chain.sh kzrender [rounds]   (default 5)
#     kzrender against the same Ghostscript arguments | cat, its stream into
#     /dev/null and into cat, pinned to four and to two processors
#     (KZ_BENCH_FOUR_CPUS, default 0-3; KZ_BENCH_TWO_CPUS, default 0-1), and
#     the peak resident memory of kzrender and of that Ghostscript alone.
#
# Rounds take turns between every command of a case, so that a busy moment
# of the machine favours none. Each figure is the median of the rounds with
# its spread (lowest-highest); each ratio is the median of the rounds'
# ratios, each round's pair measured one right after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=chain
if [ "${1:-}" = kzrender ]; then
    mode=kzrender
    shift
fi
rounds=${1:-5}

scripts/build.sh release >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programs the benchmark runs, in a folder of its own.
install -m 0755 build/release/mainfilter/kzmainfilter build/release/mainfilter/kzmainfilter-unsandboxed \
    build/release/mainfilter/kzrender build/release/raster/ppmtokzraster "$work/"
export PPD=$PWD/ppd/korvu-kz5100.ppd
# The job folders and Ghostscript's band files of every command in one place.
mkdir "$work/tmp"
export TMPDIR=$work/tmp

for ((i = 0; i < 4; i++)); do cat render/tests/fixtures/vector-shading.ps; done > "$work/vector-4-pages.ps"
declare -A documents=([text]=$PWD/samples/text-20-pages.ps [pictures]=$PWD/samples/images-5-pages.ps
    [vector]=$work/vector-4-pages.ps)
cases=("text 600" "text 300" "pictures 600" "pictures 300" "vector 600" "vector 300")
cat "${documents[@]}" > /dev/null  # into the page cache

# The imageable box of the PPD's Letter, as kzrender takes it.
box=$(sed -n 's|^\*ImageableArea Letter/[^:]*: *"\([^"]*\)".*|\1|p' "$PPD" | tr ' ' ',')

wall_ms() {
    local start end
    start=$(date +%s%N)
    # A command that fails is no figure: the benchmark stops and names it.
    eval "$1" || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
# The median and the spread (lowest-highest) of a list of numbers in one word list.
# shellcheck disable=SC2086 # the list splits on purpose
median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# shellcheck disable=SC2086
spread() { printf '%s\n' $1 | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
# The ratios a / b of two lists of times, round by round.
ratios() {  # "a1 a2 ..." "b1 b2 ..."
    local -a a b
    read -ra a <<<"$1"
    read -ra b <<<"$2"
    local i
    for ((i = 0; i < ${#a[@]}; i++)); do awk -v x="${a[i]}" -v y="${b[i]}" 'BEGIN { printf "%.2f\n", x / y }'; done
}
shown() {  # the command with each argument quoted as the shell reads it
    local out="" arg
    for arg in "$@"; do out+="${out:+ }$(printf '%q' "$arg")"; done
    echo "$out"
}

options_for() {  # dpi
    if [ "$1" = 300 ]; then echo KVOutputMode=300x300; fi
}
chain_command() {  # document dpi [program]
    echo "$work/${3:-kzmainfilter} 1 bench bench 1 '$(options_for "$2")' ${documents[$1]} > /dev/null 2>&1"
}
# The Ghostscript argument vector kzmainfilter runs for the case, pinned as
# given (the band threads follow the processors it may use), one per line.
ghostscript_args() {  # document dpi [taskset argument]
    local line words i last=-1
    line=$(eval "${3:+taskset -c $3} $work/kzmainfilter 1 bench bench 1 '$(options_for "$2")' ${documents[$1]}" \
        2>&1 >/dev/null | sed -n 's/^DEBUG: kzmainfilter: Ghostscript command line: //p')
    [ -n "$line" ] || { echo "kzmainfilter did not name its Ghostscript command" >&2; exit 1; }
    read -ra words <<<"$line"
    # What follows the last -c is one argument of PostScript, which the line joined with spaces.
    for ((i = 0; i < ${#words[@]}; i++)); do [ "${words[i]}" = -c ] && last=$i; done
    if [ "$last" -lt 0 ]; then
        printf '%s\n' "${words[@]}"
    else
        printf '%s\n' "${words[@]:0:last+1}" "${words[*]:last+1}"
    fi
}

# Every command of "order" once a round, in that order, each time added to "times".
run_rounds() {
    local r c
    for ((r = 0; r < rounds; r++)); do
        for c in "${order[@]}"; do
            times[$c]+=" $(wall_ms "${commands[$c]}")"
        done
    done
}

if [ "$mode" = chain ]; then
    pin=${KZ_BENCH_CPUS:-}
    echo "PPD=$PPD; $rounds rounds; $(nproc) processors${pin:+, pinned to $pin}"
    declare -A commands=() times=() anchors=()
    order=()
    for c in "${cases[@]}"; do
        read -r doc dpi <<<"$c"
        mapfile -t gs < <(ghostscript_args "$doc" "$dpi" "$pin")
        p=${pin:+taskset -c $pin }
        commands["$c chain"]="$p$(chain_command "$doc" "$dpi")"
        commands["$c open"]="$p$(chain_command "$doc" "$dpi" kzmainfilter-unsandboxed)"
        anchors["$c same"]="$(shown "${gs[@]}") 2>/dev/null | cat > /dev/null"
        anchors["$c plain"]="$(shown gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw "-r$dpi" -sPAPERSIZE=letter \
            -o - "${documents[$doc]}") 2>/dev/null | cat > /dev/null"
        commands["$c same"]="$p${anchors["$c same"]}"
        commands["$c plain"]="$p${anchors["$c plain"]}"
        order+=("$c chain" "$c same" "$c plain" "$c open")
    done
    run_rounds
    for c in "${cases[@]}"; do
        read -r doc dpi <<<"$c"
        echo
        echo "$doc, $dpi dpi: kzmainfilter $(median "${times["$c chain"]}") ms ($(spread "${times["$c chain"]}"))"
        for a in same plain; do
            mapfile -t r < <(ratios "${times["$c chain"]}" "${times["$c $a"]}")
            printf '  %-28s %5s ms (%s)  chain / it %s (%s)\n      %s\n' \
                "$([ $a = same ] && echo "its own Ghostscript | cat" || echo "plain one-thread gs | cat")" \
                "$(median "${times["$c $a"]}")" "$(spread "${times["$c $a"]}")" "$(median "${r[*]}")" \
                "$(spread "${r[*]}")" "${anchors["$c $a"]}"
        done
        mapfile -t r < <(ratios "${times["$c chain"]}" "${times["$c open"]}")
        printf '  %-28s %5s ms (%s)  sandbox cost %s (%s)\n' "kzmainfilter-unsandboxed" \
            "$(median "${times["$c open"]}")" "$(spread "${times["$c open"]}")" \
            "$(awk -v m="$(median "${r[*]}")" 'BEGIN { printf "%+.1f%%", (m - 1) * 100 }')" "$(spread "${r[*]}")"
    done
    echo
    echo "targets: chain / its own Ghostscript | cat at most 1.00; the sandbox costs under 2 %"
    exit 0
fi

# kzrender against the same Ghostscript arguments, on four and on two processors.
four=${KZ_BENCH_FOUR_CPUS:-0-3}
two=${KZ_BENCH_TWO_CPUS:-0-1}
echo "PPD=$PPD, Letter, imageable box $box; $rounds rounds; four processors $four, two $two"
declare -A commands=() times=() shown_gs=() peak=()
order=()
for cpus in "$four" "$two"; do
    for c in "${cases[@]}"; do
        read -r doc dpi <<<"$c"
        mapfile -t gs < <(ghostscript_args "$doc" "$dpi" "$cpus")
        k=("$work/kzrender" "--imageable-box=$box" "--resolution=$dpi" --)
        shown_gs["$cpus $c"]=$(shown "${gs[@]}")
        commands["$cpus $c gs"]="taskset -c $cpus ${shown_gs["$cpus $c"]} 2>/dev/null | cat > /dev/null"
        commands["$cpus $c kz"]="taskset -c $cpus $(shown "${k[@]}" "${gs[@]}") > /dev/null 2>&1"
        commands["$cpus $c kzcat"]="taskset -c $cpus $(shown "${k[@]}" "${gs[@]}") 2>/dev/null | cat > /dev/null"
        order+=("$cpus $c gs" "$cpus $c kz" "$cpus $c kzcat")
        # Peak resident memory, each alone into /dev/null.
        out=("${gs[@]}")
        for i in "${!out[@]}"; do [ "${out[i]}" = -sOutputFile=%stdout ] && out[i]=-sOutputFile=/dev/null; done
        peak["$cpus $c gs"]=$(/usr/bin/time -f %M taskset -c "$cpus" "${out[@]}" 2>&1 >/dev/null | tail -n 1)
        peak["$cpus $c kz"]=$(/usr/bin/time -f %M taskset -c "$cpus" "${k[@]}" "${gs[@]}" 2>&1 >/dev/null | tail -n 1)
    done
done
run_rounds

for cpus in "$four" "$two"; do
    echo
    echo "pinned to $cpus ($(taskset -c "$cpus" nproc) processors)"
    printf '%-14s %17s %17s %17s %17s %17s %15s\n' "" "gs | cat (ms)" "kzrender (ms)" "kzrender | cat" \
        "kzrender / gs|cat" "kzrender|cat / gs" "peak MiB kz/gs"
    for c in "${cases[@]}"; do
        read -r doc dpi <<<"$c"
        g=${times["$cpus $c gs"]} kz=${times["$cpus $c kz"]} kc=${times["$cpus $c kzcat"]}
        mapfile -t r1 < <(ratios "$kz" "$g")
        mapfile -t r2 < <(ratios "$kc" "$g")
        printf '%-14s %6s %10s %6s %10s %6s %10s %6s %10s %6s %10s %7s / %5s\n' "$doc $dpi" \
            "$(median "$g")" "($(spread "$g"))" "$(median "$kz")" "($(spread "$kz"))" "$(median "$kc")" "($(spread "$kc"))" \
            "$(median "${r1[*]}")" "($(spread "${r1[*]}"))" "$(median "${r2[*]}")" "($(spread "${r2[*]}"))" \
            "$(awk -v k="${peak["$cpus $c kz"]}" 'BEGIN { printf "%.1f", k / 1024 }')" \
            "$(awk -v k="${peak["$cpus $c gs"]}" 'BEGIN { printf "%.1f", k / 1024 }')"
    done
done
echo
echo "the Ghostscript commands (kzrender takes the same after its box and resolution):"
for cpus in "$four" "$two"; do
    for c in "${cases[@]}"; do echo "  $cpus $c: ${shown_gs["$cpus $c"]}"; done
done
echo "targets, kzrender / gs | cat: text 600 dpi at most 0.6, text 300 dpi 0.8, pictures and vector art 1.0;"
echo "peak memory at most 20 MiB above Ghostscript's own"
