/*
 * Stores the move's outcome as the calling thread's last-error value.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "CallerError.h"

void quorvane::module::SetCallerError(int error) noexcept {
    SetLastError(static_cast<DWORD>(error));
}
