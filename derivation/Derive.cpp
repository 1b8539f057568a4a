#include "Derive.h"

#include "Engines.h"
#include "MixCode.h"
#include "digest/Hash.h"

namespace quorvane {

void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept {
    unsigned char digest[16];
    Md5Context::Digest(data, length, digest);
    // The mixer takes the digits straight from the digest; the
    // intermediate code would carry the same nine digits.
    MixDigest(digest, prefix, out);
}

void DeriveCodesPerRecord(const CodeInput* inputs, std::size_t count, const void* head,
                          char* out) noexcept {
    for (std::size_t i = 0; i < count; ++i, out += 16)
        DeriveCode(inputs[i].data, inputs[i].length, head ? head : inputs[i].data, out);
}

}  // namespace quorvane
