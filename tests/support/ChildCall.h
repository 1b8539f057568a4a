// Calls a function in a forked child process and brings back what it
// returned, so that a call may change the process (its user, its limits)
// or end it without ending the test.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>

namespace quorvane::test {

template <class T>
struct ChildReturn {
    std::optional<T> value;  // what the function returned, if it returned
    bool killed = false;     // SIGKILL ended the child before it returned
    int status = 0;          // the child's wait status
};

// Runs body in a child process under a 30-second alarm, so that a call
// that blocks fails instead of hanging the test; body stores size bytes at
// out, which come back into out. Returns the wait status; got tells whether
// all the bytes came back and the child then exited with status 0.
int RunInChild(void* out, std::size_t size, const std::function<void(void* out)>& body, bool& got);

// Whether the wait status is that of a process SIGKILL ended.
bool WasKilled(int status);

template <class T>
ChildReturn<T> CallInChild(const std::function<T()>& body) {
    static_assert(std::is_trivially_copyable_v<T>);
    ChildReturn<T> result;
    T value{};
    bool got = false;
    result.status = RunInChild(&value, sizeof value,
                               [&](void* out) { *static_cast<T*>(out) = body(); }, got);
    if (got) result.value = value;
    result.killed = !got && WasKilled(result.status);
    return result;
}

}  // namespace quorvane::test
