/* The worked example, with the library loaded at run time on Linux:
 *     cc dlopen.c -o dlopen && ./dlopen
 * Prints 654321792703274, or says why the library could not be used.
 *
 * dlopen finds libquorvane.so.4 in the folders of LD_LIBRARY_PATH, then in
 * those of /etc/ld.so.conf (/usr/lib/<multiarch> for the Debian package).
 * For a library installed under another prefix, run the program with
 * LD_LIBRARY_PATH=PREFIX/lib, or pass dlopen the library's full path.
 * A library of another architecture (a 32-bit one in a 64-bit process)
 * fails to load here too, with dlerror saying so. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

/* Linux has one C calling convention; on 32-bit Windows these would be
 * __stdcall (see loadlibrary.c). */
typedef const char* (*QuorvaneFunction)(const void* data, uint32_t length, const char* prefix,
                                        uint32_t reserved);
typedef int32_t (*ChangFileNameFunction)(const char* existingPath, const char* newPath);

int main(void) {
    void* library = dlopen("libquorvane.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    /* dlsym returns an object pointer; POSIX's way to take it as a function
     * pointer is to store it through the function pointer's address. */
    QuorvaneFunction quorvane;
    ChangFileNameFunction move;
    *(void**)&quorvane = dlsym(library, "Quorvane");
    *(void**)&move = dlsym(library, "ChangFileName");
    if (quorvane == NULL || move == NULL) {
        fprintf(stderr, "the library lacks a function: %s\n", dlerror());
        dlclose(library);
        return 1;
    }

    /* 15 bytes and a NUL in the library's buffer for this thread: copy them
     * out before this thread's next call, and before dlclose. */
    char code[16];
    snprintf(code, sizeof code, "%.15s", quorvane("123456789012345", 15, "654321", 0));
    dlclose(library);
    printf("%s\n", code);
    return 0;
}
