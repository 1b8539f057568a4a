// File move by copy-then-delete, with the step that failed and its reason.
#pragma once

namespace quorvane::fileops {

enum class MoveStep {
    kNone,    // moved: the new copy is in place and the old file is gone
    kCopy,    // the copy failed: nothing changed
    kFlush,   // the copy is at newPath, but it or its directory could not
              // be flushed to disk, so the old file was kept: both remain
    kDelete,  // copied, but the old file could not be removed: both remain
};

// Why a step failed: a system call (error says which error), or something
// the move found itself.
enum class MoveReason {
    kSystem,           // error is the system's error code (0 when moved)
    kSameFile,         // both paths name one file
    kNotRegular,       // the source is a FIFO, device or socket
    kSourceDirectory,  // the source is a directory
    kDestDirectory,    // newPath is a directory or ends in '/'
    kDestReadOnly,     // the file at newPath has no write permission bits
    kSourceChanged,    // the source changed while it was being copied
    kSourceNotCopied,  // at the delete: existingPath no longer names the
                       // copied file, unchanged; it was left as it is
};

// Pieces of a file's metadata, as bits of MoveResult::notKept.
enum MoveMetadata : unsigned {
    kMetadataOwner = 1u << 0,       // the owner
    kMetadataGroup = 1u << 1,       // the group
    kMetadataMode = 1u << 2,        // the permission bits as the source has them
    kMetadataAttributes = 1u << 3,  // extended attributes other than the ACL
    kMetadataAcl = 1u << 4,         // the access ACL (or the lack of one)
    kMetadataTimes = 1u << 5,       // the access and modification times
    kMetadataHoles = 1u << 6,       // holes: the copy has none where the source has some
};

struct MoveResult {
    MoveStep failed = MoveStep::kNone;
    MoveReason reason = MoveReason::kSystem;
    // errno on POSIX, GetLastError() on Windows; 0 when moved. For reasons
    // the move finds itself, the platform's error code that stands for them
    // (below).
    int error = 0;
    // A failed delete that claimed the file at existingPath and could not
    // put it back: the name, in existingPath's directory, that now holds
    // it, and why it could not go back (EEXIST: another file took the name
    // meanwhile). Empty and 0 otherwise.
    char setAside[48] = {};
    int setAsideError = 0;
    // Once the copy is in place (moved, or failed at kFlush or kDelete):
    // the MoveMetadata pieces of the source that the copy does not have,
    // and whether the copy grants access the source did not (its file
    // system could not hold narrower permission bits), with the permission
    // bits (07777) of both then. On Linux; on Windows none are set.
    unsigned notKept = 0;
    bool widened = false;
    unsigned sourceMode = 0;
    unsigned copyMode = 0;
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
//   kSourceNotCopied   ERROR_RETRY (1237)  another file has taken its
//                      name, or it was written to since before the copy
//
// On Linux:
//
// The copy is a new file in newPath's directory, private to the caller
// (mode 0600) and without a name (where the file system has unnamed files;
// else under a private name) until it is whole. Only the source's data
// regions are written, so holes stay holes. It gets, as far as the caller
// may and the file system holds them: the source's owner and group (root
// may set both; another caller the group, if a member of it); its extended
// attributes, the access ACL among them; its permission bits; its access
// and modification times. It never grants access the source did not:
//   - set-user-ID, set-group-ID and sticky only when both owner and group
//     were kept;
//   - with another group, no ACL, and the group bits narrowed to the
//     others' bits (cleared when the source has an ACL);
//   - where the ACL cannot be set, the group bits narrowed to what the
//     owning group had under it (its entry, limited by the mask);
//   - an ACL inherited from the directory's default ACL is removed, or,
//     where that is refused, kept with its mask narrowed to what both the
//     group and the others had.
// A metadata call the copy does not need is not made. A file system that
// refuses one (EPERM, EOPNOTSUPP, ENOTSUP or ENOSYS) does not fail the
// copy: the copy keeps the narrower result (it stays 0600 if its
// permission bits are refused). The result tells what the copy lacks
// (notKept) and whether it grants more than the source (widened).
//
// Then the copy is flushed; the source is checked to be unchanged since
// the copy began (same device, inode, size, modification and change time);
// the copy gets its name: linked to newPath when nothing is there, else
// renamed over newPath (a symlink at newPath is replaced, never written
// through); and the name and the file it names are flushed to disk (a
// directory that cannot be opened for reading, as a write-only drop box,
// is flushed with its whole file system). EINVAL from a flush (a file system that cannot
// flush) is taken as done; every other flush error fails the step.
//
// The delete removes only the copied file: existingPath is claimed (renamed
// to a private name in its directory), checked to be the copied file,
// unchanged, and unlinked, and its removal is flushed to disk as far as the
// file system can (a failure there is not reported: at worst a crash of
// the system leaves both files). Anything else found at the claimed name
// is put back and reported as kSourceNotCopied. A file that arrives at
// existingPath while it is claimed is never touched: what was claimed then
// stays under its private name (setAside, setAsideError EEXIST). For the
// moment of a claim that is put back, existingPath names nothing. A
// symlink at existingPath is removed, not its target.
//
// The private names are .quorvane-PID-N.tmp (a copy) and
// .quorvane-PID-N.old (a claimed source). Only this process makes them,
// and a file found at one is never replaced.
//
// What a crash (the process killed, or the system stopped) can leave:
// nothing beside the files the caller named, except in three narrow
// places: between the naming of the copy under its private name and the
// rename over an existing newPath (the whole, flushed copy as
// .quorvane-PID-N.tmp beside newPath); between the claim and the unlink of
// the source (the source as .quorvane-PID-N.old, its copy already at
// newPath and on disk); and, on a file system without unnamed files,
// during the whole copy, which is then built under the .tmp name. At every
// moment either the source is at existingPath or its whole copy is at
// newPath and on disk.
//
// What differs with the file system:
//   - Without renameat2's RENAME_NOREPLACE (FUSE and network file systems;
//     the NTFS, exFAT and FAT drivers among them): the claim is a plain
//     rename to a private name found free, and the put-back a link and an
//     unlink, which never replaces either. Where the file system has no
//     links either (exFAT, FAT), a claimed file that had to go back stays
//     under its private name, with the link's error as setAsideError.
//   - On a case-insensitive file system two spellings of one name are one
//     file, refused as kSameFile with nothing changed, also where the
//     driver numbers each spelling as an inode of its own (the FUSE
//     drivers of exFAT and FAT). A move that only changes the case of a
//     name is therefore refused there: a copy-then-delete cannot do it
//     without a moment where neither name holds the file.
//   - On a file system that cannot hold owners, permission bits, extended
//     attributes, ACLs or holes (FAT and exFAT hold none of them; the NTFS
//     driver shows every file as root's, mode 0777, and no holes), the
//     copy has what the file system gives it: notKept says what it lacks,
//     and widened, sourceMode and copyMode say when its permission bits
//     grant more than the source's, which the move cannot narrow there.
//   - A file system that cannot set a file's size (a FAT driver) gets a
//     copy that ends in a hole by a write of its last byte.
//
// Not guaranteed: a process that holds the source open and writes to it
// after the move has begun its delete writes to the removed file (as with
// any copy-then-delete); a change that leaves the size and both times as
// they were cannot be seen (a write within one clock tick of the copy's
// start, on a file system with coarse timestamps); on a file system whose
// rename stamps its time, in whole seconds, into the modification time (a
// FAT driver), a write that keeps the size in the second of the claim.
// Other changes fail the move as below.
//
// The copy fails, changing nothing:
//   kSystem            EINVAL  a path is null; ENOENT  a path is empty;
//                      EFBIG  the source is larger than the caller's
//                      file-size limit (RLIMIT_FSIZE), found before a byte
//                      is written, so SIGXFSZ is never raised; EIO  the
//                      data ended before the source's size, the source
//                      unchanged; or the errno of the step that failed (no
//                      space, I/O error, newPath's directory not writable
//                      or missing, ...)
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
