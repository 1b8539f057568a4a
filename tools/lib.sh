# Sourced by every stage of tools/check.sh (each runs in a bash of its own):
# strict mode, the repository's root as the working directory, and helpers.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# apt_update_once: updates the package lists once per run of tools/check.sh
# (once per stage run alone), and again after add_architecture.
apt_update_once() {
    local stamp=${QUORVANE_CHECK_TMP:-/nonexistent}/apt-updated
    [ ! -e "$stamp" ] || return 0
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    [ -z "${QUORVANE_CHECK_TMP:-}" ] || touch "$stamp"
}

# need_packages PKG...: installs the Debian packages that are missing.
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing the Debian packages: ${missing[*]}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# need_build_deps DIR [-a ARCH] [-P PROFILE,...]: installs the build
# dependencies of the Debian source package in DIR (its debian/control)
# that are missing, for the build that the options name.
need_build_deps() {
    local dir=$1
    shift
    dpkg-checkbuilddeps "$@" "$dir/debian/control" 2>/dev/null && return 0
    echo "== installing the build dependencies of debian/control${*:+ for $*}"
    apt_update_once
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 build-dep -y -q \
        --no-install-recommends "$@" "$dir" >/dev/null
}

# add_architecture ARCH: lets dpkg install packages of ARCH as well.
add_architecture() {
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    echo "== adding the architecture $1 to dpkg (dpkg --add-architecture $1)"
    dpkg --add-architecture "$1"
    rm -f "${QUORVANE_CHECK_TMP:-/nonexistent}/apt-updated"
}

# build_and_test PRESET: configures, builds and runs the tests of a preset.
build_and_test() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
    ctest --preset "$1"
}
