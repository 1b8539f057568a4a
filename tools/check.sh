#!/usr/bin/env bash
# Installs what the build needs and runs every test: each stage in
# tools/check.d/, in name order. QUORVANE_STAGES="10 30" runs only the
# stages whose names start with those numbers.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

for stage in tools/check.d/*.sh; do
    name=$(basename "$stage" .sh)
    if [ -n "${QUORVANE_STAGES:-}" ] && [[ " $QUORVANE_STAGES " != *" ${name%%-*} "* ]]; then
        continue
    fi
    echo "=== stage $name"
    start=$SECONDS
    . "$stage"
    echo "=== stage $name passed in $((SECONDS - start)) s"
done
echo "=== all stages passed"
