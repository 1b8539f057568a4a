// File move by copy-then-delete, with the reason when a step fails.
#pragma once

namespace quorvane::fileops {

enum class MoveStep {
    kNone,    // moved: the new copy is in place and the old file is gone
    kCopy,    // the copy failed: nothing changed
    kDelete,  // copied, but the old file could not be removed: both remain
};

struct MoveResult {
    MoveStep failed = MoveStep::kNone;
    int error = 0;  // errno on POSIX, GetLastError() on Windows; 0 when moved
};

// Copies the file at existingPath to newPath, replacing any file there,
// and deletes existingPath only when the copy succeeded. Null or empty
// paths make the copy fail. Never throws.
MoveResult MoveFile(const char* existingPath, const char* newPath) noexcept;

}  // namespace quorvane::fileops
