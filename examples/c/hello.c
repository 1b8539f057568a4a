/* The worked example, linked with the library at build time:
 *     cc hello.c $(pkg-config --cflags --libs quorvane) -o hello
 * or through CMake (CMakeLists.txt beside this file). Prints 654321792703274.
 *
 * How the program finds the library when it runs: the system's loader looks
 * for libquorvane.so.4 in the folders of LD_LIBRARY_PATH, then in those of
 * /etc/ld.so.conf (where /usr/lib/<multiarch> of the Debian package is). A
 * library installed under another prefix needs LD_LIBRARY_PATH=PREFIX/lib.
 * On Windows, Quorvane.dll beside the .exe is found first. */
#include <stdio.h>

#include <quorvane.h>

int main(void) {
    /* The code is 15 bytes and a NUL in the library's buffer for this
     * thread, valid until this thread calls Quorvane again. */
    const char* code = Quorvane("123456789012345", 15, "654321", 0);
    printf("%.15s\n", code);
    return 0;
}
