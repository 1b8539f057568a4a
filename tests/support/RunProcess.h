// Runs a program as a child process with its standard streams on pipes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

struct RunOptions {
    std::string_view input{};           // written to the child's standard input
    const char* stdinPath = nullptr;    // instead of input: open this file as standard input
    const char* stdoutPath = nullptr;   // open this file for writing as standard output
    bool closeStdout = false;           // close the read end of the output pipe at once
};

struct RunResult {
    int exitStatus = -1;  // -1 when the child did not exit normally
    int signal = 0;       // the signal that ended the child, if any
    std::string out, err;
};

// Runs argv[0] with the arguments argv, SIGPIPE at its default action, and
// waits for it. Aborts the test program if the child cannot be started.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace quorvane::test
