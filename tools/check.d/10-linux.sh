# The Linux library, the tool and their tests, warnings as errors; the move
# tests make their fixtures with setfacl (acl) and read them with getfattr (attr);
# the completion is tried in an interactive bash through python3.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config acl attr python3
build_and_test ci
