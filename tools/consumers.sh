#!/usr/bin/env bash
# Usage: tools/consumers.sh PREFIX
# Builds and runs the host projects of tests/consumers (C with pkg-config,
# C++ with find_package, Python with ctypes) against the Quorvane installed
# under PREFIX: a scratch prefix, or /usr for the system's. Each is built
# from a copy outside the source tree, and only PREFIX is searched.
set -euo pipefail
prefix=$(realpath "$1")
consumers=$(cd "$(dirname "$0")/../tests/consumers" && pwd)

unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
if [ "$prefix" != /usr ]; then
    library=$(find "$prefix"/lib* -maxdepth 2 -name libquorvane.so -print -quit)
    [ -n "$library" ] || { echo "no libquorvane.so under $prefix" >&2; exit 1; }
    libdir=$(dirname "$library")
    export LD_LIBRARY_PATH=$libdir PKG_CONFIG_PATH=$libdir/pkgconfig CMAKE_PREFIX_PATH=$prefix
fi

work=$(mktemp -d /tmp/quorvane-consumers.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -R "$consumers"/. "$work"

# uses_prefix PROGRAM: the loader resolves libquorvane for PROGRAM under PREFIX.
uses_prefix() {
    local resolved
    resolved=$(ldd "$1" | awk '$1 ~ /^libquorvane\.so/ { print $3 }')
    resolved=$(realpath -q "$resolved") || true
    case "$resolved" in
        "$prefix"/*) ;;
        *) echo "$1 loads libquorvane from '$resolved', not from $prefix" >&2; return 1 ;;
    esac
}

c_pkgconfig() {
    make -s -C "$work/c-pkgconfig" consumer &&
        uses_prefix "$work/c-pkgconfig/consumer" &&
        "$work/c-pkgconfig/consumer"
}

cxx_cmake() {
    cmake -S "$work/cxx-cmake" -B "$work/cxx-cmake/build" -G Ninja -DCMAKE_BUILD_TYPE=Release |
        grep -- '-- Quorvane ' &&
        cmake --build "$work/cxx-cmake/build" >/dev/null &&
        uses_prefix "$work/cxx-cmake/build/consumer" &&
        "$work/cxx-cmake/build/consumer"
}

python_ctypes() {
    python3 "$work/python/consumer.py"
}

failed=()
for consumer in c_pkgconfig cxx_cmake python_ctypes; do
    echo "== consumer $consumer against $prefix"
    "$consumer" || failed+=("$consumer")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "consumers failed against $prefix: ${failed[*]}" >&2
    exit 1
fi
