# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then under ThreadSanitizer, which is there for the threaded tests (the
# stress test is labelled "threads": ctest --preset tsan -L threads).
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ libgtest-dev libgmock-dev libssl-dev pkg-config acl attr python3
build_and_test asan

# This toolchain's ThreadSanitizer cannot place its shadow memory when the
# kernel randomises mmap with more than 28 bits; then it runs without ASLR.
tsan_wrap=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    tsan_wrap=(setarch "$(uname -m)" -R)
    echo "== vm.mmap_rnd_bits above 28: ThreadSanitizer runs under ${tsan_wrap[*]}"
fi
cmake --preset tsan >/dev/null
"${tsan_wrap[@]}" cmake --build --preset tsan
"${tsan_wrap[@]}" ctest --preset tsan
