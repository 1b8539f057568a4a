# Quorvane.dll and quorvane.exe for 32-bit and 64-bit Windows: cross-built,
# the PE frame checked, Windows hosts (MinGW and MSVC-style) and the tool run
# under Wine, two builds compared byte for byte, and each zip packed and
# tried.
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
