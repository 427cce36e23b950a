#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the bundled A4 office document through the whole filter chain with the
# bundled PPD, as a queue would, and shows what the printer would receive.
# scripts/demo-raster.sh and scripts/demo-prefilter.sh show the two filters alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release >/dev/null
scripts/demo-chain.sh
