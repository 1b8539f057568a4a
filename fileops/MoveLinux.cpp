#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "LinuxCalls.h"
#include "Move.h"

namespace quorvane::fileops {

// The table reads one call a line; the layout tool would break the lambdas apart.
// clang-format off
LinuxCalls linuxCalls = {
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
    .Fremovexattr = [](int fd, const char* name) { return ::fremovexattr(fd, name); },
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
// clang-format on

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

// Records in result that step failed with error for reason.
void Fail(MoveResult& result, MoveStep step, int error, MoveReason reason = MoveReason::kSystem) {
    result.failed = step;
    result.reason = reason;
    result.error = error;
}

MoveResult CopyFailed(int error, MoveReason reason = MoveReason::kSystem) {
    MoveResult result;
    Fail(result, MoveStep::kCopy, error, reason);
    return result;
}

// A file system's way of saying it cannot hold this piece of metadata.
bool Refused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// A file system without renameat2's RENAME_NOREPLACE (FUSE and network
// file systems), or a kernel without renameat2.
bool NoReplaceMissing(int error) { return error == EINVAL || error == ENOSYS; }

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

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same inode, with the size and modification time (and, when
// withChange, the change time) that it had in before.
bool Unchanged(const struct stat& now, const struct stat& before, bool withChange) {
    return now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
           now.st_size == before.st_size && Same(now.st_mtim, before.st_mtim) &&
           (!withChange || Same(now.st_ctim, before.st_ctim));
}

// Whether now, the file claimed at a private name, is the file copied as it
// was then: its change time moved with the rename; its data would have
// changed the size or the modification time. Some file systems stamp a
// rename into the modification time too (a FAT driver, whose times are
// whole seconds); there a write in the same second looks the same.
bool ClaimedUnchanged(const struct stat& now, const struct stat& copied) {
    if (Unchanged(now, copied, false)) return true;
    struct stat renamed = copied;
    renamed.st_mtim = now.st_mtim;
    return Unchanged(now, renamed, false) && copied.st_mtim.tv_nsec == 0 &&
           now.st_mtim.tv_nsec == 0 && now.st_mtim.tv_sec == now.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == 0;
}

// Copies the data regions of a file into a new one at the same offsets,
// in place where the kernel can, else by reads and writes.
class DataCopy {
public:
    // Run's result when the data ended before the size said.
    static constexpr int kEndedEarly = -1;

    DataCopy(int from, int to) : from_(from), to_(to) {}

    // Copies up to size bytes into the new, empty file and makes it size
    // bytes long; 0, an errno, or kEndedEarly.
    int Run(off_t size) {
        off_t end = 0;  // of the data copied so far
        for (off_t offset = 0; offset < size;) {
            off_t data = linuxCalls.Lseek(from_, offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;
            if (data < 0) return errno;
            if (data >= size) break;
            off_t hole = linuxCalls.Lseek(from_, data, SEEK_HOLE);
            if (hole < 0) return errno;
            hole = std::min(hole, size);
            holes_ = holes_ || data > offset;
            if (const int error = Range(data, hole)) return error;
            offset = end = hole;
        }
        if (end == size) return 0;
        holes_ = true;
        if (linuxCalls.Ftruncate(to_, size) == 0) return 0;
        // Some file systems cannot set a file's size (a FAT driver) but
        // take a write at its end.
        if (!Refused(errno)) return errno;
        static constexpr char kZero = 0;
        return Write(&kZero, 1, size - 1);
    }

    // Whether the source has holes before its end.
    bool holes() const { return holes_; }

private:
    int Range(off_t offset, off_t end) {
        // A region may be longer than a 32-bit size_t holds; the kernel
        // copies less than this in one call anyway.
        constexpr off_t kMaxRequest = off_t{1} << 30;
        while (offset < end && !plain_) {
            off_t in = offset, out = offset;
            const ssize_t n = linuxCalls.CopyFileRange(
                from_, &in, to_, &out,
                static_cast<std::size_t>(std::min(end - offset, kMaxRequest)));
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
            const ssize_t n = linuxCalls.Pread(from_, buffer_.get(), want, offset);
            if (n == 0) return kEndedEarly;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (const int error = Write(buffer_.get(), static_cast<std::size_t>(n), offset))
                return error;
            offset += n;
        }
        return 0;
    }

    int Write(const char* bytes, std::size_t size, off_t offset) const {
        for (std::size_t done = 0; done < size;) {
            const ssize_t w = linuxCalls.Pwrite(to_, bytes + done, size - done,
                                                offset + static_cast<off_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += static_cast<std::size_t>(w);
        }
        return 0;
    }

    int from_, to_;
    bool plain_ = false;
    bool holes_ = false;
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

struct Attributes {
    bool aclPresent = false;  // the source has an access ACL
    bool aclSet = false;      // and the copy got it
    bool refused = false;     // the file system refused another attribute
    mode_t groupBits = 0;     // what the source's owning group may do
};

// Copies the source's extended attributes. The access ACL only when the
// copy has the source's group, for its group entry is that group's.
// Attributes of the system namespace other than the ACL describe the file
// system's own state and are not copied, nor is another form of the ACL.
int CopyAttributes(int from, int to, bool groupKept, Attributes& copied) {
    const ssize_t needed = linuxCalls.Flistxattr(from, nullptr, 0);
    if (needed < 0) return Refused(errno) ? 0 : errno;
    if (needed == 0) return 0;
    constexpr std::size_t kMax = 65536;  // the system's limit for a list and for a value
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[2 * kMax]);
    if (!buffer) return ENOMEM;
    char* const names = buffer.get();
    char* const value = names + kMax;
    const ssize_t length = linuxCalls.Flistxattr(from, names, kMax);
    if (length < 0) return errno;
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        const bool isAcl = std::strcmp(name, kAccessAcl) == 0;
        if (!isAcl && std::strncmp(name, "system.", 7) == 0) continue;
        // The ACLs again, in the form one file system (xfs) keeps them.
        if (std::strncmp(name, "trusted.SGI_ACL_", 16) == 0) continue;
        const ssize_t size = linuxCalls.Fgetxattr(from, name, value, kMax);
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) return errno;
        const auto bytes = static_cast<std::size_t>(size);
        if (isAcl) {
            copied.aclPresent = true;
            copied.groupBits = AclGroupBits(reinterpret_cast<unsigned char*>(value), bytes);
            if (!groupKept) continue;
        }
        if (linuxCalls.Fsetxattr(to, name, value, bytes, 0) == 0)
            copied.aclSet = copied.aclSet || isAcl;
        else if (Refused(errno))
            copied.refused = copied.refused || !isAcl;
        else
            return errno;
    }
    return 0;
}

// Removes an access ACL the copy inherited from its folder's default ACL:
// it is not the source's. Sets kept when the file system refused.
int RemoveInheritedAcl(int to, bool& kept) {
    if (linuxCalls.Fgetxattr(to, kAccessAcl, nullptr, 0) < 0)
        return errno == ENODATA || Refused(errno) ? 0 : errno;
    if (linuxCalls.Fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA) return 0;
    if (!Refused(errno)) return errno;
    kept = true;
    return 0;
}

// Gives the copy the source's owner and group, attributes, permission bits
// and times, as far as the caller may and the file system holds them, and
// never more access than the source gave; then records in result what the
// copy has of them. holes: the source has holes.
int CopyMetadata(int from, const struct stat& source, int to, bool holes, MoveResult& result) {
    struct stat copy;
    if (linuxCalls.Fstat(to, &copy) != 0) return errno;
    if (copy.st_uid != source.st_uid || copy.st_gid != source.st_gid) {
        if (linuxCalls.Fchown(to, source.st_uid, source.st_gid) != 0) {
            if (!Refused(errno)) return errno;
            if (copy.st_gid != source.st_gid &&
                linuxCalls.Fchown(to, static_cast<uid_t>(-1), source.st_gid) != 0 &&
                !Refused(errno))
                return errno;
        }
        if (linuxCalls.Fstat(to, &copy) != 0) return errno;
    }
    const bool ownerKept = copy.st_uid == source.st_uid;
    const bool groupKept = copy.st_gid == source.st_gid;

    Attributes copied;
    if (const int error = CopyAttributes(from, to, groupKept, copied)) return error;
    bool inheritedAcl = false;
    if (!copied.aclSet) {
        if (const int error = RemoveInheritedAcl(to, inheritedAcl)) return error;
    }
    // Members of another group had at most the others' access, and with an
    // ACL maybe less.
    mode_t mode = source.st_mode & (ownerKept && groupKept ? 07777 : 0777);
    if (!groupKept) {
        const mode_t others = copied.aclPresent ? 0 : mode & S_IRWXO;
        mode = (mode & ~mode_t{S_IRWXG}) | (mode & others << 3);
    } else if (copied.aclPresent && !copied.aclSet) {
        mode = (mode & ~mode_t{S_IRWXG}) | copied.groupBits << 3;
    }
    // The group bits are the inherited ACL's mask: its entries get no more
    // than both the group and the others had.
    if (inheritedAcl) mode &= ~mode_t{S_IRWXG} | (mode & S_IRWXO) << 3;
    // Setting an ACL sets the group bits too.
    if (copied.aclSet || inheritedAcl || (copy.st_mode & 07777) != mode) {
        if (linuxCalls.Fchmod(to, mode) != 0 && !Refused(errno)) return errno;
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    bool timesKept = true;
    if (linuxCalls.Futimens(to, times) != 0) {
        if (!Refused(errno)) return errno;
        timesKept = false;
    }

    // What the file system keeps of it all.
    if (linuxCalls.Fstat(to, &copy) != 0) return errno;
    bool holesKept = !holes;
    if (holes) {
        const off_t hole = linuxCalls.Lseek(to, 0, SEEK_HOLE);
        if (hole < 0) return errno;
        holesKept = hole < source.st_size;
    }
    const mode_t copyMode = copy.st_mode & 07777;
    const std::pair<bool, unsigned> pieces[] = {
        {copy.st_uid == source.st_uid, kMetadataOwner},
        {copy.st_gid == source.st_gid, kMetadataGroup},
        {copyMode == (source.st_mode & 07777), kMetadataMode},
        {!copied.refused, kMetadataAttributes},
        {copied.aclSet == copied.aclPresent && !inheritedAcl, kMetadataAcl},
        {timesKept, kMetadataTimes},
        {holesKept, kMetadataHoles},
    };
    for (const auto& [kept, piece] : pieces)
        if (!kept) result.notKept |= piece;
    if ((copyMode & ~mode) != 0) {
        result.widened = true;
        result.sourceMode = source.st_mode & 07777;
        result.copyMode = copyMode;
    }
    return 0;
}

// Some file systems cannot flush and say so with EINVAL.
int Flushed(int result) { return result == 0 || errno == EINVAL ? 0 : errno; }

// Flushes the directory dir (an O_PATH descriptor) to disk; through the
// new file in it, file, when the directory cannot be opened for reading.
int FlushDirectory(int dir, int file) {
    const Fd readable(linuxCalls.OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (readable.get() >= 0) return Flushed(linuxCalls.Fsync(readable.get()));
    if (errno != EACCES) return errno;
    return Flushed(linuxCalls.Syncfs(file));
}

// Gives the unnamed file copy the name name in dir.
int LinkCopy(int copy, int dir, const char* name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", copy);
    if (linuxCalls.LinkAt(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, only a caller who may link any open file can.
    return linuxCalls.LinkAt(copy, "", dir, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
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
    return linuxCalls.RenameAt(dir, temporary, dir, name) == 0 ? 0 : errno;
}

// A new, empty, private file with a private name in dir, for a file system
// without unnamed files.
int CreateNamed(int dir, char (&name)[48]) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        PrivateName(name, "tmp");
        const int fd = linuxCalls.OpenAt(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name[0] = '\0';
    return -1;
}

// Names of both kinds are private: only this process makes them, so no
// other process renames a file to one. A file left at one by an earlier
// process of the same ID is never replaced.

// Renames name to a new private name, claimed, in dir. noReplace: the file
// system has renameat2's RENAME_NOREPLACE; cleared when it turns out not to.
int Claim(int dir, const char* name, char (&claimed)[48], bool& noReplace) {
    for (;;) {
        PrivateName(claimed, "old");
        if (noReplace) {
            if (linuxCalls.RenameNoReplace(dir, name, dir, claimed) == 0) return 0;
            if (errno == EEXIST) continue;
            if (!NoReplaceMissing(errno)) return errno;
            noReplace = false;
        }
        struct stat st;
        if (linuxCalls.FstatAt(dir, claimed, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno != ENOENT) return errno;
        return linuxCalls.RenameAt(dir, name, dir, claimed) == 0 ? 0 : errno;
    }
}

// Renames claimed back to name in dir unless a file arrived there: 0, or
// the errno of the failure (EEXIST for a file at name). Without
// RENAME_NOREPLACE by a link, which never replaces, and an unlink; where
// the file system has no links either, the file stays claimed.
int PutBack(int dir, const char* claimed, const char* name, bool noReplace) {
    if (noReplace) {
        if (linuxCalls.RenameNoReplace(dir, claimed, dir, name) == 0) return 0;
        if (!NoReplaceMissing(errno)) return errno;
    }
    if (linuxCalls.LinkAt(dir, claimed, dir, name, 0) != 0) return errno;
    // Back at its name; a failure here leaves the private name as its
    // second link, nothing lost.
    linuxCalls.UnlinkAt(dir, claimed, 0);
    return 0;
}

// Removes the file at path if it still is the file open as source, as it
// was in copied; see Move.h. Fills in the failure, if any, of result.
void RemoveSource(const char* path, int source, const struct stat& copied, MoveResult& result) {
    const auto failed = [&](int error, MoveReason reason = MoveReason::kSystem) {
        Fail(result, MoveStep::kDelete, error, reason);
    };
    SplitPath split;
    if (const int error = Split(path, split)) return failed(error);
    const Fd dir(linuxCalls.Open(split.dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return failed(errno);
    struct stat now;
    if (linuxCalls.Fstat(source, &now) != 0) return failed(errno);
    if (!Unchanged(now, copied, true)) return failed(EAGAIN, MoveReason::kSourceNotCopied);

    char claimed[48];
    bool noReplace = true;
    if (const int error = Claim(dir.get(), split.name, claimed, noReplace)) return failed(error);
    // Only this process uses the claimed name, so what it names now is what
    // goes. (The two like branches each take the errno of their own call.)
    if (linuxCalls.FstatAt(dir.get(), claimed, &now, 0) != 0)
        failed(errno);  // NOLINT(bugprone-branch-clone)
    else if (!ClaimedUnchanged(now, copied))
        failed(EAGAIN, MoveReason::kSourceNotCopied);
    else if (linuxCalls.UnlinkAt(dir.get(), claimed, 0) == 0) {
        // Its removal too goes to disk, as far as the file system can:
        // without a journal its folder's flush would not write that it has
        // no link left, and a repair would bring it back as a stray.
        linuxCalls.Fsync(source);
        return;
    } else
        failed(errno);
    if (const int error = PutBack(dir.get(), claimed, split.name, noReplace)) {
        std::memcpy(result.setAside, claimed, sizeof claimed);
        result.setAsideError = error;
    }
}

// Whether the names a and b in one folder (the same, or not both the
// names of files in it) may be two spellings of one name.
bool OneName(int dir, const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    const auto ascii = [](const char* name) {
        for (; *name; ++name)
            if (static_cast<unsigned char>(*name) >= 0x80) return false;
        return true;
    };
    // Folding ASCII letters is what every case-insensitive file system does.
    if (ascii(a) && ascii(b) && ::strcasecmp(a, b) != 0) return false;
    const int fd = linuxCalls.OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* const list = ::fdopendir(fd);
    if (!list) {
        ::close(fd);
        return false;
    }
    bool hasA = false, hasB = false;
    while (const dirent* entry = ::readdir(list)) {
        hasA = hasA || std::strcmp(entry->d_name, a) == 0;
        hasB = hasB || std::strcmp(entry->d_name, b) == 0;
    }
    ::closedir(list);
    return !(hasA && hasB);
}

// Whether what two lookups found, with different inode numbers, looks
// the same in every other way.
bool Alike(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
           Same(a.st_mtim, b.st_mtim) && Same(a.st_ctim, b.st_ctim);
}

// Whether existingPath (the open file from) and the file target found at
// dest's name in destDir are one file under two spellings although their
// inode numbers differ, as where a case-insensitive file system's driver
// numbers each spelling of a name on its own.
bool OtherSpelling(const char* existingPath, const struct stat& from, int destDir,
                   const SplitPath& dest, const struct stat& target) {
    if (target.st_ino == from.st_ino || !Alike(target, from)) return false;
    SplitPath source;
    if (Split(existingPath, source) != 0) return false;
    const Fd sourceDir(linuxCalls.Open(source.dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat a, b;
    if (sourceDir.get() < 0 || linuxCalls.Fstat(sourceDir.get(), &a) != 0 ||
        linuxCalls.Fstat(destDir, &b) != 0 || a.st_dev != b.st_dev)
        return false;
    if (a.st_ino != b.st_ino) {
        // One folder under two spellings of its path.
        char pathA[PATH_MAX], pathB[PATH_MAX];
        if (!Alike(a, b) || !::realpath(source.dir, pathA) || !::realpath(dest.dir, pathB) ||
            ::strcasecmp(pathA, pathB) != 0)
            return false;
    }
    return OneName(destDir, source.name, dest.name);
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !newPath) return CopyFailed(EINVAL);
    if (!*existingPath || !*newPath) return CopyFailed(ENOENT);
    if (newPath[std::strlen(newPath) - 1] == '/')
        return CopyFailed(EISDIR, MoveReason::kDestDirectory);
    SplitPath dest;
    if (const int error = Split(newPath, dest)) return CopyFailed(error);

    const Fd source(linuxCalls.Open(existingPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.get() < 0) return CopyFailed(errno);
    struct stat from;
    if (linuxCalls.Fstat(source.get(), &from) != 0) return CopyFailed(errno);
    if (S_ISDIR(from.st_mode)) return CopyFailed(EISDIR, MoveReason::kSourceDirectory);
    if (!S_ISREG(from.st_mode)) return CopyFailed(EINVAL, MoveReason::kNotRegular);

    const Fd dir(linuxCalls.Open(dest.dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return CopyFailed(errno);
    struct stat to;
    const bool replacing = linuxCalls.FstatAt(dir.get(), dest.name, &to, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT) return CopyFailed(errno);
    if (replacing) {
        struct stat target = to;
        if (S_ISLNK(to.st_mode) && linuxCalls.FstatAt(dir.get(), dest.name, &target, 0) != 0)
            target = to;
        if ((target.st_dev == from.st_dev && target.st_ino == from.st_ino) ||
            OtherSpelling(existingPath, from, dir.get(), dest, target))
            return CopyFailed(EINVAL, MoveReason::kSameFile);
        if (S_ISDIR(to.st_mode)) return CopyFailed(EISDIR, MoveReason::kDestDirectory);
        if (S_ISREG(to.st_mode) && (to.st_mode & 0222) == 0)
            return CopyFailed(EACCES, MoveReason::kDestReadOnly);
    }
    // Past the limit a write would end the caller (SIGXFSZ) half-way.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(from.st_size) > limit.rlim_cur)
        return CopyFailed(EFBIG);

    char temporary[48] = {};  // the copy's private name while it has one
    Fd copy(linuxCalls.OpenAt(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (copy.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR) return CopyFailed(errno);
    const bool unnamed = copy.get() >= 0;
    if (!unnamed) copy.Reset(CreateNamed(dir.get(), temporary));
    if (copy.get() < 0) return CopyFailed(errno);
    const auto fail = [&](int error, MoveReason reason = MoveReason::kSystem) {
        if (*temporary) linuxCalls.UnlinkAt(dir.get(), temporary, 0);
        return CopyFailed(error, reason);
    };

    MoveResult result;
    DataCopy data(source.get(), copy.get());
    int error = data.Run(from.st_size);
    if (error == 0) error = CopyMetadata(source.get(), from, copy.get(), data.holes(), result);
    if (error == 0) error = Flushed(linuxCalls.Fsync(copy.get()));
    if (error == 0 || error == DataCopy::kEndedEarly) {
        struct stat now;
        if (linuxCalls.Fstat(source.get(), &now) != 0) return fail(errno);
        if (!Unchanged(now, from, true)) return fail(EAGAIN, MoveReason::kSourceChanged);
        // Data that ends before the size says, from a source that did not change.
        if (error) return fail(EIO);
    }
    if (error) return fail(error);
    error = PlaceCopy(copy.get(), dir.get(), dest.name, replacing, temporary);
    if (error) return fail(error);

    // The new name must be on disk before the only other copy goes: the
    // folder, and the copy again when a link gave it its name, for without
    // a journal only that writes its new link count.
    error = unnamed ? Flushed(linuxCalls.Fsync(copy.get())) : 0;
    if (error == 0) error = FlushDirectory(dir.get(), copy.get());
    if (error) {
        Fail(result, MoveStep::kFlush, error);
        return result;
    }
    RemoveSource(existingPath, source.get(), from, result);
    return result;
}

}  // namespace quorvane::fileops
