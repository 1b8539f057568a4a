#!/usr/bin/env bash
# Usage: tools/scratch-root.sh COMMAND [ARG...]
# Runs COMMAND (as root) in a mount namespace of its own in which /usr, /etc
# and /var are overlays on the system's folders with their upper layers in a
# tmpfs: COMMAND may install and remove Debian packages there (dpkg -i,
# dpkg -r) and change any file under them, and every change is gone when it
# returns. Other folders (/tmp, the source tree) are the system's own.
# Exit status: COMMAND's; that of unshare or mount when the namespace or the
# overlays cannot be made ("tools/scratch-root.sh true" tells whether they can).
set -euo pipefail

if [ -z "${QUORVANE_SCRATCH_LAYERS:-}" ]; then
    layers=$(mktemp -d /tmp/quorvane-root.XXXXXX)
    trap 'rmdir "$layers"' EXIT
    status=0
    QUORVANE_SCRATCH_LAYERS=$layers unshare --mount --propagation private "$0" "$@" || status=$?
    exit "$status"
fi

layers=$QUORVANE_SCRATCH_LAYERS
unset QUORVANE_SCRATCH_LAYERS
mount -t tmpfs -o mode=0700 quorvane-root "$layers"
for dir in usr etc var; do
    mkdir "$layers/$dir" "$layers/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir,workdir=$layers/$dir.work" "/$dir"
done
exec "$@"
