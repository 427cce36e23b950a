# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The KZ CUPS queue beside the application: the build's filters and PPD
# installed into a private scheduler (e2e/private-cupsd.sh), printing through
# the project's copying backend into ROOT/cups/out/kz.out.
#
#   kz_queue_setup ROOT BUILD_DIR FILTER_DIR PPD_DIR   install, start, add queue "kz"
#   kz_queue_print OUT LP_ARGS...                       print, wait, move the output to OUT

KZ_QUEUE_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KZ_SOURCE_DIR=$(cd "$KZ_QUEUE_HERE/../.." && pwd)
# shellcheck source=e2e/private-cupsd.sh
source "$KZ_SOURCE_DIR/e2e/private-cupsd.sh"

kz_queue_setup() {
    local root=$1 build=$2 filter_dir=$3 ppd_dir=$4 f
    DESTDIR="$root/stage" cmake --install "$build" --component filters >/dev/null
    cupsd_setup "$root/cups"
    for f in ppmtokzraster kzprefilter kzmainfilter; do
        install -m 0755 "$root/stage$filter_dir/$f" "$CUPSD_ROOT/lib/filter/$f"
    done
    # The main filter looks for its monochrome profile and kzrender beside itself first.
    find "$root/stage" -name kz-monochrome.icc -exec install -m 0644 {} "$CUPSD_ROOT/lib/filter/" \;
    find "$root/stage" -name kzrender -type f -exec install -m 0755 {} "$CUPSD_ROOT/lib/filter/" \;
    install -m 0755 "$KZ_SOURCE_DIR/e2e/kzcopy" "$CUPSD_ROOT/lib/backend/kzcopy"
    cmake "-DSOURCE=$root/stage$ppd_dir/korvu-kz5100.ppd" "-DTARGET=$root/kz5100.ppd" \
        "-DMAIN_FILTER=$CUPSD_ROOT/lib/filter/kzmainfilter" -P "$KZ_SOURCE_DIR/cmake/configure-ppd.cmake"
    cupsd_start || return 1
    lpadmin -p kz -E -v "kzcopy:$CUPSD_ROOT/out/kz.out" -P "$root/kz5100.ppd" 2>/dev/null
}

kz_queue_print() {
    local out=$1 reply job state
    shift
    reply=$(lp -d kz "$@") || { echo "lp refused the job: $reply" >&2; return 1; }
    reply=${reply#request id is kz-}
    job=${reply%% *}
    state=$(wait_job "$job" 120) || true
    [ "$state" = completed ] || { echo "CUPS job $job ended as '$state'" >&2; return 1; }
    mv "$CUPSD_ROOT/out/kz.out" "$out"
}
