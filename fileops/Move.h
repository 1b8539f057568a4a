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
//
// On POSIX systems the copy is built in a new file in newPath's directory
// and renamed over newPath only once it is complete and on disk, with the
// source's permission bits (not set-user-ID, set-group-ID or sticky) and
// access and modification times; the directory is flushed before the
// source is removed, so at every instant one whole copy exists on disk. A
// symlink at newPath is replaced, never written through. The copy fails,
// changing nothing, with error:
//   EINVAL  a path is null; both paths name one file (same device and
//           inode, however spelled); the source is not a regular file or
//           directory (a FIFO, device or socket; never opened for long
//           enough to block)
//   ENOENT  a path is empty, or as the system reports it
//   EISDIR  the source or newPath is a directory, or newPath ends in '/'
//   EACCES  newPath is a file without write permission bits (whoever the
//           caller is), or as the system reports it
//   EIO     the bytes copied differ in number from the source's size
//   or the errno of the step that failed (no space, I/O error, a file-size
//   limit, the temporary file in newPath's directory not creatable, ...).
// The delete step fails, leaving both files, with the errno of unlink, or
// of flushing newPath's directory (the source is then kept, as the new
// copy is not known to be on disk).
MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept;

}  // namespace quorvane::fileops
