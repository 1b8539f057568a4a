// Runs a program as a child process with its standard streams on pipes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

struct RunOptions {
    std::string_view input{};           // written to the child's standard input
    const char* stdinPath = nullptr;    // instead of input: open this file as standard input
    const char* stdoutPath = nullptr;   // open this file for writing as standard output
    bool closeStdout = false;           // close the read end of the output pipe at once
    // After input: more of it, piece by piece, until it returns an empty
    // piece; for inputs too large to hold.
    std::function<std::string_view()> moreInput{};
    std::vector<int> cpus{};            // run the child on these processors only
    bool countThreads = false;          // sample the child's threads while it runs
    bool discardOut = false;            // read standard output but do not keep it
    bool errToOut = false;              // standard error on the output pipe too
    bool ignoreSigpipe = false;         // start the child with SIGPIPE ignored
};

struct RunResult {
    int exitStatus = -1;  // -1 when the child did not exit normally
    int signal = 0;       // the signal that ended the child, if any
    std::string out, err;
    long maxRssKiB = 0;   // the child's peak resident set (getrusage)
    int maxThreads = 0;   // the most threads of the child's program seen (countThreads),
                          // not counting an emulator's own
};

// Runs argv[0] with the arguments argv, SIGPIPE at its default action, and
// waits for it. The peak resident set is that of the child's own program
// as long as this process's resident set, which the forked child starts
// with, is smaller. Aborts the test program if the child cannot be started.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace quorvane::test
