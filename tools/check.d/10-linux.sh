# The Linux library, the tool and their tests, warnings as errors.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config
build_and_test ci
