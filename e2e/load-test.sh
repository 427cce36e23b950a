#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Load: four KZ queues on a private CUPS scheduler take 42 jobs at once: 40
# of PostScript, PDF and text, at 600 and 300 dpi, some with copies, collated
# or not, and two long ones that are cancelled while they print.
#
#   load-test.sh BUILD_DIR FILTER_DIR PPD_DIR KZRASTERINFO KZMARKPROBE
#   load-test.sh --installed FILTER_DIR PPD_DIR KZRASTERINFO KZMARKPROBE
#
# Arguments as for print-queue-test.sh, and the mark reader (kzmarkprobe).
# Passes only when every job ends completed or, the two long ones, cancelled;
# each printed stream passes kzrasterinfo with its pages (pages x copies) at
# its resolution, in the order its collation asks; every page of a PostScript
# or PDF job carries that job's mark and its page number, and no page of one
# job is a page of another (a blank page would be a page of every job); the page_log
# totals are exactly those pages; the error log has no E line; and afterwards the
# scheduler's temporary and spool folders hold nothing of the jobs and no
# process of theirs is left. Prints the wall time and the jobs per minute.
# KZ_LOAD_TIMEOUT (seconds, default 900) bounds the wait for the jobs: a
# safety net, far above what a loaded two-core machine needs. Runs as root
# (filters as lp) or as an ordinary user (filters as that user).
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
rasterinfo=$4
markprobe=$5
limit=${KZ_LOAD_TIMEOUT:-900}
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../samples" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/private-cupsd.sh"

e2e_begin kz-load

# --- four queues, each printing into a file per job ---------------------------------
cupsd_setup "$root/cups"
r=$CUPSD_ROOT
install -m 0755 "$here/kzcopy" "$r/lib/backend/kzcopy"
cupsd_kz_driver "$build" "$filter_dir" "$ppd_dir" || fail "the filters and the PPD could not be set up"
# The scheduler keeps a finished job's document for a day by default; without
# that, the spool folder must be empty of documents at the end.
echo 'PreserveJobFiles No' >>"$r/etc/cupsd.conf"
cupsd_start || fail "the scheduler did not start"
cupsd_kz_model || fail "the installed PPD is not listed"
queues=(kz1 kz2 kz3 kz4)
for q in "${queues[@]}"; do
    mkdir -p "$r/out/$q"
    chown "$CUPSD_USER" "$r/out/$q"
    # A failed job is aborted, so that it ends instead of stopping the queue.
    lpadmin -p "$q" -E -v "kzcopy:$r/out/$q/" "${KZ_PPD_CHOICE[@]}" -o printer-error-policy=abort-job 2>/dev/null ||
        fail "lpadmin could not add queue $q"
done

# --- the documents -----------------------------------------------------------------
docs=$root/docs
mkdir "$docs"
# mark_ps TAG PAGES: PostScript whose pages carry the job's tag and their
# number as kzmarkprobe reads them (its only black: a row of 18 cells of 12 x
# 24 points, black at both ends, the 16 bits between), over shapes in gray
# and light colour.
mark_ps() {
    local tag=$1 pages=$2 p i bits
    printf '%%!PS-Adobe-3.0\n%%%%Pages: %d\n%%%%EndComments\n' "$pages"
    for p in $(seq "$pages"); do
        printf '%%%%Page: %d %d\n' "$p" "$p"
        printf '0.6 setgray 72 72 468 500 rectfill 1 0.7 0.7 setrgbcolor 144 144 180 180 rectfill\n'
        printf '/Helvetica findfont 24 scalefont setfont 0.6 setgray 72 660 moveto (job %d, page %d) show\n' "$tag" "$p"
        bits=$((1 | (tag | p << 10) << 1 | 1 << 17))
        printf '0 setgray'
        for i in $(seq 0 17); do
            if (((bits >> i) & 1)); then printf ' %d 720 12 24 rectfill' $((72 + 12 * i)); fi
        done
        printf '\nshowpage\n'
    done
    printf '%%%%EOF\n'
}
# make_doc TAG KIND PAGES: the job's document, printed as its file name.
make_doc() {
    local file=$docs/job-$1.$2 p
    case "$2" in
        ps) mark_ps "$1" "$3" >"$file" ;;
        pdf) mark_ps "$1" "$3" | ps2pdf - "$file" ;;
        # Text has no mark: its pages differ from every other job's by their words.
        txt)
            for p in $(seq "$3"); do
                [ "$p" -eq 1 ] || printf '\f'
                printf 'A text job, tag %d, page %d of %d.\n' "$1" "$p" "$3"
            done >"$file"
            ;;
    esac
    echo "$file"
}
# A page that never ends: printed until it is cancelled.
sed -e 's/^0 redsquare$/{ } loop/' "$samples/sample-a4.ps" >"$docs/endless.ps"

# The jobs: kind, pages, dpi, copies, collation. Most at 300 dpi, which keeps
# the run short on two cores; a few at 600 dpi.
jobs_table=()
kinds=("ps 1" "pdf 3" "txt 2" "ps 2" "txt 1" "pdf 2" "ps 3")
for i in $(seq 0 39); do
    kind=${kinds[i % ${#kinds[@]}]}
    dpi=300
    [ $((i % 8)) -eq 3 ] && dpi=600
    copies=1
    [ $((i % 5)) -eq 1 ] && copies=2
    collate=true
    [ $((i % 10)) -eq 6 ] && collate=false
    jobs_table+=("$kind $dpi $copies $collate")
done

# --- all at once --------------------------------------------------------------------
declare -A expect_pages=() expect_dpi=() expect_order=() expect_tag=()
ids=()
submit() {  # submit QUEUE DOC DPI COPIES [COLLATE]: the job id in `job`
    local reply options=()
    [ "$3" -eq 300 ] && options=(-o KVOutputMode=300x300)
    [ -z "${5:-}" ] || options+=(-o "collate=$5")
    reply=$(lp -d "$1" -n "$4" "${options[@]}" "$2") || fail "lp refused $2: $reply"
    reply=${reply#request id is "$1"-}
    job=${reply%% *}
}
started=$(date +%s.%N)
# The two long jobs first, on two queues, so that they print while the rest waits.
submit kz1 "$docs/endless.ps" 600 1
cancel_ids=("$job")
submit kz2 "$docs/endless.ps" 300 1
cancel_ids+=("$job")
# The documents are written before the first job, so that all arrive at once.
docs_table=()
n=0
for entry in "${jobs_table[@]}"; do
    read -r kind pages _ <<<"$entry"
    n=$((n + 1))
    docs_table+=("$(make_doc "$n" "$kind" "$pages")")
done
n=0
for entry in "${jobs_table[@]}"; do
    read -r kind pages dpi copies collate <<<"$entry"
    submit "${queues[n % 4]}" "${docs_table[n]}" "$dpi" "$copies" "$collate"
    n=$((n + 1))
    expect_pages[$job]=$((pages * copies))
    expect_dpi[$job]=$dpi
    # The pages' numbers in the order they must come out.
    if [ "$collate" = true ]; then
        expect_order[$job]=$(for _ in $(seq "$copies"); do seq "$pages"; done | tr '\n' ' ')
    else
        expect_order[$job]=$(for p in $(seq "$pages"); do for _ in $(seq "$copies"); do echo "$p"; done; done | tr '\n' ' ')
    fi
    expect_tag[$job]=0
    [ "$kind" = txt ] || expect_tag[$job]=$n
    ids+=("$job")
done

# --- the two long jobs are cancelled while they print -------------------------------
for id in "${cancel_ids[@]}"; do
    state=
    for _ in $(seq $((limit * 10))); do
        state=$(job_state "$id")
        [ "$state" = processing ] && break
        sleep 0.1
    done
    [ "$state" = processing ] || fail "long job $id never printed: '$state'"
    cancel "$id" || fail "cancel refused job $id"
done

# --- every job ends; each printed stream is checked, then removed ---------------------
declare -A digest_job=()  # each page digest seen: the job it came from
check_stream() {  # check_stream ID
    local id=$1 out lines count marks tag page digest order i=0
    out=$(ls "$r"/out/kz*/"$id" 2>/dev/null) || fail "job $id left no output"
    lines=$("$rasterinfo" "$out") || fail "job $id: kzrasterinfo finds a broken stream"
    count=$(grep -c '^page [0-9]*: ' <<<"$lines" || true)
    [ "$count" -eq "${expect_pages[$id]}" ] || fail "job $id: $count pages, not ${expect_pages[$id]}"
    count=$(grep -c " resolutionX=${expect_dpi[$id]} resolutionY=${expect_dpi[$id]} " <<<"$lines" || true)
    [ "$count" -eq "${expect_pages[$id]}" ] || fail "job $id: pages not at ${expect_dpi[$id]} dpi: $lines"
    marks=$("$markprobe" "$out") || fail "job $id: kzmarkprobe cannot read the stream"
    read -r -a order <<<"${expect_order[$id]}"
    # Page by page: the job's mark and the page's number (text: no mark), and
    # copies of one page alike, pages of the job and of other jobs unlike.
    declare -A page_digest=()
    while read -r tag page digest; do
        [ "$tag" -eq "${expect_tag[$id]}" ] ||
            fail "job $id: page $((i + 1)) has the mark of tag $tag, not ${expect_tag[$id]}: $marks"
        [ "$tag" -eq 0 ] || [ "$page" -eq "${order[i]}" ] ||
            fail "job $id: page $((i + 1)) is page $page, not ${order[i]} (order ${expect_order[$id]}): $marks"
        if [ -n "${page_digest[${order[i]}]:-}" ]; then
            [ "${page_digest[${order[i]}]}" = "$digest" ] || fail "job $id: copies of page ${order[i]} differ: $marks"
        else
            [ -z "${digest_job[$digest]:-}" ] ||
                fail "job $id: page $((i + 1)) is also a page of job ${digest_job[$digest]}: $marks"
            page_digest[${order[i]}]=$digest
            digest_job[$digest]=$id
        fi
        i=$((i + 1))
    done <<<"$marks"
    [ "$i" -eq "${expect_pages[$id]}" ] || fail "job $id: kzmarkprobe read $i pages, not ${expect_pages[$id]}"
    rm -f "$out"
}
declare -A done_jobs=()
deadline=$(($(date +%s) + limit))
while [ "${#done_jobs[@]}" -lt "${#ids[@]}" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "after ${limit} s, ${#done_jobs[@]} of ${#ids[@]} jobs had ended"
    # Jobs the scheduler still holds (pending or processing), one id a line.
    open=$(lpstat -o | awk '{ n = $1; sub(/.*-/, "", n); print n }')
    for id in "${ids[@]}"; do
        [ -z "${done_jobs[$id]:-}" ] || continue
        grep -qx "$id" <<<"$open" && continue
        state=$(job_state "$id")
        [ "$state" = completed ] || fail "job $id ended as '$state', not completed"
        check_stream "$id"
        done_jobs[$id]=1
    done
    sleep 0.2
done
for id in "${cancel_ids[@]}"; do
    state=$(job_state "$id")
    [ "$state" = canceled ] || fail "long job $id ended as '$state', not canceled"
    rm -f "$r"/out/kz*/"$id"
done
elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

# --- the page log counts every printed page, once -----------------------------------
# Lines: printer user job-id [date time] page-or-"total" count ...: the scheduler
# writes one "total" line per job as it ends, with the pages its PAGE lines
# counted (a page line per page as well, where PageLogFormat asks for it). A
# cancelled job printed no whole page.
total_expected=0
for id in "${ids[@]}"; do
    total_expected=$((total_expected + expect_pages[$id]))
done
[ -f "$r/log/page_log" ] || fail "no page_log"
declare -A totals=() lines=() pages=()
while read -r id count total page_lines page_sum; do
    lines[$id]=$count
    totals[$id]=$total
    pages[$id]="$page_lines $page_sum"
done < <(awk '$6 == "total" { n[$3]++; total[$3] = $7; seen[$3] = 1 }
              $6 != "total" { p[$3]++; sum[$3] += $7; seen[$3] = 1 }
              END { for (id in seen) print id, n[id] + 0, total[id] + 0, p[id] + 0, sum[id] + 0 }' "$r/log/page_log")
logged_total=0
for id in "${ids[@]}" "${cancel_ids[@]}"; do
    want=${expect_pages[$id]:-0}
    [ "${lines[$id]:-0}" -eq 1 ] || fail "page_log has ${lines[$id]:-0} total lines for job $id, not 1"
    [ "${totals[$id]}" -eq "$want" ] || fail "page_log's total for job $id is ${totals[$id]} pages, not $want"
    read -r page_lines page_sum <<<"${pages[$id]}"
    [ "$page_lines" -eq 0 ] || [ "$page_sum" -eq "$want" ] ||
        fail "page_log's page lines of job $id count $page_sum pages, not $want"
    logged_total=$((logged_total + totals[$id]))
done
[ "$logged_total" -eq "$total_expected" ] || fail "page_log counts $logged_total pages, not $total_expected"

# --- no error, nothing left ---------------------------------------------------------
# lpinfo -m (installed mode) runs every stock driver lister; cups-filters'
# driverless one asks ippfind, which fails where no DNS-SD daemon runs.
errors=$(grep '^E ' "$r/log/error_log" | grep -v '\[CGI\] ippfind (PID [0-9]*) stopped with status 2!$' || true)
[ -z "$errors" ] || fail "the error log has E lines: $errors"
for _ in $(seq 100); do
    [ -z "$(cupsd_job_processes)" ] && break
    sleep 0.1
done
left=$(cupsd_job_processes)
[ -z "$left" ] || fail "processes of the jobs still run: $left"
left=$(ls -A "$r/spool/tmp")
[ -z "$left" ] || fail "left in the scheduler's temporary folder: $left"
# Only the scheduler's own job records (c*) stay in the spool folder, no document.
left=$(find "$r/spool" -mindepth 1 -maxdepth 1 ! -name 'c[0-9]*' ! -name tmp)
[ -z "$left" ] || fail "left in the spool folder: $left"

rate=$(awk -v n="${#ids[@]}" -v c="${#cancel_ids[@]}" -v s="$elapsed" 'BEGIN { printf "%.0f", (n + c) * 60 / s }')
echo "load: $((${#ids[@]} + ${#cancel_ids[@]})) jobs (${#ids[@]} printed, $total_expected pages; ${#cancel_ids[@]} cancelled while printing) on ${#queues[@]} queues in $elapsed s: $rate jobs per minute: passed"
