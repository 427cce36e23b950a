#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages and checks them with lintian, then installs them
# in a throwaway root (scripts/throwaway-root.sh: the machine itself is never
# changed) and there runs their autopkgtests against the installed files,
# removes and purges them (scripts/package-checks.sh) and checks that the root
# holds no file of theirs afterwards. Needs root. Logs: build/package-test/.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

# Stripped, no debug-symbol packages, no tests inside the build: the tests run
# on the installed packages below.
DEB_BUILD_OPTIONS="nocheck noautodbgsym" scripts/build-package.sh
debs=()
for d in build/package/*.deb; do
    debs+=("$src/$d")
done

work=build/package-test
rm -rf "$work"
mkdir -p "$work/tmp/input/src"
# The throwaway root sees neither the checkout (a fresh /tmp hides it when it
# lies under /tmp, and lp cannot enter a 0700 home) nor anything of this
# machine's /tmp: what it runs is copied into its own /tmp, open to lp.
input=$work/tmp/input
cp scripts/package-checks.sh "$input/"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$input/src"
cp "${debs[@]}" "$input/"
chmod -R go+rX,go-w "$input"
inner_debs=()
for d in "${debs[@]}"; do
    inner_debs+=("/tmp/input/$(basename "$d")")
done
status=0
scripts/throwaway-root.sh "$work" /tmp/input/package-checks.sh --own-cups /tmp/input/src "${inner_debs[@]}" ||
    status=$?
if [ "$status" -eq 2 ]; then
    # A machine that is itself thrown away (a CI runner without mount
    # namespaces) may take the packages directly.
    if [ "${KZ_PACKAGE_TEST_ON_SYSTEM:-}" != 1 ]; then
        echo "skipped: no throwaway root can be made here (mount namespace and overlayfs);"
        echo "KZ_PACKAGE_TEST_ON_SYSTEM=1 installs into this machine and removes again"
        exit 77
    fi
    if dpkg-query -W -f='${Status}' printer-driver-kz 2>/dev/null | grep -q installed; then
        echo "FAIL: printer-driver-kz is installed on this machine already: not touching it"
        exit 1
    fi
    echo "installing into this machine (KZ_PACKAGE_TEST_ON_SYSTEM=1)"
    exec scripts/package-checks.sh "$src/build/package/src" "${debs[@]}"
fi
[ "$status" -eq 0 ] || exit 1

# Whatever the install and the tests changed in the root, nothing of ours may remain.
left=$(grep -iE 'kz|korvu' "$work/tmp/root-changes.txt" || true)
if [ -n "$left" ]; then
    echo "FAIL: left in the root after purge: $left"
    exit 1
fi
echo "package test: built, lintian clean, autopkgtests passed, nothing left after purge"
