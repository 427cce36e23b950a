#!/usr/bin/env bash
# Spools a PostScript-like document (1 GiB by default, BENCH_MIB to change)
# from a pipe through kzprefilter, with /bin/true as the main filter, and
# through cat into a file in the same temporary folder. Prints the wall-time
# ratio of the two and kzprefilter's peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
prefilter=$PWD/build/release/prefilter/kzprefilter

mib=${BENCH_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/spool"
printf '*PPD-Adobe: "4.3"\n*KVMainFilter: "/bin/true"\n' > "$work/bench.ppd"

# An office document: the scan ends at its first page's setup, the rest is copied.
make_document() {  # file MiB first-lines...
  local file=$1 size=$(( $2 * 1048576 )); shift 2
  { printf '%s\n' "$@"
    { yes '72 720 moveto (The quick brown fox jumps over the lazy dog.) show' || true; } | head -c "$size"
  } > "$file"
}
make_document "$work/job.ps" "$mib" '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)' \
  '%%Pages: 1' '%%EndComments' '%%Page: 1 1' '%%BeginPageSetup' '%%BeginFeature: *PageSize A4' \
  '%%EndFeature' '%%EndPageSetup'
# The worst case: a listed creator and no page, so the scan sees every line.
make_document "$work/unpaged.ps" "$mib" '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)'
make_document "$work/small.ps" 16 '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)' '%%Page: 1 1' '%%EndPageSetup'

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

time_cat() {  # document
  local t0 t1; t0=$(now)
  cat "$1" | cat > "$work/spool/cat.out"
  t1=$(now); rm -f "$work/spool/cat.out"; elapsed "$t0" "$t1"
}
time_prefilter() {  # document rss-file
  local t0 t1; t0=$(now)
  cat "$1" | PPD="$work/bench.ppd" TMPDIR="$work/spool" \
    /usr/bin/time -f '%M' -o "$2" "$prefilter" 1 bench bench 1 ''
  t1=$(now); elapsed "$t0" "$t1"
}
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cats=() prefilters=() unpaged=()
for ((i = 0; i < rounds; i++)); do
  cats+=("$(time_cat "$work/job.ps")")
  prefilters+=("$(time_prefilter "$work/job.ps" "$work/rss-job")")
  unpaged+=("$(time_prefilter "$work/unpaged.ps" "$work/rss-unpaged")")
done
time_prefilter "$work/small.ps" "$work/rss-small" >/dev/null
leftover=$(find "$work/spool" -mindepth 1 | wc -l)

cat_s=$(best "${cats[@]}") cat_m=$(median "${cats[@]}")
pf_s=$(best "${prefilters[@]}") pf_m=$(median "${prefilters[@]}")
up_s=$(best "${unpaged[@]}") up_m=$(median "${unpaged[@]}")
printf 'document: %d MiB from a pipe, %d rounds (best / median wall time)\n' "$mib" "$rounds"
printf 'cat into a file:        %6.2f s / %6.2f s\n' "$cat_s" "$cat_m"
printf 'kzprefilter:            %6.2f s / %6.2f s   ratio %s / %s (target <= 1.30)\n' \
  "$pf_s" "$pf_m" "$(ratio "$pf_s" "$cat_s")" "$(ratio "$pf_m" "$cat_m")"
printf 'kzprefilter, unpaged:   %6.2f s / %6.2f s   ratio %s / %s (every line scanned)\n' \
  "$up_s" "$up_m" "$(ratio "$up_s" "$cat_s")" "$(ratio "$up_m" "$cat_m")"
printf 'peak resident memory:   %d KiB (%d MiB document), %d KiB (16 MiB document); target < 10240 KiB\n' \
  "$(cat "$work/rss-job")" "$mib" "$(cat "$work/rss-small")"
printf 'spool files left:       %d\n' "$leftover"
