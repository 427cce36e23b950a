#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds one configuration of CMakePresets.json, in build/NAME:
#   build.sh release|asan|fuzz [extra cmake args...]
# Warnings are errors in each. KZ_JOBS sets the parallel jobs (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
shift || true
case "$config" in
  release | asan | fuzz) ;;
  *) echo "usage: $0 release|asan|fuzz [cmake args...]" >&2; exit 2 ;;
esac
cmake --preset "$config" "$@" >/dev/null
cmake --build --preset "$config" -j "${KZ_JOBS:-$(nproc)}"
