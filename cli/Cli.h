// Shared pieces of the quorvane command-line tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform.h"
#include "fileops/Move.h"

namespace cli {

enum Status : int { kOk = 0, kFailure = 1, kUsage = 2 };

// Prints "quorvane: " and the formatted message, and a newline, on stderr.
[[gnu::format(printf, 1, 2)]] void Error(const char* format, ...);

// Prints a usage error and the hint to --help; returns kUsage.
[[gnu::format(printf, 1, 2)]] int UsageError(const char* format, ...);

// Writes text to stdout; on failure reports the error and returns
// kFailure, else kOk.
int PrintStdout(std::string_view text);

// Prints "quorvane VERSION" (the library's) as PrintStdout does.
int PrintVersion();

// Buffered writer that remembers the first error; after it, writes are
// dropped. A closed pipe ends the process (platform::WriteAll).
class Output {
public:
    explicit Output(platform::File file) : file_(file) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Buffers bytes; a block larger than the buffer goes out directly.
    void Write(std::string_view bytes);
    void Put(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    // Writes out everything buffered; false once any write has failed.
    bool Flush();
    bool failed() const { return error_ != 0; }
    // Flushes and, after a failure, prints "error writing standard
    // output"; returns kOk or kFailure.
    int Finish();

private:
    platform::File file_;
    platform::ErrorCode error_ = 0;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

int RunCode(int argc, char** argv);
int RunMove(int argc, char** argv);

// What the move command prints on standard error after moving source to
// dest with this result: whole lines, none when moved with nothing to say.
std::string MoveMessages(const char* source, const char* dest,
                         const quorvane::fileops::MoveResult& result);

}  // namespace cli
