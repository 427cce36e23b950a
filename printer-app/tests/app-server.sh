# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# A private kz-printer-app for tests: its state, spool, socket, log and
# printer output under one folder, listening on a loopback port that PAPPL
# picks at start. As root the application runs as "nobody", so that no test
# meets the machine's own application or its socket in /run. The application
# and its PPD are copied into ROOT first: the checkout may sit in a folder
# (a mode-0700 home) that "nobody" cannot enter; so are the sanitizer's
# suppressions, the monochrome profile and kzrender, which the application
# finds beside itself (KZ_MONOCHROME_PROFILE and KZ_RENDERER, else the
# build's, beside kzmainfilter).
#
# Source this file, then:
#   app_setup ROOT APP       lay out ROOT for the built application APP
#   app_start                start it (pid in APP_PID, port in APP_PORT)
#   app_run ARGS...          run a sub-command of the application against it
#   app_add NAME             add a KZ-5100 printing into ROOT/out/NAME/ (ROOT/out
#                            is the application's output-directory)
#   app_uri NAME             the printer's ipp:// URI
#   app_stop_cleanly         app_stop, ending the test with a failure if it fails
#   app_stop                 stop it by its pid and wait (safe to call twice); fails
#                            when it ended badly (a sanitizer's report included)

APP_PID=
APP_PORT=
APP_SERVER_OPTIONS=()  # more "-o name=value" for app_start
APP_PRELOAD=           # a library the application is started with, if any
APP_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

app_setup() {
    APP_ROOT=$1
    mkdir -p "$APP_ROOT"/tmp "$APP_ROOT"/spool "$APP_ROOT"/config "$APP_ROOT"/out "$APP_ROOT"/log "$APP_ROOT"/bin
    chmod 755 "$APP_ROOT" "$APP_ROOT"/bin
    cp "$2" "$APP_ROOT/bin/kz-printer-app"
    APP_BIN=$APP_ROOT/bin/kz-printer-app
    # The sanitizer reads its suppressions as the application's user too.
    cp "$APP_HERE/lsan.supp" "$APP_ROOT/bin/lsan.supp"
    chmod 644 "$APP_ROOT/bin/lsan.supp"
    local profile=${KZ_MONOCHROME_PROFILE:-$(dirname "$2")/../mainfilter/kz-monochrome.icc}
    if [ ! -f "$profile" ]; then
        echo "app_setup: no monochrome profile at $profile" >&2
        return 1
    fi
    install -m 0644 "$profile" "$APP_ROOT/bin/kz-monochrome.icc"
    # kzrender is run from beside the application first; an installed
    # application without a build's one beside it runs its installed one.
    local renderer=${KZ_RENDERER:-$(dirname "$2")/../mainfilter/kzrender}
    if [ -n "${KZ_RENDERER:-}" ] || [ -e "$renderer" ]; then
        install -m 0755 "$renderer" "$APP_ROOT/bin/kzrender"
    fi
    if [ -n "${KZ_PRINTER_APP_PPD:-}" ]; then
        cp "$KZ_PRINTER_APP_PPD" "$APP_ROOT/bin/kz5100.ppd"
        chmod 644 "$APP_ROOT/bin/kz5100.ppd"
        KZ_PRINTER_APP_PPD=$APP_ROOT/bin/kz5100.ppd
    fi
    APP_AS=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$APP_ROOT"/tmp "$APP_ROOT"/spool "$APP_ROOT"/config "$APP_ROOT"/out \
            "$APP_ROOT"/log
        APP_AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # The application and its sub-commands find each other through the socket
    # in TMPDIR, and keep their state under XDG_CONFIG_HOME.
    APP_ENV=(PATH=/usr/bin:/bin HOME="$APP_ROOT/config" TMPDIR="$APP_ROOT/tmp"
        XDG_CONFIG_HOME="$APP_ROOT/config" KZ_PRINTER_APP_PPD="${KZ_PRINTER_APP_PPD:-}"
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}"
        LSAN_OPTIONS="suppressions='$APP_ROOT/bin/lsan.supp'")
    if [ -n "$APP_PRELOAD" ]; then
        install -m 0755 "$APP_PRELOAD" "$APP_ROOT/bin/preload.so"
        APP_ENV+=(LD_PRELOAD="$APP_ROOT/bin/preload.so")
    fi
    APP_LOG=$APP_ROOT/log/app.log
}

app_run() {
    env -i "${APP_ENV[@]}" "${APP_AS[@]}" "$APP_BIN" "$@"
}

app_start() {
    # Should the test itself be killed, the application still gets its SIGTERM.
    env -i "${APP_ENV[@]}" setpriv --pdeathsig TERM "${APP_AS[@]}" "$APP_BIN" server -o server-port=0 \
        -o listen-hostname=localhost -o spool-directory="$APP_ROOT/spool" -o log-level=info \
        -o log-file="$APP_LOG" -o output-directory="$APP_ROOT/out" "${APP_SERVER_OPTIONS[@]}" </dev/null >"$APP_ROOT/log/app.out" 2>&1 &
    APP_PID=$!
    for _ in $(seq 400); do
        # awk reads to the end: ss, cut off early, would end by SIGPIPE, and
        # under pipefail that ended the whole test without a word.
        APP_PORT=$(ss -ltnpH 2>/dev/null | awk -v pid="pid=$APP_PID," \
            '!found && index($0, pid) && $4 ~ /^127\.0\.0\.1:/ { sub(/.*:/, "", $4); print $4; found = 1 }')
        if [ -n "$APP_PORT" ] && app_run status >/dev/null 2>&1; then
            return 0
        fi
        if ! kill -0 "$APP_PID" 2>/dev/null; then
            echo "kz-printer-app ended at start:" >&2
            cat "$APP_ROOT/log/app.out" "$APP_LOG" >&2 2>/dev/null
            APP_PID=
            return 1
        fi
        sleep 0.05
    done
    echo "kz-printer-app did not answer within 20 s" >&2
    return 1
}

app_stop() {
    [ -n "$APP_PID" ] || return 0
    local status=0
    kill -TERM "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null || status=$?
    APP_PID=
    if [ "$status" -ne 0 ]; then
        echo "kz-printer-app ended with status $status:" >&2
        # A sanitizer's report whole, from its first line; else the last lines.
        if grep -q '^==[0-9]*==ERROR: ' "$APP_ROOT/log/app.out"; then
            sed -n '/^==[0-9]*==ERROR: /,$p' "$APP_ROOT/log/app.out" | grep -v '^[DIWE] \[' | head -n 120 >&2
        else
            grep -v '^[DIWE] \[' "$APP_ROOT/log/app.out" | tail -n 40 >&2
        fi
        return 1
    fi
}

app_add() {
    mkdir -p "$APP_ROOT/out/$1"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$APP_ROOT/out/$1"
    app_run add -d "$1" -m kz5100 -v "file://$APP_ROOT/out/$1"
}

app_stop_cleanly() {
    app_stop || { echo "FAIL: kz-printer-app did not end cleanly"; exit 1; }
}

app_uri() {
    echo "ipp://localhost:$APP_PORT/ipp/print/$1"
}
