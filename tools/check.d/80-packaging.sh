# Packaging: a release build installed into a scratch prefix, with the
# consumer projects run against it; the Debian packages of the deb preset,
# checked by lintian and for their contents, then installed into a throwaway
# root (tools/scratch-root.sh), where the consumers run against them and the
# packages are removed again. (The Windows zips are packed and tried in the
# Windows stage.)
# Whatever quorvane or libquorvane* package the system had before is left as
# it was, and the stage checks that it is.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ make pkg-config python3 dpkg-dev file binutils groff-base lintian
# The C# and Free Pascal consumers.
need_packages mono-mcs mono-runtime fp-compiler fp-units-rtl

version=$(sed -n 's/^#define QUORVANE_VERSION_STRING "\(.*\)"$/\1/p' include/quorvane_version.h)
soname=libquorvane.so.${version%%.*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib_package=libquorvane${version%%.*}

# The files a release install must hold, relative to its prefix.
installed_files=(
    bin/quorvane
    include/quorvane.h
    include/quorvane_version.h
    lib/libquorvane.so
    "lib/$soname"
    "lib/libquorvane.so.$version"
    lib/cmake/Quorvane/QuorvaneConfig.cmake
    lib/cmake/Quorvane/QuorvaneConfigVersion.cmake
    lib/cmake/Quorvane/QuorvaneTargets.cmake
    lib/pkgconfig/quorvane.pc
    share/man/man1/quorvane.1.gz
    share/doc/quorvane/LICENSE
)

# Where the Debian packages put the main files: "PACKAGE PATH".
package_files=(
    "$lib_package usr/lib/$multiarch/$soname"
    "$lib_package usr/lib/$multiarch/libquorvane.so.$version"
    "libquorvane-dev usr/lib/$multiarch/libquorvane.so"
    "libquorvane-dev usr/include/quorvane.h"
    "libquorvane-dev usr/include/quorvane_version.h"
    "libquorvane-dev usr/lib/$multiarch/cmake/Quorvane/QuorvaneConfig.cmake"
    "libquorvane-dev usr/lib/$multiarch/pkgconfig/quorvane.pc"
    "quorvane usr/bin/quorvane"
    "quorvane usr/share/man/man1/quorvane.1.gz"
)
packages=("$lib_package" libquorvane-dev quorvane)

fail() {
    echo "packaging: $*" >&2
    return 1
}

scratch=$(mktemp -d /tmp/quorvane-packaging.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# check_prefix PREFIX: the installed tree is complete and works.
check_prefix() {
    local prefix=$1 file found
    for file in "${installed_files[@]}"; do
        [ -e "$prefix/$file" ] || fail "cmake --install did not install $file"
    done
    [ "$(readlink "$prefix/lib/libquorvane.so")" = "$soname" ] &&
        [ "$(readlink "$prefix/lib/$soname")" = "libquorvane.so.$version" ] ||
        fail "the library's links are not libquorvane.so -> $soname -> .so.$version"
    found=$(readelf -d "$prefix/lib/libquorvane.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$found" = "$soname" ] || fail "SONAME is '$found', not $soname"
    found=$(LD_LIBRARY_PATH=$prefix/lib "$prefix/bin/quorvane" code -p 654321 123456789012345)
    [ "$found" = 654321792703274 ] || fail "the installed tool printed '$found'"
    cmp -s LICENSE "$prefix/share/doc/quorvane/LICENSE" || fail "the installed LICENSE differs"
}

# deb_files DEB: the files and links of a package, without the leading "./".
deb_files() {
    dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./||; /[^/]$/p'
}

# check_copyright PACKAGE FILE: the copyright file is LICENSE in Debian's
# machine-readable format: same holders, same text.
check_copyright() {
    local package=$1 file=$2 holders
    head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$package: the copyright file is not in the machine-readable format"
    holders=$(sed -n 's/^Copyright (c) //p' LICENSE)
    grep -qx "Copyright: $holders" "$file" || fail "$package: the copyright file lacks 'Copyright: $holders'"
    diff <(sed -n '/^License: Expat$/,$p' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//') \
        <(sed -n '/^Permission/,$p' LICENSE) >/dev/null ||
        fail "$package: the licence text of the copyright file is not that of LICENSE"
}

# check_debs FOLDER: the packages in FOLDER against the full install tree of
# build/deb, their control data, the symbols file, and lintian.
check_debs() {
    local folder=$1 package deb entry file control depends maintainer status
    declare -A deb_of
    : >"$scratch/packaged"
    for package in "${packages[@]}"; do
        deb=$folder/${package}_${deb_version}_$(dpkg --print-architecture).deb
        [ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
        deb_of[$package]=$deb
        deb_files "$deb" >"$scratch/$package.files"
        grep -v "^usr/share/doc/$package/" "$scratch/$package.files" >>"$scratch/packaged"
        control=$scratch/$package.control
        mkdir "$control"
        dpkg-deb -e "$deb" "$control"
        for file in preinst postinst prerm postrm config; do
            [ ! -e "$control/$file" ] || fail "$package has a maintainer script, $file"
        done
        for file in copyright changelog.Debian.gz; do
            grep -qx "usr/share/doc/$package/$file" "$scratch/$package.files" ||
                fail "$package lacks /usr/share/doc/$package/$file"
        done
        dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" >"$scratch/copyright"
        check_copyright "$package" "$scratch/copyright"
        maintainer=$(dpkg-deb -f "$deb" Maintainer)
        [[ "$maintainer" == *" <"*@*">" && "$maintainer" != *@example.* ]] ||
            fail "$package: Maintainer is '$maintainer'"
        echo "== $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
    done

    for entry in "${package_files[@]}"; do
        grep -qxF "${entry#* }" "$scratch/${entry%% *}.files" || fail "${entry%% *} lacks /${entry#* }"
    done
    # Every file of an install is in exactly one package (the licence is
    # each package's copyright file instead).
    DESTDIR=$scratch/full cmake --install build/deb >/dev/null
    (cd "$scratch/full" && find . ! -type d | sed 's|^\./||') | grep -vx "usr/share/doc/quorvane/LICENSE" |
        sort >"$scratch/install"
    sort "$scratch/packaged" | uniq -d | sed 's/^/packaging: in two packages: /' >&2
    diff <(sort -u "$scratch/packaged") "$scratch/install" | sed -n 's/^> /packaging: in no package: /p' >&2
    cmp -s <(sort "$scratch/packaged") "$scratch/install" || fail "the packages do not hold the install tree"

    depends=$(dpkg-deb -f "${deb_of[$lib_package]}" Depends)
    [[ "$depends" == *"libc6 (>= "* ]] || fail "$lib_package Depends is '$depends', not what dpkg-shlibdeps finds"
    [[ ", $(dpkg-deb -f "${deb_of[libquorvane-dev]}" Depends), " == *", $lib_package (= $deb_version), "* ]] ||
        fail "libquorvane-dev does not depend on $lib_package (= $deb_version)"
    # The tool has the core linked in and needs only the system's libraries.
    depends=$(dpkg-deb -f "${deb_of[quorvane]}" Depends)
    [[ "$depends" == *"libc6 (>= "* && "$depends" != *libquorvane* ]] ||
        fail "quorvane Depends is '$depends', not what dpkg-shlibdeps finds"
    [ "$(cat "$scratch/$lib_package.control/triggers")" = "activate-noawait ldconfig" ] ||
        fail "$lib_package's triggers file is not 'activate-noawait ldconfig'"
    # The symbols file names exactly what the packaged library exports.
    mkdir -p "$scratch/lib/debian"
    : >"$scratch/lib/debian/control"
    dpkg-deb -x "${deb_of[$lib_package]}" "$scratch/lib"
    (cd "$scratch/lib" && dpkg-gensymbols -c4 -p"$lib_package" -v"$deb_version" -P. \
        -e"usr/lib/$multiarch/libquorvane.so.$version" -I"$scratch/$lib_package.control/symbols" \
        -O"$scratch/symbols") || fail "the symbols file is not what $lib_package exports"
    echo "== the symbols file: $(grep -c '^ ' "$scratch/$lib_package.control/symbols") symbols, as exported"

    echo "== lintian (fails on errors, warnings and infos; shows pedantic and experimental tags too)"
    status=0
    lintian --fail-on error,warning,info --display-info --pedantic --display-experimental \
        --tag-display-limit 0 "${deb_of[@]}" >"$scratch/lintian" 2>&1 || status=$?
    grep -v '^running with root privileges is not recommended!$' "$scratch/lintian" || true
    [ "$status" -eq 0 ] || fail "lintian finds fault (above)"
    echo "== lintian: no errors, warnings or infos"
}

# system_packages: the quorvane and libquorvane* packages dpkg knows, with
# their versions and states, and the checksums of their files.
system_packages() {
    local package path
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' 'quorvane*' 'libquorvane*' 2>/dev/null || true
    for package in $(dpkg-query -W -f='${binary:Package}\n' 'quorvane*' 'libquorvane*' 2>/dev/null || true); do
        while read -r path; do
            if [ -f "$path" ] && [ ! -L "$path" ]; then sha256sum "$path"; fi
        done < <(dpkg-query -L "$package" 2>/dev/null || true)
    done
}

# check_installed DEB...: run in the throwaway root. Installs the packages
# (over whatever was there), runs the consumers against the system, removes
# them and checks that none of their files or new folders stay.
check_installed() {
    local deb path package
    local new_dirs=() files=() names=()
    for deb in "$@"; do
        names+=("$(dpkg-deb -f "$deb" Package)")
        while read -r path; do
            path=${path#.}
            if [[ "$path" == */ ]]; then
                [ -e "$path" ] || new_dirs+=("$path")
            else
                files+=("$path")
            fi
        done < <(dpkg-deb -c "$deb" | awk '{ print $6 }')
    done

    # An older quorvane holding all files is upgraded in the same run.
    dpkg -i --auto-deconfigure "$@" >/dev/null
    for package in "${names[@]}"; do
        while read -r path; do
            [ -e "$path" ] || fail "dpkg -L $package lists $path, which is not there"
        done < <(dpkg -L "$package")
    done
    [ "$(/usr/bin/quorvane --version)" = "quorvane $version" ] || fail "/usr/bin/quorvane --version is wrong"
    ldconfig -p | grep -Eq "$soname .*=> (/usr)?/lib/$multiarch/$soname\$" ||
        fail "the ldconfig trigger did not put $soname in the loader's cache"
    tools/consumers.sh /usr

    dpkg -r "${names[@]}" >/dev/null
    for package in "${names[@]}"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)" = not-installed ] ||
            fail "after dpkg -r, $package is '$(dpkg-query -W -f='${db:Status-Status}' "$package")'"
    done
    for path in "${files[@]}" "${new_dirs[@]}"; do
        [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path remains after dpkg -r"
    done
    echo "== dpkg -r: ${#files[@]} files and ${#new_dirs[@]} new folders are gone"
    ! ldconfig -p | grep -q libquorvane || fail "the loader's cache still has libquorvane"
}

before=$(system_packages)

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z cli/quorvane.1 2>&1)
[ -z "$warnings" ] || fail "the man page does not format cleanly: $warnings"

cmake --preset release >/dev/null
cmake --build --preset release
echo "== cmake --install into a scratch prefix"
cmake --install build/release --prefix "$scratch/prefix" >/dev/null
check_prefix "$scratch/prefix"
tools/consumers.sh "$scratch/prefix"

echo "== the Debian packages"
cmake --preset deb >/dev/null
cmake --build --preset deb
deb_version=$version-$(sed -n 's/^QUORVANE_DEB_REVISION:STRING=//p' build/deb/CMakeCache.txt)
cpack --preset deb -B "$scratch/debs" >/dev/null
check_debs "$scratch/debs"

debs=()
for package in "${packages[@]}"; do
    debs+=("$scratch/debs/${package}_${deb_version}_$(dpkg --print-architecture).deb")
done
if tools/scratch-root.sh true 2>/dev/null; then
    echo "== installing the packages into a throwaway root (overlays on /usr, /etc and /var, dropped afterwards)"
    export -f fail check_installed
    export version soname multiarch
    tools/scratch-root.sh bash -euo pipefail -c 'check_installed "$@"' _ "${debs[@]}"
else
    echo "== NOTE: no throwaway root (needs root, unshare and overlayfs): the packages are not installed"
fi
[ "$(system_packages)" = "$before" ] || fail "the system's quorvane packages changed"
listed=$(dpkg-query -W -f='${binary:Package} ${Version}\n' 'quorvane*' 'libquorvane*' 2>/dev/null | paste -sd, || true)
echo "== the system's quorvane and libquorvane* packages are as before: ${listed:-none}"
