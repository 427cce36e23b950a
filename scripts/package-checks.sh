#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The packages as an administrator meets them, on a root that may be changed
# (scripts/package-test.sh runs this in a throwaway one): install them with
# apt, run their autopkgtests against the installed files, remove and purge
# them, and check that nothing of theirs is left.
#   scripts/package-checks.sh [--own-cups] SOURCE_DIR DEB...
# --own-cups: this root's CUPS may be configured, started and stopped; then the
# maintainer scripts' reload and the PPD update of existing queues are checked
# against it (reached on its Unix socket only).
set -euo pipefail
own_cups=no
if [ "${1:-}" = --own-cups ]; then
    own_cups=yes
    shift
fi
src=$1
shift
packages=(printer-driver-kz libkzsettings-dev kz-printer-app)

fail() {
    echo "FAIL: $*"
    exit 1
}

export DEBIAN_FRONTEND=noninteractive
# Like an ordinary machine's: no container policy that forbids touching services.
[ "$own_cups" = no ] || rm -f /usr/sbin/policy-rc.d
echo "== install"
scheduler_ran=no
[ -e /run/cups/cups.sock ] && scheduler_ran=yes
apt-get install -y -q --no-install-recommends "$@" >/tmp/apt-install.log 2>&1 || {
    cat /tmp/apt-install.log
    fail "apt could not install the packages"
}
# Where no scheduler ran, the maintainer scripts must have started none.
if [ "$scheduler_ran" = no ] && [ -e /run/cups/cups.sock ]; then
    fail "installing the package started CUPS"
fi
dpkg -L "${packages[@]}" | grep -vx '/\.' | sort -u >/tmp/package-files.txt

# The root's own scheduler: a running CUPS is reloaded by the maintainer
# scripts, and an upgrade gives its KZ queues the new PPD.
reloads() {
    grep -c 'Full reload complete' /var/log/cups/error_log 2>/dev/null || true
}
wait_reloads() {
    local want=$1
    for _ in $(seq 100); do
        [ "$(reloads)" -ge "$want" ] && lpstat -r 2>/dev/null | grep -q 'is running' && return 0
        sleep 0.1
    done
    return 1
}
# It runs during the autopkgtests too (the upgrade test needs one), on its
# Unix socket only.
if [ "$own_cups" = yes ]; then
    echo "== a running CUPS"
    sed -i -e '/^\(Listen\|Port\|Browsing\|LogLevel\) /d' /etc/cups/cupsd.conf
    printf 'Listen /run/cups/cups.sock\nBrowsing No\nLogLevel info\n' >>/etc/cups/cupsd.conf
    /etc/init.d/cups start >/dev/null
    wait_reloads 1 || fail "the root's CUPS did not start"
fi

echo "== autopkgtest"
autopkgtest --no-built-binaries --output-dir /tmp/autopkgtest "$src" -- null >/tmp/autopkgtest.log 2>&1 || {
    tail -n 60 /tmp/autopkgtest.log
    fail "the autopkgtests failed"
}
cat /tmp/autopkgtest/summary
grep -h '^load: ' /tmp/autopkgtest.log || true

if [ "$own_cups" = yes ]; then
    # The PPD names the package's version, so that an upgrade's PPD is seen as new.
    version=$(dpkg-query -W -f='${Version}' printer-driver-kz)
    version=${version%-*}
    lpinfo -m | grep -xF "lsb/usr/korvu/korvu-kz5100.ppd Korvu KZ-5100, kzfilters $version" >/dev/null ||
        fail "lpinfo -m does not list the installed PPD as version $version: $(lpinfo -m | grep -i korvu)"
    grep -qxF "*FileVersion: \"$version\"" /usr/share/ppd/korvu/korvu-kz5100.ppd ||
        fail "the installed PPD's FileVersion is not $version"
    # A queue set up by an older package: another version in its NickName.
    # (Its name is not ours: CUPS keeps a deleted queue's .strings cache file.)
    sed -e 's/^\*NickName: "Korvu KZ-5100, kzfilters [0-9.]*"/*NickName: "Korvu KZ-5100, kzfilters 0.9"/' \
        /usr/share/ppd/korvu/korvu-kz5100.ppd >/tmp/old.ppd
    lpadmin -p oldqueue -v socket://127.0.0.1:9 -P /tmp/old.ppd 2>/dev/null || fail "lpadmin could not add a queue"
    before=$(reloads)
    apt-get install -y -q --reinstall --no-install-recommends "$@" >/tmp/apt-upgrade.log 2>&1 || {
        cat /tmp/apt-upgrade.log
        fail "apt could not install the packages again"
    }
    wait_reloads $((before + 1)) || fail "installing the package did not reload the running CUPS"
    grep -q 'kzfilters 0.9' /etc/cups/ppd/oldqueue.ppd &&
        fail "the existing queue kept its old PPD: $(grep -i 'ppd\|kz' /tmp/apt-upgrade.log)"
    cmp -s /etc/cups/ppd/oldqueue.ppd /usr/share/ppd/korvu/korvu-kz5100.ppd ||
        fail "the existing queue's new PPD is not the installed one"
    lpadmin -x oldqueue
fi

# After remove and again after purge: no file of the packages, no folder that
# only they used.
check_gone() {
    local path left=()
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ]; then
            # Folders shared with other packages stay (also /lib, a link to usr/lib).
            dpkg -S "$path" >/dev/null 2>&1 && continue
        fi
        left+=("$path")
    done </tmp/package-files.txt
    [ ${#left[@]} -eq 0 ] || fail "left after $1: ${left[*]}"
}
echo "== remove"
apt-get remove -y -q "${packages[@]}" >/tmp/apt-remove.log 2>&1 || {
    cat /tmp/apt-remove.log
    fail "apt could not remove the packages"
}
check_gone "apt remove"
if [ "$own_cups" = yes ]; then
    wait_reloads $((before + 2)) || fail "removing the package did not reload the running CUPS"
    /etc/init.d/cups stop >/dev/null
fi
echo "== purge"
# What dpkg still keeps after remove (its configuration and postrm); a package
# with neither is gone already.
kept=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'config-files' && kept+=("$p")
done
[ ${#kept[@]} -eq 0 ] || apt-get purge -y -q "${kept[@]}" >/tmp/apt-purge.log 2>&1 || {
    cat /tmp/apt-purge.log
    fail "apt could not purge the packages"
}
check_gone "apt purge"
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        fail "dpkg still knows $p: $(dpkg-query -W -f='${Status}' "$p")"
    fi
done
echo "package checks: installed, autopkgtests passed, removed and purged without a trace"
