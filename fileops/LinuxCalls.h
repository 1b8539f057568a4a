// The system calls the Linux move makes, as a table of functions. The move
// calls through linuxCalls only, so a test may replace any entry to make
// that call fail, pause or end the process at a point of its choosing. The
// table is internal: the shared module exports only its two functions.
// Not in the table: closing a descriptor (the move ignores the result of
// close: the copy is flushed with fsync before it gets a name), reading
// the file-size limit, and what only tells two spellings of one name apart
// (reading a folder's names, resolving a folder's path).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace quorvane::fileops {

struct LinuxCalls {
    int (*Open)(const char* path, int flags);
    int (*OpenAt)(int dir, const char* path, int flags, mode_t mode);
    int (*Fstat)(int fd, struct stat* st);
    int (*FstatAt)(int dir, const char* path, struct stat* st, int flags);
    off_t (*Lseek)(int fd, off_t offset, int whence);
    ssize_t (*CopyFileRange)(int from, off_t* fromOffset, int to, off_t* toOffset,
                             std::size_t size);
    ssize_t (*Pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*Pwrite)(int fd, const void* buffer, std::size_t size, off_t offset);
    int (*Ftruncate)(int fd, off_t size);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
    int (*Fchmod)(int fd, mode_t mode);
    int (*Futimens)(int fd, const struct timespec times[2]);
    ssize_t (*Flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*Fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*Fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*Fremovexattr)(int fd, const char* name);
    int (*Fsync)(int fd);
    int (*Syncfs)(int fd);
    int (*LinkAt)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*RenameAt)(int fromDir, const char* from, int toDir, const char* to);
    // renameat2 with RENAME_NOREPLACE: claims the source and puts it back
    // where the file system has it.
    int (*RenameNoReplace)(int fromDir, const char* from, int toDir, const char* to);
    int (*UnlinkAt)(int dir, const char* path, int flags);
};

// The table CopyThenDelete uses; it starts out with the system's calls.
extern LinuxCalls linuxCalls;

}  // namespace quorvane::fileops
