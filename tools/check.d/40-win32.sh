# Quorvane.dll: cross-built for 32-bit Windows, its PE frame checked, and
# 32-bit Windows hosts run against it under Wine.
. "$(dirname "$0")/../lib.sh"
add_architecture i386  # for wine32
need_packages g++-mingw-w64-i686-win32 wine wine32:i386 python3-pefile
# The Windows host checks its codes against the native build's tool.
if [ ! -x build/ci/cli/quorvane ]; then
    cmake --preset ci >/dev/null
    cmake --build --preset ci --target quorvane_cli
fi
build_and_test mingw32
