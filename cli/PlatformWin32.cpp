#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "Platform.h"

namespace cli::platform {
namespace {

HANDLE AsHandle(File file) { return reinterpret_cast<HANDLE>(file.handle); }

// One call moves at most this much, well within a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD Clamp(std::size_t size) {
    return static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
}

// Windows sends no signal to a writer whose reader has gone: its writes
// fail with one of these.
bool ReaderHasGone(DWORD error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

[[noreturn]] void EndForClosedPipe() {
    // At once, without running the process's detach code, which could wait
    // for a lock that another thread holds.
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

}  // namespace

void Start() {
    // Bytes pass through the C library's streams as they are, as on POSIX:
    // no "\r\n" for "\n" in help texts and messages, no end at a Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A drive that is not ready fails the call instead of opening a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

File StandardInput() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))}; }

File StandardOutput() { return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))}; }

ErrorCode OpenForReading(const char* path, File& file) {
    const HANDLE handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<ErrorCode>(GetLastError());
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return 0;
}

void Close(File file) { CloseHandle(AsHandle(file)); }

bool RegularFileSize(File file, std::uint64_t& size) {
    LARGE_INTEGER bytes;
    if (GetFileType(AsHandle(file)) != FILE_TYPE_DISK || !GetFileSizeEx(AsHandle(file), &bytes))
        return false;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

std::size_t Read(File file, void* buffer, std::size_t size, ErrorCode& error) {
    DWORD got = 0;
    if (ReadFile(AsHandle(file), buffer, Clamp(size), &got, nullptr)) return got;
    const DWORD e = GetLastError();
    // A pipe whose writer has closed it ends the input.
    if (e != ERROR_BROKEN_PIPE) error = static_cast<ErrorCode>(e);
    return 0;
}

bool RegularFileOffset(File file, std::uint64_t& offset, std::uint64_t& size) {
    LARGE_INTEGER bytes, at, zero{};
    if (GetFileType(AsHandle(file)) != FILE_TYPE_DISK || !GetFileSizeEx(AsHandle(file), &bytes) ||
        !SetFilePointerEx(AsHandle(file), zero, &at, FILE_CURRENT))
        return false;
    offset = static_cast<std::uint64_t>(at.QuadPart);
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
}

std::size_t ReadAt(File file, void* buffer, std::size_t size, std::uint64_t offset,
                   ErrorCode& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(AsHandle(file), buffer, Clamp(size), &got, &at)) return got;
    const DWORD e = GetLastError();
    // Reading at or past the end of the file.
    if (e != ERROR_HANDLE_EOF) error = static_cast<ErrorCode>(e);
    return 0;
}

ErrorCode Seek(File file, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN)
               ? 0
               : static_cast<ErrorCode>(GetLastError());
}

ErrorCode WriteAll(File file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(AsHandle(file), p, Clamp(size), &wrote, nullptr)) {
            const DWORD e = GetLastError();
            if (ReaderHasGone(e)) EndForClosedPipe();
            return static_cast<ErrorCode>(e);
        }
        if (wrote == 0) return ERROR_WRITE_FAULT;
        p += wrote;
        size -= wrote;
    }
    return 0;
}

unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0 &&
        process != system) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    // Unrestricted: every processor of every group.
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

const char kMovePromises[] =
    "The copy is made by CopyFileA, as Quorvane.dll moves files. SOURCE is\n"
    "removed only if it is still the file that was copied, unchanged, and\n"
    "no other program has it open for writing; otherwise both files remain.\n"
    "A failed copy leaves SOURCE as it was.\n";

bool IsMissing(ErrorCode error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string ErrorText(ErrorCode error) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 ? std::string(text, n) : "Unknown error " + std::to_string(error);
    LocalFree(text);
    // The system's texts end in ".\r\n"; the tool's messages end in the reason.
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    if (!result.empty() && result.back() == '.') result.pop_back();
    return result;
}

}  // namespace cli::platform
