/*
 * Joins the exported C functions to the internals: one derives a code into the calling thread's
 * buffer, the other moves a file and hands over its error.
 */
#include "derivation/Derive.h"
#include "fileops/Move.h"
#include "module/CallerError.h"
#include "module/ThreadCode.h"
#include "quorvane.h"

extern "C" QUORVANE_API const char* QUORVANE_CALL Quorvane(const void* data, uint32_t length,
                                                           const char* prefix, uint32_t) {
    char* const ResultCode = quorvane::module::ThreadResultCode();
    quorvane::DeriveCode(data, length, prefix, ResultCode);
    return ResultCode;
}

extern "C" QUORVANE_API int32_t QUORVANE_CALL ChangFileName(const char* existingPath,
                                                            const char* newPath) {
    const auto result = quorvane::fileops::CopyThenDelete(existingPath, newPath);
    // Comes after the move, whose own system calls change the same value.
    quorvane::module::SetCallerError(result.error);
    return 0;
}
