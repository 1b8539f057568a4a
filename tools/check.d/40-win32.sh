# Quorvane.dll: cross-built for 32-bit Windows, its PE frame checked, and
# 32-bit Windows hosts run against it under Wine.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    unset QUORVANE_APT_UPDATED  # the package lists must now cover i386
fi
need_packages g++-mingw-w64-i686-win32 wine wine32:i386 python3-pefile
# quorvane.exe takes std::thread from the compilers of the POSIX thread model.
need_packages g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
# The Windows host checks its codes against the native build's tool.
if [ ! -x build/ci/cli/quorvane ]; then
    cmake --preset ci >/dev/null
    cmake --build --preset ci --target quorvane_cli
fi
build_and_test mingw32
