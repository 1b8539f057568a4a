# Quorvane.dll and quorvane.exe for 32-bit and 64-bit Windows: cross-built,
# the PE frame checked, Windows hosts (MinGW and MSVC-style) and the tool run
# under Wine, two builds compared byte for byte, and each zip packed and
# tried.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    unset QUORVANE_APT_UPDATED  # the package lists must now cover i386
fi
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
