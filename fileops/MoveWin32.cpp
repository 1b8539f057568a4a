#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "Move.h"

namespace quorvane::fileops {

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !*existingPath || !newPath || !*newPath)
        return {MoveStep::kCopy, MoveReason::kSystem, ERROR_INVALID_PARAMETER};
    if (!CopyFileA(existingPath, newPath, FALSE))
        return {MoveStep::kCopy, MoveReason::kSystem, static_cast<int>(GetLastError())};
    if (!DeleteFileA(existingPath))
        return {MoveStep::kDelete, MoveReason::kSystem, static_cast<int>(GetLastError())};
    return {};
}

}  // namespace quorvane::fileops
