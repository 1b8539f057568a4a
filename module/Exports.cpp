#include <cerrno>

#include "derivation/Derive.h"
#include "fileops/Move.h"
#include "quorvane.h"

extern "C" QUORVANE_API const char* QUORVANE_CALL Quorvane(const void* data, uint32_t length,
                                                           const char* prefix, uint32_t) {
    thread_local char ResultCode[16];
    quorvane::DeriveCode(data, length, prefix, ResultCode);
    return ResultCode;
}

extern "C" QUORVANE_API int32_t QUORVANE_CALL ChangFileName(const char* existingPath,
                                                            const char* newPath) {
    const auto result = quorvane::fileops::MoveFile(existingPath, newPath);
#ifndef _WIN32
    errno = result.error;
#endif
    return 0;
}
