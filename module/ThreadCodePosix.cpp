/*
 * Gives each thread a zero-initialized buffer for 15 characters and a NUL.
 */
#include "ThreadCode.h"

char* quorvane::module::ThreadResultCode() noexcept {
    thread_local char resultCode[16];
    return resultCode;
}
