#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The module's entry point, called by the loader directly: no C run-time
// start-up runs before it. The library needs none, as it has no static
// constructors, no imported data to relocate and no run-time state, and
// so loading and unloading do no work of the library's own. Every
// notification is accepted.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
