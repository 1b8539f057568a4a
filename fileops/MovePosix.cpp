#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Move.h"
#include "PosixCalls.h"

namespace quorvane::fileops {

PosixCalls posixCalls = {
    .Open = [](const char* path, int flags) { return ::open(path, flags); },
    .OpenAt = [](int dir, const char* path, int flags, mode_t mode) {
        return ::openat(dir, path, flags, mode);
    },
    .Fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); },
    .FstatAt = [](int dir, const char* path, struct stat* st, int flags) {
        return ::fstatat(dir, path, st, flags);
    },
    .Lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    .CopyFileRange = [](int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t size) {
        return ::copy_file_range(from, fromOffset, to, toOffset, size, 0);
    },
    .Pread = [](int fd, void* buffer, std::size_t size, off_t offset) {
        return ::pread(fd, buffer, size, offset);
    },
    .Pwrite = [](int fd, const void* buffer, std::size_t size, off_t offset) {
        return ::pwrite(fd, buffer, size, offset);
    },
    .Ftruncate = [](int fd, off_t size) { return ::ftruncate(fd, size); },
    .Fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    .Fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    .Futimens = [](int fd, const struct timespec times[2]) { return ::futimens(fd, times); },
    .Flistxattr = [](int fd, char* names, std::size_t size) {
        return ::flistxattr(fd, names, size);
    },
    .Fgetxattr = [](int fd, const char* name, void* value, std::size_t size) {
        return ::fgetxattr(fd, name, value, size);
    },
    .Fsetxattr = [](int fd, const char* name, const void* value, std::size_t size, int flags) {
        return ::fsetxattr(fd, name, value, size, flags);
    },
    .Fsync = [](int fd) { return ::fsync(fd); },
    .Syncfs = [](int fd) { return ::syncfs(fd); },
    .LinkAt = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
        return ::linkat(fromDir, from, toDir, to, flags);
    },
    .RenameAt = [](int fromDir, const char* from, int toDir, const char* to) {
        return ::renameat(fromDir, from, toDir, to);
    },
    .RenameNoReplace = [](int fromDir, const char* from, int toDir, const char* to) {
        return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
    },
    .UnlinkAt = [](int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); },
};

namespace {

// Closes the descriptor it owns when it goes out of scope, keeping errno.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(-1); }
    void Reset(int fd) {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

MoveResult Failed(MoveStep step, int error, MoveReason reason = MoveReason::kSystem) {
    MoveResult result;
    result.failed = step;
    result.reason = reason;
    result.error = error;
    return result;
}

MoveResult CopyFailed(int error, MoveReason reason = MoveReason::kSystem) {
    return Failed(MoveStep::kCopy, error, reason);
}

// A file system's way of saying it cannot hold this piece of metadata.
bool Refused(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP; }

struct SplitPath {
    char dir[PATH_MAX];
    const char* name;
};

// Splits path into the directory that holds its last component and that
// component.
int Split(const char* path, SplitPath& split) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(split.dir, ".");
        split.name = path;
        return 0;
    }
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof split.dir) return ENAMETOOLONG;
    std::memcpy(split.dir, path, length);
    split.dir[length] = '\0';
    split.name = slash + 1;
    return 0;
}

// A name no other process uses: the process ID tells them apart.
void PrivateName(char (&name)[48], const char* kind) {
    static std::atomic<unsigned> counter;
    std::snprintf(name, sizeof name, ".quorvane-%ld-%u.%s", static_cast<long>(::getpid()),
                  counter++, kind);
}

// The same inode, with the size and modification time (and, when
// withChange, the change time) that it had in before.
bool Unchanged(const struct stat& now, const struct stat& before, bool withChange) {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
           now.st_size == before.st_size && same(now.st_mtim, before.st_mtim) &&
           (!withChange || same(now.st_ctim, before.st_ctim));
}

// Copies the data regions of a file into a new one at the same offsets,
// in place where the kernel can, else by reads and writes.
class DataCopy {
public:
    // Run's result when the data ended before the size said.
    static constexpr int kEndedEarly = -1;

    DataCopy(int from, int to) : from_(from), to_(to) {}

    // Copies up to size bytes and makes the copy size bytes long; 0, an
    // errno, or kEndedEarly.
    int Run(off_t size) {
        for (off_t offset = 0; offset < size;) {
            off_t data = posixCalls.Lseek(from_, offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;
            if (data < 0) return errno;
            if (data >= size) break;
            off_t hole = posixCalls.Lseek(from_, data, SEEK_HOLE);
            if (hole < 0) return errno;
            hole = std::min(hole, size);
            if (const int error = Range(data, hole)) return error;
            offset = hole;
        }
        return posixCalls.Ftruncate(to_, size) == 0 ? 0 : errno;
    }

private:
    int Range(off_t offset, off_t end) {
        // A region may be longer than a 32-bit size_t holds; the kernel
        // copies less than this in one call anyway.
        constexpr off_t kMaxRequest = off_t{1} << 30;
        while (offset < end && !plain_) {
            off_t in = offset, out = offset;
            const ssize_t n = posixCalls.CopyFileRange(
                from_, &in, to_, &out, static_cast<std::size_t>(std::min(end - offset, kMaxRequest)));
            if (n == 0) return kEndedEarly;
            if (n > 0) {
                offset += n;
                continue;
            }
            if (errno == EINTR) continue;
            // The kernel or one of the file systems cannot copy in place.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return errno;
            plain_ = true;
        }
        return offset < end ? Plain(offset, end) : 0;
    }

    int Plain(off_t offset, off_t end) {
        constexpr std::size_t kSize = 1 << 17;
        if (!buffer_) buffer_.reset(new (std::nothrow) char[kSize]);
        if (!buffer_) return ENOMEM;
        while (offset < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<off_t>(kSize, end - offset));
            const ssize_t n = posixCalls.Pread(from_, buffer_.get(), want, offset);
            if (n == 0) return kEndedEarly;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = posixCalls.Pwrite(to_, buffer_.get() + done,
                                                    static_cast<std::size_t>(n - done), offset + done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return w < 0 ? errno : EIO;
                done += w;
            }
            offset += n;
        }
        return 0;
    }

    int from_, to_;
    bool plain_ = false;
    std::unique_ptr<char[]> buffer_;
};

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The permissions the owning group has under an access ACL in its
// attribute form (a version word, then tag, permissions and ID per entry,
// little-endian): its own entry, limited by the mask. None when unreadable.
mode_t AclGroupBits(const unsigned char* value, std::size_t size) {
    const auto word16 = [&](std::size_t at) { return unsigned(value[at] | value[at + 1] << 8); };
    constexpr unsigned kGroupObj = 0x04, kMask = 0x10;
    unsigned group = 0, mask = 7;
    for (std::size_t at = 4; at + 8 <= size; at += 8) {
        if (word16(at) == kGroupObj) group = word16(at + 2) & 7;
        if (word16(at) == kMask) mask = word16(at + 2) & 7;
    }
    return size >= 4 && value[0] == 2 ? static_cast<mode_t>(group & mask) : 0;
}

struct AclCopy {
    bool present = false;  // the source has an access ACL
    bool set = false;      // and the copy got it
    mode_t groupBits = 0;  // what the source's owning group may do
};

// Copies the source's extended attributes. The access ACL only when the
// copy has the source's group, for its group entry is that group's.
// Attributes of the system namespace other than the ACL describe the file
// system's own state and are not copied.
int CopyAttributes(int from, int to, bool groupKept, AclCopy& acl) {
    const ssize_t needed = posixCalls.Flistxattr(from, nullptr, 0);
    if (needed < 0) return Refused(errno) ? 0 : errno;
    if (needed == 0) return 0;
    constexpr std::size_t kMax = 65536;  // the system's limit for a list and for a value
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[2 * kMax]);
    if (!buffer) return ENOMEM;
    char* const names = buffer.get();
    char* const value = names + kMax;
    const ssize_t length = posixCalls.Flistxattr(from, names, kMax);
    if (length < 0) return errno;
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        const bool isAcl = std::strcmp(name, kAccessAcl) == 0;
        if (!isAcl && std::strncmp(name, "system.", 7) == 0) continue;
        const ssize_t size = posixCalls.Fgetxattr(from, name, value, kMax);
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) return errno;
        const auto bytes = static_cast<std::size_t>(size);
        if (isAcl) {
            acl.present = true;
            acl.groupBits = AclGroupBits(reinterpret_cast<unsigned char*>(value), bytes);
            if (!groupKept) continue;
        }
        if (posixCalls.Fsetxattr(to, name, value, bytes, 0) == 0)
            acl.set = acl.set || isAcl;
        else if (!Refused(errno))
            return errno;
    }
    return 0;
}

// Gives the copy the source's owner and group, attributes, permission bits
// and times, as far as the caller may and the file system holds them, and
// never more access than the source gave.
int CopyMetadata(int from, const struct stat& source, int to) {
    if (posixCalls.Fchown(to, source.st_uid, source.st_gid) != 0) {
        if (!Refused(errno)) return errno;
        if (posixCalls.Fchown(to, static_cast<uid_t>(-1), source.st_gid) != 0 && !Refused(errno))
            return errno;
    }
    struct stat copy;
    if (posixCalls.Fstat(to, &copy) != 0) return errno;
    const bool ownerKept = copy.st_uid == source.st_uid;
    const bool groupKept = copy.st_gid == source.st_gid;

    AclCopy acl;
    if (const int error = CopyAttributes(from, to, groupKept, acl)) return error;
    // Members of another group had at most the others' access, and with an
    // ACL maybe less.
    mode_t mode = source.st_mode & (ownerKept && groupKept ? 07777 : 0777);
    if (!groupKept) {
        const mode_t others = acl.present ? 0 : mode & S_IRWXO;
        mode = (mode & ~mode_t{S_IRWXG}) | (mode & others << 3);
    } else if (acl.present && !acl.set) {
        mode = (mode & ~mode_t{S_IRWXG}) | acl.groupBits << 3;
    }
    if (posixCalls.Fchmod(to, mode) != 0 && !Refused(errno)) return errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (posixCalls.Futimens(to, times) != 0 && !Refused(errno)) return errno;
    return 0;
}

// Some file systems cannot flush and say so with EINVAL.
int Flushed(int result) { return result == 0 || errno == EINVAL ? 0 : errno; }

// Flushes the directory dir (an O_PATH descriptor) to disk; through the
// new file in it, file, when the directory cannot be opened for reading.
int FlushDirectory(int dir, int file) {
    const Fd readable(posixCalls.OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (readable.get() >= 0) return Flushed(posixCalls.Fsync(readable.get()));
    if (errno != EACCES) return errno;
    return Flushed(posixCalls.Syncfs(file));
}

// Gives the unnamed file copy the name name in dir.
int LinkCopy(int copy, int dir, const char* name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", copy);
    if (posixCalls.LinkAt(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, only a caller who may link any open file can.
    return posixCalls.LinkAt(copy, "", dir, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Puts the finished copy at name in dir. An unnamed copy is linked there
// at once when nothing is there; else it gets a private name first
// (temporary, which the caller removes if this fails) and is renamed over
// whatever is at name.
int PlaceCopy(int copy, int dir, const char* name, bool replacing, char (&temporary)[48]) {
    if (!*temporary) {
        const int error = replacing ? EEXIST : LinkCopy(copy, dir, name);
        if (error != EEXIST) return error;
        for (;;) {
            PrivateName(temporary, "tmp");
            const int linked = LinkCopy(copy, dir, temporary);
            if (linked == 0) break;
            temporary[0] = '\0';
            if (linked != EEXIST) return linked;
        }
    }
    return posixCalls.RenameAt(dir, temporary, dir, name) == 0 ? 0 : errno;
}

// A new, empty, private file with a private name in dir, for a file system
// without unnamed files.
int CreateNamed(int dir, char (&name)[48]) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        PrivateName(name, "tmp");
        const int fd = posixCalls.OpenAt(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name[0] = '\0';
    return -1;
}

// Removes the file at path if it still is the file open as source, as it
// was in copied; see Move.h.
MoveResult RemoveSource(const char* path, int source, const struct stat& copied) {
    SplitPath split;
    if (const int error = Split(path, split)) return Failed(MoveStep::kDelete, error);
    const Fd dir(posixCalls.Open(split.dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Failed(MoveStep::kDelete, errno);
    struct stat now;
    if (posixCalls.Fstat(source, &now) != 0) return Failed(MoveStep::kDelete, errno);
    if (!Unchanged(now, copied, true))
        return Failed(MoveStep::kDelete, EAGAIN, MoveReason::kSourceNotCopied);

    char claimed[48];
    for (;;) {
        PrivateName(claimed, "old");
        if (posixCalls.RenameNoReplace(dir.get(), split.name, dir.get(), claimed) == 0) break;
        if (errno != EEXIST) return Failed(MoveStep::kDelete, errno);
    }
    // Only this process uses the claimed name, so what it names now is what
    // goes. Its change time moved with the rename; its data would have
    // changed the size or the modification time.
    MoveResult result;
    if (posixCalls.FstatAt(dir.get(), claimed, &now, 0) != 0)
        result = Failed(MoveStep::kDelete, errno);
    else if (!Unchanged(now, copied, false))
        result = Failed(MoveStep::kDelete, EAGAIN, MoveReason::kSourceNotCopied);
    else if (posixCalls.UnlinkAt(dir.get(), claimed, 0) == 0)
        return {};
    else
        result = Failed(MoveStep::kDelete, errno);
    if (posixCalls.RenameNoReplace(dir.get(), claimed, dir.get(), split.name) != 0)
        std::memcpy(result.setAside, claimed, sizeof claimed);
    return result;
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !newPath) return CopyFailed(EINVAL);
    if (!*existingPath || !*newPath) return CopyFailed(ENOENT);
    if (newPath[std::strlen(newPath) - 1] == '/')
        return CopyFailed(EISDIR, MoveReason::kDestDirectory);
    SplitPath dest;
    if (const int error = Split(newPath, dest)) return CopyFailed(error);

    const Fd source(posixCalls.Open(existingPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.get() < 0) return CopyFailed(errno);
    struct stat from;
    if (posixCalls.Fstat(source.get(), &from) != 0) return CopyFailed(errno);
    if (S_ISDIR(from.st_mode)) return CopyFailed(EISDIR, MoveReason::kSourceDirectory);
    if (!S_ISREG(from.st_mode)) return CopyFailed(EINVAL, MoveReason::kNotRegular);

    const Fd dir(posixCalls.Open(dest.dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return CopyFailed(errno);
    struct stat to;
    const bool replacing = posixCalls.FstatAt(dir.get(), dest.name, &to, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT) return CopyFailed(errno);
    if (replacing) {
        struct stat target = to;
        if (S_ISLNK(to.st_mode) && posixCalls.FstatAt(dir.get(), dest.name, &target, 0) != 0)
            target = to;
        if (target.st_dev == from.st_dev && target.st_ino == from.st_ino)
            return CopyFailed(EINVAL, MoveReason::kSameFile);
        if (S_ISDIR(to.st_mode)) return CopyFailed(EISDIR, MoveReason::kDestDirectory);
        if (S_ISREG(to.st_mode) && (to.st_mode & 0222) == 0)
            return CopyFailed(EACCES, MoveReason::kDestReadOnly);
    }

    char temporary[48] = {};  // the copy's private name while it has one
    Fd copy(posixCalls.OpenAt(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (copy.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR) return CopyFailed(errno);
    if (copy.get() < 0) copy.Reset(CreateNamed(dir.get(), temporary));
    if (copy.get() < 0) return CopyFailed(errno);
    const auto fail = [&](int error, MoveReason reason = MoveReason::kSystem) {
        if (*temporary) posixCalls.UnlinkAt(dir.get(), temporary, 0);
        return CopyFailed(error, reason);
    };

    int error = DataCopy(source.get(), copy.get()).Run(from.st_size);
    if (error == 0) error = CopyMetadata(source.get(), from, copy.get());
    if (error == 0) error = Flushed(posixCalls.Fsync(copy.get()));
    if (error == 0 || error == DataCopy::kEndedEarly) {
        struct stat now;
        if (posixCalls.Fstat(source.get(), &now) != 0) return fail(errno);
        if (!Unchanged(now, from, true)) return fail(EAGAIN, MoveReason::kSourceChanged);
        // Data that ends before the size says, from a source that did not change.
        if (error) return fail(EIO);
    }
    if (error) return fail(error);
    error = PlaceCopy(copy.get(), dir.get(), dest.name, replacing, temporary);
    if (error) return fail(error);

    // The new name must be on disk before the only other copy goes.
    error = FlushDirectory(dir.get(), copy.get());
    if (error) return Failed(MoveStep::kFlush, error);
    return RemoveSource(existingPath, source.get(), from);
}

}  // namespace quorvane::fileops
