#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "Cli.h"

namespace cli {

namespace {

void PrintError(const char* format, std::va_list args, const char* tail) {
    std::fputs("quorvane: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputs(tail, stderr);
}

}  // namespace

void Error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    PrintError(format, args, "\n");
    va_end(args);
}

int UsageError(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    PrintError(format, args, "\nTry 'quorvane --help' for more information.\n");
    va_end(args);
    return kUsage;
}

int PrintStdout(const char* text) {
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return kOk;
    Error("error writing standard output: %s", std::strerror(errno));
    return kFailure;
}

void Output::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == sizeof buffer_) Flush();
        const std::size_t n = std::min(bytes.size(), sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

bool Output::Flush() {
    const char* p = buffer_;
    while (used_ > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, p, used_);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
        } else {
            p += n;
            used_ -= static_cast<std::size_t>(n);
        }
    }
    used_ = 0;
    if (error_ != 0) errno = error_;
    return error_ == 0;
}

}  // namespace cli
