# The README's Quick start on a machine with only a compiler, CMake and
# Ninja: its first command, as the README has it, on a copy of the source
# tree, in a throwaway root (tools/scratch-root.sh) from which the
# development packages of GoogleTest and OpenSSL are removed. It must print
# the worked example's code and say that the tests are off; the ci preset,
# which requires them, must refuse to configure there. Without a throwaway
# root, CMake is told not to look for them instead.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++

command=$(awk '/^## Quick start/ { section = 1 } section && /^```sh$/ { getline; print; exit }' README.md)
[ -n "$command" ] || { echo "quickstart: the README's Quick start has no command" >&2; exit 1; }
echo "== the Quick start's first command: $command"

work=$(mktemp -d /tmp/quorvane-quickstart.XXXXXX)
trap 'rm -rf "$work"' EXIT
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$work"

# quickstart_run DIR COMMAND [CMAKE_ARG...]: in DIR, removes the packages if
# it may, configures with CMAKE_ARGs, runs COMMAND and the ci preset.
quickstart_run() {
    local dir=$1 command=$2 present
    shift 2
    cd "$dir"
    if [ "$#" -eq 0 ]; then
        present=$(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' \
            libgtest-dev libgmock-dev googletest libssl-dev 2>/dev/null |
            awk '$2 == "installed" { printf "%s ", $1 }') || true
        # shellcheck disable=SC2086 # one word per package
        [ -z "$present" ] || dpkg --purge --force-depends $present >/dev/null 2>&1
        echo "== removed in the throwaway root: ${present:-nothing}"
        if [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/include/openssl/md5.h ]; then
            echo "quickstart: GoogleTest or OpenSSL headers remain" >&2
            return 1
        fi
    else
        cmake --preset release "$@" >/dev/null 2>&1
    fi
    bash -c "$command" >out 2>err || { cat err >&2; echo "quickstart: the command failed" >&2; return 1; }
    cat out err
    [ "$(cat out)" = 654321792703274 ] || { echo "quickstart: the command printed '$(cat out)'" >&2; return 1; }
    grep -q 'tests are off' err || { echo "quickstart: the configure did not say that the tests are off" >&2; return 1; }
    if cmake --preset ci -B build/ci-refused "$@" >ci.log 2>&1; then
        echo "quickstart: the ci preset configured without GoogleTest and OpenSSL" >&2
        return 1
    fi
    echo "== the ci preset refuses: $(grep -m1 -o 'Could NOT find [A-Za-z]*\|[^ ]*GTest[^ ]*.*REQUIRED' ci.log)"
}
export -f quickstart_run

if tools/scratch-root.sh true 2>/dev/null; then
    echo "== in a throwaway root without GoogleTest and OpenSSL"
    tools/scratch-root.sh bash -euo pipefail -c 'quickstart_run "$@"' _ "$work" "$command"
else
    echo "== NOTE: no throwaway root (needs root, unshare and overlayfs); CMake is told to ignore GoogleTest and OpenSSL"
    bash -euo pipefail -c 'quickstart_run "$@"' _ "$work" "$command" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON
fi
