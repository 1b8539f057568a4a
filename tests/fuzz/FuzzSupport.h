// Shared pieces of the fuzz targets.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// Aborts with a message when cond is false; libFuzzer then keeps the input.
#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::fuzz::Fail(#cond, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// OpenSSL's MD5 digest of size bytes at data.
inline void ReferenceMd5(const void* data, std::size_t size, unsigned char out[16]) {
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned int written = 0;
    FUZZ_CHECK(md5 && EVP_Digest(data, size, out, &written, md5, nullptr) == 1 && written == 16);
}

}  // namespace fuzz
