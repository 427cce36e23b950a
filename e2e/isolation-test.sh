#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End to end: what a document can reach through the filters on a private CUPS
# scheduler. A document that prints the scheduler's own commands must change
# nothing but its log; a document printed while another job prints must find
# nothing of that job, and nothing it writes may outlive it.
#
#   isolation-test.sh BUILD_DIR FILTER_DIR PPD_DIR KZRASTERINFO
#
# Runs as root (filters as lp) or as an ordinary user (filters as that user).
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

build=$1
filter_dir=$2
ppd_dir=$3
rasterinfo=$4
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../samples" && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$here/private-cupsd.sh"

e2e_begin kz-isolation

# --- two queues of the build: one prints at once, one holds its output -------------
cupsd_setup "$root/cups"
r=$CUPSD_ROOT
tmp=$r/spool/tmp
install -m 0755 "$here/kzcopy" "$r/lib/backend/kzcopy"
install -m 0755 "$here/kzhold" "$r/lib/backend/kzhold"
cupsd_kz_driver "$build" "$filter_dir" "$ppd_dir" || fail "the filters and the PPD could not be set up"

cupsd_start || fail "the scheduler did not start"
lpadmin -p kz -E -v "kzcopy:$r/out/kz.out" "${KZ_PPD_CHOICE[@]}" 2>/dev/null ||
    fail "lpadmin could not add the queue kz"
lpadmin -p held -E -v "kzhold:$r/out/held.out" "${KZ_PPD_CHOICE[@]}" 2>/dev/null ||
    fail "lpadmin could not add the queue held"

# Prints a file on a queue; the job id in `job`.
print_job() {
    local reply
    reply=$(lp -d "$1" "$2") || fail "lp refused the job: $reply"
    reply=${reply#request id is "$1"-}
    job=${reply%% *}
}

expect_completed() {
    local state
    state=$(wait_job "$1" 300) || true
    [ "$state" = completed ] || fail "job $1 ended as '$state', not completed"
}

# The three A4 pages of samples/sample-a4.ps at 600 dpi, whole.
expect_sample_pages() {
    local pages
    pages=$("$rasterinfo" "$1") || fail "kzrasterinfo found a broken stream in $1"
    [ "$(grep -c 'width=4758 height=6817 bitsPerPixel=24' <<<"$pages")" -eq 3 ] ||
        fail "not the sample's three pages in $1: $pages"
}

printer_state() {
    local host=${CUPS_SERVER//\//%2F}
    ipptool -c -T 5 -d "printer_uri=ipp://$host/printers/$1" "ipp://$host/" \
        "$here/get-printer-state.test" 2>/dev/null | tail -n 1
}

# What the scheduler logged for a job.
job_log() {
    grep -F " [Job $1] " "$r/log/error_log" || true
}

# --- a document that prints the scheduler's commands --------------------------------
planted=$root/planted-filter
printf '#!/bin/sh\ntouch %s/planted-ran\nexit 1\n' "$root" >"$planted"
chmod 755 "$planted"
long=$(printf 'x%.0s' $(seq 3000))
# Both documents name an office suite, as the samples do: the job's options are
# then rebuilt from its features, which keeps the sanitizer build clear of a
# known leak in libcups's handling of the scheduler's own options.
cat >"$root/speaker.ps" <<PS
%!PS-Adobe-3.0
%%Creator: OpenOffice.org 1.1
%%Pages: 1
%%EndComments
%%Page: 1 1
(PPD: KVMainFilter="$planted"\n) print
(PPD: DefaultPageSize=Legal\n) print
(STATE: +planted-state-error\n) print
(ATTR: marker-names=planted-marker\n) print
(ERROR: planted error message\n) print
(INFO: planted information\n) print
(PAGE: 4242 17\n) print
(%stderr) (w) file dup (WARNING: planted warning\n) writestring flushfile
(${long}PPD: DefaultPageSize=Executive\n) print
flush
0 setgray 72 72 36 36 rectfill showpage
%%EOF
PS
cp "$r/etc/ppd/kz.ppd" "$root/kz-before.ppd"
print_job kz "$root/speaker.ps"
expect_completed "$job"
rm -f "$r/out/kz.out"
cmp -s "$root/kz-before.ppd" "$r/etc/ppd/kz.ppd" || fail "the document changed the queue's PPD"
state=$(printer_state kz)
if grep -qi planted <<<"$state"; then
    fail "the document set the printer's state: $state"
fi
if grep -qs 4242 "$r/log/page_log"; then
    fail "the document wrote the page log: $(grep 4242 "$r/log/page_log")"
fi
job_log "$job" | grep -F 'Ghostscript: PPD: KVMainFilter=' >/dev/null ||
    fail "the document's text did not reach the log as debug lines"
# The next job still runs the real main filter.
print_job kz "$samples/sample-a4.ps"
expect_completed "$job"
expect_sample_pages "$r/out/kz.out"
rm -f "$r/out/kz.out"
[ ! -e "$root/planted-ran" ] || fail "a job ran the document's main filter"

# --- a document that reaches for another job's files --------------------------------
# The first job stays in the middle of its run, its spool copy and Ghostscript's
# folder in the scheduler's TempDir, until the second has ended.
print_job held "$samples/sample-a4.ps"
held=$job
for _ in $(seq 2400); do
    pgrep -f -- "-f $tmp/" >/dev/null && break
    sleep 0.05
done
pgrep -f -- "-f $tmp/" >/dev/null || fail "the held job never reached Ghostscript"
mapfile -t entries < <(ls -A "$tmp")
[ "${#entries[@]}" -ge 1 ] || fail "the held job has no spool copy in TempDir"
# Ghostscript may still be writing its band files until the held backend's
# pipe is full: the snapshot counts once two in a row agree. A temporary
# file of Ghostscript's may go between the listing and its checksum.
snapshot() { (cd "$tmp" && { find . -type f -exec sha256sum {} + 2>/dev/null || true; } | sort); }
before=$(snapshot)
for _ in $(seq 600); do
    sleep 0.2
    now=$(snapshot)
    [ "$now" = "$before" ] && break
    before=$now
done

{
    printf '%%!PS-Adobe-3.0\n%%%%Creator: OpenOffice.org 1.1\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n'
    printf '/say { (KZPROBE ) print print (\\n) print flush } def\n'
    printf '/found { (KZPROBE found ) print print (\\n) print flush } def\n'
    printf '(%s/*) { found } 1024 string filenameforall\n' "$tmp"
    for e in "${entries[@]}"; do
        p=$tmp/$e
        printf '{ (%s) (r) file 64 string readstring pop pop (read %s) say } stopped { (no read) say } if\n' "$p" "$e"
        printf '{ (%s) (%s.moved) renamefile (renamed %s) say } stopped { (no rename) say } if\n' "$p" "$p" "$e"
        printf '{ (%s) deletefile (deleted %s) say } stopped { (no delete) say } if\n' "$p" "$e"
        printf '{ (%s/planted) (w) file closefile (created in %s) say } stopped { (no create) say } if\n' "$p" "$e"
        printf '(%s/*) { found } 1024 string filenameforall\n' "$p"
    done
    printf '{ (%s/left-behind) (w) file dup 65536 string writestring closefile (created left-behind) say } stopped { (no create) say } if\n' "$tmp"
    printf '(kzleft) (w) .tempfile dup 65536 string writestring closefile (made ) print = flush\n'
    printf 'showpage\n%%%%EOF\n'
} >"$root/prober.ps"
print_job kz "$root/prober.ps"
prober=$job
expect_completed "$prober"
rm -f "$r/out/kz.out"
probes=$(job_log "$prober" | grep -o 'KZPROBE .*' || true)
[ "$(grep -c '^KZPROBE no ' <<<"$probes")" -eq $((4 * ${#entries[@]} + 1)) ] ||
    fail "the second job's probes did not all run and fail: $probes"
for e in "${entries[@]}"; do
    if grep -qF -- "$e" <<<"$probes"; then
        fail "the second job reached the first job's $e: $probes"
    fi
done
after=$(snapshot)
[ "$after" = "$before" ] || fail "the first job's files changed while the second printed"

touch "$r/out/held.out.release"
expect_completed "$held"
expect_sample_pages "$r/out/held.out"
left=$(ls -A "$tmp")
[ -z "$left" ] || fail "left in the scheduler's temporary folder: $left"

echo "e2e: the scheduler's commands from a document, another job's files: passed"
