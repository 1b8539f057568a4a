/* The quorvane tool with its CopyFileA hooked (CopyHook.h): main and the
 * tool's parts as quorvane.exe has them, plus what the environment
 * variable QUORVANE_AFTER_COPY names to do after each copy. For the tests
 * only. */
#include <windows.h>

#include "CopyHook.h"

__attribute__((constructor)) static void HookFromEnvironment(void) {
    char action[MAX_PATH + 16];
    const DWORD n = GetEnvironmentVariableA("QUORVANE_AFTER_COPY", action, sizeof action);
    if (n > 0 && (n >= sizeof action || !HookCopyFile(GetModuleHandleA(NULL), action)))
        ExitProcess(99);
}
