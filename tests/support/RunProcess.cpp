#include "support/RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <string>

namespace quorvane::test {
namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

// The number of threads of process pid, 0 once it is gone.
int ThreadsOf(pid_t pid) {
    // Each line is a key and its values. Reading the key and skipping the rest finds "Threads:"
    // without parsing other fields; a file that can't be opened gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int value = 0;
    while (status >> key) {
        if (key == "Threads:" && status >> value) return value;
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The threads an emulator keeps in every process beside the program's own
// (qemu-user has one), counted in this test program before it starts any;
// the children it counts are programs of the same build, run alike.
const int kEmulatorThreads = ThreadsOf(getpid()) - 1;

}  // namespace

RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (const int cpu : options.cpus) CPU_SET(cpu, &cpus);
    int in[2], out[2], err[2];
    Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
          "pipe2");
    const pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        int stdinFd = in[0], stdoutFd = out[1];
        if (options.stdinPath) stdinFd = open(options.stdinPath, O_RDONLY);
        if (options.stdoutPath) stdoutFd = open(options.stdoutPath, O_WRONLY);
        if (stdinFd < 0 || stdoutFd < 0 || dup2(stdinFd, 0) < 0 || dup2(stdoutFd, 1) < 0 ||
            dup2(options.errToOut ? stdoutFd : err[1], 2) < 0)
            _exit(127);
        // An ignored SIGPIPE would survive exec and hide how the program
        // itself handles a closed pipe, unless that is what is tested.
        signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (!options.cpus.empty() && sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (options.closeStdout) close(out[0]);

    // The parent must not die of SIGPIPE when the child stops reading early.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);

    RunResult result;
    std::string_view input = options.input;
    std::size_t written = 0;
    int inFd = in[1];
    if (options.stdinPath) {
        close(inFd);
        inFd = -1;
    }
    int outFd = options.closeStdout ? -1 : out[0];
    int errFd = err[0];
    if (inFd >= 0) fcntl(inFd, F_SETFL, O_NONBLOCK);
    while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
        if (inFd >= 0 && written == input.size()) {
            if (options.moreInput && !(input = options.moreInput()).empty()) {
                written = 0;
                continue;
            }
            close(inFd);
            inFd = -1;
            continue;
        }
        if (options.countThreads)
            result.maxThreads = std::max(result.maxThreads, ThreadsOf(pid) - kEmulatorThreads);
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, options.countThreads ? 1 : -1) < 0) {
            Check(errno == EINTR, "poll");
            continue;
        }
        if (fds[0].revents) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {  // the child stopped reading
                close(inFd);
                inFd = -1;
            }
        }
        for (int k = 1; k < 3; ++k) {
            if (!fds[k].revents) continue;
            char buffer[65536];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (k == 2 || !options.discardOut) {
                    (k == 1 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                (k == 1 ? outFd : errFd) = -1;
            }
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) Check(errno == EINTR, "wait4");
    result.maxRssKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace quorvane::test
