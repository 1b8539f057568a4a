#include "ChildCall.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::test {

bool WasKilled(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

int RunInChild(void* out, std::size_t size, const std::function<void(void* out)>& body, bool& got) {
    got = false;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(30);
        body(out);
        const auto written = ::write(fds[1], out, size);
        ::_exit(written == static_cast<ssize_t>(size) ? 0 : 5);
    }
    ::close(fds[1]);
    const bool read = pid > 0 && ::read(fds[0], out, size) == static_cast<ssize_t>(size);
    ::close(fds[0]);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    got = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return status;
}

}  // namespace quorvane::test
