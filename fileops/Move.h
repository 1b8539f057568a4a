// File move by copy-then-delete, with the step that failed and its reason.
#pragma once

namespace quorvane::fileops {

enum class MoveStep {
    kNone,    // moved: the new copy is in place and the old file is gone
    kCopy,    // the copy failed: nothing changed
    kFlush,   // the copy is at newPath, but its directory could not be
              // flushed to disk, so the old file was kept: both remain
    kDelete,  // copied, but the old file could not be removed: both remain
};

// Why a step failed: a system call (error says which error), or something
// the move found itself.
enum class MoveReason {
    kSystem,           // error is the system's error code (0 when moved)
    kSameFile,         // both paths name one file (same device and inode)
    kNotRegular,       // the source is a FIFO, device or socket
    kSourceDirectory,  // the source is a directory
    kDestDirectory,    // newPath is a directory or ends in '/'
    kDestReadOnly,     // the file at newPath has no write permission bits
    kSourceChanged,    // the source changed while it was being copied (on
                       // Windows: found at the delete, both remain)
    kSourceNotCopied,  // at the delete: existingPath no longer names the
                       // copied file, unchanged; it was left as it is
};

struct MoveResult {
    MoveStep failed = MoveStep::kNone;
    MoveReason reason = MoveReason::kSystem;
    // errno on POSIX, GetLastError() on Windows; 0 when moved. For reasons
    // the move finds itself, the platform's error code that stands for them
    // (below).
    int error = 0;
    // A failed delete that claimed the file at existingPath and could not
    // put it back (another file took the name meanwhile): the name, in
    // existingPath's directory, that now holds it. Empty otherwise.
    char setAside[48] = {};
};

// Copies the file at existingPath to newPath, replacing any file there,
// and deletes existingPath only when the copy succeeded. Null or empty
// paths make the copy fail. Never throws.
//
// On Windows (Vista and later):
//
// The copy is CopyFileA's, with what CopyFileA carries over (attributes,
// alternate streams, times). Before it, the source's identity and state are
// noted: volume serial number, file index, size, last write and change
// time. From then until it is opened for the delete, the source is held by
// a handle that lets others read it and delete it but not open it for
// writing, so that no one writes to it while CopyFileA reads it (a crossing
// move's CopyFileA cannot overwrite it). A source that someone has open for
// writing when the move begins cannot be held so; its state is then noted
// on a handle opened for that and closed again. After the copy the source
// is opened for the delete (DELETE access, sharing only reading: no one
// else may write to it or delete it from then on, and it cannot be opened
// so while anyone has it open for writing), checked to be the same file,
// unchanged, and deleted through that handle (SetFileInformationByHandle,
// FileDispositionInfo). Otherwise it is kept: both files remain, and the
// copy at newPath is the source as CopyFileA read it. A symbolic link at
// existingPath is held and removed itself, not its target, as DeleteFileA
// removes it.
//
// Not guaranteed: a change that leaves the size and both times as they
// were cannot be seen (a file system that keeps no change time, such as
// FAT, whose write times count in steps of 2 seconds and whose file index
// may pass to a file that takes the source's name); a process that has
// the source open for reading, sharing deletion, reads on from the deleted
// file; the target of a symbolic link is not held during the copy.
//
// The copy fails, changing nothing (kCopy, kSystem), with
// ERROR_INVALID_PARAMETER for a null or empty path, else with CopyFileA's
// error (ERROR_SHARING_VIOLATION, for one, when another move holds newPath
// as its source). The delete fails, leaving both files (kDelete), with
//   kSystem            ERROR_SHARING_VIOLATION  another process has the
//                      source open for writing, or without sharing
//                      deletion; ERROR_ACCESS_DENIED  the source is
//                      read-only; or the error of examining it before the
//                      copy, or of opening, examining or deleting it after
//   kSourceChanged     ERROR_RETRY (1237)  the same file, written to since
//                      before the copy
//   kSourceNotCopied   ERROR_RETRY (1237)  another file has taken its name
//
// On POSIX systems (Linux):
//
// The copy is built in a new file with no name (O_TMPFILE) in newPath's
// directory, private to the caller (mode 0600) until the end. Only data
// regions are copied, so holes stay holes. Then, in this order, the copy
// gets: the source's owner and group, where the caller may set them (root,
// or a group the caller belongs to); the source's extended attributes,
// including the access ACL (system.posix_acl_access); the source's
// permission bits, with set-user-ID, set-group-ID and sticky only when
// owner and group were both kept; the access and modification times. It is
// flushed, and the source is checked to be unchanged since the copy began
// (same device, inode, size, modification and change time). Only then does
// the copy get a name: linked straight to newPath when nothing is there,
// else linked under a private name beside it and renamed over newPath (a
// symlink at newPath is replaced, never written through). newPath's
// directory is flushed (fsync, or syncfs where the directory cannot be
// opened for reading, as in a write-only drop box).
//
// The copy never grants access the source did not: when the group could
// not be kept, the ACL is not copied and the group bits are narrowed to
// the others' bits (cleared when the source has an ACL); when the ACL
// cannot be set, the group bits are narrowed to what the owning group had.
// The new owner is the caller when the owner could not be kept.
// A file system that refuses metadata (EPERM, EOPNOTSUPP or ENOTSUP from
// fchown, fchmod, futimens or setting an attribute) does not fail the
// copy; it keeps the narrower result (the copy stays 0600 if fchmod is
// refused). EINVAL from fsync or syncfs (a file system that cannot flush)
// is taken as done; every other flush error fails the step.
//
// The delete removes only the copied file: existingPath is renamed to a
// private name in its directory (renameat2 RENAME_NOREPLACE), checked to be
// the copied file, unchanged, and unlinked. Anything else found there is
// renamed back and reported as kSourceNotCopied; a file that arrives at
// existingPath while it is claimed is never touched; for the moment of a
// claim that is put back, existingPath names nothing. A symlink at
// existingPath is removed, not its target. The private names are
// .quorvane-PID-N.tmp (a copy) and .quorvane-PID-N.old (a claimed source).
//
// What a crash (the process killed) can leave: nothing beside the files
// the caller named, except in three narrow places: between the link under
// the private name and the rename over an existing newPath (the whole,
// flushed copy as .quorvane-PID-N.tmp beside newPath); between the claim
// and the unlink of the source (the source as .quorvane-PID-N.old, its
// copy already at newPath and on disk); and, on a file system without
// O_TMPFILE, during the whole copy, which is then built under the
// .tmp name. At every moment either the source is at existingPath or its
// whole copy is at newPath and on disk.
//
// Not guaranteed: a process that holds the source open and writes to it
// after the move has begun its delete writes to the removed file (as with
// any copy-then-delete); a change that leaves the size and both times as
// they were cannot be seen (a write within one clock tick of the copy's
// start, on a file system with coarse timestamps). Other changes fail the
// move as below.
//
// The copy fails, changing nothing:
//   kSystem            EINVAL  a path is null; ENOENT  a path is empty;
//                      EIO  the data ended before the source's size, the
//                      source unchanged; or the errno of the step that
//                      failed (no space, I/O error, a file-size limit,
//                      newPath's directory not writable or missing, ...)
//   kSameFile          EINVAL  however spelled, hard links and symlinks too
//   kNotRegular        EINVAL  never opened for long enough to block
//   kSourceDirectory   EISDIR
//   kDestDirectory     EISDIR
//   kDestReadOnly      EACCES  whoever the caller is
//   kSourceChanged     EAGAIN  the caller may simply try again
// The flush fails (kFlush, kSystem) with the errno of fsync or syncfs. The
// delete fails, leaving both files, with kSystem and the errno of the
// claim, check or unlink, or with kSourceNotCopied (EAGAIN).
MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept;

}  // namespace quorvane::fileops
