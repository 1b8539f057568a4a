/*
 * Stores the move's outcome in the calling thread's errno.
 */
#include <cerrno>

#include "CallerError.h"

void quorvane::module::SetCallerError(int error) noexcept { errno = error; }
