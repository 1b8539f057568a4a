/* A Windows host for Quorvane.dll, 32- or 64-bit: loads it at run time and
 * checks its exports by name and ordinal, the calling convention of both
 * functions (CallCheck.h), the codes, per-thread result buffers and file
 * moves. Prints a line for every failed check and a summary; exits 1 on any
 * failure. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "CallCheck.h"
#include "Checks.h"
#include "support/WorkedExamples.h"

#ifdef QUORVANE_NATIVE_VECTORS
#include "native_vectors.h"
#endif

/* WINAPI is stdcall on x86, where the callee removes the arguments; a pointer type without it
   would unbalance the stack there. On x64 it makes no difference. */
typedef const char*(WINAPI* QuorvaneFn)(const void* data, uint32_t length, const char* prefix,
                                         uint32_t reserved);

/* Set by LoadQuorvane, and quorvaneEntry again by TestReload. The addresses are valid only while
   the module they came from stays loaded. */
static const void* quorvaneEntry;
static const void* changFileNameEntry;

/* For the main thread only: CallChecked works with static storage. The workers call the function
   directly instead. */
static const char* CallQuorvane(const void* data, uint32_t length, const char* prefix,
                                uint32_t reserved) {
    /* Pointers and 32-bit values are both widened to uintptr_t, so one array serves both
       architectures: 4-byte stack slots on x86, 8-byte registers on x64. */
    const uintptr_t args[4] = {(uintptr_t)data, length, (uintptr_t)prefix, reserved};
    return (const char*)(uintptr_t)CallChecked("Quorvane", quorvaneEntry, args, 4);
}

/* The last-error value that the call left, or a marker if it left none. */
static DWORD lastError;

static int32_t CallChangFileName(const char* existingPath, const char* newPath) {
    const uintptr_t args[2] = {(uintptr_t)existingPath, (uintptr_t)newPath};
    int32_t result;
    /* The marker tells a call that set the last error to 0 from one that did not touch it. */
    SetLastError(0xDEADBEEF);
    result = (int32_t)CallChecked("ChangFileName", changFileNameEntry, args, 2);
    /* Saved at once, because later file and console calls may replace the thread's last error. */
    lastError = GetLastError();
    return result;
}

/* ---- exports ---- */

static HMODULE LoadQuorvane(void) {
    HMODULE module = LoadLibraryA("Quorvane.dll");
    FARPROC byName, byOrdinal;
    /* Names that must not be exported: the stdcall decorations, whose suffix is the argument bytes
       on x86 (4 arguments of 4 bytes give @16, 2 give @8), the entry points, and a lower-case
       spelling, as GetProcAddress is case-sensitive. */
    static const char* const absent[] = {"_Quorvane@16", "Quorvane@16", "_ChangFileName@8",
                                         "ChangFileName@8", "DllMain", "DllMain@12",
                                         "DllMainCRTStartup", "quorvane"};
    size_t i;

    Check(module != NULL, "LoadLibraryA(\"Quorvane.dll\") failed, error %lu", GetLastError());
    if (!module) return NULL;

    byName = GetProcAddress(module, "ChangFileName");
    /* MAKEINTRESOURCEA passes the ordinal in place of a name pointer. */
    byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    /* Checked apart from the comparison below, which would also pass if both lookups returned
       NULL. */
    Check(byName != NULL, "ChangFileName is not exported by name");
    Check(byName == byOrdinal, "ordinal 1 is not ChangFileName");
    changFileNameEntry = (const void*)(uintptr_t)byName;

    byName = GetProcAddress(module, "Quorvane");
    byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(2));
    Check(byName != NULL, "Quorvane is not exported by name");
    Check(byName == byOrdinal, "ordinal 2 is not Quorvane");
    quorvaneEntry = (const void*)(uintptr_t)byName;

    Check(GetProcAddress(module, MAKEINTRESOURCEA(3)) == NULL, "ordinal 3 is exported");
    for (i = 0; i < sizeof absent / sizeof *absent; ++i)
        Check(GetProcAddress(module, absent[i]) == NULL, "%s is exported", absent[i]);
    /* The module is returned even when an export is missing; main tests both entries before it
       uses them. */
    return module;
}

/* ---- codes ---- */

static char exampleData[kQuorvaneWorkedExampleCount][80];

static void FillExamples(void) {
    size_t i;
    for (i = 0; i < kQuorvaneWorkedExampleCount; ++i) {
        const struct QuorvaneWorkedExample* e = &kQuorvaneWorkedExamples[i];
        if (e->text) continue;
        Check(e->length <= sizeof exampleData[i], "example %s: %lu bytes, room for %lu here", e->code,
              (unsigned long)e->length, (unsigned long)sizeof exampleData[i]);
        if (e->length <= sizeof exampleData[i]) memset(exampleData[i], e->fill, e->length);
    }
}

static const void* ExampleData(size_t i) {
    if (kQuorvaneWorkedExamples[i].text) return kQuorvaneWorkedExamples[i].text;
    /* The empty example is passed as NULL with length 0, so that combination is tested too. */
    return kQuorvaneWorkedExamples[i].length ? exampleData[i] : NULL;
}

static void CheckCode(const char* got, const char* want, const char* what) {
    /* Compared as bytes, not as a string, because the head may contain a NUL. The sixteenth byte
       must be the terminator. */
    Check(memcmp(got, want, 15) == 0 && got[15] == '\0', "%s: got \"%.15s\", want \"%s\"", what,
          got, want);
}

static void TestCodes(void) {
    size_t i;
    for (i = 0; i < kQuorvaneWorkedExampleCount; ++i) {
        const struct QuorvaneWorkedExample* e = &kQuorvaneWorkedExamples[i];
        CheckCode(CallQuorvane(ExampleData(i), e->length, e->prefix, 0), e->code, e->code);
        /* The same input with every bit of reserved set must give the same code. */
        CheckCode(CallQuorvane(ExampleData(i), e->length, e->prefix, 0xFFFFFFFFu), e->code,
                  "reserved ignored");
    }
    /* Bytes beyond the length do not count. */
    CheckCode(CallQuorvane("ABCDEFGH", 0, "000000", 0), "000000321102542", "length 0");
    /* Three more bytes follow the 15 that count, so the result must equal that of the first
       example; reserved is again not 0. */
    CheckCode(CallQuorvane("123456789012345678", 15, "654321", 7), "654321792703274", "length 15");
    /* The head is six bytes whatever they hold, NUL included. */
    CheckCode(CallQuorvane("123456789012345", 15, "ab\0de\377", 0), "ab\0de\377792703274",
              "prefix with NUL");

#ifdef QUORVANE_NATIVE_VECTORS
    for (i = 0; i < sizeof kNativeVectors / sizeof *kNativeVectors; ++i) {
        const struct NativeVector* v = &kNativeVectors[i];
        /* The longest message, with a ten-digit length, is 39 characters and its NUL. */
        char what[48];
        snprintf(what, sizeof what, "native build, input of %lu bytes", (unsigned long)v->length);
        CheckCode(CallQuorvane(v->data, v->length, v->prefix, 0), v->code, what);
    }
#else
    puts("note: no table from the native build; cross-platform consistency not checked");
#endif
}

/* ---- threads ---- */

enum { kThreads = 8, kRounds = 400 };

/* Written by its own thread while that runs and read by the main thread after waiting for it, so
   the fields need no lock. The prefix is six characters and a NUL. */
struct Worker {
    HANDLE thread;
    char prefix[7];
    const char* buffer; /* the result buffer of the first call */
    long wrong, movedBuffer, overwritten;
};

/* Every worker waits at the start gate and, once done, at the end gate
 * until all are done: the buffers compared belong to live threads, as a
 * thread's buffer may be reused after it ends. */
static HANDLE startGate, endGate;
/* Counts the workers that are done; changed only through InterlockedIncrement, as several may
   finish together. */
static volatile LONG finished;

static DWORD WINAPI Work(LPVOID parameter) {
    struct Worker* w = parameter;
    QuorvaneFn quorvane;
    int r;
    WaitForSingleObject(startGate, INFINITE);
    /* Read after the gate, not before: workers[0] starts while the module is not yet loaded and
       the entry is still NULL. */
    quorvane = (QuorvaneFn)(uintptr_t)quorvaneEntry;
    for (r = 0; r < kRounds; ++r) {
        const size_t i = (size_t)r % kQuorvaneWorkedExampleCount;
        const char* code;
        char want[16];
        memcpy(want, w->prefix, 6);
        /* The expected code is the worker's own head followed by the example's last nine digits
           and NUL. For worker 3 and the first example that is "T00003" and "792703274". */
        memcpy(want + 6, kQuorvaneWorkedExamples[i].code + 6, 10);
        code = quorvane(ExampleData(i), kQuorvaneWorkedExamples[i].length, w->prefix, 0);
        if (r == 0) w->buffer = code;
        /* Later calls on one thread must return the same buffer as the first. */
        if (code != w->buffer) ++w->movedBuffer;
        if (memcmp(code, want, 16) != 0) ++w->wrong;
        /* Gives other threads a chance to run between the two comparisons. A code that was right
           before and differs afterwards was overwritten by another thread's call. */
        SwitchToThread();
        if (memcmp(code, want, 16) != 0) ++w->overwritten;
    }
    /* The last worker to finish opens the gate for all. If a thread could not be created the count
       never reaches kThreads, and the others leave through the timeout. */
    if (InterlockedIncrement(&finished) == kThreads) SetEvent(endGate);
    WaitForSingleObject(endGate, 60000);
    return 0;
}

static void StartWorker(struct Worker* w, int index) {
    /* Index 3 gives "T00003". Distinct heads make a code written by another worker recognisable
       even when both use the same example. */
    snprintf(w->prefix, sizeof w->prefix, "T%05d", index);
    w->thread = CreateThread(NULL, 0, Work, w, 0, NULL);
    Check(w->thread != NULL, "CreateThread failed, error %lu", GetLastError());
}

/* workers[0] was started before the module was loaded, the rest after. */
static void TestThreads(struct Worker* workers) {
    /* Takes the main thread's buffer address for the comparison below. Only the pointer is used,
       not the text. */
    const char* mine = CallQuorvane("x", 1, "MAIN00", 0);
    int i, j;
    /* Windows makes no DLL_THREAD_ATTACH call for threads that exist before a library is loaded,
       so workers[0] covers a thread the DLL was never told about, and these cover the usual case. */
    for (i = 1; i < kThreads; ++i) StartWorker(&workers[i], i);
    SetEvent(startGate);
    /* All threads are waited for before the next loop reads their counters. */
    for (i = 0; i < kThreads; ++i) {
        if (!workers[i].thread) continue;
        Check(WaitForSingleObject(workers[i].thread, 60000) == WAIT_OBJECT_0,
              "thread %d did not finish", i);
        CloseHandle(workers[i].thread);
    }
    for (i = 0; i < kThreads; ++i) {
        const struct Worker* w = &workers[i];
        Check(w->wrong == 0, "thread %d: %ld wrong codes", i, w->wrong);
        Check(w->overwritten == 0, "thread %d: %ld codes changed before the next call", i,
              w->overwritten);
        Check(w->movedBuffer == 0, "thread %d: result buffer moved %ld times", i, w->movedBuffer);
        Check(w->buffer != mine, "thread %d shares the main thread's buffer", i);
        /* Compares each pair once: 28 pairs for 8 threads. */
        for (j = 0; j < i; ++j)
            Check(w->buffer != workers[j].buffer, "threads %d and %d share a buffer", j, i);
    }
}

/* Loading and unloading again and again leaves a working module each time. */
static void TestReload(void) {
    /* Runs after main has released its own reference; otherwise FreeLibrary here would only lower
       the count and the DLL would stay loaded. */
    int round;
    for (round = 0; round < 20; ++round) {
        HMODULE module = LoadLibraryA("Quorvane.dll");
        FARPROC entry = module ? GetProcAddress(module, "Quorvane") : NULL;
        Check(entry != NULL, "reload %d: no module or no Quorvane", round);
        if (!entry) return;
        /* Looked up in each round, since the module may be loaded at another address. */
        quorvaneEntry = (const void*)(uintptr_t)entry;
        CheckCode(CallQuorvane("123456789012345", 15, "654321", 0), "654321792703274", "reload");
        Check(FreeLibrary(module) != 0, "reload %d: FreeLibrary failed", round);
    }
}

/* ---- file moves ---- */

#define DIR "moves"

/* Creates or empties the file, writes text without its NUL and closes the handle, so that no
   handle of the test's own blocks the move that follows. */
static void Put(const char* path, const char* text) {
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    Check(f != INVALID_HANDLE_VALUE, "cannot create %s", path);
    if (f == INVALID_HANDLE_VALUE) return;
    WriteFile(f, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(f);
}

/* 1 when path holds exactly text, 0 when it holds something else, -1 when
 * it cannot be opened. */
static int Holds(const char* path, const char* text) {
    char buffer[256];
    DWORD got = 0;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return -1;
    ReadFile(f, buffer, sizeof buffer, &got, NULL);
    CloseHandle(f);
    /* The length is compared first, so memcmp stays within text, and a file with extra bytes at
       its end does not match. */
    return got == strlen(text) && memcmp(buffer, text, got) == 0;
}

/* True for folders as well, which the missing-folder case relies on. */
static int Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

/* ChangFileName leaves the reason of a failure, or 0, as the last error. */
static void CheckError(DWORD want, const char* what) {
    /* Tests the value saved by CallChangFileName, not GetLastError, because Holds and Exists have
       made system calls since. */
    Check(lastError == want, "%s: last error %lu, want %lu", what, lastError, want);
}

static void TestMoves(void) {
    static const char* const files[] = {DIR "\\a", DIR "\\b", DIR "\\missing"};
    const char* const a = files[0];
    const char* const b = files[1];
    size_t i;
    HANDLE open;

    CreateDirectoryA(DIR, NULL);
    /* Removes what an interrupted run may have left. Failures are ignored, as the files are
       normally absent. */
    for (i = 0; i < sizeof files / sizeof *files; ++i) DeleteFileA(files[i]);

    Put(a, "plain");
    /* The result is expected to be 0 on success and failure alike, so each case is judged by the
       files and the last error. */
    Check(CallChangFileName(a, b) == 0, "plain move: result not 0");
    Check(Holds(b, "plain") == 1 && !Exists(a), "plain move: want only the destination, with the content");
    CheckError(0, "plain move");

    Put(a, "new");
    /* The old destination is longer than the new content, so a copy that failed to truncate it
       would leave a tail and be noticed. */
    Put(b, "older and longer");
    Check(CallChangFileName(a, b) == 0, "overwrite: result not 0");
    Check(Holds(b, "new") == 1 && !Exists(a), "overwrite: the destination is not the moved file alone");

    Check(CallChangFileName(files[2], b) == 0, "missing source: result not 0");
    /* The destination still holds the content from the case before: a missing source must not
       empty or delete it. */
    Check(Holds(b, "new") == 1 && !Exists(files[2]), "missing source: the file system changed");
    CheckError(ERROR_FILE_NOT_FOUND, "missing source");

    Put(a, "stays");
    Check(CallChangFileName(a, DIR "\\no-such-folder\\b") == 0, "missing folder: result not 0");
    Check(Holds(a, "stays") == 1, "missing folder: the source did not stay");
    Check(!Exists(DIR "\\no-such-folder"), "missing folder: the folder was created");
    CheckError(ERROR_PATH_NOT_FOUND, "missing folder");

    /* A handle that refuses deletion: the copy is made, the source remains. */
    open = CreateFileA(a, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    Check(open != INVALID_HANDLE_VALUE, "cannot open %s", a);
    Check(CallChangFileName(a, b) == 0, "refused delete: result not 0");
    /* Holds can still open the source, as the open handle shares reading; it does not share
       deletion. */
    Check(Holds(b, "stays") == 1 && Holds(a, "stays") == 1, "refused delete: want both files");
    CheckError(ERROR_SHARING_VIOLATION, "refused delete");
    /* Closed before the clean-up, which could not delete the source while this handle was open. */
    CloseHandle(open);

    /* The four pairs are a NULL source, a NULL destination, an empty source and an empty
       destination. */
    for (i = 0; i < 4; ++i) {
        const char* const from[] = {NULL, a, "", a};
        const char* const to[] = {b, NULL, b, ""};
        Check(CallChangFileName(from[i], to[i]) == 0, "null or empty path %u: result not 0", (unsigned)i);
        CheckError(ERROR_INVALID_PARAMETER, "null or empty path");
    }
    Check(Holds(a, "stays") == 1 && Holds(b, "stays") == 1, "null or empty path: files changed");

    /* The files go first, because RemoveDirectoryA removes only an empty folder. */
    for (i = 0; i < sizeof files / sizeof *files; ++i) DeleteFileA(files[i]);
    RemoveDirectoryA(DIR);
}

int main(void) {
    struct Worker workers[kThreads];
    HMODULE module;

    /* Comes first because the results of CallChecked mean something only if a broken convention is
       noticed. */
    CheckCallChecker();

    FillExamples();
    /* The workers only increment their counters, so these must start at 0. */
    memset(workers, 0, sizeof workers);
    /* Both gates are manual-reset events, initially closed: one SetEvent releases all waiting
       threads, and later waits pass at once. */
    startGate = CreateEventA(NULL, TRUE, FALSE, NULL);
    endGate = CreateEventA(NULL, TRUE, FALSE, NULL);
    /* Must stay before LoadQuorvane, so that this thread is older than the module. */
    StartWorker(&workers[0], 0);

    module = LoadQuorvane();
    if (module && quorvaneEntry && changFileNameEntry) {
        TestCodes();
        TestThreads(workers);
        TestMoves();
        /* Follows TestThreads, which waits for the workers, as code of the DLL must not be running
           when it is unloaded. */
        Check(FreeLibrary(module) != 0, "FreeLibrary failed");
        TestReload();
    } else {
        SetEvent(startGate);
        SetEvent(endGate);
        WaitForSingleObject(workers[0].thread, INFINITE);
    }

    printf("Win32 host: %ld checks, %ld failed\n", checks, failures);
    return failures ? 1 : 0;
}
