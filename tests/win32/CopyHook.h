/* What another program might do to a file while it is being moved, made to
 * happen at the moment that matters: a module's calls of KERNEL32's
 * CopyFileA, through its import table, do one thing more after each copy
 * that succeeded. For the Windows tests only; the library and the tool are
 * not changed. */
#ifndef QUORVANE_COPY_HOOK_H
#define QUORVANE_COPY_HOOK_H

#include <windows.h>

/* Makes module's CopyFileA run action, which names the source SOURCE of
 * the move to come and is one of
 *   "append SOURCE"         append a line to it
 *   "recopy SOURCE"         copy the new file back over it, as a crossing
 *                           move's CopyFileA would: the same content, size
 *                           and last write time, in the same file
 *   "replace SOURCE OTHER"  rename the file OTHER over it
 * or "" (nothing). The source is opened for writing here, as by a program
 * that has it open when the move begins, and after the copy that handle is
 * closed (for "append", once the line is written through it) before the
 * rest is done. The last error is CopyFileA's. Returns 0 when module
 * imports no CopyFileA, action is not one of these or SOURCE cannot be
 * opened. May be called again for another action. */
int HookCopyFile(HMODULE module, const char* action);

/* The line "append" appends. */
#define QUORVANE_HOOK_APPENDED "appended after the copy\n"

#endif
