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

// What names a file and what shows that it was written to. The change
// time is what tells a source overwritten by another move's CopyFileA,
// which keeps the file index and gives the source's size and last write
// time back.
struct FileState {
    DWORD volume;
    ULONGLONG index, size, lastWrite;
    LONGLONG changeTime;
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
    const HANDLE file =
        OpenFile(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const DWORD error = ReadState(file, state);
    CloseHandle(file);
    return error;
}

bool SameFile(const FileState& a, const FileState& b) {
    return a.volume == b.volume && a.index == b.index;
}

bool Unchanged(const FileState& a, const FileState& b) {
    return a.size == b.size && a.lastWrite == b.lastWrite && a.changeTime == b.changeTime;
}

// While the handle is held no one else may write to the file or delete it,
// and it cannot be had while anyone else has the file open for writing.
MoveResult DeleteCopied(const char* path, const FileState& copied) {
    const HANDLE file = OpenFile(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(MoveStep::kDelete, MoveReason::kSystem, GetLastError());
    MoveResult result;
    FileState now{};
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (const DWORD error = ReadState(file, now))
        result = Failed(MoveStep::kDelete, MoveReason::kSystem, error);
    else if (!SameFile(now, copied))
        result = Failed(MoveStep::kDelete, MoveReason::kSourceNotCopied, ERROR_RETRY);
    else if (!Unchanged(now, copied))
        result = Failed(MoveStep::kDelete, MoveReason::kSourceChanged, ERROR_RETRY);
    else if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                         sizeof disposition))
        result = Failed(MoveStep::kDelete, MoveReason::kSystem, GetLastError());
    CloseHandle(file);
    return result;
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !*existingPath || !newPath || !*newPath)
        return Failed(MoveStep::kCopy, MoveReason::kSystem, ERROR_INVALID_PARAMETER);
    // A source that cannot be examined is still given to CopyFileA, whose
    // error then tells why the copy failed, as it always has.
    FileState before{};
    const DWORD noted = NoteState(existingPath, before);
    if (!CopyFileA(existingPath, newPath, FALSE))
        return Failed(MoveStep::kCopy, MoveReason::kSystem, GetLastError());
    if (noted != 0) return Failed(MoveStep::kDelete, MoveReason::kSystem, noted);
    return DeleteCopied(existingPath, before);
}

}  // namespace quorvane::fileops
