# Quorvane.dll and quorvane.exe for 32-bit and 64-bit Windows: cross-built,
# the PE frame checked, Windows hosts (MinGW and MSVC-style) and the tool run
# under Wine, each zip packed and tried, and a build without llvm-dlltool.
# (Stage 42 checks that the builds are reproducible.)
. "$(dirname "$0")/../lib.sh"
add_architecture i386  # for wine32
need_packages g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 \
    python3-pefile clang lld llvm
# The Windows hosts check their codes against the native build's tool.
if [ ! -x build/ci/cli/quorvane ]; then
    cmake --preset ci >/dev/null
    cmake --build --preset ci --target quorvane_cli
fi
for preset in mingw32 mingw64; do
    build_and_test "$preset"
    tools/windows-zip.sh "build/$preset"
done

# Without llvm-dlltool (removed in a throwaway root) a Windows build still
# configures and installs the DLL, MinGW's import library and the .def,
# says that it makes no Quorvane.lib and leaves it out of the install and
# its README.txt; the Windows tests, whose MSVC-style host needs it, refuse
# to configure.
without_llvm_dlltool() {
    local build=$1 log=$1.log
    rm -f /usr/bin/llvm-dlltool* /usr/lib/llvm-*/bin/llvm-dlltool
    cmake --preset mingw64 -B "$build" -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_CLI=OFF >"$log" 2>&1 ||
        { cat "$log" >&2; echo "win32: the build does not configure without llvm-dlltool" >&2; return 1; }
    grep -h 'no Quorvane.lib' "$log" ||
        { echo "win32: the configure does not say that it makes no Quorvane.lib" >&2; return 1; }
    cmake --build "$build" >/dev/null
    cmake --install "$build" --prefix "$build/installed" >/dev/null
    for file in bin/Quorvane.dll lib/libQuorvane.dll.a lib/Quorvane.def; do
        [ -e "$build/installed/$file" ] || { echo "win32: no $file without llvm-dlltool" >&2; return 1; }
    done
    if [ -e "$build/installed/lib/Quorvane.lib" ] || grep -q Quorvane.lib "$build/installed/README.txt"; then
        echo "win32: Quorvane.lib is installed or listed in README.txt, though it was not made" >&2
        return 1
    fi
    if cmake --preset mingw64 -B "$build-tests" >"$log" 2>&1; then
        echo "win32: the Windows tests configured without llvm-dlltool" >&2
        return 1
    fi
    grep -q 'llvm-dlltool' "$log" || {
        cat "$log" >&2
        echo "win32: the Windows tests refused to configure, but not for want of llvm-dlltool" >&2
        return 1
    }
    echo "== the Windows tests refuse to configure without llvm-dlltool"
}
if tools/scratch-root.sh true 2>/dev/null; then
    echo "== a Windows build without llvm-dlltool, in a throwaway root"
    build=$(mktemp -d /tmp/quorvane-no-dlltool.XXXXXX)
    export -f without_llvm_dlltool
    status=0
    tools/scratch-root.sh bash -euo pipefail -c 'without_llvm_dlltool "$@"' _ "$build/build" || status=$?
    rm -rf "$build"
    [ "$status" -eq 0 ]
fi
