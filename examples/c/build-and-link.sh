#!/bin/sh
# From a checkout to a program linked with the installed library: build,
# install under ~/.local, then build hello.c with pkg-config and with CMake.
set -e
cmake --preset release -DQUORVANE_BUILD_TESTS=OFF
cmake --build --preset release
cmake --install build/release --prefix "$HOME/.local"

# ~/.local is not a prefix the system's tools search: name it to them.
export PKG_CONFIG_PATH="$HOME/.local/lib/pkgconfig"
export LD_LIBRARY_PATH="$HOME/.local/lib"
cc examples/c/hello.c $(pkg-config --cflags --libs quorvane) -o hello
./hello

cmake -S examples/c -B build/hello -G Ninja -DCMAKE_PREFIX_PATH="$HOME/.local"
cmake --build build/hello
build/hello/hello
