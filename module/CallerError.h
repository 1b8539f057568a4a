// Hands the outcome of ChangFileName to the caller the platform's way.
#pragma once

namespace quorvane::module {

// Makes error (0 after a move, the reason after a failure) what the caller
// reads right after the call: errno on POSIX systems, GetLastError() on
// Windows. Cannot fail.
void SetCallerError(int error) noexcept;

}  // namespace quorvane::module
