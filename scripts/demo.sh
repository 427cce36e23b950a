#!/usr/bin/env bash
# Runs a sample page through the filters with the bundled PPD.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
scripts/demo-raster.sh
scripts/demo-prefilter.sh
