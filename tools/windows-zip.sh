#!/usr/bin/env bash
# Usage: tools/windows-zip.sh BUILD
# Packs the Windows zip of the cross build in BUILD (preset mingw32 or
# mingw64), checks that it holds what a host links and loads, and runs,
# under Wine, hosts built from the unpacked zip alone: a MinGW host linked
# with the zip's libQuorvane.dll.a and with an import library made from its
# .def, and an MSVC-style host (clang, lld-link) linked with Quorvane.lib.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
version=$(cmake -P cmake/QuorvaneVersion.cmake)
cc=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCCompiler.cmake)
case "$(basename "${cc%-gcc*}")" in
    i686-w64-mingw32) name=win32 msvc_target=i686-pc-windows-msvc msvc_options=(/safeseh) ;;
    x86_64-w64-mingw32) name=win64 msvc_target=x86_64-pc-windows-msvc msvc_options=() ;;
    *) echo "$build is not a MinGW cross build ($cc)" >&2; exit 1 ;;
esac

scratch=$(mktemp -d /tmp/quorvane-zip.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "windows zip: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch" >/dev/null
zip=$scratch/Quorvane-$version-$name.zip
[ -f "$zip" ] || fail "cpack made no $(basename "$zip")"
top=Quorvane-$version-$name
listing=$(cmake -E tar tf "$zip")
entries=(bin/Quorvane.dll lib/libQuorvane.dll.a lib/Quorvane.lib lib/Quorvane.def
    include/quorvane.h include/quorvane_version.h lib/cmake/Quorvane/QuorvaneConfig.cmake
    README.txt LICENSE.txt)
if grep -qx 'QUORVANE_BUILD_CLI:BOOL=ON' "$build/CMakeCache.txt"; then
    entries+=(bin/quorvane.exe)
fi
for entry in "${entries[@]}"; do
    grep -qxF "$top/$entry" <<<"$listing" || fail "$(basename "$zip") lacks $entry"
done
echo "== $(basename "$zip"): $(grep -vc '/$' <<<"$listing") files"
(cd "$scratch" && cmake -E tar xf "$zip")
tree=$scratch/$top
[ "$(grep -c $'\r$' "$tree/README.txt")" = "$(wc -l <"$tree/README.txt")" ] ||
    fail "README.txt has lines that do not end in CRLF"

# run_host DIR EXE: runs EXE beside the zip's DLL, in a folder of its own.
run_host() {
    cp "$tree/bin/Quorvane.dll" "$1/"
    (cd "$1" && WINEPREFIX=$build/wineprefix "$OLDPWD/cmake/wine-run.sh" "$2")
}

"${cc%-gcc*}-dlltool" -k -d "$tree/lib/Quorvane.def" -l "$scratch/fromdef.a"
for implib in "$tree/lib/libQuorvane.dll.a" "$scratch/fromdef.a"; do
    host=$scratch/mingw-$(basename "$implib" .a)
    mkdir "$host"
    "$cc" -std=c99 -Wall -Wextra -Werror -static -I "$tree/include" -o "$host/consumer.exe" \
        tests/consumers/win32-zip/consumer.c "$implib"
    echo "== MinGW host linked with $(basename "$implib")"
    run_host "$host" consumer.exe
done

host=$scratch/msvc
mkdir "$host"
clang --target="$msvc_target" -ffreestanding -fno-builtin -O2 -Wall -Wextra -Werror \
    -I "$tree/include" -I tests -I "$build/tests/vectors" -c tests/win32/MsvcHost.c -o "$host/host.obj"
lld-link /nologo /nodefaultlib /entry:HostStart /subsystem:console "${msvc_options[@]}" \
    /out:"$host/host.exe" "$host/host.obj" "$tree/lib/Quorvane.lib" "$build/tests/win32/kernel32.lib"
echo "== MSVC-style host linked with Quorvane.lib"
run_host "$host" host.exe
