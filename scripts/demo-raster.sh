#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the bundled two-page PostScript sample to PPM at 600 dpi, feeds it
# through ppmtokzraster with the bundled PPD as an A4 job, and shows the pages
# of the raster stream with kzrasterinfo. Expects a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/raster
out=build/demo
mkdir -p "$out"
export PPD=$PWD/ppd/korvu-kz5100.ppd

echo "== raster filter: samples/sample-page.ps, A4, 600 dpi =="
# Ghostscript writes one PPM page after another to its standard output, as a
# queue's filter chain would hand them to ppmtokzraster.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600 -sPAPERSIZE=a4 -dFIXEDMEDIA \
   -sOutputFile=- samples/sample-page.ps |
  "$bin/ppmtokzraster" 1 demo "sample page" 1 "PageSize=A4" > "$out/sample-a4.kzr"
echo "ppmtokzraster: exit status 0, wrote $out/sample-a4.kzr ($(stat -c %s "$out/sample-a4.kzr") bytes)"
echo "pages as the printer receives them (4961 x 7016 pixels in, cut to the A4 printable area):"
"$bin/../tools/kzrasterinfo" "$out/sample-a4.kzr"
