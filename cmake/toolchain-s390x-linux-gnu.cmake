# Cross build for IBM Z (s390x, big-endian) Linux with Debian's g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUORVANE_CROSS_TRIPLET s390x-linux-gnu)
set(QUORVANE_CROSS_MULTIARCH s390x-linux-gnu)
set(QUORVANE_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaneLinuxCrossToolchain.cmake)
