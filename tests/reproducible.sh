#!/bin/sh
# Usage: reproducible.sh PRESET [CMAKE_ARG...]
# Builds and installs the configure preset PRESET twice, from two copies of
# the source tree in folders of different names and lengths: each copy is
# configured with the preset itself (its generator, toolchain file,
# compilers and cache variables), then CMAKE_ARGs, in this environment (its
# CFLAGS, CXXFLAGS and LDFLAGS too), and without the tests. Compares the two
# installed trees byte for byte: prints each file with its type (file -b),
# or lists the files that differ and exits 1. KEEP=1 keeps the builds for a
# closer look.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 PRESET [CMAKE_ARG...]" >&2; exit 2; }
preset=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd)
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
    (
        cd "$work/$copy"
        quiet cmake --preset "$preset" -DQUORVANE_BUILD_TESTS=OFF "$@"
        # The presets build in build/PRESET.
        [ -f "build/$preset/CMakeCache.txt" ] || { echo "preset $preset did not configure build/$preset" >&2; exit 1; }
        quiet cmake --build "build/$preset"
        quiet env DESTDIR="$work/$copy-installed" cmake --install "build/$preset" --prefix /opt/quorvane
    )
done

cd "$work"
if diff -r one/quorvane-installed second-copy/quorvane-source-installed; then
    echo "two builds of the preset $preset in different folders installed the same bytes:"
    (cd one/quorvane-installed && find . -type f | sort | while read -r file; do
        echo "$file: $(file -b "$file")"
    done)
else
    echo "two builds of the preset $preset in different folders installed different files" >&2
    exit 1
fi
