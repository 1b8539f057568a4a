/*
 * Provides the tool's system services through POSIX and Linux calls, with a file descriptor in
 * File::handle and errno values as error codes. Interrupted opens, reads and writes are retried
 * here, so callers do not meet EINTR from them. Start and WriteAll belong together: the first has
 * a closed pipe reported as EPIPE, the second answers that by ending the process.
 */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform.h"

namespace cli::platform {

void Start() {
    // Ignored, so that a write to a closed pipe fails with EPIPE in
    // whichever thread makes it and WriteAll ends the process in order.
    ::signal(SIGPIPE, SIG_IGN);
}

File StandardInput() { return {STDIN_FILENO}; }
File StandardOutput() { return {STDOUT_FILENO}; }

ErrorCode OpenForReading(const char* path, File& file) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    file.handle = fd;
    return 0;
}

void Close(File file) { ::close(static_cast<int>(file.handle)); }

bool RegularFileSize(File file, std::uint64_t& size) {
    struct stat st;
    if (::fstat(static_cast<int>(file.handle), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t Read(File file, void* buffer, std::size_t size, ErrorCode& error) {
    for (;;) {
        // One successful call is enough, however few bytes it brings. At the end of the file error
        // is left as it was, so a caller must set it to 0 first to tell the end from a failure.
        const ssize_t n = ::read(static_cast<int>(file.handle), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

bool RegularFileOffset(File file, std::uint64_t& offset, std::uint64_t& size) {
    const int fd = static_cast<int>(file.handle);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // A descriptor open only for writing fails here as well.
    char byte;
    if (at < 0 || ::pread(fd, &byte, 0, at) != 0) return false;
    offset = static_cast<std::uint64_t>(at);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t ReadAt(File file, void* buffer, std::size_t size, std::uint64_t offset,
                   ErrorCode& error) {
    for (;;) {
        const ssize_t n =
            ::pread(static_cast<int>(file.handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

ErrorCode Seek(File file, std::uint64_t offset) {
    return ::lseek(static_cast<int>(file.handle), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno
                                                                                            : 0;
}

namespace {

[[noreturn]] void DieOfBrokenPipe() {
    // The status of a process killed by SIGPIPE, as a shell pipeline
    // expects from a writer whose reader has gone, even when SIGPIPE was
    // ignored or blocked when the tool started.
    ::signal(SIGPIPE, SIG_DFL);
    // While blocked, the raised signal would only stay pending. The _exit is reached only if the
    // signal did not end the process; its 128 + 13 = 141 is what a shell reports for that death.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

}  // namespace

ErrorCode WriteAll(File file, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A write may take only part of the bytes: if 4 of 10 are taken, p moves on by 4 and the
        // loop writes the other 6.
        const ssize_t n = ::write(static_cast<int>(file.handle), p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) DieOfBrokenPipe();
            return errno;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

unsigned UsableProcessors() {
    // The affinity mask may name more processors than CPU_SETSIZE.
    for (std::size_t count = CPU_SETSIZE;; count *= 2) {
        // A vector of cpu_set_t gives the mask its alignment; the + 1 makes up for what the
        // division drops, so there is room for at least count processors.
        std::vector<cpu_set_t> sets(CPU_ALLOC_SIZE(count) / sizeof(cpu_set_t) + 1);
        const std::size_t bytes = sets.size() * sizeof(cpu_set_t);
        if (::sched_getaffinity(0, bytes, sets.data()) == 0) {
            const int n = CPU_COUNT_S(bytes, sets.data());
            return n > 0 ? static_cast<unsigned>(n) : 1;
        }
        // EINVAL means the mask was too small for the kernel, so the size doubles, up to 2^21
        // processors; another error goes straight to the fallback.
        if (errno != EINVAL || count > (1u << 20)) break;
    }
    // Counts the processors online, whatever the affinity; 0 or -1 becomes 1.
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// The extern declaration in Platform.h gives this external linkage; a const array would otherwise
// be private to its file.
const char kMovePromises[] =
    "The copy is whole and on disk before SOURCE is removed, SOURCE is\n"
    "removed only if it is still the file that was copied, unchanged, and\n"
    "a failed copy changes nothing.\n";

bool IsMissing(ErrorCode error) { return error == ENOENT; }

std::string ErrorText(ErrorCode error) { return std::strerror(error); }

}  // namespace cli::platform
