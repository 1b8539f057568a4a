# Helpers for the check scripts. Source it; do not run it.

# need_packages PKG...: installs the Debian packages that are missing.
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    if [ -z "${QUORVANE_APT_UPDATED:-}" ]; then
        apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
        export QUORVANE_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# build_and_test PRESET: configures, builds and runs the tests of a preset.
build_and_test() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
    ctest --preset "$1"
}
