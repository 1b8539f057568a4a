#!/bin/sh
# Usage: reproducible.sh SOURCE [CMAKE_ARG...]
# Builds and installs the project twice, from two copies of SOURCE in
# folders of different names and lengths, configured with CMAKE_ARGs, and
# compares the two installed trees byte for byte. Lists the files that
# differ and exits 1 if any do. KEEP=1 keeps the builds for a closer look;
# QUORVANE_CMAKE names the cmake to use.
set -eu
source=$1
shift
cmake=${QUORVANE_CMAKE:-cmake}
work=$(mktemp -d /tmp/quorvane-reproducible.XXXXXX)
if [ -n "${KEEP:-}" ]; then
    echo "the builds stay in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

# quiet COMMAND...: runs COMMAND, showing its output only if it fails.
quiet() {
    "$@" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
}

for copy in one/quorvane second-copy/quorvane-source; do
    mkdir -p "$work/$copy"
    tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/$copy" -xf -
    quiet "$cmake" -S "$work/$copy" -B "$work/$copy/build" -G Ninja -DQUORVANE_BUILD_TESTS=OFF "$@"
    quiet "$cmake" --build "$work/$copy/build" -j 4
    quiet env DESTDIR="$work/$copy-installed" "$cmake" --install "$work/$copy/build" --prefix /opt/quorvane
done

cd "$work"
if diff -r one/quorvane-installed second-copy/quorvane-source-installed; then
    echo "two builds in different folders installed the same bytes:"
    (cd one/quorvane-installed && find . -type f | sort)
else
    echo "two builds in different folders installed different files" >&2
    exit 1
fi
