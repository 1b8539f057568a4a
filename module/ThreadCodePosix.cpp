#include "ThreadCode.h"

// The platform's thread-local storage: each thread's buffer is set up by
// the C library, also for threads that were running when the module was
// loaded.
char* quorvane::module::ThreadResultCode() noexcept {
    thread_local char resultCode[16];
    return resultCode;
}
