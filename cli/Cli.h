// Shared pieces of the quorvane command-line tool.
#pragma once

#include <cstddef>
#include <string_view>

namespace cli {

enum Status : int { kOk = 0, kFailure = 1, kUsage = 2 };

// Prints "quorvane: " and the formatted message, and a newline, on stderr.
[[gnu::format(printf, 1, 2)]] void Error(const char* format, ...);

// Prints a usage error and the hint to --help; returns kUsage.
[[gnu::format(printf, 1, 2)]] int UsageError(const char* format, ...);

// Writes text to stdout and flushes it; on failure reports the error and
// returns kFailure, else kOk.
int PrintStdout(const char* text);

// Buffered writer on a file descriptor that remembers the first error.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes);
    void Put(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    // Writes out everything buffered; false once any write has failed,
    // with errno set by the failing write.
    bool Flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

int RunCode(int argc, char** argv);
int RunMove(int argc, char** argv);

}  // namespace cli
