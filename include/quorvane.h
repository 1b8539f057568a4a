/* Quorvane: derives fixed 15-character codes from byte strings, and moves
 * files by copy-then-delete.
 *
 * Both functions use the Win32 standard calling convention on 32-bit
 * Windows (the callee removes the arguments) and the platform's C calling
 * convention elsewhere, 64-bit Windows included; QUORVANE_CALL stands for
 * whichever applies. They are exported by their plain, undecorated names.
 */
#ifndef QUORVANE_H
#define QUORVANE_H

#include <stdint.h>

#include "quorvane_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QUORVANE_CALL __stdcall
#else
#define QUORVANE_CALL
#endif

#if defined(QUORVANE_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define QUORVANE_API __attribute__((visibility("default")))
#else
#define QUORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Derives the code of the length bytes at data.
 *
 * The code is 15 characters and a NUL: the first six bytes of prefix,
 * copied as they are (NUL or not), then nine decimal digits that depend
 * only on the data's bytes. The same data and prefix always give the same
 * code.
 *
 * data     length readable bytes, any values; may be NULL when length is 0.
 * length   number of bytes, 0 to 4294967295.
 * prefix   at least six readable bytes.
 * reserved ignored.
 *
 * Returns a pointer to a buffer owned by the library, one per calling
 * thread. It stays valid and unchanged until the same thread calls
 * Quorvane again or ends; calls on other threads never touch it. A prefix
 * holding a NUL ends the C string early; the nine digits still stand at
 * offsets 6 to 14. Never fails.
 */
QUORVANE_API const char* QUORVANE_CALL Quorvane(const void* data, uint32_t length,
                                                const char* prefix, uint32_t reserved);

/* Moves the file at existingPath to newPath: copies it there, replacing
 * any file at newPath, then deletes existingPath if the copy succeeded and
 * existingPath is still the file that was copied, unchanged. Never
 * renames: the file at newPath is always a new copy. Paths are
 * NUL-terminated, in the system's ANSI code page on Windows.
 *
 * Always returns 0, whether the move succeeded or not: callers that need
 * the outcome look at the file system. A failed copy changes nothing; a
 * failed delete after a good copy leaves both files. errno on POSIX
 * systems, GetLastError() on Windows, is 0 after a move and holds the
 * reason after a failure: on Windows ERROR_RETRY when existingPath changed
 * during the move or another file took its name, ERROR_SHARING_VIOLATION
 * when another program has it open for writing.
 */
QUORVANE_API int32_t QUORVANE_CALL ChangFileName(const char* existingPath, const char* newPath);

#ifdef __cplusplus
}
#endif

#endif
