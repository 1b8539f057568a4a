# Linux on other processors: the library and the tool cross-built for s390x
# (big-endian), aarch64 and i686 with Debian's cross compilers, warnings as
# errors. The s390x build has the mixer's vector schedule too
# (QUORVANE_VECTOR_SCHEDULE, elsewhere only where there are vector
# registers), so that its byte order is tried on a big-endian target.
# s390x and aarch64 programs run under qemu-user, through binfmt_misc
# entries that the stage registers and removes again; i686 programs run on
# the x86-64 kernel itself, with the cross compiler's loader. Where the
# target's GoogleTest and OpenSSL (libgtest-dev:ARCH, libssl-dev:ARCH)
# install beside the system's own packages, the test suites run: they are
# installed in a throwaway root (tools/scratch-root.sh), which drops them and
# the added dpkg architecture again. Every target's tool is compared with the
# native build's tool (tests/compare_tools.py), on i686 with files past 2 and
# 4 GiB too.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ python3 qemu-user acl attr libgtest-dev libgmock-dev libssl-dev \
    g++-s390x-linux-gnu g++-aarch64-linux-gnu g++-i686-linux-gnu mount

# Slow tests about the pipeline or the order of the move's calls rather
# than the processor are left out under an emulator: those of large
# streams, and the sweep that fails each of the move's calls in turn.
emulated_slow='^(Cli\.LargeStreamKeepsItsOrder|CliJobs\.OutputLargerThanItsInputKeepsItsOrder'
emulated_slow+='|CliStream\.LongRecordsAreCodedInBoundedMemory|CliFileInput\.FileAndPipeGiveTheSame'
emulated_slow+='|Cases/MoveFaultTest\.EveryCallFailsInTurn/.*)$'

# The native build's tool, whose output every target's tool must repeat,
# built from these sources.
native=build/ci/cli/quorvane
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target quorvane_cli >/dev/null

# binfmt_misc entries for the emulated targets, by the ELF header of their
# programs: 64-bit class, byte order, version 1, any OS ABI, ET_EXEC or
# ET_DYN (the mask's 0xfe), and the machine (EM_S390 22, EM_AARCH64 183).
binfmt=/proc/sys/fs/binfmt_misc
binfmt_mounted=
binfmt_names=()
cross_cleanup() {
    local name
    for name in "${binfmt_names[@]}"; do
        [ ! -e "$binfmt/$name" ] || echo -1 >"$binfmt/$name"
    done
    [ -z "$binfmt_mounted" ] || umount "$binfmt"
}
trap cross_cleanup EXIT
if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    binfmt_mounted=1
fi
# register_qemu NAME EMULATOR MAGIC MASK
register_qemu() {
    echo ":$1:M::$3:$4:$(command -v "$2"):" >"$binfmt/register"
    binfmt_names+=("$1")
    echo "== binfmt_misc: $1 runs programs under $(command -v "$2")"
}
register_qemu "quorvane-s390x-$$" qemu-s390x \
    '\x7fELF\x02\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x16' \
    '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff'
register_qemu "quorvane-aarch64-$$" qemu-aarch64 \
    '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
    '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# cross_target ARCH DPKG_ARCH INSTALL [COMPARE_OPTION...]: builds the preset
# linux-ARCH, with its test suites where INSTALL is "install" and the
# target's GoogleTest and OpenSSL install, runs them, and compares its tool
# with the native one.
cross_target() {
    local arch=$1 dpkg_arch=$2 tests=OFF log start=$SECONDS
    shift 2
    if [ "$1" = install ]; then
        log=$(mktemp /tmp/quorvane-cross-apt.XXXXXX)
        if ! dpkg --print-foreign-architectures | grep -qx "$dpkg_arch"; then
            dpkg --add-architecture "$dpkg_arch"
            apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
        fi
        if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-remove \
            --no-install-recommends "libgtest-dev:$dpkg_arch" "libssl-dev:$dpkg_arch" >"$log" 2>&1; then
            tests=ON
        else
            echo "== $arch: libgtest-dev:$dpkg_arch and libssl-dev:$dpkg_arch do not install beside the" \
                "system's packages, so the test suites are left out:"
            grep -E '^ .*: Depends|^E:' "$log" | sed 's/^/   /' || true
        fi
        rm -f "$log"
    fi
    shift
    echo "== $arch: cross build, test suites $tests"
    cmake --preset "linux-$arch" -DQUORVANE_BUILD_TESTS=$tests >/dev/null
    cmake --build --preset "linux-$arch"
    if [ $tests = ON ]; then
        local exclude=()
        [ "$arch" = i686 ] || exclude=(-E "$emulated_slow")
        ctest --preset "linux-$arch" -j "$(nproc)" "${exclude[@]}" --timeout 300
    fi
    echo "== $arch: the tool against the native build's"
    tests/compare_tools.py "$@" "build/linux-$arch/cli/quorvane" "$native" | grep -v '^ok: '
    echo "== $arch: done in $((SECONDS - start)) s"
}

if tools/scratch-root.sh true 2>/dev/null; then
    install=install
    export -f cross_target
    export emulated_slow native
    run=(tools/scratch-root.sh bash -euo pipefail -c 'cross_target "$@"' _)
else
    install=no
    echo "== NOTE: no throwaway root (needs root, unshare and overlayfs): the targets' GoogleTest and" \
        "OpenSSL are not installed, and only the tools are compared"
    run=(cross_target)
fi
before=$(dpkg --print-foreign-architectures; dpkg-query -W -f='${binary:Package} ${Version}\n' \
    '*:s390x' '*:arm64' '*:i386' 2>/dev/null || true)

QEMU_LD_PREFIX=/usr/s390x-linux-gnu "${run[@]}" s390x s390x $install
QEMU_LD_PREFIX=/usr/aarch64-linux-gnu "${run[@]}" aarch64 arm64 $install
"${run[@]}" i686 i386 $install --large-files

after=$(dpkg --print-foreign-architectures; dpkg-query -W -f='${binary:Package} ${Version}\n' \
    '*:s390x' '*:arm64' '*:i386' 2>/dev/null || true)
[ "$after" = "$before" ] || { echo "cross: dpkg's architectures or packages changed" >&2; exit 1; }
echo "== dpkg's architectures and packages of s390x, arm64 and i386 are as before"
