#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages from the working tree and checks them with
# lintian: build/package/printer-driver-kz_*.deb and libkzsettings-dev_*.deb.
# The build runs in a copy (build/package/src), because dpkg-buildpackage
# writes its results next to the source folder.
#   scripts/build-package.sh      (DEB_BUILD_OPTIONS passes through)
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/package
rm -rf "$out"
mkdir -p "$out/src"
# What git tracks and what it would track: no build folders, no editor files.
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$out/src"

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$jobs"
(cd "$out/src" && dpkg-buildpackage -us -uc -b) > "$out/build.log" 2>&1 || {
    tail -n 40 "$out/build.log"
    echo "the package build failed: $out/build.log" >&2
    exit 1
}

# Errors and warnings fail; the overrides in debian/ say why each one is kept.
lintian --allow-root --fail-on error,warning --info "$out"/*.changes
ls "$out"/*.deb
