#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs kzprefilter as the scheduler would: on a bundled office document, with
# the bundled PPD naming a demo main filter that shows what it was handed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release >/dev/null
build=build/release/prefilter
document=samples/office-letter.ps

work=$(mktemp -d "${TMPDIR:-/tmp}/kzdemo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/spool"
# The main filter must be a file that nobody but its owner may change.
install -m 0755 build/release/samples/kzdemo-main-filter "$work/kzdemo-main-filter"
ppd_source=ppd/korvu-kz5100.ppd
grep -v '^\*KVMainFilter' "$ppd_source" > "$work/kz5100.ppd"
printf '%s\n' "*KVMainFilter: \"$work/kzdemo-main-filter\"" >> "$work/kz5100.ppd"

run() {  # title options [file]; started as the scheduler does, under the queue's name
  local status=0
  (PPD="$work/kz5100.ppd" TMPDIR="$work/spool" exec -a kz5100 "$build/kzprefilter" 42 alice "$1" 1 "${@:2}") ||
    status=$?
  echo "kzprefilter exit status: $status; spool files left: $(find "$work/spool" -mindepth 1 | wc -l)"
}

echo "== kzprefilter, PPD from $ppd_source =="
echo "== 1. $document: a listed office suite, so its feature comments replace the options"
run "Office letter" "PageSize=Letter sides=one-sided" "$document"
echo
echo "== 2. the same document from standard input, its creator changed to another program"
sed 's/^%%Creator:.*/%%Creator: groff version 1.22.4/' "$document" |
  run "Office letter" "PageSize=Letter sides=one-sided"
