# Cross build for 32-bit x86 (i686) Linux with Debian's g++-i686-linux-gnu.
# An x86-64 kernel runs its programs itself, with no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVANE_CROSS_TRIPLET i686-linux-gnu)
set(QUORVANE_CROSS_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaneLinuxCrossToolchain.cmake)
