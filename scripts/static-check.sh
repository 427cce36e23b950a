#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The static check: clang-tidy with the checks of .clang-tidy over every C and
# C++ file that the plain build compiles (its compile_commands.json, so the
# release build must be configured). Fails on any finding.
# The tests get every check but the static analyzer: they spend their time in
# GoogleTest's headers, where the analyzer costs the most and finds the least.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KZ_JOBS:-$(nproc)}
build=build/release
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: run scripts/build.sh release" >&2; exit 1; }
# File patterns for run-clang-tidy (Python regular expressions) over the
# compiled files' absolute paths: ours, and of ours the tests.
root=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')
tests="e2e/|(.*/)?tests/"
# Only findings are worth reading: not the count of warnings suppressed in
# system headers, nor the command line of each file.
tidy() {
    run-clang-tidy -quiet -j "$jobs" -p "$build" "$@" 2>&1 |
        sed -E -e '/^[0-9]+ warnings? generated\.$/d' -e '/^clang-tidy[-0-9]* .* -quiet /d'
}
status=0
tidy "^$root/(?!build/|$tests)" || status=1
tidy -checks=-clang-analyzer-* "^$root/(?=$tests)" || status=1
[ "$status" -eq 0 ] && echo "static check: no findings"
exit "$status"
