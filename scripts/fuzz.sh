#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets (the "fuzz" preset: clang, libFuzzer and the address
# and undefined-behaviour sanitizers) in build/fuzz, then fuzzes the targets side
# by side for the given time each and prints how many inputs each one ran.
#   scripts/fuzz.sh [seconds, default 60] [target...]
# Targets: raster_page_loop document_scan main_filter_lookup (all by default).
# Each target's corpus grows in build/fuzz/corpus/TARGET, starting from the
# seeds in fuzz/corpus/TARGET; an input that breaks the target lands in
# build/fuzz/findings/TARGET/ and makes the script fail. Logs: build/fuzz/logs/.
# KZ_FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer's -fork);
# KZ_FUZZ_BUILD names another build folder, for a long run beside other work.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(raster_page_loop document_scan main_filter_lookup)

build=${KZ_FUZZ_BUILD:-build/fuzz}
workers=${KZ_FUZZ_WORKERS:-1}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${KZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" >/dev/null

# Longest input per target: a document must be able to outgrow the line
# reader's block and the options budget.
max_len() {
  case "$1" in
    document_scan) echo 300000 ;;
    raster_page_loop) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/logs"
parallel=()
[ "$workers" -le 1 ] || parallel=(-fork="$workers")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  "$build/fuzz/fuzz_$t" "${parallel[@]}" -max_total_time="$seconds" -print_final_stats=1 -max_len="$(max_len "$t")" \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "fuzz/corpus/$t" > "$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  result=ok
  wait "${pids[$i]}" || { result="FAILED: see $build/logs/$t.log"; status=1; }
  # One process prints its final statistics; with workers the last progress line counts.
  execs=$(sed -n -e 's/^stat::number_of_executed_units: *//p' -e 's/^#\([0-9]*\): cov.*/\1/p' \
    "$build/logs/$t.log" | tail -1)
  inputs=$(find "$build/corpus/$t" -type f | wc -l)
  printf '%-20s %12s execs in %ss, corpus %d inputs: %s\n' "$t" "${execs:-?}" "$seconds" "$inputs" "$result"
  [ "$result" = ok ] || tail -n 40 "$build/logs/$t.log"
done
exit "$status"
