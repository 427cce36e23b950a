#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that building, the demo and the tests need, if any is missing.
set -euo pipefail

packages=(
  g++ make cmake pkg-config      # toolchain
  libcups2-dev                   # libcups: PPD parser, options, temporary files
  libgtest-dev                   # GoogleTest
  libpng-dev                     # page previews
  liblcms2-dev                   # the monochrome output profile, made at build time
  libseccomp-dev                 # the system calls Ghostscript's sandbox takes away
  cups-client                    # cupstestppd, lp, lpstat, lpadmin
  cups cups-daemon cups-ipp-utils  # a private scheduler for the end-to-end test
  cups-filters                   # the stock generic raster driver the queue benchmark compares with
  ghostscript                    # renders PostScript to PPM pages
  libgs-dev                      # Ghostscript's library, which kzrender renders with
  libpappl-dev                   # PAPPL, for kz-printer-app
  netpbm                         # pamcut, for the raster benchmark
  clang libclang-rt-14-dev       # libFuzzer builds
  clang-format clang-tidy git    # house style and static check over the tracked files
  valgrind                       # memcheck run
  time                           # peak memory in the benchmarks
  dpkg-dev debhelper lintian autopkgtest  # the Debian packages, checked and tested installed
)

missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}; run this as root or install them." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
