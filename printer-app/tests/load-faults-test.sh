#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Load with faults: 100 jobs sent at once by ten clients to three printers of
# one kz-printer-app: a socket:// printer, a file:// printer in the output
# folder, and a socket:// printer that drops its connection once, halfway
# through a job. Jobs that never end are cancelled while they print.
# The application stays up and answers, every job ends (completed, canceled
# or aborted), every completed job printed its exact pages at 300 dpi,
# nothing but the job history is left in the spool folder, and the
# application's memory after the load is what it was after a warm-up round.
#
#   load-faults-test.sh APP PPD KZRASTERINFO BYTE_SINK SAMPLES_DIR [sanitized]
#
# With "sanitized" the memory is not compared (the sanitizers keep freed
# memory by design) and the waits are longer.
#
# Each printer holds new jobs while its jobs arrive and releases them
# together, as in load-test.sh: in PAPPL 1.3.1 two uploads that end at the
# same moment can each start the same queued job.
set -Eeuo pipefail
# A step that fails on its own says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
rasterinfo=$3
sink=$4
samples=$5
sanitized=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
# Seconds a round may take from the release of its jobs to their last end.
round_limit=120
[ -z "$sanitized" ] || round_limit=400
# Bytes the cutting printer takes before it drops the connection: within a
# job's first page.
cut_after=65536
# What the application may grow by from the warm-up round to the end, 200
# jobs later: the job history (PAPPL keeps ended jobs' attributes for a
# while) and the allocator's arenas of the client threads take some hundred
# kB; a leak of 20 kB a job goes past it.
allowed_growth_kb=4096
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-load-faults.XXXXXX)
chmod 755 "$root"
failed=0
sinks=()
finish() {
    local pid
    for pid in "${sinks[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    app_stop || true
    if [ "$failed" -ne 0 ] && [ -f "${APP_LOG:-}" ]; then
        grep -Ev "^D|Removing job from history" "$APP_LOG" | tail -n 40
        tail -n 20 "$APP_ROOT/log/app.out"
    fi
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

fail() {
    echo "FAIL: $*"
    failed=1
    exit 1
}

mkdir "$root/docs"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$root/docs/three.pdf" "$samples/sample-a4.ps"
cp "$samples/sample-page.ps" "$root/docs/two.ps"
printf '%%!PS\n{} loop\n' >"$root/docs/endless.ps"
chmod 755 "$root/docs"
chmod 644 "$root/docs"/*
# A document by the pages it prints ("endless": cancelled while it prints).
declare -A doc_file=([3]=three.pdf [2]=two.ps [endless]=endless.ps)
declare -A doc_format=([3]=application/pdf [2]=application/postscript [endless]=application/postscript)

# start_sink NAME [CUT_AFTER]: a printer on loopback, its port in ROOT/NAME.port.
start_sink() {
    mkdir "$root/$1"
    setpriv --pdeathsig TERM "$sink" "$root/$1.port" "$root/$1" ${2:+"$2"} &
    sinks+=("$!")
    for _ in $(seq 200); do
        [ -f "$root/$1.port" ] && return 0
        sleep 0.05
    done
    fail "the printer $1's socket did not open"
}
start_sink sock
start_sink cut "$cut_after"

app_setup "$root/app" "$app"
app_start || fail "kz-printer-app did not start"
app_run add -d sock -m kz5100 -v "socket://127.0.0.1:$(cat "$root/sock.port")" >/dev/null ||
    fail "kz-printer-app could not add the socket printer"
app_run add -d cut -m kz5100 -v "socket://127.0.0.1:$(cat "$root/cut.port")" >/dev/null ||
    fail "kz-printer-app could not add the cutting printer"
app_add file >/dev/null || fail "kz-printer-app could not add the file printer"
printers=(sock file cut)

alive() {
    kill -0 "$APP_PID" 2>/dev/null && timeout 20 env -i "${APP_ENV[@]}" "${APP_AS[@]}" "$APP_BIN" status >/dev/null 2>&1
}

rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status"
}

printer_operation() {  # PRINTER OPERATION [ipptool arguments...]
    ipptool -t -T 60 -d "operation=$2" "${@:3}" "$(app_uri "$1")" "$here/printer-operation.test" >"$root/op.log" 2>&1 ||
        { cat "$root/op.log"; fail "$2 on $1 failed"; }
}

# jobs_of PRINTER: "id name state impressions" for each of its jobs.
jobs_of() {
    ipptool -T 20 -c -d list=1 "$(app_uri "$1")" "$here/load-jobs.test" 2>/dev/null |
        awk -F, 'NR > 1 && $1 ~ /^[0-9]+$/ { print $1, $2, $3, $4 }'
}

# stream_pages FILE: the pages of a whole printer stream, each at 300 dpi.
stream_pages() {
    local info
    info=$("$rasterinfo" "$1") || return 1
    if grep -v ' resolutionX=300 resolutionY=300 ' <<<"$info" | grep -q .; then
        echo "not at 300 dpi: $info" >&2
        return 1
    fi
    wc -l <<<"$info"
}

# The printer each client's job goes to, and the document by its pages; per
# client: four to the socket printer, four to the file printer, one to the
# cutting one, and one more: an endless document on the file printer from
# three of the clients, two pages to the cutting printer from the others.
plan() {  # CLIENT JOB -> PRINTER PAGES
    local client=$1 job=$2
    case $job in
    1 | 2 | 3 | 4) echo sock $((2 + job % 2)) ;;
    5 | 6 | 7 | 8) echo file $((2 + job % 2)) ;;
    9) echo cut 3 ;;
    10) if [ "$client" -le 3 ]; then echo file endless; else echo cut 2; fi ;;
    esac
}

# round N CLIENTS "JOBS" [cut]: every client sends its jobs (numbers for
# plan) one after the other, all clients at once. With "cut" the cutting printer drops its
# connection in this round: its jobs may end aborted, and its streams are
# not counted.
round() {
    local n=$1 clients=$2 jobs=$3 cut=${4:-} printer pages client job count=0
    declare -A queued=()
    for printer in "${printers[@]}"; do
        printer_operation "$printer" Hold-New-Jobs
        queued[$printer]=0
    done
    local pids=()
    for client in $(seq "$clients"); do
        (
            for job in $jobs; do
                read -r printer pages < <(plan "$client" "$job")
                ipptool -t -T 60 -d submit=1 -d "user=client$client" -d "format=${doc_format[$pages]}" \
                    -d "name=r$n-c$client-j$job-$pages" -f "$root/docs/${doc_file[$pages]}" \
                    "$(app_uri "$printer")" "$here/load-jobs.test" >"$root/submit-c$client-j$job.log" 2>&1 ||
                    { cat "$root/submit-c$client-j$job.log"; exit 1; }
            done
        ) &
        pids+=("$!")
    done
    for client in $(seq "$clients"); do
        for job in $jobs; do
            read -r printer pages < <(plan "$client" "$job")
            queued[$printer]=$((queued[$printer] + 1))
            count=$((count + 1))
        done
    done
    local pid status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    [ "$status" -eq 0 ] || fail "round $n: a job was not taken"
    local start=$SECONDS
    for printer in "${printers[@]}"; do
        printer_operation "$printer" Release-Held-New-Jobs -d "queued=${queued[$printer]}"
    done

    # Until every job has ended: cancel the endless ones once they print.
    declare -A cancelled=()
    local id name state done_all owner
    while :; do
        done_all=1
        for printer in "${printers[@]}"; do
            while read -r id name state _; do
                case $state in
                pending | pending-held | processing | processing-stopped | 3 | 4 | 5 | 6) done_all=0 ;;
                esac
                if [[ $name == *-endless && ($state == processing || $state == 5) && -z ${cancelled[$printer:$id]:-} ]]; then
                    owner=${name#r*-c}
                    ipptool -T 20 -d cancel=1 -d "job=$id" -d "user=client${owner%%-*}" \
                        "$(app_uri "$printer")" "$here/job-control.test" >/dev/null 2>&1 ||
                        fail "round $n: job $id could not be cancelled while it printed"
                    cancelled[$printer:$id]=1
                fi
            done < <(jobs_of "$printer")
        done
        [ "$done_all" -eq 0 ] || break
        [ $((SECONDS - start)) -le "$round_limit" ] ||
            fail "round $n: jobs still pending or printing after $round_limit s: $(for p in "${printers[@]}"; do jobs_of "$p"; done | grep -Ev ' (completed|canceled|aborted|7|8|9) ')"
        sleep 0.3
    done
    local took=$((SECONDS - start))
    alive || fail "round $n: the application no longer answers"

    # Every job of the round is there and ended as it should.
    local expected_sock=0 expected_cut=0 seen=0 completed=0 canceled=0 aborted=0 impressions
    for printer in "${printers[@]}"; do
        while read -r id name state impressions; do
            [[ $name == r$n-* ]] || continue
            seen=$((seen + 1))
            pages=${name##*-}
            case $state in
            completed | 9) completed=$((completed + 1)) ;;
            canceled | 7) canceled=$((canceled + 1)) ;;
            aborted | 8) aborted=$((aborted + 1)) ;;
            *) fail "round $n: job $id ($name) ended as $state" ;;
            esac
            if [ "$pages" = endless ]; then
                [[ $state == canceled || $state == 7 ]] || fail "round $n: the endless job $id ended as $state"
                [ -n "${cancelled[$printer:$id]:-}" ] || fail "round $n: the endless job $id ended without its cancel"
                continue
            fi
            if [ "$printer" = cut ] && [ -n "$cut" ]; then
                continue
            fi
            [[ $state == completed || $state == 9 ]] || fail "round $n: job $id ($name) on $printer ended as $state"
            [ "$impressions" = "$pages" ] || fail "round $n: job $id ($name) counted $impressions impressions"
            if [ "$printer" = sock ]; then
                expected_sock=$((expected_sock + pages))
            elif [ "$printer" = cut ]; then
                expected_cut=$((expected_cut + pages))
            else
                [ "$(stream_pages "$APP_ROOT/out/file/$name.prn")" = "$pages" ] ||
                    fail "round $n: $name.prn does not hold its $pages pages"
            fi
        done < <(jobs_of "$printer")
    done
    [ "$seen" -eq "$count" ] || fail "round $n: $seen jobs of $count are known"

    # The socket printers' streams hold every page; in the round of the cut,
    # the cutting printer's streams are whole but for the one it cut.
    for _ in $(seq 200); do
        [ -z "$(ss -tnH state established "( dport = :$(cat "$root/sock.port") or dport = :$(cat "$root/cut.port") )")" ] && break
        sleep 0.05
    done
    local stream printed=0 printed_cut=0 broken=0
    for stream in "$root"/sock/stream-*.kz; do
        [ -e "$stream" ] || continue
        printed=$((printed + $(stream_pages "$stream"))) || fail "round $n: a broken stream from the socket printer"
    done
    [ "$printed" -eq "$expected_sock" ] || fail "round $n: the socket printer got $printed pages, not $expected_sock"
    for stream in "$root"/cut/stream-*.kz; do
        [ -e "$stream" ] || continue
        if [ -n "$cut" ]; then
            stream_pages "$stream" >/dev/null 2>&1 || broken=$((broken + 1))
        else
            printed_cut=$((printed_cut + $(stream_pages "$stream"))) ||
                fail "round $n: a broken stream from the cutting printer after its cut"
        fi
    done
    [ "$broken" -le 1 ] || fail "round $n: $broken broken streams from the cutting printer"
    [ -n "$cut" ] || [ "$printed_cut" -eq "$expected_cut" ] ||
        fail "round $n: the cutting printer got $printed_cut pages, not $expected_cut"
    rm -f "$root"/sock/stream-*.kz "$root"/cut/stream-*.kz "$APP_ROOT"/out/file/* "$root"/*.log

    local left
    left=$(find "$APP_ROOT/spool" -type f ! -name '*.ipp' | head -n 5)
    [ -z "$left" ] || fail "round $n: left in the spool folder: $left"
    echo "round $n: $count jobs in $took s: $completed completed, $canceled canceled, $aborted aborted; application RSS $(rss_kb) kB"
    last_aborted=$aborted
}

# Warm-up: two jobs a client on the socket and file printers.
round 1 10 "1 5"
warm_kb=$(rss_kb)
round 2 10 "$(seq 10)" cut
[ "$last_aborted" -ge 1 ] || fail "no job on the cutting printer was aborted"
# After the cut, the printer takes whole jobs again.
round 3 10 "$(seq 10)"
end_kb=$(rss_kb)
if [ -z "$sanitized" ]; then
    [ $((end_kb - warm_kb)) -le "$allowed_growth_kb" ] ||
        fail "the application grew by $((end_kb - warm_kb)) kB from the warm-up round to the end"
fi
app_stop_cleanly
echo "PASS: 200 jobs from ten clients at once on three printers, cancels and a dropped connection; all ended, pages exact, spool empty, memory flat"
