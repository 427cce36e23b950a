#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the plain and the sanitizer
# configuration once each, then runs both test suites (the plain one with its
# memcheck run, both with the fuzz corpus replays) and a short run of each fuzz
# target (FUZZ_SECONDS, default 30) in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/build.sh release
scripts/build.sh asan

jobs=$(nproc)
status=0
ctest --test-dir build/release -j "$jobs" --output-on-failure > build/release-tests.log 2>&1 &
plain=$!
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure > build/asan-tests.log 2>&1 &
sanitized=$!
scripts/fuzz.sh "${FUZZ_SECONDS:-30}" > build/fuzz-tests.log 2>&1 &
fuzzing=$!
wait "$plain" || status=1
wait "$sanitized" || status=1
wait "$fuzzing" || status=1

echo "== short fuzz runs =="; cat build/fuzz-tests.log

echo "== plain build =="; cat build/release-tests.log
echo "== sanitizer build =="; cat build/asan-tests.log
exit "$status"
