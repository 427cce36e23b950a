#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the plain and the sanitizer
# configuration once each, then runs both test suites in parallel.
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
wait "$plain" || status=1
wait "$sanitized" || status=1

echo "== plain build =="; cat build/release-tests.log
echo "== sanitizer build =="; cat build/asan-tests.log
exit "$status"
