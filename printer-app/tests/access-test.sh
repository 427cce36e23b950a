#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A plain local user against kz-printer-app set up as the package sets it up
# (PAM sign-in, an admin group, its socket in a folder of its own): the user,
# made by this test, cannot reach the socket, cannot add, change or delete a
# printer or change the system over IPP or the web interface, and can still
# print. Needs root (to make the user); skipped otherwise.
#
#   access-test.sh APP PPD
set -Eeuo pipefail
# A step that fails on its own says which one it was.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with status $?" >&2' ERR

app=$1
export KZ_PRINTER_APP_PPD=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: making a plain test user needs root"
    exit 77
fi
# shellcheck source=printer-app/tests/app-server.sh
source "$here/app-server.sh"

root=$(mktemp -d /tmp/kz-app-access.XXXXXX)
chmod 755 "$root"
user=kzappuser$$
failed=0
finish() {
    app_stop || true
    userdel "$user" 2>/dev/null || true
    rm -rf "$root"
}
trap finish EXIT
for signal in INT TERM HUP; do trap "echo \"FAIL: ended by SIG$signal\"; exit 1" "$signal"; done

fail() {
    echo "FAIL: $*"
    failed=1
}

useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
as_user() {
    env -i PATH=/usr/bin:/bin HOME="$root/user" TMPDIR="$root/user" \
        setpriv --reuid="$user" --regid="$user" --init-groups "$@"
}
mkdir -p "$root/user"
chown "$user" "$root/user"

app_setup "$root/app" "$app"
chmod 700 "$APP_ROOT/tmp"  # the socket's folder, as the service's runtime folder is
# "login" is any PAM service: nobody can sign in as "nobody" runs it, which
# is all this test needs.
APP_SERVER_OPTIONS=(-o auth-service=login -o admin-group=root)
app_start
app_add kz >/dev/null
uri=$(app_uri kz)
system=ipp://localhost:$APP_PORT/ipp/system

# --- the domain socket is out of reach --------------------------------------
socket=$(find "$APP_ROOT/tmp" -maxdepth 1 -type s | head -n 1)
[ -n "$socket" ] || fail "no socket in the application's folder"
if as_user python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$socket" 2>/dev/null
then
    fail "the plain user reached the application's socket"
fi

# --- administrative requests over IPP are refused -----------------------------
request() {  # OPERATION TARGET [ATTRIBUTE LINES]
    cat >"$root/request.test" <<TEST
{
    OPERATION $1
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri $2 \$uri
    ATTR name requesting-user-name $user
$3
    STATUS successful-ok
}
TEST
    chmod 644 "$root/request.test"
}
while IFS='|' read -r operation target attributes; do
    request "$operation" "$target" "$(printf '%b' "$attributes")"
    case $target in
    system-uri) at=$system ;;
    *) at=$uri ;;
    esac
    if as_user ipptool -T 10 -q "$at" "$root/request.test"; then
        fail "the plain user's $operation succeeded"
    fi
done <<'REQUESTS'
Create-Printer|system-uri|    ATTR keyword printer-service-type print\n    ATTR keyword smi55357-driver kz5100\n    ATTR uri smi55357-device-uri file:///etc/passwd\n    ATTR name printer-name intruder
Delete-Printer|printer-uri|
Pause-Printer|printer-uri|
Set-Printer-Attributes|printer-uri|    GROUP printer-attributes-tag\n    ATTR text printer-location intruder
Set-System-Attributes|system-uri|    GROUP system-attributes-tag\n    ATTR text system-location intruder
Shutdown-All-Printers|system-uri|
REQUESTS

# --- and over the web interface -------------------------------------------------
status=$(as_user curl -s -o /dev/null -w '%{http_code}' \
    -d 'printer_name=intruder&driver_name=kz5100&device_uri=file:///etc/passwd' "http://127.0.0.1:$APP_PORT/addprinter")
case $status in
401 | 403) ;;
*) fail "the web interface answered $status to the plain user's new printer" ;;
esac

[ "$(app_run printers)" = kz ] || fail "the printers are now: $(app_run printers)"
app_run status | grep -q "Running" || fail "the system no longer runs"

# --- the plain user still prints, into the printer's folder only ---------------
printf '%%!PS\nshowpage\n' >"$root/user/page.ps"
chmod 644 "$root/user/page.ps"
cat >"$root/print.test" <<'TEST'
{
    OPERATION Print-Job
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name $user
    ATTR name job-name from-user
    ATTR mimeMediaType document-format application/postscript
    GROUP job-attributes-tag
    ATTR enum print-quality 3
    FILE $filename
    STATUS successful-ok
}
TEST
chmod 644 "$root/print.test"
as_user ipptool -T 20 -tv -f "$root/user/page.ps" "$uri" "$root/print.test" >"$root/print.out" 2>&1 ||
    fail "the plain user could not print: $(grep -E "status-code|EXPECTED|ipptool:" "$root/print.out")"
for _ in $(seq 300); do
    [ -s "$APP_ROOT/out/kz/from-user.prn" ] && [ -z "$(app_run jobs -d kz 2>/dev/null)" ] && break
    sleep 0.1
done
[ -s "$APP_ROOT/out/kz/from-user.prn" ] || fail "the plain user's job did not print"
app_stop || fail "the application did not end cleanly"
[ "$failed" -eq 0 ] || exit 1
echo "PASS: a plain user reaches no socket, changes nothing over IPP or the web, and prints"
