# Sourced by every stage of tools/check.sh (each runs in a bash of its own):
# strict mode, the repository's root as the working directory, and helpers.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# need_packages PKG...: installs the Debian packages that are missing. The
# package lists are updated once per run of tools/check.sh (once per stage
# run alone), and again after add_architecture.
need_packages() {
    local missing=()
    local p stamp=${QUORVANE_CHECK_TMP:-/nonexistent}/apt-updated
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing the Debian packages: ${missing[*]}"
    if [ ! -e "$stamp" ]; then
        apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
        [ -z "${QUORVANE_CHECK_TMP:-}" ] || touch "$stamp"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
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
