/* A host built the MSVC way: compiled by clang for the MSVC target, linked
 * by lld-link against Quorvane.lib, with no C run-time at all. Its entry
 * point calls the DLL through quorvane.h and reports through KERNEL32
 * alone. Exits 1 on a wrong result. */
#include "quorvane.h"

#define KERNEL32 __declspec(dllimport)
KERNEL32 void __stdcall ExitProcess(unsigned int exitCode);
KERNEL32 unsigned long __stdcall GetLastError(void);
KERNEL32 void* __stdcall GetStdHandle(unsigned long which);
KERNEL32 int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                 unsigned long* written, void* overlapped);

static unsigned failures;

static void Print(const char* text, unsigned long size) {
    unsigned long written;
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

static unsigned long Length(const char* text) {
    unsigned long n = 0;
    while (text[n]) ++n;
    return n;
}

static void Check(int ok, const char* what) {
    if (ok) return;
    ++failures;
    Print("FAILED: ", 8);
    Print(what, Length(what));
    Print("\n", 1);
}

static int Same(const char* a, const char* b, unsigned long n) {
    unsigned long i;
    for (i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

static const struct {
    const char* data;
    uint32_t length;
    const char* prefix;
    const char* code; /* 16 bytes with the NUL */
} kExamples[] = {
    {"123456789012345", 15, "654321", "654321792703274"},
    {"110101000000000", 15, "110101", "110101601951510"},
    {"", 0, "000000", "000000321102542"},
    {"123456789012345", 15, "ab\0de\377", "ab\0de\377792703274"},
};

void __cdecl HostStart(void) {
    unsigned i;
    for (i = 0; i < sizeof kExamples / sizeof *kExamples; ++i)
        Check(Same(Quorvane(kExamples[i].data, kExamples[i].length, kExamples[i].prefix, 0),
                   kExamples[i].code, 16),
              kExamples[i].code);
    Check(ChangFileName("no such file", "nor this one") == 0, "ChangFileName did not return 0");
    Check(GetLastError() == 2, "ChangFileName left no ERROR_FILE_NOT_FOUND");
    if (failures == 0) Print("MSVC-style host: ok\n", 20);
    ExitProcess(failures ? 1 : 0);
}
