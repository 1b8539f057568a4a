#!/usr/bin/env bash
# Installs what the build needs and runs every test: each stage in
# tools/check.d/, in name order, in a bash of its own. QUORVANE_STAGES="10 30"
# runs only the stages whose names start with those numbers.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "tools/check.sh installs the Debian packages its stages need that are missing (apt-get install)"
echo "and lets dpkg install i386 packages, for 32-bit Wine (dpkg --add-architecture i386). Quorvane's"
echo "own packages, and the other architectures' packages of the cross builds, go into a throwaway"
echo "root only: an installed quorvane or libquorvane* stays as it is. While the cross builds' tests run,"
echo "binfmt_misc entries of their own hand s390x and aarch64 programs to qemu-user."

QUORVANE_CHECK_TMP=$(mktemp -d /tmp/quorvane-check.XXXXXX)
export QUORVANE_CHECK_TMP
trap 'rm -rf "$QUORVANE_CHECK_TMP"' EXIT

for stage in tools/check.d/*.sh; do
    name=$(basename "$stage" .sh)
    if [ -n "${QUORVANE_STAGES:-}" ] && [[ " $QUORVANE_STAGES " != *" ${name%%-*} "* ]]; then
        continue
    fi
    echo "=== stage $name"
    start=$SECONDS
    if ! bash "$stage"; then
        echo "=== stage $name FAILED after $((SECONDS - start)) s"
        exit 1
    fi
    echo "=== stage $name passed in $((SECONDS - start)) s"
done
echo "=== all stages passed"
