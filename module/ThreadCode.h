// Per-thread storage of the code buffer that Quorvane returns.
#pragma once

namespace quorvane::module {

// The calling thread's own 16-byte code buffer. Every thread of the
// process has one, whether it started before or after the module was
// loaded; it lives as long as the thread and the module and is never
// touched by other threads. On Windows it is the module's own thread-local
// storage, set up by the loader: nothing is allocated and nothing can
// fail. On POSIX systems it is the C library's thread-local storage, which
// for a module loaded at run time may set up the thread's block on its
// first call.
char* ThreadResultCode() noexcept;

}  // namespace quorvane::module
