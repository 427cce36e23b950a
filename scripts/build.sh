#!/usr/bin/env bash
# Configures and builds one configuration: build.sh release|asan [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
shift || true
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DKZ_SANITIZE=ON) ;;
  *) echo "usage: $0 release|asan" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -DKZ_WERROR=ON "${flags[@]}" "$@" >/dev/null
cmake --build "build/$config" -j "$(nproc)"
