// Per-thread storage of the code buffer that Quorvane returns.
#pragma once

namespace quorvane::module {

// The calling thread's own 16-byte code buffer. Every thread of the
// process has one, whether it started before or after the module was
// loaded; it lives as long as the thread and the module and is never
// touched by other threads. Nothing is allocated and nothing can fail.
#if defined(_WIN32)
// The module's own thread-local storage, set up by the loader
// (ThreadCodeWin32.cpp).
char* ThreadResultCode() noexcept;
#else
// The C library's thread-local storage in the initial-exec model, reached
// without a call (ThreadCodePosix.cpp). A program that loads the module at
// run time gives it 16 bytes of the static TLS the C library keeps for such
// modules; where none were left, loading would fail with the C library's
// message.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local char threadResultCode[16];
inline char* ThreadResultCode() noexcept { return threadResultCode; }
#endif

}  // namespace quorvane::module
