#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Spools PostScript-like documents (1 GiB each by default, BENCH_MIB to
# change) from a pipe through kzprefilter, with /bin/true as the main filter,
# against cat into a file in the same temporary folder, in interleaved rounds
# (BENCH_ROUNDS, default 5). Prints the commands, each case's ratio to cat as
# the median and the best of the rounds, the time of a document with 100,000
# distinct feature lines, kzprefilter's peak resident memory, and checks once
# that the spool file is the document byte for byte.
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

make_document() {  # file MiB first-lines...
  local file=$1 size=$(( $2 * 1048576 )); shift 2
  { printf '%s\n' "$@"
    { yes '72 720 moveto (The quick brown fox jumps over the lazy dog.) show' || true; } | head -c "$size"
  } > "$file"
}
# An office document: the scan ends at its first page's setup, the rest is copied.
make_document "$work/job.ps" "$mib" '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)' \
  '%%Pages: 1' '%%EndComments' '%%Page: 1 1' '%%BeginPageSetup' '%%BeginFeature: *PageSize A4' \
  '%%EndFeature' '%%EndPageSetup'
# The worst case: a listed creator and no page, so the scan sees every line.
make_document "$work/unpaged.ps" "$mib" '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)'
make_document "$work/small.ps" 16 '%!PS-Adobe-3.0' '%%Creator: OpenOffice.org 1.1 (Writer)' '%%Page: 1 1' '%%EndPageSetup'
{ printf '%%!PS-Adobe-3.0\n%%%%Creator: OpenOffice.org 1.1 (Writer)\n'
  seq 0 99999 | awk '{ printf "%%%%BeginFeature: *Feature%d Choice%d\n%%%%EndFeature\n", $1, $1 % 7 }'
  printf '%%%%Page: 1 1\n%%%%EndPageSetup\nshowpage\n'
} > "$work/flood.ps"

cat_command="cat DOCUMENT | cat > $work/spool/cat.out"
prefilter_command="cat DOCUMENT | PPD=$work/bench.ppd TMPDIR=$work/spool $prefilter 1 bench bench 1 ''"
echo "baseline:    $cat_command"
echo "kzprefilter: $prefilter_command"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# The input comes through a pipe, as the scheduler gives it to a filter.
# shellcheck disable=SC2002
time_cat() {  # document
  local t0 t1; t0=$(now)
  cat "$1" | cat > "$work/spool/cat.out"
  t1=$(now); rm -f "$work/spool/cat.out"; elapsed "$t0" "$t1"
}
# shellcheck disable=SC2002
time_prefilter() {  # document rss-file
  local t0 t1; t0=$(now)
  cat "$1" | PPD="$work/bench.ppd" TMPDIR="$work/spool" \
    /usr/bin/time -f '%M' -o "$2" "$prefilter" 1 bench bench 1 ''
  t1=$(now); elapsed "$t0" "$t1"
}
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each round times every case right after its own cat, so that a change in
# the machine's load touches both sides of a ratio alike.
paged=() unpaged=() paged_s=() unpaged_s=() cats=() floods=()
for ((i = 0; i < rounds; i++)); do
  c=$(time_cat "$work/job.ps"); p=$(time_prefilter "$work/job.ps" "$work/rss-job")
  paged+=("$(ratio "$p" "$c")") paged_s+=("$p") cats+=("$c")
  c=$(time_cat "$work/unpaged.ps"); p=$(time_prefilter "$work/unpaged.ps" "$work/rss-unpaged")
  unpaged+=("$(ratio "$p" "$c")") unpaged_s+=("$p") cats+=("$c")
  floods+=("$(time_prefilter "$work/flood.ps" "$work/rss-flood")")
done
time_prefilter "$work/small.ps" "$work/rss-small" >/dev/null

# Once more with a main filter that keeps what it was given.
cat > "$work/keep" <<EOF
#!/bin/sh
cp "\$6" "$work/kept.ps"; printf '%s' "\$5" > "$work/kept.options"
EOF
chmod 755 "$work/keep"
printf '*PPD-Adobe: "4.3"\n*KVMainFilter: "%s"\n' "$work/keep" > "$work/keep.ppd"
PPD="$work/keep.ppd" TMPDIR="$work/spool" "$prefilter" 1 bench bench 1 'media=Letter' "$work/unpaged.ps"
identical=no
cmp -s "$work/kept.ps" "$work/unpaged.ps" && [ "$(cat "$work/kept.options")" = media=Letter ] && identical=yes
leftover=$(find "$work/spool" -mindepth 1 | wc -l)

printf 'documents: %d MiB each, from a pipe; %d interleaved rounds; ratio = kzprefilter / cat of the same document\n' \
  "$mib" "$rounds"
printf 'cat into a file:               median %6.2f s, best %6.2f s\n' "$(median "${cats[@]}")" "$(best "${cats[@]}")"
printf 'kzprefilter, office document:  median %6.2f s, ratio median %s, best %s (target <= 1.30)\n' \
  "$(median "${paged_s[@]}")" "$(median "${paged[@]}")" "$(best "${paged[@]}")"
printf 'kzprefilter, every line scanned (listed creator, no page):\n'
printf '                               median %6.2f s, ratio median %s, best %s (target <= 1.30)\n' \
  "$(median "${unpaged_s[@]}")" "$(median "${unpaged[@]}")" "$(best "${unpaged[@]}")"
printf '100,000 distinct features:     median %6.3f s, best %6.3f s\n' "$(median "${floods[@]}")" "$(best "${floods[@]}")"
printf 'peak resident memory:          %d KiB (%d MiB document), %d KiB (16 MiB document); target < 10240 KiB\n' \
  "$(cat "$work/rss-unpaged")" "$mib" "$(cat "$work/rss-small")"
printf 'spool file identical, options unchanged (every line scanned): %s\n' "$identical"
printf 'spool files left:              %d\n' "$leftover"
