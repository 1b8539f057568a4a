# Packaging: installs a release build into a scratch prefix and, through the
# Debian package, into the system, and runs the consumer projects against
# each; removes the package again and checks that nothing of it remains.
# (The Windows zips are packed and tried in the Windows stage.)
need_packages cmake ninja-build g++ make pkg-config python3 dpkg-dev file binutils groff-base
# The C# and Free Pascal consumers.
need_packages mono-mcs mono-runtime fp-compiler fp-units-rtl

packaging_version=$(sed -n 's/^#define QUORVANE_VERSION_STRING "\(.*\)"$/\1/p' include/quorvane_version.h)
packaging_soname=libquorvane.so.${packaging_version%%.*}

# The files a release install must hold, relative to its prefix.
packaging_installed_files=(
    bin/quorvane
    include/quorvane.h
    include/quorvane_version.h
    lib/libquorvane.so
    "lib/$packaging_soname"
    "lib/libquorvane.so.$packaging_version"
    lib/cmake/Quorvane/QuorvaneConfig.cmake
    lib/cmake/Quorvane/QuorvaneConfigVersion.cmake
    lib/cmake/Quorvane/QuorvaneTargets.cmake
    lib/pkgconfig/quorvane.pc
    share/man/man1/quorvane.1
)

packaging_fail() {
    echo "packaging: $*" >&2
    return 1
}

# packaging_deb_status: installed, config-files, not-installed, ... of the package.
packaging_deb_status() {
    dpkg-query -W -f='${db:Status-Status}' quorvane 2>/dev/null || echo not-installed
}

packaging_cleanup() {
    [ "$(packaging_deb_status)" = not-installed ] || dpkg -P quorvane >/dev/null
    rm -rf "$packaging_scratch"
}

# packaging_check_prefix PREFIX: the installed tree is complete and works.
packaging_check_prefix() {
    local prefix=$1 file soname code
    for file in "${packaging_installed_files[@]}"; do
        [ -e "$prefix/$file" ] || packaging_fail "cmake --install did not install $file"
    done
    [ "$(readlink "$prefix/lib/libquorvane.so")" = "$packaging_soname" ] &&
        [ "$(readlink "$prefix/lib/$packaging_soname")" = "libquorvane.so.$packaging_version" ] ||
        packaging_fail "the library's links are not libquorvane.so -> $packaging_soname -> .so.$packaging_version"
    soname=$(readelf -d "$prefix/lib/libquorvane.so.$packaging_version" |
        sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "$packaging_soname" ] || packaging_fail "SONAME is '$soname', not $packaging_soname"
    code=$(LD_LIBRARY_PATH=$prefix/lib "$prefix/bin/quorvane" code -p 654321 123456789012345)
    [ "$code" = 654321792703274 ] || packaging_fail "the installed tool printed '$code'"
}

# packaging_check_deb DEB: installs the package, runs the consumers against
# the system, removes it and checks that none of its files or folders stay.
packaging_check_deb() {
    local deb=$1 depends path
    local new_dirs=() files=()
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ "$depends" == *"libc6 (>= "* ]] ||
        packaging_fail "Depends is '$depends', not what dpkg-shlibdeps finds the binaries need"
    echo "== $(basename "$deb"): Depends: $depends"

    [ "$(packaging_deb_status)" = not-installed ] || dpkg -P quorvane >/dev/null
    while read -r path; do
        path=${path#.}
        if [[ "$path" == */ ]]; then
            [ -e "$path" ] || new_dirs+=("$path")
        else
            files+=("$path")
        fi
    done < <(dpkg-deb -c "$deb" | awk '{ print $6 }')

    dpkg -i "$deb" >/dev/null
    while read -r path; do
        [ -e "$path" ] || packaging_fail "dpkg -L lists $path, which is not there"
    done < <(dpkg -L quorvane)
    [ "$(/usr/bin/quorvane --version)" = "quorvane $packaging_version" ] ||
        packaging_fail "/usr/bin/quorvane --version is wrong"
    tools/consumers.sh /usr

    dpkg -r quorvane >/dev/null
    # At most dpkg's record of the maintainer scripts stays, until a purge.
    case "$(packaging_deb_status)" in
        not-installed) ;;
        config-files) [ -z "$(dpkg-query -W -f='${Conffiles}' quorvane)" ] ||
            packaging_fail "quorvane keeps conffiles after dpkg -r" ;;
        *) packaging_fail "after dpkg -r quorvane is '$(packaging_deb_status)'" ;;
    esac
    for path in "${files[@]}" "${new_dirs[@]}"; do
        [ ! -e "$path" ] && [ ! -L "$path" ] || packaging_fail "$path remains after dpkg -r"
    done
    echo "== dpkg -r: ${#files[@]} files and ${#new_dirs[@]} new folders are gone"
    ! ldconfig -p | grep -q libquorvane || packaging_fail "the loader's cache still has libquorvane"
    dpkg -P quorvane >/dev/null
}

packaging_scratch=$(mktemp -d /tmp/quorvane-packaging.XXXXXX)
trap packaging_cleanup EXIT

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z cli/quorvane.1 2>&1)
[ -z "$warnings" ] || packaging_fail "the man page does not format cleanly: $warnings"

cmake --preset release >/dev/null
cmake --build --preset release
echo "== cmake --install into a scratch prefix"
cmake --install build/release --prefix "$packaging_scratch/prefix" >/dev/null
packaging_check_prefix "$packaging_scratch/prefix"
tools/consumers.sh "$packaging_scratch/prefix"

echo "== the Debian package"
cpack --config build/release/CPackConfig.cmake -G DEB -B "$packaging_scratch/deb" >/dev/null
packaging_check_deb "$(echo "$packaging_scratch/deb/quorvane_${packaging_version}_"*.deb)"

packaging_cleanup
trap - EXIT
unset -f packaging_fail packaging_deb_status packaging_cleanup packaging_check_prefix \
    packaging_check_deb
unset packaging_scratch packaging_version packaging_soname packaging_installed_files warnings
