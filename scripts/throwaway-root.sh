#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command as root in a throwaway copy of this machine's root folder: an
# overlay over / whose changes go to memory, inside a mount namespace of its
# own, so that nothing the command installs or removes reaches the machine.
#   scripts/throwaway-root.sh WORK_DIR COMMAND [ARG...]
# WORK_DIR/tmp becomes the root's /tmp and outlives it (its results go there);
# /run starts empty, so no service of the machine is seen as running. At the
# end WORK_DIR/tmp/root-changes.txt lists every file the command left changed
# in the root, relative to it. Exit 2 when no such root can be made here.
set -euo pipefail
if [ "${KZ_IN_THROWAWAY_NAMESPACE:-}" != 1 ]; then
    work=$(cd "$1" && pwd)
    shift
    mkdir -p "$work/tmp" && chmod 1777 "$work/tmp"
    if ! unshare --mount true 2>/dev/null; then
        echo "no mount namespace can be made here" >&2
        exit 2
    fi
    KZ_IN_THROWAWAY_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$work" "$@"
fi

work=$1
shift
layers=$work/layers
mkdir -p "$layers"
mount -t tmpfs -o mode=755 kz-throwaway "$layers"
mkdir "$layers/upper" "$layers/work" "$layers/root"
mount -t overlay kz-throwaway -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" "$layers/root" || {
    echo "no overlay over / can be mounted here" >&2
    exit 2
}
root=$layers/root
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount -t tmpfs -o mode=755 kz-run "$root/run"
mount --bind "$work/tmp" "$root/tmp"

status=0
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@" || status=$?
(cd "$layers/upper" && find . -mindepth 1 ! -type d ! -type c | sed 's|^\.||' | sort) >"$work/tmp/root-changes.txt"
exit "$status"
