# Cross build for 64-bit Arm (aarch64) Linux with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORVANE_CROSS_MULTIARCH aarch64-linux-gnu)
set(QUORVANE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaneLinuxCrossToolchain.cmake)
