# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# A private CUPS scheduler for tests: its own configuration, state, spool and
# log folders under one root folder, reached through a Unix socket only, so it
# never meets the machine's scheduler or a TCP port.
#
# Source this file, then:
#   cupsd_setup ROOT     lay out ROOT and write the configuration
#   cupsd_start          start the scheduler (its pid in CUPSD_PID), wait until it answers
#   cupsd_stop           stop it by its pid and wait for it (safe to call twice)
#   job_state ID         print the job's state: pending, pending-held, processing,
#                        processing-stopped, canceled, aborted or completed
#   wait_job ID SECONDS  wait until the job has ended or stopped; print its state
# Every client command run after cupsd_setup talks to the private scheduler,
# because CUPS_SERVER is exported.
#
# It runs as root or as an ordinary user, as CUPS's own test suite runs it:
# - As root, the scheduler runs filters and backends as lp, and refuses a
#   filter unless it and its folder are root-owned and not writable by group
#   or others: install them with mode 0755 into ROOT/lib/filter and
#   ROOT/lib/backend (copies, not links into a private folder lp cannot read).
# - As an ordinary user, the scheduler runs as that user, runs filters and
#   backends as that user too (its User and Group), and does not ask that they
#   be root-owned; that user's group is its SystemGroup, so lpadmin and cancel
#   work as they do for root.
# CUPSD_USER names the user filters and backends run as (lp or the caller):
# whatever they must read or write must be open to it. Put ROOT under /tmp
# rather than a private TMPDIR, so that lp can reach it when run as root.
# A new end-to-end script: source this file, call cupsd_setup with a fresh
# folder, install its filters, cupsd_start, lpadmin, print; cupsd_stop in an
# EXIT trap. It needs no check of who runs it.

CUPSD_PID=
CUPSD_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" -eq 0 ]; then
    CUPSD_USER="lp"
    CUPSD_GROUP="lp"
    CUPSD_SYSTEM_GROUP=root
else
    CUPSD_USER=$(id -un)
    CUPSD_GROUP=$(id -gn)
    CUPSD_SYSTEM_GROUP=$CUPSD_GROUP
fi

cupsd_setup() {
    CUPSD_ROOT=$1
    local serverbin r d f
    # CUPS's own programs, found as the install finds their folder.
    serverbin=$(pkg-config --variable=cups_serverbin cups 2>/dev/null) ||
        serverbin=$(cups-config --serverbin 2>/dev/null) || serverbin=/usr/lib/cups
    [ -n "$serverbin" ] || serverbin=/usr/lib/cups
    r=$CUPSD_ROOT
    mkdir -p "$r"/etc/ppd "$r"/etc/ssl "$r"/spool/tmp "$r"/cache "$r"/state "$r"/log \
        "$r"/run "$r"/out "$r"/lib/backend "$r"/lib/filter
    # Run as root, the scheduler refuses filters in folders that are not
    # root-owned 0755, and its filters run as lp, which must reach every
    # folder on the way. Run as anyone else, all of it is theirs already.
    if [ "$(id -u)" -eq 0 ]; then
        chown root:root "$r" "$r"/lib "$r"/lib/filter "$r"/lib/backend
    fi
    chmod 755 "$r" "$r"/lib "$r"/lib/filter "$r"/lib/backend "$r"/run
    # Backends write the job's output here.
    chown "$CUPSD_USER" "$r"/out
    for d in cgi-bin daemon notifier monitor driver; do
        [ -e "$serverbin/$d" ] && ln -s "$serverbin/$d" "$r/lib/$d"
    done
    for d in filter backend; do
        for f in "$serverbin/$d"/*; do
            [ -e "$f" ] && ln -s "$f" "$r/lib/$d/"
        done
    done

    cat > "$r/etc/cupsd.conf" <<EOF
Listen $r/run/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel debug
MaxLogSize 0
JobKillDelay 5
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow localhost
</Location>
EOF
    cat > "$r/etc/cups-files.conf" <<EOF
ServerRoot $r/etc
RequestRoot $r/spool
TempDir $r/spool/tmp
CacheDir $r/cache
StateDir $r/state
ServerBin $r/lib
ServerKeychain $r/etc/ssl
DataDir /usr/share/cups
ErrorLog $r/log/error_log
AccessLog $r/log/access_log
PageLog $r/log/page_log
Printcap $r/run/printcap
FileDevice Yes
CreateSelfSignedCerts no
SystemGroup $CUPSD_SYSTEM_GROUP
User $CUPSD_USER
Group $CUPSD_GROUP
EOF
    # The scheduler starts filters with an environment of its own: a sanitizer
    # build's settings reach them only this way. A suppressions file they name
    # is copied under ROOT, since the filters' user may not reach the checkout.
    local v setting settings kept n=0
    for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        [ -n "${!v:-}" ] || continue
        kept=()
        IFS=: read -r -a settings <<<"${!v}"
        for setting in "${settings[@]}"; do
            if [[ "$setting" == suppressions=?* ]]; then
                n=$((n + 1))
                # A path may be quoted, as the sanitizers allow.
                setting=${setting#suppressions=}
                setting=${setting#[\"\']}
                install -m 0644 "${setting%[\"\']}" "$r/etc/sanitizer-$n.supp"
                setting="suppressions=$r/etc/sanitizer-$n.supp"
            fi
            kept+=("$setting")
        done
        echo "SetEnv $v $(IFS=:; echo "${kept[*]}")" >>"$r/etc/cups-files.conf"
    done
    export CUPS_SERVER=$r/run/cups.sock
}

cupsd_start() {
    # Should the test itself be killed (a CTest time-out), the scheduler still
    # gets its SIGTERM when its parent goes.
    setpriv --pdeathsig TERM cupsd -f -c "$CUPSD_ROOT/etc/cupsd.conf" -s "$CUPSD_ROOT/etc/cups-files.conf" \
        </dev/null >"$CUPSD_ROOT/log/cupsd.out" 2>&1 &
    CUPSD_PID=$!
    for _ in $(seq 200); do
        if lpstat -r 2>/dev/null | grep -q 'is running'; then
            return 0
        fi
        if ! kill -0 "$CUPSD_PID" 2>/dev/null; then
            echo "cupsd ended at start:" >&2
            cat "$CUPSD_ROOT/log/cupsd.out" "$CUPSD_ROOT/log/error_log" >&2 2>/dev/null
            CUPSD_PID=
            return 1
        fi
        sleep 0.05
    done
    echo "cupsd did not answer within 10 s" >&2
    return 1
}

cupsd_stop() {
    [ -n "$CUPSD_PID" ] || return 0
    kill -TERM "$CUPSD_PID" 2>/dev/null
    wait "$CUPSD_PID" 2>/dev/null
    CUPSD_PID=
}

# The job's state as the scheduler reports it over IPP; the socket's path,
# percent-encoded, is the URI's host.
job_state() {
    local host=${CUPS_SERVER//\//%2F}
    ipptool -c -T 5 -d "job_uri=ipp://$host/jobs/$1" "ipp://$host/" \
        "$CUPSD_HERE/get-job-state.test" 2>/dev/null | tail -n 1
}

wait_job() {
    local id=$1 limit=$2 state
    for _ in $(seq $((limit * 20))); do
        state=$(job_state "$id")
        case "$state" in
            completed | canceled | aborted | processing-stopped)
                echo "$state"
                return 0
                ;;
        esac
        sleep 0.05
    done
    echo "timeout:$state"
    return 1
}

# The KZ filters and PPD for the private scheduler's queues, after cupsd_setup:
#   cupsd_kz_driver BUILD_DIR FILTER_DIR PPD_DIR
#   cupsd_kz_driver --installed FILTER_DIR PPD_DIR
# From a build: installs it into a stage under ROOT and copies what it puts into
# the filter folder into the private one, with a PPD whose main filter is the
# private one.
# --installed: the installed filters and PPD themselves. KZ_PPD_CHOICE then
# holds lpadmin's arguments for the PPD (-P FILE, or -m with the name lpinfo -m
# lists once the scheduler runs: see cupsd_kz_model).
cupsd_kz_driver() {
    local build=$1 filter_dir=$2 ppd_dir=$3 r=$CUPSD_ROOT f
    if [ "$build" = --installed ]; then
        for f in ppmtokzraster kzprefilter kzmainfilter; do
            ln -sf "$filter_dir/$f" "$r/lib/filter/$f"
        done
        [ -f "$ppd_dir/korvu-kz5100.ppd" ] || { echo "no installed PPD in $ppd_dir" >&2; return 1; }
        KZ_PPD_CHOICE=(-m lsb/usr/korvu/korvu-kz5100.ppd)
        return 0
    fi
    DESTDIR="$r/stage" cmake --install "$build" >/dev/null || return 1
    # Everything the install put beside the filters; a stock filter's link of
    # the same name is replaced, never written through.
    cp -p --remove-destination "$r/stage$filter_dir"/* "$r/lib/filter/" || return 1
    # The monochrome profile, installed under the data folder, and kzrender go
    # beside them too: kzmainfilter looks there first.
    find "$r/stage" -name kz-monochrome.icc -exec cp -p {} "$r/lib/filter/" \; || return 1
    find "$r/stage" -name kzrender -type f -exec cp -p {} "$r/lib/filter/" \; || return 1
    # The installed PPD, its main filter moved to the private folder the same
    # way the build names the system one.
    cmake "-DSOURCE=$r/stage$ppd_dir/korvu-kz5100.ppd" "-DTARGET=$r/kz5100.ppd" \
        "-DMAIN_FILTER=$r/lib/filter/kzmainfilter" -P "$CUPSD_HERE/../cmake/configure-ppd.cmake" || return 1
    KZ_PPD_CHOICE=(-P "$r/kz5100.ppd")
}

# With --installed, the model that lpinfo -m lists for the installed PPD must
# be the one KZ_PPD_CHOICE names; prints what it lists otherwise.
cupsd_kz_model() {
    local model
    [ "${KZ_PPD_CHOICE[0]}" = -m ] || return 0
    model=$(lpinfo -m | awk '$1 ~ /^lsb\/usr\/korvu\// { print $1 }')
    [ "$model" = "${KZ_PPD_CHOICE[1]}" ] || {
        echo "lpinfo -m lists '$model', not ${KZ_PPD_CHOICE[1]}"
        return 1
    }
}

# Processes started for the scheduler's jobs: filters and backends and all
# they start carry its TMPDIR; Ghostscript is also given a file under its spool.
cupsd_job_processes() {
    local p
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = "$CUPSD_PID" ] && continue
        # (Kernel threads and processes that end meanwhile have neither file.)
        if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "TMPDIR=$CUPSD_ROOT/spool/tmp" ||
            { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -qF -- "$CUPSD_ROOT/spool/"; then
            echo "${p#/proc/} $(readlink "$p/exe" 2>/dev/null)"
        fi
    done
}

# The opening of an end-to-end test: a fresh folder in $root under /tmp rather
# than TMPDIR (as root, lp must reach every folder on the way), the scheduler
# stopped and the folder removed however the test ends, the scheduler log's
# tail shown when it failed, and fail MESSAGE to end the test.
e2e_begin() {
    root=$(mktemp -d "/tmp/$1.XXXXXX")
    chmod 755 "$root"
    failed=0
    trap e2e_finish EXIT
    for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done
}

e2e_finish() {
    cupsd_stop
    if [ "$failed" -ne 0 ] && [ -f "$root/cups/log/error_log" ]; then
        echo "--- scheduler log, last lines ---"
        grep -v ' \[Job [0-9]*\] \(envp\|argv\)' "$root/cups/log/error_log" | tail -n 40
    fi
    rm -rf "$root"
}

fail() {
    echo "FAIL: $*"
    failed=1
    exit 1
}
