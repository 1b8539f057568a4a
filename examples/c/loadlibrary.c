/* The worked example, with Quorvane.dll loaded at run time on Windows:
 *     i686-w64-mingw32-gcc -I include loadlibrary.c -o loadlibrary.exe    (32-bit)
 *     x86_64-w64-mingw32-gcc -I include loadlibrary.c -o loadlibrary.exe  (64-bit)
 *     cl /I include loadlibrary.c                                         (MSVC)
 * Prints 654321792703274, or says why the DLL could not be used.
 *
 * LoadLibraryA("Quorvane.dll") looks first in the folder of the .exe, then
 * in the system folders, the current folder and the folders of PATH: ship
 * the DLL beside the program, or pass its full path. A process loads only a
 * DLL of its own architecture: a 64-bit program gets error 193
 * (ERROR_BAD_EXE_FORMAT) for the 32-bit DLL, and the other way round. */
#include <stdio.h>
#include <windows.h>

#include <quorvane.h> /* QUORVANE_CALL: __stdcall on 32-bit Windows, nothing on 64-bit */

typedef const char*(QUORVANE_CALL* QuorvaneFunction)(const void* data, uint32_t length,
                                                     const char* prefix, uint32_t reserved);
typedef int32_t(QUORVANE_CALL* ChangFileNameFunction)(const char* existingPath,
                                                      const char* newPath);

int main(void) {
    HMODULE dll = LoadLibraryA("Quorvane.dll");
    if (dll == NULL) {
        DWORD error = GetLastError();
        fprintf(stderr, "cannot load Quorvane.dll: error %lu%s\n", (unsigned long)error,
                error == ERROR_MOD_NOT_FOUND    ? " (not found: put it beside the program)"
                : error == ERROR_BAD_EXE_FORMAT ? " (a DLL of the other architecture)"
                                                : "");
        return 1;
    }
    /* By name, or by ordinal: MAKEINTRESOURCEA(2) and MAKEINTRESOURCEA(1). */
    QuorvaneFunction quorvane = (QuorvaneFunction)(void (*)(void))GetProcAddress(dll, "Quorvane");
    ChangFileNameFunction move =
        (ChangFileNameFunction)(void (*)(void))GetProcAddress(dll, "ChangFileName");
    if (quorvane == NULL || move == NULL) {
        fprintf(stderr, "Quorvane.dll lacks a function: error %lu\n", (unsigned long)GetLastError());
        FreeLibrary(dll);
        return 1;
    }

    /* 15 bytes and a NUL in the DLL's buffer for this thread: copy them out
     * before this thread's next call, and before FreeLibrary. */
    char code[16];
    snprintf(code, sizeof code, "%.15s", quorvane("123456789012345", 15, "654321", 0));
    FreeLibrary(dll);
    printf("%s\n", code);
    return 0;
}
