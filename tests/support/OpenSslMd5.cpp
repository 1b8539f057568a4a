/*
 * Computes MD5 through OpenSSL, either in one call or over a stream that keeps an EVP context
 * between calls. A stream is ready once constructed, takes its message through Update in order,
 * and gives the digest in Final. Any OpenSSL failure aborts the process, so callers never have to
 * test for an error.
 */
#include "support/OpenSslMd5.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace quorvane::test {

Digest OpenSslMd5(const void* data, std::size_t size) {
    // The context is freed on the normal return; the abort path ends the process without running
    // destructors.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                       &EVP_MD_CTX_free);
    Digest out{};
    unsigned int written = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &written) != 1 || written != out.size())
        std::abort();  // the oracle itself is broken; no result would mean anything
    return out;
}

OpenSslMd5Stream::OpenSslMd5Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr) != 1)
        std::abort();
}

OpenSslMd5Stream::~OpenSslMd5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

// How the message is cut doesn't matter: "ab" then "c" gives the digest of "abc".
void OpenSslMd5Stream::Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size) != 1) std::abort();
}

// Finishing ends the context's use for this message. No more data may be added afterwards, as
// nothing here initialises it again.
Digest OpenSslMd5Stream::Final() {
    Digest out{};
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &written) != 1 ||
        written != out.size())
        std::abort();
    return out;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high half of each byte comes first, so 0x3f becomes "3f" and 0x0a keeps its leading
    // zero.
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace quorvane::test
