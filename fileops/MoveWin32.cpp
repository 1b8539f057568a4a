#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Move.h"

namespace quorvane::fileops {
namespace {

MoveResult Failed(MoveStep step, MoveReason reason, DWORD error) {
    MoveResult result;
    result.failed = step;
    result.reason = reason;
    result.error = static_cast<int>(error);
    return result;
}

// What names a file (volume and index) and what shows that it was
// written to. The change time is what tells a source overwritten by
// another move's CopyFileA, which keeps the file index and gives the
// source's size and last write time back.
struct FileState {
    DWORD volume;
    ULONGLONG index, size, lastWrite;
    LONGLONG changeTime;
    bool operator==(const FileState&) const = default;
};

// Closes the handle when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (open()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Opens the file at path itself, a link rather than its target, as
// DeleteFileA does.
HANDLE OpenFile(const char* path, DWORD access, DWORD share) {
    return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

ULONGLONG Join(DWORD high, DWORD low) { return ULONGLONG{high} << 32 | low; }

// 0, or the error that kept the state from being read.
DWORD ReadState(HANDLE file, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    state = {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
             Join(info.nFileSizeHigh, info.nFileSizeLow),
             Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
             basic.ChangeTime.QuadPart};
    return 0;
}

DWORD NoteState(const char* path, FileState& state) {
    const Handle file(
        OpenFile(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    return file.open() ? ReadState(file.get(), state) : GetLastError();
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !*existingPath || !newPath || !*newPath)
        return Failed(MoveStep::kCopy, MoveReason::kSystem, ERROR_INVALID_PARAMETER);
    // Held, the source cannot be opened for writing: not by a crossing
    // move's CopyFileA, which would otherwise overwrite it while this one
    // reads it. It cannot be held while someone has it open for writing;
    // its state is then noted on a handle of its own. A source that cannot
    // be examined at all still goes to CopyFileA, whose error tells why the
    // copy failed, as it always has.
    Handle held(OpenFile(existingPath, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_DELETE));
    FileState before{};
    const DWORD noted = held.open() ? ReadState(held.get(), before) : NoteState(existingPath, before);
    if (!CopyFileA(existingPath, newPath, FALSE))
        return Failed(MoveStep::kCopy, MoveReason::kSystem, GetLastError());
    if (noted != 0) return Failed(MoveStep::kDelete, MoveReason::kSystem, noted);

    // Opened before the hold ends and sharing nothing but reading: no one
    // can write to the source or delete it from here until it is deleted.
    Handle file(OpenFile(existingPath, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ));
    if (!file.open()) return Failed(MoveStep::kDelete, MoveReason::kSystem, GetLastError());
    held.Close();
    FileState now{};
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (const DWORD error = ReadState(file.get(), now))
        return Failed(MoveStep::kDelete, MoveReason::kSystem, error);
    if (now != before)
        return Failed(MoveStep::kDelete, MoveReason::kSourceNotCopied, ERROR_RETRY);
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return Failed(MoveStep::kDelete, MoveReason::kSystem, GetLastError());
    return {};
}

}  // namespace quorvane::fileops
