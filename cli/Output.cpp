/*
 * Sends the tool's messages to stderr and its results to standard output. Output gathers results
 * in buffer_ and keeps the first write error in error_, so callers of Write need no checks: Finish
 * writes the rest and turns that error into a message and an exit status.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Cli.h"
#include "quorvane.h"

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

int PrintStdout(std::string_view text) {
    Output out(platform::StandardOutput());
    out.Write(text);
    return out.Finish();
}

int PrintVersion() { return PrintStdout("quorvane " QUORVANE_VERSION_STRING "\n"); }

void Output::Write(std::string_view bytes) {
    // Flushing first keeps the bytes in order; a piece as large as the whole buffer then goes
    // straight out, uncopied.
    if (used_ + bytes.size() > sizeof buffer_) {
        if (!Flush()) return;
        if (bytes.size() >= sizeof buffer_) {
            error_ = platform::WriteAll(file_, bytes.data(), bytes.size());
            return;
        }
    }
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

bool Output::Flush() {
    // After an error nothing more is written, yet used_ still drops to 0: later output is
    // discarded and the first error stays.
    if (used_ > 0 && error_ == 0) error_ = platform::WriteAll(file_, buffer_, used_);
    used_ = 0;
    return error_ == 0;
}

int Output::Finish() {
    if (Flush()) return kOk;
    Error("error writing standard output: %s", platform::ErrorText(error_).c_str());
    return kFailure;
}

}  // namespace cli
