#!/usr/bin/env bash
# The packages as an administrator meets them, on a root that may be changed
# (scripts/package-test.sh runs this in a throwaway one): install them with
# apt, run their autopkgtests against the installed files, remove and purge
# them, and check that nothing of theirs is left.
#   scripts/package-checks.sh SOURCE_DIR DEB...
set -euo pipefail
src=$1
shift
packages=(printer-driver-kz libkzsettings-dev)

fail() {
    echo "FAIL: $*"
    exit 1
}

export DEBIAN_FRONTEND=noninteractive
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

echo "== autopkgtest"
autopkgtest --no-built-binaries --output-dir /tmp/autopkgtest "$src" -- null >/tmp/autopkgtest.log 2>&1 || {
    tail -n 60 /tmp/autopkgtest.log
    fail "the autopkgtests failed"
}
cat /tmp/autopkgtest/summary

# After remove and again after purge: no file of the packages, no folder that
# only they used.
check_gone() {
    local path left=()
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            # Folders shared with other packages stay.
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
