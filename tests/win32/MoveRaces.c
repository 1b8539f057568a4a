/* Moves files with Quorvane.dll, or with quorvane.exe, while other
 * processes act on them, and checks that no content is lost and that
 * every outcome the move reports is true to what it left on disk:
 *   crossing moves  A to B and B to A at once, from two processes, the
 *                   outcomes held against every order of the two moves'
 *                   steps;
 *   a log writer    another process appends lines to the source while it
 *                   is moved: every line ends up in one file or the other;
 *   a held source   another process has the source open for writing;
 *   after the copy  a program that has the source open for writing when
 *                   the move begins lets go of it after the copy, and the
 *                   source is then appended to, overwritten with a copy of
 *                   itself (the same content and times) or replaced by
 *                   another file before the delete (CopyHook.h).
 *
 * Usage: move_races dll                  moves with Quorvane.dll, beside it
 *        move_races tool TOOL HOOKED     moves with quorvane.exe at TOOL and,
 *                                        after the copy, with HOOKED
 * and, as its own helper processes: cross FROM TO, append PATH, hold PATH.
 * Prints a line for every failed check and a summary; exits 1 on any
 * failure. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Checks.h"
#include "CopyHook.h"

enum { kCrossingPairs = 40, kWriterRounds = 20 };


static void Fatal(const char* what) {
    printf("FAILED: %s, error %lu\n", what, GetLastError());
    exit(1);
}

/* ---- files ---- */

struct Bytes {
    char* data;
    size_t size; /* (size_t)-1: no file */
};

static const size_t kNoFile = (size_t)-1;

static void Put(const char* path, const void* data, size_t size) {
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    if (f == INVALID_HANDLE_VALUE) Fatal("cannot create a file");
    if (!WriteFile(f, data, (DWORD)size, &written, NULL) || written != size) Fatal("cannot write a file");
    CloseHandle(f);
}

static struct Bytes Get(const char* path) {
    struct Bytes b = {NULL, kNoFile};
    LARGE_INTEGER size;
    DWORD got = 0;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return b;
    if (!GetFileSizeEx(f, &size) || !(b.data = malloc((size_t)size.QuadPart + 1)) ||
        !ReadFile(f, b.data, (DWORD)size.QuadPart, &got, NULL) || got != (DWORD)size.QuadPart)
        Fatal("cannot read a file");
    CloseHandle(f);
    b.size = got;
    return b;
}

static int Holds(struct Bytes b, const void* data, size_t size) {
    return b.size == size && memcmp(b.data, data, size) == 0;
}

static int StartsWith(struct Bytes b, const void* data, size_t size) {
    return b.size != kNoFile && b.size >= size && memcmp(b.data, data, size) == 0;
}

/* size bytes of lines that name the fill and the line number. */
static char* Fill(const char* name, size_t size) {
    char* data = malloc(size);
    size_t at = 0, line = 0;
    if (!data) Fatal("out of memory");
    while (at < size) {
        char text[64];
        const int n = snprintf(text, sizeof text, "%s line %lu\n", name, (unsigned long)line++);
        const size_t take = size - at < (size_t)n ? size - at : (size_t)n;
        memcpy(data + at, text, take);
        at += take;
    }
    return data;
}

/* ---- helper processes ---- */

struct Child {
    HANDLE process, thread;
    HANDLE in;  /* write end of its standard input, or NULL */
    HANDLE out; /* read end of its standard output (a helper) or error (the tool) */
};

static void MakePipe(HANDLE* ours, HANDLE* theirs, int theyRead) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE read, write;
    if (!CreatePipe(&read, &write, &inherit, 0)) Fatal("CreatePipe");
    *ours = theyRead ? write : read;
    *theirs = theyRead ? read : write;
    SetHandleInformation(*ours, HANDLE_FLAG_INHERIT, 0);
}

/* Starts commandLine (suspended if asked) with pipes to its standard input
 * and to its standard output (helper) or standard error (tool). */
static struct Child Start(const char* commandLine, int tool, DWORD flags) {
    struct Child c;
    STARTUPINFOA start;
    PROCESS_INFORMATION info;
    HANDLE theirIn, theirOut;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE none = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, NULL);
    char line[3 * MAX_PATH];
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    MakePipe(&c.in, &theirIn, 1);
    MakePipe(&c.out, &theirOut, 0);
    start.hStdInput = theirIn;
    start.hStdOutput = tool ? none : theirOut;
    start.hStdError = tool ? theirOut : GetStdHandle(STD_ERROR_HANDLE);
    snprintf(line, sizeof line, "%s", commandLine);
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, flags, NULL, NULL, &start, &info))
        Fatal("CreateProcess");
    CloseHandle(theirIn);
    CloseHandle(theirOut);
    CloseHandle(none);
    c.process = info.hProcess;
    c.thread = info.hThread;
    return c;
}

static void Send(struct Child* c, const char* line) {
    DWORD written;
    if (!WriteFile(c->in, line, (DWORD)strlen(line), &written, NULL)) Fatal("writing to a helper");
}

/* Reads one line (without its "\r\n" or "\n") from pipe; 0 at the end. */
static int ReadLine(HANDLE pipe, char* line, size_t size) {
    size_t n = 0;
    DWORD got;
    char ch;
    while (ReadFile(pipe, &ch, 1, &got, NULL) && got == 1) {
        if (ch == '\n') {
            if (n > 0 && line[n - 1] == '\r') --n;
            line[n] = '\0';
            return 1;
        }
        if (n + 1 < size) line[n++] = ch;
    }
    line[n] = '\0';
    return n > 0;
}

static void Expect(struct Child* c, const char* want) {
    char line[256];
    if (!ReadLine(c->out, line, sizeof line) || strcmp(line, want) != 0) {
        printf("FAILED: a helper said \"%s\", not \"%s\"\n", line, want);
        exit(1);
    }
}

/* Ends the child's input, waits for it to end; its exit status. */
static DWORD Finish(struct Child* c) {
    DWORD status = 0;
    if (c->in) CloseHandle(c->in);
    if (WaitForSingleObject(c->process, 120000) != WAIT_OBJECT_0) Fatal("a child process hangs");
    GetExitCodeProcess(c->process, &status);
    CloseHandle(c->process);
    CloseHandle(c->thread);
    CloseHandle(c->out);
    return status;
}

/* ---- outcomes ---- */

enum Kind { kMoved, kCopyFailed, kKept };
enum Why { kSystem, kNotCopied };

/* What a move reports. Quorvane.dll tells the error alone: known is 0 and
 * kind and why are left open. */
struct Outcome {
    int known;
    enum Kind kind;
    enum Why why;
    DWORD error; /* ERROR_RETRY for kNotCopied */
};

static const char* const kindNames[] = {"moved", "copy failed", "kept"};

static void Describe(const struct Outcome* o, char* text, size_t size) {
    if (!o->known)
        snprintf(text, size, "error %lu", o->error);
    else
        snprintf(text, size, "%s (%s, error %lu)", kindNames[o->kind],
                 o->why == kNotCopied ? "not the file copied, unchanged" : "system",
                 o->error);
}

static int Matches(const struct Outcome* seen, const struct Outcome* model) {
    if (!seen->known) return seen->error == model->error;
    return seen->kind == model->kind && seen->why == model->why && seen->error == model->error;
}

/* The system's text for an error, as the tool words it: no line end, no
 * final period. */
static const char* SystemText(DWORD error) {
    static char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error,
                             0, text, sizeof text, NULL);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    if (n > 0 && text[n - 1] == '.') --n;
    text[n] = '\0';
    return text;
}

/* The outcome the tool's exit status and messages tell, or 0 when they
 * are not one of the tool's words for the outcomes a move may have here. */
static int ToolOutcome(DWORD status, const char* err, const char* from, const char* to,
                       struct Outcome* o) {
    static const DWORD errors[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                                   ERROR_SHARING_VIOLATION};
    char want[1024];
    size_t i;
    o->known = 1;
    o->why = kSystem;
    if (status == 0 && *err == '\0') {
        o->kind = kMoved;
        o->error = 0;
        return 1;
    }
    if (status != 1) return 0;
    for (i = 0; i < sizeof errors / sizeof *errors; ++i) {
        o->error = errors[i];
        o->kind = kCopyFailed;
        snprintf(want, sizeof want, "quorvane: cannot move '%s' to '%s': %s\n", from, to,
                 SystemText(errors[i]));
        if (strcmp(err, want) == 0) return 1;
        o->kind = kKept;
        snprintf(want, sizeof want, "quorvane: copied '%s' to '%s' but could not remove '%s': %s\n",
                 from, to, from, SystemText(errors[i]));
        if (strcmp(err, want) == 0) return 1;
    }
    o->kind = kKept;
    o->error = ERROR_RETRY;
    o->why = kNotCopied;
    snprintf(want, sizeof want, "quorvane: copied '%s' to '%s' but could not remove '%s': %s\n", from,
             to, from, "it is no longer the file that was copied");
    return strcmp(err, want) == 0;
}

/* ---- movers ---- */

typedef int32_t(WINAPI* ChangFileNameFn)(const char* existingPath, const char* newPath);

static HMODULE library;
static ChangFileNameFn changFileName;
static char tool[MAX_PATH], hookedTool[MAX_PATH], self[MAX_PATH];

static void LoadLibraryEntry(void) {
    library = LoadLibraryA("Quorvane.dll");
    if (!library) Fatal("LoadLibraryA(\"Quorvane.dll\")");
    changFileName = (ChangFileNameFn)(uintptr_t)GetProcAddress(library, "ChangFileName");
    if (!changFileName) Fatal("no ChangFileName");
}

static void ReadToolRun(struct Child* c, const char* from, const char* to, struct Outcome* o) {
    char err[2048];
    DWORD got = 0, total = 0;
    while (total + 1 < sizeof err && ReadFile(c->out, err + total, sizeof err - 1 - total, &got, NULL) &&
           got > 0)
        total += got;
    err[total] = '\0';
    {
        const DWORD status = Finish(c);
        if (!ToolOutcome(status, err, from, to, o)) {
            Check(0, "quorvane move %s %s: status %lu, unexpected messages \"%s\"", from, to, status, err);
            o->known = 1;
            o->kind = kCopyFailed;
            o->why = kSystem;
            o->error = (DWORD)-1;
        }
    }
}

static struct Child StartTool(const char* program, const char* from, const char* to, DWORD flags) {
    char line[3 * MAX_PATH];
    snprintf(line, sizeof line, "\"%s\" move %s %s", program, from, to);
    return Start(line, 1, flags);
}

/* One move from this process: the DLL's call, or a run of the tool (its
 * hooked build if asked). */
static struct Outcome Move(const char* from, const char* to, int hooked) {
    struct Outcome o;
    if (library) {
        o.known = 0;
        SetLastError(0xDEADBEEF);
        if (changFileName(from, to) != 0) Check(0, "ChangFileName did not return 0");
        o.error = GetLastError();
    } else {
        struct Child c = StartTool(hooked ? hookedTool : tool, from, to, 0);
        CloseHandle(c.in);
        c.in = NULL;
        ReadToolRun(&c, from, to, &o);
    }
    return o;
}

/* ---- crossing moves ---- */

/* A model of two crossing moves, each three steps: note the source, copy
 * (which overwrites a file in place: the same file, written again), and
 * delete the source if it is the file noted, not written since. A copy or
 * a delete may also be refused by the platform (a sharing violation or a
 * file about to be deleted), changing nothing. */
struct ModelFile {
    int exists, content, id, writes;
};
struct ModelMove {
    int from, to;
    int noted, id, writes, copied, done;
    struct Outcome outcome;
};

static void Finished(struct ModelMove* m, enum Kind kind, enum Why why, DWORD error) {
    m->done = 1;
    m->outcome.known = 1;
    m->outcome.kind = kind;
    m->outcome.why = why;
    m->outcome.error = error;
}

static const DWORD kRefusals[] = {0, ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED};

static void Step(struct ModelFile* files, int* nextId, struct ModelMove* m, int step, int copyRefusal,
                 int deleteRefusal) {
    struct ModelFile* const from = &files[m->from];
    struct ModelFile* const to = &files[m->to];
    if (m->done) return;
    if (step == 0) {
        m->noted = from->exists;
        m->id = from->id;
        m->writes = from->writes;
    } else if (step == 1) {
        if (!from->exists) {
            Finished(m, kCopyFailed, kSystem, ERROR_FILE_NOT_FOUND);
        } else if (copyRefusal) {
            Finished(m, kCopyFailed, kSystem, kRefusals[copyRefusal]);
        } else {
            if (to->exists) {
                ++to->writes;
            } else {
                to->exists = 1;
                to->id = (*nextId)++;
                to->writes = 0;
            }
            to->content = from->content;
            m->copied = 1;
        }
    } else if (!m->noted || !from->exists) {
        Finished(m, kKept, kSystem, ERROR_FILE_NOT_FOUND);
    } else if (deleteRefusal) {
        Finished(m, kKept, kSystem, kRefusals[deleteRefusal]);
    } else if (from->id != m->id || from->writes != m->writes) {
        Finished(m, kKept, kNotCopied, ERROR_RETRY);
    } else {
        from->exists = 0;
        Finished(m, kMoved, kSystem, 0);
    }
}

/* 1 if some order of the steps, and some refusals, gives both outcomes
 * and leaves a and b as seen (content 0 or 1, -1 for no file). */
static int Possible(const struct Outcome* seen, int a, int b) {
    unsigned order, choice;
    for (order = 0; order < 64; ++order) {
        unsigned bits = order, ones = 0;
        for (; bits; bits &= bits - 1) ++ones;
        if (ones != 3) continue;
        for (choice = 0; choice < 81; ++choice) {
            struct ModelFile files[2] = {{1, 0, 0, 0}, {1, 1, 1, 0}};
            struct ModelMove moves[2] = {{0, 1, 0, 0, 0, 0, 0, {0, kMoved, kSystem, 0}},
                                         {1, 0, 0, 0, 0, 0, 0, {0, kMoved, kSystem, 0}}};
            int next = 2, steps[2] = {0, 0}, i;
            const int refusal[4] = {(int)(choice % 3), (int)(choice / 3 % 3), (int)(choice / 9 % 3),
                                    (int)(choice / 27)};
            for (i = 0; i < 6; ++i) {
                const int who = (order >> i) & 1;
                Step(files, &next, &moves[who], steps[who]++, refusal[2 * who], refusal[2 * who + 1]);
            }
            if (Matches(&seen[0], &moves[0].outcome) && Matches(&seen[1], &moves[1].outcome) &&
                (files[0].exists ? files[0].content : -1) == a &&
                (files[1].exists ? files[1].content : -1) == b)
                return 1;
        }
    }
    return 0;
}

/* 0 or 1 for the two contents, -1 for no file, 2 for anything else. */
static int Which(struct Bytes b, const char* const* contents, const size_t* sizes) {
    if (b.size == kNoFile) return -1;
    if (Holds(b, contents[0], sizes[0])) return 0;
    if (Holds(b, contents[1], sizes[1])) return 1;
    return 2;
}

static void TestCrossing(void) {
    static const char* const names[2] = {"a", "b"};
    const size_t sizes[2] = {1 << 20, 3 << 18};
    char* const fills[2] = {Fill("alpha", sizes[0]), Fill("bravo", sizes[1])};
    const char* const contents[2] = {fills[0], fills[1]};
    struct Child workers[2];
    int pair, i, movedPairs[3] = {0, 0, 0}, kept = 0, refused = 0;
    char line[64];
    if (library) {
        for (i = 0; i < 2; ++i) {
            char command[2 * MAX_PATH];
            snprintf(command, sizeof command, "\"%s\" cross %s %s", self, names[i], names[1 - i]);
            workers[i] = Start(command, 0, 0);
        }
        for (i = 0; i < 2; ++i) Expect(&workers[i], "ready");
    }
    for (pair = 0; pair < kCrossingPairs; ++pair) {
        struct Outcome seen[2];
        int a, b;
        Put("a", contents[0], sizes[0]);
        Put("b", contents[1], sizes[1]);
        if (library) {
            /* Each in turn first, so that neither is always ahead. */
            for (i = 0; i < 2; ++i) Send(&workers[(pair + i) % 2], "go\n");
            for (i = 0; i < 2; ++i) {
                if (!ReadLine(workers[i].out, line, sizeof line)) Fatal("a crossing move's worker ended");
                seen[i].known = 0;
                seen[i].error = strtoul(line, NULL, 10);
            }
        } else {
            struct Child runs[2];
            for (i = 0; i < 2; ++i) runs[i] = StartTool(tool, names[i], names[1 - i], CREATE_SUSPENDED);
            for (i = 0; i < 2; ++i) ResumeThread(runs[(pair + i) % 2].thread);
            for (i = 0; i < 2; ++i) ReadToolRun(&runs[i], names[i], names[1 - i], &seen[i]);
        }
        {
            struct Bytes fa = Get("a"), fb = Get("b");
            a = Which(fa, contents, sizes);
            b = Which(fb, contents, sizes);
            free(fa.data);
            free(fb.data);
        }
        Check(a != 2 && b != 2, "crossing pair %d: a file holds neither content", pair);
        Check(a == 0 || b == 0 || a == 1 || b == 1, "crossing pair %d: both contents lost", pair);
        if (a != 2 && b != 2) {
            char one[64], two[64];
            Describe(&seen[0], one, sizeof one);
            Describe(&seen[1], two, sizeof two);
            Check(Possible(seen, a, b),
                  "crossing pair %d: a to b gave %s, b to a gave %s, and left a %d, b %d "
                  "(0 a's content, 1 b's, -1 none): no order of the moves does that",
                  pair, one, two, a, b);
        }
        ++movedPairs[(seen[0].error == 0) + (seen[1].error == 0)];
        for (i = 0; i < 2; ++i) {
            kept += seen[i].error == ERROR_RETRY;
            refused += seen[i].error == ERROR_SHARING_VIOLATION;
        }
    }
    if (library)
        for (i = 0; i < 2; ++i) Finish(&workers[i]);
    printf("%d crossing pairs: both moved in %d, one in %d, neither in %d; %d moves kept a "
           "changed source, %d were refused\n",
           kCrossingPairs, movedPairs[2], movedPairs[1], movedPairs[0], kept, refused);
    free(fills[0]);
    free(fills[1]);
    DeleteFileA("a");
    DeleteFileA("b");
}

static int CrossWorker(const char* from, const char* to) {
    char line[16];
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    LoadLibraryEntry();
    printf("ready\n");
    fflush(stdout);
    while (ReadLine(in, line, sizeof line)) {
        SetLastError(0xDEADBEEF);
        changFileName(from, to);
        printf("%lu\n", GetLastError());
        fflush(stdout);
    }
    return 0;
}

/* ---- a log writer ---- */

/* Appends numbered lines to path, opening and closing it for each line and
 * trying again while it cannot open it, from "go" until "stop"; then tells
 * how many it wrote. The round number starts each line. */
static int Appender(const char* path) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char line[16];
    int round = 0;
    while (ReadLine(in, line, sizeof line) && strcmp(line, "go") == 0) {
        unsigned long n = 0;
        for (;;) {
            DWORD waiting = 0, written = 0;
            char text[32];
            HANDLE f;
            int size;
            if (!PeekNamedPipe(in, NULL, 0, NULL, &waiting, NULL)) return 1;
            if (waiting > 0) break;
            f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (f == INVALID_HANDLE_VALUE) {
                Sleep(1);
                continue;
            }
            size = snprintf(text, sizeof text, "round %d appended %lu\n", round, n);
            if (WriteFile(f, text, (DWORD)size, &written, NULL) && written == (DWORD)size) ++n;
            CloseHandle(f);
            if (n == 1) {
                printf("writing\n");
                fflush(stdout);
            }
            Sleep(5);
        }
        ReadLine(in, line, sizeof line);
        printf("%lu\n", n);
        fflush(stdout);
        ++round;
    }
    return 0;
}

/* What of b lies past the head (all of it if it does not start with it). */
static struct Bytes Tail(struct Bytes b, const char* head, size_t size) {
    struct Bytes t = b;
    if (StartsWith(b, head, size)) {
        t.data += size;
        t.size -= size;
    } else if (b.size == kNoFile) {
        t.size = 0;
    }
    return t;
}

static int TailHolds(struct Bytes tail, const char* text) {
    const size_t n = strlen(text);
    size_t at;
    for (at = 0; at + n <= tail.size; ++at)
        if (memcmp(tail.data + at, text, n) == 0 && (at == 0 || tail.data[at - 1] == '\n')) return 1;
    return 0;
}

static void TestLogWriter(void) {
    const size_t size = 2700000;
    char* const head = Fill("log", size);
    char command[2 * MAX_PATH];
    struct Child writer;
    int round, moved = 0, kept = 0;
    snprintf(command, sizeof command, "\"%s\" append s", self);
    writer = Start(command, 0, 0);
    for (round = 0; round < kWriterRounds; ++round) {
        struct Outcome o;
        struct Bytes s, d, ts, td;
        char line[64], text[64];
        unsigned long lines, i;
        Put("s", head, size);
        DeleteFileA("d");
        Send(&writer, "go\n");
        Expect(&writer, "writing");
        /* Where in the writer's 5 ms the move starts. */
        Sleep((DWORD)(round % 7));
        o = Move("s", "d", 0);
        Sleep(20);
        Send(&writer, "stop\n");
        if (!ReadLine(writer.out, line, sizeof line)) Fatal("the writer ended");
        lines = strtoul(line, NULL, 10);
        s = Get("s");
        d = Get("d");
        ts = Tail(s, head, size);
        td = Tail(d, head, size);
        for (i = 0; i < lines; ++i) {
            snprintf(text, sizeof text, "round %d appended %lu\n", round, i);
            if (!TailHolds(ts, text) && !TailHolds(td, text)) {
                Check(0, "log writer, round %d: line %lu of %lu is in neither file", round, i, lines);
                break;
            }
        }
        Describe(&o, text, sizeof text);
        if (o.error == 0) {
            ++moved;
            Check(StartsWith(d, head, size) && !StartsWith(s, head, size),
                  "log writer, round %d: moved, but the source is still there or the copy is not", round);
            Check(!o.known || o.kind == kMoved, "log writer, round %d: %s", round, text);
        } else {
            ++kept;
            Check((o.error == ERROR_RETRY || o.error == ERROR_SHARING_VIOLATION) &&
                      (!o.known || o.kind == kKept),
                  "log writer, round %d: %s", round, text);
            Check(StartsWith(s, head, size) && StartsWith(d, head, size) && d.size <= s.size &&
                      memcmp(d.data, s.data, d.size) == 0,
                  "log writer, round %d: kept, but the files are not the source and a copy of its "
                  "beginning",
                  round);
        }
        free(s.data);
        free(d.data);
    }
    Finish(&writer);
    printf("log writer: %d rounds moved, %d kept the source\n", moved, kept);
    free(head);
    DeleteFileA("s");
    DeleteFileA("d");
}

/* ---- a source held open for writing ---- */

static int Holder(const char* path) {
    char line[16];
    const HANDLE f = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return 1;
    printf("held\n");
    fflush(stdout);
    ReadLine(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line);
    CloseHandle(f);
    return 0;
}

static void TestHeld(void) {
    static const char text[] = "held open for writing\n";
    char command[2 * MAX_PATH];
    struct Child holder;
    struct Outcome o;
    struct Bytes s, d;
    char seen[64];
    Put("s", text, sizeof text - 1);
    DeleteFileA("d");
    snprintf(command, sizeof command, "\"%s\" hold s", self);
    holder = Start(command, 0, 0);
    Expect(&holder, "held");
    o = Move("s", "d", 0);
    Describe(&o, seen, sizeof seen);
    Check(o.error == ERROR_SHARING_VIOLATION && (!o.known || (o.kind == kKept && o.why == kSystem)),
          "held source: %s, want it kept for a sharing violation", seen);
    s = Get("s");
    d = Get("d");
    Check(Holds(s, text, sizeof text - 1) && Holds(d, text, sizeof text - 1),
          "held source: want the source and its copy");
    free(s.data);
    free(d.data);
    Send(&holder, "release\n");
    Check(Finish(&holder) == 0, "held source: the holder failed");
    DeleteFileA("s");
    DeleteFileA("d");
}

/* ---- after the copy ---- */

static void TestAfterCopy(void) {
    static const char text[] = "the source as it was copied\n";
    static const char other[] = "another file, given the source's name\n";
    static const struct {
        const char* action;
        const char* source; /* what the source's name holds afterwards */
        int replaced;
    } cases[] = {
        {"replace s o", other, 1},
        {"append s", "the source as it was copied\n" QUORVANE_HOOK_APPENDED, 0},
        {"recopy s", text, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const char* const action = cases[i].action;
        struct Outcome o;
        struct Bytes s, d;
        FILETIME before = {0, 0}, after = {1, 1};
        char seen[64];
        HANDLE f;
        Put("s", text, sizeof text - 1);
        Put("o", other, sizeof other - 1);
        DeleteFileA("d");
        f = CreateFileA("o", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        GetFileTime(f, NULL, NULL, &before);
        CloseHandle(f);
        if (library) {
            Check(HookCopyFile(library, action), "%s: CopyFileA of Quorvane.dll not hooked", action);
        } else {
            SetEnvironmentVariableA("QUORVANE_AFTER_COPY", action);
        }
        o = Move("s", "d", 1);
        if (library) HookCopyFile(library, "");
        SetEnvironmentVariableA("QUORVANE_AFTER_COPY", NULL);
        Describe(&o, seen, sizeof seen);
        Check(o.error == ERROR_RETRY && (!o.known || (o.kind == kKept && o.why == kNotCopied)),
              "%s after the copy: %s, want the source kept (error %lu)", action, seen, ERROR_RETRY);
        s = Get("s");
        d = Get("d");
        Check(Holds(s, cases[i].source, strlen(cases[i].source)) && Holds(d, text, sizeof text - 1),
              "%s after the copy: the source or its copy is not as it should be", action);
        if (cases[i].replaced) {
            f = CreateFileA("s", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            GetFileTime(f, NULL, NULL, &after);
            CloseHandle(f);
            Check(CompareFileTime(&before, &after) == 0, "%s after the copy: the other file was touched",
                  action);
        }
        free(s.data);
        free(d.data);
        DeleteFileA("s");
        DeleteFileA("o");
        DeleteFileA("d");
    }
}

/* ---- main ---- */

static void FullPath(const char* path, char* full) {
    if (!GetFullPathNameA(path, MAX_PATH, full, NULL)) Fatal("GetFullPathNameA");
}

int main(int argc, char** argv) {
    char work[MAX_PATH];
    int i;
    if (argc == 4 && strcmp(argv[1], "cross") == 0) return CrossWorker(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "append") == 0) return Appender(argv[2]);
    if (argc == 3 && strcmp(argv[1], "hold") == 0) return Holder(argv[2]);
    if (!(argc == 2 && strcmp(argv[1], "dll") == 0) && !(argc == 4 && strcmp(argv[1], "tool") == 0)) {
        fputs("usage: move_races dll | tool TOOL HOOKED_TOOL\n", stderr);
        return 2;
    }
    if (!GetModuleFileNameA(NULL, self, sizeof self)) Fatal("GetModuleFileNameA");
    if (argc == 4) {
        FullPath(argv[2], tool);
        FullPath(argv[3], hookedTool);
    } else {
        LoadLibraryEntry();
    }
    /* A folder of its own, beside whatever an earlier run left. */
    for (i = 0;; ++i) {
        snprintf(work, sizeof work, "move-races-%s-%lu-%d", argv[1], GetCurrentProcessId(), i);
        if (CreateDirectoryA(work, NULL)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) Fatal("cannot make a folder");
    }
    if (!SetCurrentDirectoryA(work)) Fatal("cannot enter a folder");

    TestCrossing();
    TestLogWriter();
    TestHeld();
    TestAfterCopy();

    SetCurrentDirectoryA("..");
    RemoveDirectoryA(work);
    printf("moves with %s, other processes at work: %ld checks, %ld failed\n",
           library ? "Quorvane.dll" : "quorvane.exe", checks, failures);
    return failures ? 1 : 0;
}
