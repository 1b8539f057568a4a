/*
 * Copies a file with the Win32 ANSI calls, then deletes the original, and reports which step
 * failed with the system's error code.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Move.h"

namespace quorvane::fileops {
namespace {

MoveResult Failed(MoveStep step, DWORD error) {
    MoveResult result;
    result.failed = step;
    result.error = static_cast<int>(error);
    return result;
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !*existingPath || !newPath || !*newPath)
        return Failed(MoveStep::kCopy, ERROR_INVALID_PARAMETER);
    // FALSE lets the copy replace an existing file.
    if (!CopyFileA(existingPath, newPath, FALSE)) return Failed(MoveStep::kCopy, GetLastError());
    if (!DeleteFileA(existingPath)) return Failed(MoveStep::kDelete, GetLastError());
    return {};
}

}  // namespace quorvane::fileops
