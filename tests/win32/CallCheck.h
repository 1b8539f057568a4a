/* Calls into Quorvane.dll that check the calling convention of the target
 * architecture around each call, for the Windows host. */
#ifndef QUORVANE_CALL_CHECK_H
#define QUORVANE_CALL_CHECK_H

#include <stdint.h>

#include "Checks.h"

/* Calls fn with the count (at most 4) arguments args under the library's
 * calling convention, checks through Check that fn kept what the
 * convention makes the callee keep, and returns fn's result. */
uintptr_t CallChecked(const char* name, const void* fn, const uintptr_t* args, unsigned count);

/* Checks that CallChecked notices a callee that breaks the convention. */
void CheckCallChecker(void);

#endif
