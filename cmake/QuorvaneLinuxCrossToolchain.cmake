# The cross build for another Linux architecture with Debian's cross
# compilers (g++-TRIPLET), named after QUORVANE_CROSS_TRIPLET. Included by
# the toolchain files of each architecture, which name the processor, the
# multiarch folder (QUORVANE_CROSS_MULTIARCH) and, where qemu-user runs the
# target's programs, its emulator. The target's libraries are those of
# Debian's multiarch folders (libfoo-dev:ARCH), its headers those of
# /usr/include and its multiarch folder, as the cross compiler finds them
# itself; its C library is the cross compiler's own, in /usr/TRIPLET.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUORVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVANE_CROSS_TRIPLET}-g++)

# pkg-config (which FindOpenSSL asks first) sees the target's .pc files
# only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORVANE_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

# The build tree's programs run on the build machine with the cross
# compiler's C and C++ libraries, also where the system has the target's
# C library at another version (libc6:ARCH); under qemu-user where the
# toolchain file names an emulator. Installed files have no run path.
set(CMAKE_BUILD_RPATH /usr/${QUORVANE_CROSS_TRIPLET}/lib)
if(QUORVANE_CROSS_QEMU)
  find_program(QUORVANE_QEMU_${QUORVANE_CROSS_QEMU} ${QUORVANE_CROSS_QEMU})
  if(QUORVANE_QEMU_${QUORVANE_CROSS_QEMU})
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${QUORVANE_QEMU_${QUORVANE_CROSS_QEMU}} -L /usr/${QUORVANE_CROSS_TRIPLET})
  endif()
endif()
