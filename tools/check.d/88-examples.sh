# The documentation's programs, run as printed. First the pages show each
# file of examples/ whole (tests/consumers/readme_snippets.py). Then, in a
# copy of the tree with a HOME of its own, examples/c/build-and-link.sh:
# the documented build, the install under ~/.local and the first links,
# with pkg-config and with CMake. Against that installed tree: the C
# dlopen, C#, Free Pascal and Python ctypes examples, each first without
# the library where it looks (it must say so and fail) and then with it,
# printing the worked example's code. Last, the LoadLibrary example built
# with MinGW for both Windows architectures and run under Wine beside each
# DLL (the builds of stage 40 when they are there), and beside the DLL of
# the other architecture, where it must report error 193; and hello.c
# linked with each DLL's MinGW import library.
. "$(dirname "$0")/../lib.sh"
add_architecture i386
need_packages cmake ninja-build g++ pkg-config python3 mono-mcs mono-runtime fp-compiler \
    fp-units-rtl g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64

want=654321792703274
failed=0
root=$PWD
# The programs' failure to find the library is tried only where the system
# has no copy of its own.
system_copy=$(/sbin/ldconfig -p | grep -m1 'libquorvane\.so\.4 ' || true)
[ -z "$system_copy" ] || echo "== NOTE: the system has a libquorvane.so.4; the runs without the library are left out"
# expect WHAT COMMAND...: COMMAND prints the worked example's code (Wine's
# CR before the newline aside) and exits 0.
expect() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1) && [ "$(printf '%s\n' "$out" | tr -d '\r')" = "$want" ]; then
        echo "ok: $what"
    else
        printf 'FAIL: %s printed:\n%s\n' "$what" "$out" >&2
        failed=1
    fi
}
# refuses WHAT PATTERN COMMAND...: COMMAND fails with status 1 and a message
# matching PATTERN, as when the library is not where it looks.
refuses() {
    local what=$1 pattern=$2 out status=0
    shift 2
    if [ -n "$system_copy" ] && [[ "$what" != LoadLibrary* ]]; then
        return 0
    fi
    out=$("$@" 2>&1) || status=$?
    if [ "$status" -eq 1 ] && printf '%s\n' "$out" | grep -q -- "$pattern"; then
        echo "ok: $what: $(printf '%s\n' "$out" | tr -d '\r' | head -1)"
    else
        printf 'FAIL: %s: status %s, printed:\n%s\n' "$what" "$status" "$out" >&2
        failed=1
    fi
}

echo "== the files the pages show"
python3 tests/consumers/readme_snippets.py README.md .

work=$(mktemp -d /tmp/quorvane-examples.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/home" "$work/run"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$work/tree"

echo "== examples/c/build-and-link.sh in a copy of the tree, HOME=$work/home"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
(cd "$work/tree" && HOME=$work/home sh examples/c/build-and-link.sh >"$work/build.log" 2>&1) || {
    tail -40 "$work/build.log" >&2
    echo "examples: the documented build, install and link failed" >&2
    exit 1
}
[ "$(grep -cx "$want" "$work/build.log")" -eq 2 ] || {
    cat "$work/build.log" >&2
    echo "examples: hello did not print $want twice (pkg-config, CMake)" >&2
    exit 1
}
echo "ok: built, installed under ~/.local, hello linked with pkg-config and with CMake"
libdir=$work/home/.local/lib
[ -e "$libdir/libquorvane.so.4" ] || { echo "examples: no $libdir/libquorvane.so.4" >&2; exit 1; }
for file in bin/quorvane share/man/man1/quorvane.1.gz lib/cmake/Quorvane/QuorvaneConfig.cmake \
    lib/pkgconfig/quorvane.pc include/quorvane.h; do
    [ -e "$work/home/.local/$file" ] || { echo "examples: the install lacks $file" >&2; failed=1; }
done

cd "$work/run"
cp -R "$root"/examples/. .
with_library() { LD_LIBRARY_PATH=$libdir "$@"; }

echo "== C with dlopen"
cc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -o c/dlopen c/dlopen.c
refuses "dlopen without the library" "cannot load the library" c/dlopen
expect "dlopen" with_library c/dlopen

echo "== C# with mono"
(cd csharp && mcs -nologo -warnaserror+ -out:Hello.exe Hello.cs)
refuses "C# without the library" "cannot load the Quorvane library" mono csharp/Hello.exe
expect "C#" with_library mono csharp/Hello.exe

echo "== Free Pascal"
(cd pascal && fpc -v0ew -Sew hello.pas >fpc.log 2>&1) || { cat pascal/fpc.log >&2; failed=1; }
refuses "Free Pascal without the library" "cannot load libquorvane.so.4" pascal/hello
expect "Free Pascal" with_library pascal/hello
expect "Free Pascal, the library's path given" pascal/hello "$libdir/libquorvane.so.4"

echo "== Python ctypes"
refuses "Python without the library" "cannot load libquorvane.so.4" python3 python/hello_ctypes.py
expect "Python ctypes" with_library python3 python/hello_ctypes.py
expect "Python ctypes, the library's path given" python3 python/hello_ctypes.py "$libdir/libquorvane.so.4"

echo "== C with LoadLibrary, under Wine"
cd "$root"
for bits in 32 64; do
    if [ ! -e "build/mingw$bits/Quorvane.dll" ]; then
        echo "== building Quorvane.dll (preset mingw$bits)"
        { cmake --preset "mingw$bits" -B "$work/mingw$bits" -DQUORVANE_BUILD_TESTS=OFF &&
            cmake --build "$work/mingw$bits" --target quorvane; } >"$work/mingw$bits.log" 2>&1 ||
            { cat "$work/mingw$bits.log" >&2; exit 1; }
        cp "$work/mingw$bits/Quorvane.dll" "$work/mingw$bits/libQuorvane.dll.a" "$work/"
        mv "$work/Quorvane.dll" "$work/Quorvane$bits.dll"
        mv "$work/libQuorvane.dll.a" "$work/libQuorvane$bits.dll.a"
    else
        cp "build/mingw$bits/Quorvane.dll" "$work/Quorvane$bits.dll"
        cp "build/mingw$bits/libQuorvane.dll.a" "$work/libQuorvane$bits.dll.a"
    fi
done
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
wine wineboot --init >/dev/null 2>&1 || true
for target in 32:i686 64:x86_64; do
    bits=${target%%:*}
    other=$((96 - bits))
    dir=$work/win$bits
    mkdir "$dir"
    "${target#*:}-w64-mingw32-gcc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I include \
        -o "$dir/loadlibrary.exe" examples/c/loadlibrary.c
    refuses "LoadLibrary $bits-bit without the DLL" "error 126" wine "$dir/loadlibrary.exe"
    cp "$work/Quorvane$other.dll" "$dir/Quorvane.dll"
    refuses "LoadLibrary $bits-bit beside the $other-bit DLL" "error 193" wine "$dir/loadlibrary.exe"
    cp "$work/Quorvane$bits.dll" "$dir/Quorvane.dll"
    expect "LoadLibrary $bits-bit" wine "$dir/loadlibrary.exe"
    # hello.c unchanged, linked with MinGW's import library.
    mkdir "$dir/lib"
    cp "$work/libQuorvane$bits.dll.a" "$dir/lib/libQuorvane.dll.a"
    "${target#*:}-w64-mingw32-gcc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I include \
        -o "$dir/hello.exe" examples/c/hello.c -L "$dir/lib" -lQuorvane
    expect "hello.c $bits-bit, linked with libQuorvane.dll.a" wine "$dir/hello.exe"
done
wineserver -k 2>/dev/null || true

[ "$failed" -eq 0 ] || { echo "examples: some failed" >&2; exit 1; }
