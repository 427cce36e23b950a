#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The install as packagers run it: cmake --install with DESTDIR and a prefix.
#
#   install-layout-test.sh BUILD_DIR FILTER_DIR PPD_DIR MIME_DIR LIB_DIR
#
# FILTER_DIR and MIME_DIR are the configured filter and MIME folders (absolute);
# PPD_DIR the configured PPD folder, relative to the prefix or absolute; LIB_DIR
# the library folder relative to the prefix. Then the uninstall target must
# take back every file.
set -euo pipefail

build=$1
filter_dir=$2
ppd_dir=$3
mime_dir=$4
lib_dir=$5
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

for prefix in /usr /opt/korvu; do
    dest="$stage$prefix"
    DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
    for f in ppmtokzraster kzprefilter kzmainfilter; do
        path="$dest$filter_dir/$f"
        [ -f "$path" ] || fail "$f is not in $filter_dir (prefix $prefix)"
        mode=$(stat -c %a "$path")
        [ "$mode" = 755 ] || fail "$f has mode $mode, not 755"
    done
    [ -x "$dest$prefix/bin/kzrasterinfo" ] || fail "kzrasterinfo is not in $prefix/bin"
    [ -f "$dest$prefix/$lib_dir/libkzsettings.a" ] || fail "libkzsettings.a is not in $prefix/$lib_dir"
    [ -f "$dest$prefix/$lib_dir/cmake/kzsettings/kzsettingsConfig.cmake" ] ||
        fail "the kzsettings CMake package is not in $prefix/$lib_dir/cmake"
    grep -qx 'application/vnd.korvu-kz' "$dest$mime_dir/kzfilters.types" || fail "no MIME type in $mime_dir"
    [ -f "$dest$mime_dir/kzfilters.convs" ] || fail "no MIME conversion in $mime_dir"
    for f in ppmtokzraster kzprefilter kzmainfilter kzrasterinfo kzjobsettings; do
        [ -f "$dest$prefix/share/man/man1/$f.1" ] || fail "no man page for $f"
    done
    case "$ppd_dir" in
        /*) ppd="$dest$ppd_dir/korvu-kz5100.ppd" ;;
        *) ppd="$dest$prefix/$ppd_dir/korvu-kz5100.ppd" ;;
    esac
    [ -f "$ppd" ] || fail "no PPD at ${ppd#"$dest"} (prefix $prefix)"
    [ "$(stat -c %a "$ppd")" = 644 ] || fail "the PPD has mode $(stat -c %a "$ppd")"

    main=$(grep '^\*KVMainFilter:' "$ppd")
    [ "$main" = "*KVMainFilter: \"$filter_dir/kzmainfilter\"" ] || fail "PPD names the main filter as $main"
    grep -qx '\*cupsFilter2: "application/vnd.cups-postscript application/vnd.korvu-kz 100 kzprefilter"' "$ppd" ||
        fail "PPD does not route PostScript to kzprefilter"
    grep -qx '\*cupsFilter: "application/vnd.cups-postscript 100 kzprefilter"' "$ppd" ||
        fail "PPD has no route for schedulers older than CUPS 1.5"
    # With the filters where the PPD expects them, nothing is missing. (Run by
    # an ordinary user the stage's filters are that user's, not root's as
    # cupstestppd asks: only that is forgiven then.)
    checked=$(cupstestppd -R "$dest" "$ppd" 2>&1 || true)
    grep -qE ': (PASS|FAIL)$' <<<"$checked" || fail "cupstestppd did not check the installed PPD: $checked"
    problems=$(grep '\*\*FAIL\*\*' <<<"$checked" || true)
    [ "$(id -u)" -eq 0 ] || problems=$(grep -v 'Bad permissions on cupsFilter2\? file ' <<<"$problems" || true)
    [ -z "$problems" ] || fail "cupstestppd rejects the installed PPD: $problems"

    DESTDIR="$dest" cmake --build "$build" --target uninstall >/dev/null || fail "uninstall failed (prefix $prefix)"
    left=$(find "$dest" ! -type d -o -type d \( -path '*/ppd/korvu' -o -path '*/cmake/kzsettings' \))
    [ -z "$left" ] || fail "left after uninstall (prefix $prefix): $left"
done
echo "install layout: filters in $filter_dir, PPD under $ppd_dir, MIME files in $mime_dir, uninstall: passed"
