#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole chain of a KZ queue without a scheduler: the bundled three-page A4
# office document goes through kzprefilter, which starts kzmainfilter, which
# renders it with Ghostscript and pipes the pages into ppmtokzraster;
# kzrasterinfo then checks the stream and draws each page as a PNG picture.
# Expects a release build (scripts/build.sh release: build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo
stage=$out/stage
rm -rf "$stage" "$out"/chain-*
mkdir -p "$out/spool"

# Installed as a packager would (the filters go wherever the build puts them,
# the scheduler's filter folder), then the PPD pointed at this main filter.
DESTDIR="$PWD/$stage" cmake --install build/release --prefix /usr >/dev/null
prefilter=$(find "$stage" -path '*/filter/kzprefilter' -type f)
filters=${prefilter%/kzprefilter}
cmake "-DSOURCE=$stage/usr/share/ppd/korvu/korvu-kz5100.ppd" "-DTARGET=$out/chain.ppd" \
    "-DMAIN_FILTER=$PWD/$filters/kzmainfilter" -P cmake/configure-ppd.cmake

echo "== samples/sample-a4.ps: kzprefilter -> kzmainfilter -> Ghostscript -> ppmtokzraster =="
status=0
(PPD="$out/chain.ppd" TMPDIR="$out/spool" exec -a kz5100 "$filters/kzprefilter" 1 demo sample 1 "" \
    samples/sample-a4.ps >"$out/chain-sample-a4.kzr") || status=$?
echo "exit status $status, $(stat -c %s "$out/chain-sample-a4.kzr") bytes of raster," \
    "spool files left: $(find "$out/spool" -mindepth 1 | wc -l)"
echo "== kzrasterinfo: what the printer receives (A4 from the document's own feature comments) =="
build/release/tools/kzrasterinfo --png "$out/chain-page" "$out/chain-sample-a4.kzr"
echo "previews: $(ls "$out"/chain-page-*.png | tr '\n' ' ')"
rm -f "$out/chain-sample-a4.kzr"
