#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Move.h"

namespace quorvane::fileops {
namespace {

// Closes the descriptor it owns when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

MoveResult CopyFailed(int error) { return {MoveStep::kCopy, error}; }

// Splits path into the directory that holds its last component (into dir)
// and that component. A path ending in '/' can only name a directory.
int SplitPath(const char* path, char (&dir)[PATH_MAX], const char*& name) {
    if (path[std::strlen(path) - 1] == '/') return EISDIR;
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
        name = path;
        return 0;
    }
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= sizeof dir) return ENAMETOOLONG;
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    name = slash + 1;
    return 0;
}

// Creates a new, empty, private file with a name of its own in directory.
int CreateTemporary(int directory, char (&name)[64]) {
    static std::atomic<unsigned> counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, sizeof name, ".quorvane-%ld-%u.tmp", static_cast<long>(::getpid()),
                      counter++);
        const int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int ReadWrite(int from, int to, off_t& copied) {
    constexpr std::size_t kSize = 1 << 17;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kSize]);
    if (!buffer) return ENOMEM;
    for (;;) {
        const ssize_t n = ::read(from, buffer.get(), kSize);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.get() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += w;
        }
        copied += n;
    }
}

// Copies everything from the current offset of from to the end; copied
// counts the bytes written to to.
int CopyBytes(int from, int to, off_t& copied) {
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return 0;
        if (n > 0) {
            copied += n;
            continue;
        }
        if (errno == EINTR) continue;
        // The kernel or one of the file systems cannot copy in place: both
        // offsets stand where the last good call left them, so plain reads
        // and writes carry on from there.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return ReadWrite(from, to, copied);
        return errno;
    }
}

// Fills the new file `to` with the bytes of `from`, gives it the source's
// permission bits and times, flushes it to disk and closes it.
int FillCopy(int from, const struct stat& source, int to) {
    off_t copied = 0;
    int error = CopyBytes(from, to, copied);
    if (error == 0 && copied != source.st_size) error = EIO;
    if (error == 0 && ::fchmod(to, source.st_mode & 0777) != 0) error = errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (error == 0 && ::futimens(to, times) != 0) error = errno;
    if (error == 0 && ::fsync(to) != 0) error = errno;
    if (::close(to) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

MoveResult CopyThenDelete(const char* existingPath, const char* newPath) noexcept {
    if (!existingPath || !newPath) return CopyFailed(EINVAL);
    if (!*existingPath || !*newPath) return CopyFailed(ENOENT);
    char dir[PATH_MAX];
    const char* name = nullptr;
    if (const int error = SplitPath(newPath, dir, name)) return CopyFailed(error);

    const Fd source(::open(existingPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (source.get() < 0) return CopyFailed(errno);
    struct stat from;
    if (::fstat(source.get(), &from) != 0) return CopyFailed(errno);
    if (S_ISDIR(from.st_mode)) return CopyFailed(EISDIR);
    if (!S_ISREG(from.st_mode)) return CopyFailed(EINVAL);

    struct stat to;
    if (::lstat(newPath, &to) == 0) {
        struct stat target;
        if (::stat(newPath, &target) == 0 && target.st_dev == from.st_dev &&
            target.st_ino == from.st_ino)
            return CopyFailed(EINVAL);
        if (S_ISDIR(to.st_mode)) return CopyFailed(EISDIR);
        if (S_ISREG(to.st_mode) && (to.st_mode & 0222) == 0) return CopyFailed(EACCES);
    } else if (errno != ENOENT) {
        return CopyFailed(errno);
    }

    const Fd directory(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return CopyFailed(errno);
    char temporary[64];
    const int copy = CreateTemporary(directory.get(), temporary);
    if (copy < 0) return CopyFailed(errno);
    int error = FillCopy(source.get(), from, copy);
    if (error == 0 && ::renameat(directory.get(), temporary, directory.get(), name) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(directory.get(), temporary, 0);
        return CopyFailed(error);
    }

    // The new name must be on disk before the only other copy goes. Some
    // file systems cannot flush a directory and say so with EINVAL.
    if (::fsync(directory.get()) != 0 && errno != EINVAL) return {MoveStep::kDelete, errno};
    if (::unlink(existingPath) != 0) return {MoveStep::kDelete, errno};
    return {};
}

}  // namespace quorvane::fileops
