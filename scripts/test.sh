#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every check: installs what is missing, checks the house style, builds
# the plain and the sanitizer configuration once each, then runs the test
# presets of CMakePresets.json, the fuzz targets, the static check and the
# package test:
#   1. both test suites side by side ("release" and "asan"; the load test is
#      left to step 4, which runs it on the installed package),
#   2. the memcheck run ("memcheck": the plain build's black-box tests under valgrind),
#   3. a short run of each fuzz target (FUZZ_SECONDS, default 30), then the
#      static check (clang-tidy),
#   4. the Debian package test (build, lintian, the autopkgtests and the load
#      test on the installed packages in a throwaway root, purge).
# Step 3 runs beside step 2 and step 4 beside step 1 only when there are cores
# to spare (KZ_JOBS, default nproc, at least 8): fuzzers take whole cores, and
# valgrind starved of them makes the slowest tests slower still.
# KZ_JOBS defaults to the CPUs this process may run on (nproc follows its
# affinity: taskset -c 0,1 gives 2), not the machine's count.
# Every suite's log is kept in build/test-logs/; of a suite with a failure,
# all but the lines of its passed tests is shown. The closing lines are each
# stage's wall time, one count over every suite, "N passed, M failed", then
# the name of each failure, one a line; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs=${KZ_JOBS:-$(nproc)}
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.seconds
test_started=$(date +%s)

# Runs a command and keeps its wall time in the logs: timed STAGE COMMAND [ARG...]
# (a file per stage, so that stages run in the background are timed too).
timed() {
    local stage=$1 started status=0
    shift
    started=$(date +%s)
    "$@" || status=$?
    echo "$(($(date +%s) - started))" >"$logs/${stage//\//-}.seconds"
    return "$status"
}

passed=0
failures=()
skips=()
shown=()   # logs of the suites with a failure
counts=()  # one line per suite

# Adds a suite's line to the counts: count_suite SUITE PASSED-BEFORE FAILED-BEFORE
count_suite() {
    counts+=("$1: $((passed - $2)) passed, $((${#failures[@]} - $3)) failed")
}

# A check that counts as one test: record_check NAME STATUS LOG
record_check() {
    local before=$passed failed_before=${#failures[@]}
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failures+=("$1")
        shown+=("$3")
    fi
    count_suite "$1" "$before" "$failed_before"
}

# A CTest run, one entry per test from its status lines: record_ctest SUITE STATUS LOG
record_ctest() {
    local suite=$1 status=$2 log=$3 result name before=${#failures[@]} count=0 passed_before=$passed
    while IFS='|' read -r result name; do
        count=$((count + 1))
        case "$result" in
            Passed) passed=$((passed + 1)) ;;
            Skipped) skips+=("$suite/$name") ;;
            Failed) failures+=("$suite/$name") ;;
            *) failures+=("$suite/$name ($result)") ;;
        esac
    done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: (.+) \.+ *(\*\*\*)?([A-Z][A-Za-z ]*[a-z]).* sec$/\3|\1/p' "$log")
    # CTest itself may fail without a failed test: no tests found, a broken build folder.
    if [ "$status" -ne 0 ] && [ "${#failures[@]}" -eq "$before" ]; then
        failures+=("$suite (ctest exit status $status)")
    elif [ "$count" -eq 0 ]; then
        failures+=("$suite (no tests ran)")
    fi
    [ "${#failures[@]}" -eq "$before" ] || shown+=("$log")
    count_suite "$suite" "$passed_before" "$before"
}

if ! timed install-deps scripts/install-deps.sh; then
    echo "0 passed, 1 failed"
    echo "install-deps"
    exit 1
fi

status=0
timed format scripts/format-check.sh >"$logs/format.log" 2>&1 || status=$?
record_check format "$status" "$logs/format.log"

built=()
for config in release asan; do
    if timed "build/$config" scripts/build.sh "$config"; then
        built+=("$config")
    else
        failures+=("build/$config")
    fi
done
has_build() { [[ " ${built[*]} " == *" $1 "* ]]; }

# Runs a test preset of CMakePresets.json into its log: run_ctest PRESET
run_ctest() {
    local status=0
    timed "$1" ctest --preset "$1" -j "$jobs" >"$logs/$1.log" 2>&1 || status=$?
    echo "$status" >"$logs/$1.status"
}
collect_ctest() {  # collect_ctest SUITE
    record_ctest "$1" "$(cat "$logs/$1.status")" "$logs/$1.log"
    rm -f "$logs/$1.status"
}

# The fuzz runs, then the static check, whose time matters to no one.
run_fuzz_and_static_check() {
    local status=0
    timed fuzz scripts/fuzz.sh "${FUZZ_SECONDS:-30}" >"$logs/fuzz.log" 2>&1 || status=$?
    echo "$status" >"$logs/fuzz.status"
    status=0
    if has_build release; then
        timed static-check scripts/static-check.sh >"$logs/static-check.log" 2>&1 || status=$?
        echo "$status" >"$logs/static-check.status"
    fi
}
# One entry per target from fuzz.sh's result lines ("TARGET ... : ok" or ": FAILED...").
collect_fuzz() {
    local status target result before=${#failures[@]} count=0 passed_before=$passed
    status=$(cat "$logs/fuzz.status")
    rm -f "$logs/fuzz.status"
    while read -r target result; do
        count=$((count + 1))
        if [ "$result" = ok ]; then passed=$((passed + 1)); else failures+=("fuzz/$target"); fi
    done < <(sed -nE 's/^([a-z_]+) .* execs in .*: (ok|FAILED).*$/\1 \2/p' "$logs/fuzz.log")
    if [ "$status" -ne 0 ] && [ "${#failures[@]}" -eq "$before" ]; then
        failures+=("fuzz (exit status $status)")
    elif [ "$count" -eq 0 ]; then
        failures+=("fuzz (no target ran)")
    fi
    [ "${#failures[@]}" -eq "$before" ] || shown+=("$logs/fuzz.log")
    count_suite fuzz "$passed_before" "$before"
}

# The package test; exit 77 (no throwaway root can be made here) is a skip.
run_package() {
    local status=0
    timed package scripts/package-test.sh >"$logs/package.log" 2>&1 || status=$?
    echo "$status" >"$logs/package.status"
}
collect_package() {
    local status
    status=$(cat "$logs/package.status")
    rm -f "$logs/package.status"
    if [ "$status" -eq 77 ]; then
        skips+=("package ($(tail -n 2 "$logs/package.log" | head -n 1))")
    else
        record_check package "$status" "$logs/package.log"
    fi
}

package_pid=
if [ "$jobs" -ge 8 ]; then
    run_package &
    package_pid=$!
fi

echo "== test suites: plain and sanitizer builds =="
pids=()
for suite in release asan; do
    if has_build "$suite"; then
        run_ctest "$suite" &
        pids+=($!)
    fi
done
[ "${#pids[@]}" -eq 0 ] || wait "${pids[@]}"
if has_build release; then collect_ctest release; fi
if has_build asan; then collect_ctest asan; fi

fuzz_pid=
if [ "$jobs" -ge 8 ]; then
    echo "== memcheck run beside the short fuzz runs and static check =="
    run_fuzz_and_static_check &
    fuzz_pid=$!
else
    echo "== memcheck run =="
fi
if has_build release; then
    run_ctest memcheck
    collect_ctest memcheck
fi
if [ -n "$fuzz_pid" ]; then
    wait "$fuzz_pid"
else
    echo "== short fuzz runs and static check =="
    run_fuzz_and_static_check
fi
collect_fuzz
if has_build release; then
    record_check static-check "$(cat "$logs/static-check.status")" "$logs/static-check.log"
    rm -f "$logs/static-check.status"
fi

if [ -n "$package_pid" ]; then
    wait "$package_pid"
else
    echo "== Debian package test =="
    run_package
fi
collect_package

# The failing suites' logs, without the lines of the tests that passed and
# without the colours clang-tidy writes.
for log in "${shown[@]}"; do
    echo "== $log =="
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ +Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log" |
        sed 's/\x1b\[[0-9;]*m//g'
done
echo "== summary (logs in $logs/) =="
times="time (s):"
for stage in install-deps format build-release build-asan release asan memcheck fuzz static-check package; do
    [ -f "$logs/$stage.seconds" ] && times+=" $stage $(cat "$logs/$stage.seconds"),"
done
echo "$times total $(($(date +%s) - test_started)) on $jobs CPUs"
sed -nE 's/^([a-z_]+ .* execs in .*)$/fuzz: \1/p' "$logs/fuzz.log"
for c in "${counts[@]}"; do echo "$c"; done
for s in "${skips[@]}"; do echo "skipped: $s"; done
echo "$passed passed, ${#failures[@]} failed"
for f in "${failures[@]}"; do echo "$f"; done
[ "${#failures[@]}" -eq 0 ]
