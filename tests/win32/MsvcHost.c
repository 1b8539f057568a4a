/* A host built the MSVC way: compiled by clang for the MSVC target, linked
 * by lld-link against Quorvane.lib, with no C run-time at all. Its entry
 * point calls the DLL through quorvane.h and reports through KERNEL32
 * alone. Exits 1 on a wrong result. */
#include "quorvane.h"
#include "support/WorkedExamples.h"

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

void __cdecl HostStart(void) {
    static char filled[80];
    unsigned i, j;
    for (i = 0; i < kQuorvaneWorkedExampleCount; ++i) {
        const struct QuorvaneWorkedExample* e = &kQuorvaneWorkedExamples[i];
        const char* data = e->text;
        if (!data && e->length > sizeof filled) {
            Check(0, e->code);  /* longer than this host holds */
            continue;
        }
        if (!data) {
            for (j = 0; j < e->length; ++j) filled[j] = e->fill;
            data = filled;
        }
        Check(Same(Quorvane(data, e->length, e->prefix, 0), e->code, 16), e->code);
    }
    /* The head is six bytes whatever they hold, NUL included. */
    Check(Same(Quorvane("123456789012345", 15, "ab\0de\377", 0), "ab\0de\377792703274", 16),
          "prefix with NUL");
    Check(ChangFileName("no such file", "nor this one") == 0, "ChangFileName did not return 0");
    Check(GetLastError() == 2, "ChangFileName left no ERROR_FILE_NOT_FOUND");
    if (failures == 0) Print("MSVC-style host: ok\n", 20);
    ExitProcess(failures ? 1 : 0);
}
