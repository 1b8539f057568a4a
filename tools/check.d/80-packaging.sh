# Packaging: the Debian packages built from debian/ (dpkg-buildpackage, its
# tests included) in a clean copy of the tree and checked for their contents
# and by lintian; that build installed into a scratch prefix by cmake
# --install, with the consumer projects run against it; the packages
# installed into a throwaway root (tools/scratch-root.sh), where the
# consumers and the Python tests run against them and the packages are
# removed again; and the packages cross-built for arm64 in a throwaway root
# of its own, which drops the arm64 architecture and the packages installed
# for the build with it. (The Windows zips are packed and tried in the
# Windows stage.) Whatever quorvane, libquorvane* or python3-quorvane
# package the system had before is left as it was, and the stage checks
# that it is.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ make pkg-config python3 dpkg-dev file binutils groff-base lintian
# The C# and Free Pascal consumers; what the Python tests use beside the
# module's build dependencies, the Dask example's cluster.
need_packages mono-mcs mono-runtime fp-compiler fp-units-rtl python3-dask python3-distributed

version=$(cmake -P cmake/QuorvaneVersion.cmake)
soname=libquorvane.so.${version%%.*}
lib_package=libquorvane${version%%.*}
packages=("$lib_package" libquorvane-dev quorvane python3-quorvane)
cross_arch=arm64

fail() {
    echo "packaging: $*" >&2
    return 1
}

scratch=$(mktemp -d /tmp/quorvane-packaging.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Open to all: the tests of the package build run programs as nobody.
chmod 0755 "$scratch"

# timed TITLE COMMAND...: runs COMMAND and says how long it took.
timed() {
    local title=$1 start=$SECONDS
    shift
    echo "== $title"
    "$@"
    echo "== $title: $((SECONDS - start)) s"
}

# prefix_install BUILD: the build tree BUILD, installed by cmake --install
# into a scratch prefix, is complete and works; the consumers build and run
# against it.
prefix_install() {
    local prefix=$scratch/prefix libdir file found
    cmake --install "$1" --prefix "$prefix" >/dev/null
    libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    for file in bin/quorvane include/quorvane.h include/quorvane_version.h "$libdir/libquorvane.so" \
        "$libdir/$soname" "$libdir/libquorvane.so.$version" "$libdir/cmake/Quorvane/QuorvaneConfig.cmake" \
        "$libdir/cmake/Quorvane/QuorvaneConfigVersion.cmake" "$libdir/cmake/Quorvane/QuorvaneTargets.cmake" \
        "$libdir/pkgconfig/quorvane.pc" share/man/man1/quorvane.1.gz share/doc/quorvane/LICENSE; do
        [ -e "$prefix/$file" ] || fail "cmake --install did not install $file"
    done
    [ "$(readlink "$prefix/$libdir/libquorvane.so")" = "$soname" ] &&
        [ "$(readlink "$prefix/$libdir/$soname")" = "libquorvane.so.$version" ] ||
        fail "the library's links are not libquorvane.so -> $soname -> .so.$version"
    found=$(readelf -d "$prefix/$libdir/libquorvane.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$found" = "$soname" ] || fail "SONAME is '$found', not $soname"
    found=$(LD_LIBRARY_PATH=$prefix/$libdir "$prefix/bin/quorvane" code -p 654321 123456789012345)
    [ "$found" = 654321792703274 ] || fail "the installed tool printed '$found'"
    cmp -s LICENSE "$prefix/share/doc/quorvane/LICENSE" || fail "the installed LICENSE differs"
    tools/consumers.sh "$prefix"
}

# copy_source DIR: the tree as a clean clone of it would be, with the
# changes not yet committed: the files git tracks or would add, without
# anyone's build output.
copy_source() {
    mkdir -p "$1"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            tar -c --null -T - --ignore-failed-read | tar -x -C "$1"
    else
        tar -c --exclude=./build . | tar -x -C "$1"
    fi
}

# deb_build DIR OPTION...: dpkg-buildpackage in DIR, unsigned, binary
# packages only, with the system's tools alone on the PATH (as on a build
# machine) and as many jobs as processors; the log is shown if it fails.
deb_build() {
    local dir=$1 log start=$SECONDS
    shift
    log=$(mktemp "$scratch/dpkg-buildpackage.XXXXXX")
    (cd "$dir" && env PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        dpkg-buildpackage -us -uc -b -J"$(nproc)" "$@") >"$log" 2>&1 ||
        { tail -n 100 "$log" >&2; fail "dpkg-buildpackage $* failed (the end of its log above)"; }
    grep -E '^100% tests passed|^=+ [0-9]+ passed' "$log" || true
    echo "== dpkg-buildpackage${*:+ $*}: $((SECONDS - start)) s"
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

# check_debs DIR ARCH: the packages that dpkg-buildpackage built in the copy
# DIR for ARCH, beside it: their files against the build's own install trees,
# their control data, the symbols file against the library's exports, and
# lintian.
check_debs() {
    local dir=$1 arch=$2 folder multiarch package deb file control depends maintainer status
    folder=$(dirname "$dir")
    multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    declare -A deb_of
    local work=$scratch/check-$arch
    mkdir "$work"
    : >"$work/packaged"
    for package in "${packages[@]}"; do
        deb=$folder/${package}_${deb_version}_$arch.deb
        [ -f "$deb" ] || fail "dpkg-buildpackage made no $(basename "$deb")"
        deb_of[$package]=$deb
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$package is not for $arch"
        deb_files "$deb" >"$work/$package.files"
        grep -v "^usr/share/doc/$package/" "$work/$package.files" >>"$work/packaged"
        control=$work/$package.control
        mkdir "$control"
        dpkg-deb -e "$deb" "$control"
        # Only the Python module has maintainer scripts: dh_python3's, which
        # compile its bytecode and remove it again.
        for file in preinst postinst prerm postrm config; do
            [ ! -e "$control/$file" ] || [ "$package" = python3-quorvane ] ||
                fail "$package has a maintainer script, $file"
        done
        for file in copyright changelog.Debian.gz; do
            grep -qx "usr/share/doc/$package/$file" "$work/$package.files" ||
                fail "$package lacks /usr/share/doc/$package/$file"
        done
        dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" >"$work/copyright"
        check_copyright "$package" "$work/copyright"
        maintainer=$(dpkg-deb -f "$deb" Maintainer)
        [[ "$maintainer" == *" <"*@*">" && "$maintainer" != *@example.* ]] ||
            fail "$package: Maintainer is '$maintainer'"
        echo "== $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
    done

    # Where the packages put the main files.
    local entry
    for entry in \
        "$lib_package usr/lib/$multiarch/$soname" \
        "$lib_package usr/lib/$multiarch/libquorvane.so.$version" \
        "libquorvane-dev usr/lib/$multiarch/libquorvane.so" \
        "libquorvane-dev usr/include/quorvane.h" \
        "libquorvane-dev usr/include/quorvane_version.h" \
        "libquorvane-dev usr/lib/$multiarch/cmake/Quorvane/QuorvaneConfig.cmake" \
        "libquorvane-dev usr/lib/$multiarch/pkgconfig/quorvane.pc" \
        "quorvane usr/bin/quorvane" \
        "quorvane usr/share/man/man1/quorvane.1.gz" \
        "quorvane usr/share/bash-completion/completions/quorvane" \
        "python3-quorvane usr/lib/python3/dist-packages/quorvane/__init__.py" \
        "python3-quorvane usr/lib/python3/dist-packages/quorvane-$version.dist-info/METADATA"; do
        grep -qxF "${entry#* }" "$work/${entry%% *}.files" || fail "${entry%% *} lacks /${entry#* }"
    done
    # Every file of an install is in exactly one package: the CMake build's
    # (less the licence, which is each package's copyright file) and the
    # wheel's (less the metadata debian/rules leaves out).
    DESTDIR=$work/full cmake --install "$dir/obj-$multiarch" >/dev/null
    (cd "$work/full" && find . ! -type d | sed 's|^\./||') | grep -vx "usr/share/doc/quorvane/LICENSE" \
        >"$work/install"
    /usr/bin/python3 -m zipfile -l "$dir"/.pybuild/cpython3_*/quorvane-"$version"-*.whl |
        awk 'NR > 1 && $1 !~ /\/$/ { print "usr/lib/python3/dist-packages/" $1 }' |
        grep -Ev '\.dist-info/(RECORD|top_level\.txt|LICENSE)$' >>"$work/install"
    sort "$work/packaged" | uniq -d | sed 's/^/packaging: in two packages: /' >&2
    diff <(sort -u "$work/packaged") <(sort "$work/install") |
        sed -n 's/^> /packaging: in no package: /p; s/^< /packaging: in no install: /p' >&2
    cmp -s <(sort "$work/packaged") <(sort "$work/install") ||
        fail "the packages do not hold what the build installs"
    # Every program and library is for ARCH.
    for deb in "${deb_of[@]}"; do
        dpkg-deb -x "$deb" "$work/root"
    done
    local machine elf=0
    while IFS= read -r -d '' file; do
        machine=$(LC_ALL=C readelf -h "$file" 2>/dev/null | sed -n 's/^ *Machine: *//p') || true
        [ -n "$machine" ] || continue
        elf=$((elf + 1))
        [ "$machine" = "$(elf_machine "$arch")" ] || fail "${file#"$work/root/"} is for $machine, not $arch"
    done < <(find "$work/root" -type f -print0)
    [ "$elf" -eq 3 ] || fail "the packages hold $elf ELF files, not 3 (the library, the tool, the module)"
    echo "== the library, the tool and the Python module are programs for $(elf_machine "$arch")"

    depends=$(dpkg-deb -f "${deb_of[$lib_package]}" Depends)
    [[ "$depends" == *"libc6 (>= "* ]] || fail "$lib_package Depends is '$depends', not what dpkg-shlibdeps finds"
    [[ ", $(dpkg-deb -f "${deb_of[libquorvane-dev]}" Depends), " == *", $lib_package (= $deb_version), "* ]] ||
        fail "libquorvane-dev does not depend on $lib_package (= $deb_version)"
    # The older quorvane package held every file.
    for field in Breaks Replaces; do
        [ "$(dpkg-deb -f "${deb_of[libquorvane-dev]}" "$field")" = "quorvane (<< $version-1)" ] ||
            fail "libquorvane-dev's $field is not 'quorvane (<< $version-1)'"
    done
    # The tool has the core linked in and needs only the system's libraries.
    depends=$(dpkg-deb -f "${deb_of[quorvane]}" Depends)
    [[ "$depends" == *"libc6 (>= "* && "$depends" != *libquorvane* ]] ||
        fail "quorvane Depends is '$depends', not what dpkg-shlibdeps finds"
    depends=$(dpkg-deb -f "${deb_of[python3-quorvane]}" Depends)
    [[ "$depends" == "python3 (<< 3."*"python3 (>= 3."*"libc6 (>= "* ]] ||
        fail "python3-quorvane Depends is '$depends', not the Python version it is built for and the libraries"
    grep -qx 'activate-noawait ldconfig' "$work/$lib_package.control/triggers" ||
        fail "$lib_package's triggers file lacks 'activate-noawait ldconfig'"
    # The symbols file names exactly what the packaged library exports.
    mkdir -p "$work/lib/debian"
    : >"$work/lib/debian/control"
    dpkg-deb -x "${deb_of[$lib_package]}" "$work/lib"
    (cd "$work/lib" && dpkg-gensymbols -a"$arch" -c4 -p"$lib_package" -v"$deb_version" -P. \
        -e"usr/lib/$multiarch/libquorvane.so.$version" -I"$work/$lib_package.control/symbols" \
        -O"$work/symbols") || fail "the symbols file is not what $lib_package exports"
    echo "== the symbols file: $(grep -c '^ ' "$work/$lib_package.control/symbols") symbols, as exported"

    echo "== lintian (fails on errors, warnings and infos; shows pedantic and experimental tags too)"
    status=0
    lintian --fail-on error,warning,info --display-info --pedantic --display-experimental \
        --tag-display-limit 0 "$folder/quorvane_${deb_version}_$arch.changes" >"$work/lintian" 2>&1 || status=$?
    grep -v '^running with root privileges is not recommended!$' "$work/lintian" || true
    [ "$status" -eq 0 ] || fail "lintian finds fault (above; tags that lintian masks show with --show-overrides)"
    echo "== lintian: no errors, warnings or infos"
}

# elf_machine ARCH: the machine of ARCH's programs, as readelf names it.
elf_machine() {
    case "$1" in
        amd64) echo "Advanced Micro Devices X86-64" ;;
        arm64) echo AArch64 ;;
        *) echo "no machine known for $1" ;;
    esac
}

# system_packages: the quorvane, libquorvane* and python3-quorvane packages
# dpkg knows, with their versions and states, and the checksums of their files.
system_packages() {
    local package path names=('quorvane*' 'libquorvane*' 'python3-quorvane*')
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' "${names[@]}" 2>/dev/null || true
    for package in $(dpkg-query -W -f='${binary:Package}\n' "${names[@]}" 2>/dev/null || true); do
        while read -r path; do
            if [ -f "$path" ] && [ ! -L "$path" ]; then sha256sum "$path"; fi
        done < <(dpkg-query -L "$package" 2>/dev/null || true)
    done
}

# check_installed DEB...: run in the throwaway root. Installs the packages
# (over whatever was there), runs the consumers and the Python tests against
# the system, removes them and checks that none of their files or new
# folders stay.
check_installed() {
    local deb path package cache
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
    # The cache is read whole first: grep -q would stop reading it, and
    # ldconfig, cut off, fail the pipe.
    cache=$(ldconfig -p)
    grep -Eq "$soname .*=> (/usr)?/lib/$multiarch/$soname\$" <<<"$cache" ||
        fail "the ldconfig trigger did not put $soname in the loader's cache:" \
            "$(grep quorvane <<<"$cache" || echo "no quorvane")"
    tools/consumers.sh /usr
    echo "== the Python tests against python3-quorvane"
    (cd /tmp && /usr/bin/python3 -c 'import quorvane, sys; sys.exit(quorvane.__file__ != "/usr/lib/python3/dist-packages/quorvane/__init__.py")') ||
        fail "python3 does not import quorvane from /usr/lib/python3/dist-packages"
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider -m "not dask" python/tests
    # The cluster from the dask command of Debian, which runs /usr/bin/python3.
    PYTHONDONTWRITEBYTECODE=1 QUORVANE_DASK=/usr/bin/dask /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider \
        python/tests/test_dask_example.py -k scheduler_and_two_workers

    dpkg -r "${names[@]}" >/dev/null
    for package in "${names[@]}"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)" = not-installed ] ||
            fail "after dpkg -r, $package is '$(dpkg-query -W -f='${db:Status-Status}' "$package")'"
    done
    for path in "${files[@]}" "${new_dirs[@]}"; do
        [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path remains after dpkg -r"
    done
    echo "== dpkg -r: ${#files[@]} files and ${#new_dirs[@]} new folders are gone"
    cache=$(ldconfig -p)
    ! grep -q libquorvane <<<"$cache" || fail "the loader's cache still has libquorvane"
}

native_build() {
    local dir=$scratch/native/quorvane-$version
    copy_source "$dir"
    need_build_deps "$dir"
    deb_build "$dir"
    check_debs "$dir" "$(dpkg --print-architecture)"
}

install_native() {
    local package debs=()
    for package in "${packages[@]}"; do
        debs+=("$scratch/native/${package}_${deb_version}_$(dpkg --print-architecture).deb")
    done
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    export -f fail check_installed
    export version soname multiarch
    tools/scratch-root.sh bash -euo pipefail -c 'check_installed "$@"' _ "${debs[@]}"
}

# cross_build DIR: run in a throwaway root. Lets dpkg install arm64
# packages, installs the cross compilers and the build dependencies for
# arm64 (the C++ library for arm64 too, whose package dpkg-shlibdeps reads),
# and builds the packages in DIR.
cross_build() {
    local dir=$1
    add_architecture "$cross_arch"
    if ! need_packages "crossbuild-essential-$cross_arch" "libstdc++6:$cross_arch"; then
        echo "== NOTE: crossbuild-essential-$cross_arch does not install here: no $cross_arch packages"
        return 0
    fi
    need_build_deps "$dir" -a "$cross_arch" -P cross,nocheck
    DEB_BUILD_OPTIONS=nocheck deb_build "$dir" -a "$cross_arch" -Pcross,nocheck
}

cross_packages() {
    local dir=$scratch/cross/quorvane-$version
    copy_source "$dir"
    export -f cross_build deb_build fail apt_update_once need_packages need_build_deps add_architecture
    export cross_arch scratch
    tools/scratch-root.sh bash -euo pipefail -c 'cross_build "$@"' _ "$dir"
    [ ! -f "$scratch/cross/quorvane_${deb_version}_$cross_arch.changes" ] || check_debs "$dir" "$cross_arch"
}

before=$(system_packages)
arches_before=$(dpkg --print-foreign-architectures)

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z cli/quorvane.1 2>&1)
[ -z "$warnings" ] || fail "the man page does not format cleanly: $warnings"

deb_version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
timed "the Debian packages: dpkg-buildpackage in a clean copy of the tree" native_build
timed "cmake --install of the package build into a scratch prefix, and the consumers" \
    prefix_install "$scratch/native/quorvane-$version/obj-$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
if tools/scratch-root.sh true 2>/dev/null; then
    timed "the packages installed into a throwaway root (overlays on /usr, /etc and /var, dropped afterwards)" \
        install_native
    timed "the packages cross-built for $cross_arch in a throwaway root" cross_packages
else
    echo "== NOTE: no throwaway root (needs root, unshare and overlayfs): the packages are not installed," \
        "and not cross-built for $cross_arch, which needs $cross_arch packages installed"
fi

[ "$(system_packages)" = "$before" ] || fail "the system's quorvane packages changed"
[ "$(dpkg --print-foreign-architectures)" = "$arches_before" ] || fail "dpkg's architectures changed"
listed=$(dpkg-query -W -f='${binary:Package} ${Version}\n' 'quorvane*' 'libquorvane*' 'python3-quorvane*' \
    2>/dev/null | paste -sd, || true)
echo "== the system's quorvane, libquorvane* and python3-quorvane packages are as before: ${listed:-none}"
