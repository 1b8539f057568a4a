#!/usr/bin/env bash
# Usage: tools/consumers.sh PREFIX
# Builds and runs the host projects of tests/consumers (C with pkg-config,
# C++ with find_package, Python with ctypes, C# with mono, Free Pascal)
# against the Quorvane installed under PREFIX: a scratch prefix, or /usr for
# the system's. Each is built from a copy outside the source tree, and only
# PREFIX is searched. First it checks that the files the README and docs/
# show are shown as they are (tests/consumers/readme_snippets.py).
set -euo pipefail
prefix=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
consumers=$root/tests/consumers

unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
library=$(find "$prefix"/lib* -maxdepth 2 -name libquorvane.so -print -quit)
[ -n "$library" ] || { echo "no libquorvane.so under $prefix" >&2; exit 1; }
libdir=$(dirname "$library")
if [ "$prefix" != /usr ]; then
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

# loads_prefix: passes a consumer's report through; its line "library: PATH"
# (the library as the process mapped it) must name a file under PREFIX.
loads_prefix() {
    local line loaded=
    while IFS= read -r line; do
        printf '%s\n' "$line"
        [[ "$line" != "library: "* ]] || loaded=$(realpath -q "${line#library: }") || true
    done
    case "$loaded" in
        "$prefix"/*) ;;
        *) echo "the consumer loaded libquorvane from '$loaded', not from $prefix" >&2; return 1 ;;
    esac
}

readme_snippets() {
    python3 "$consumers/readme_snippets.py" "$root/README.md" "$root"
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
    python3 "$work/python/consumer.py" | loads_prefix
}

csharp_mono() {
    mcs -nologo -warnaserror+ -out:"$work/csharp/consumer.exe" "$work/csharp/Consumer.cs" &&
        mono "$work/csharp/consumer.exe" | loads_prefix
}

# Built in Delphi-Unicode mode with warnings as errors, so that any string
# conversion on the way to the library fails the build.
pascal_fpc() {
    local dir=$work/pascal
    mkdir -p "$dir/units"
    if ! fpc -v0ew -Sew -FU"$dir/units" "-Fl$libdir" -o"$dir/consumer" \
        "$dir/consumer.pas" >"$dir/fpc.log" 2>&1; then
        cat "$dir/fpc.log" >&2
        return 1
    fi
    uses_prefix "$dir/consumer" && "$dir/consumer"
}

failed=()
for consumer in readme_snippets c_pkgconfig cxx_cmake python_ctypes csharp_mono pascal_fpc; do
    echo "== consumer $consumer against $prefix"
    "$consumer" || failed+=("$consumer")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "consumers failed against $prefix: ${failed[*]}" >&2
    exit 1
fi
