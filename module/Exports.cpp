#include <cerrno>

#include "derivation/Derive.h"
#include "fileops/Move.h"
#include "quorvane.h"

#ifdef _WIN32
#include "module/ThreadCode.h"
#endif

extern "C" QUORVANE_API const char* QUORVANE_CALL Quorvane(const void* data, uint32_t length,
                                                           const char* prefix, uint32_t) {
#ifdef _WIN32
    char* const ResultCode = quorvane::module::ThreadResultCode();
#else
    thread_local char ResultCode[16];
#endif
    quorvane::DeriveCode(data, length, prefix, ResultCode);
    return ResultCode;
}

extern "C" QUORVANE_API int32_t QUORVANE_CALL ChangFileName(const char* existingPath,
                                                            const char* newPath) {
    [[maybe_unused]] const auto result = quorvane::fileops::CopyThenDelete(existingPath, newPath);
#ifndef _WIN32
    errno = result.error;
#endif
    return 0;
}
