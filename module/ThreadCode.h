// Per-thread storage of the code buffer that Quorvane returns.
#pragma once

namespace quorvane::module {

// The calling thread's own 16-byte code buffer. Every thread of the
// process has one, whether it started before or after the module was
// loaded; it lives as long as the thread and the module and is never
// touched by other threads. Allocates nothing and cannot fail.
char* ThreadResultCode() noexcept;

}  // namespace quorvane::module
