#include "Derive.h"

#include "Engines.h"
#include "MixCode.h"
#include "digest/Hash.h"

namespace quorvane {

void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept {
    // The mixer takes the digits straight from the digest, in registers;
    // the intermediate code would carry the same nine digits.
    const Md5Context::Words digest = Md5Context::DigestWords(data, length);
    MixDigestWords(digest.word[0], digest.word[1], prefix, out);
}

void DeriveCodesPerRecord(const CodeInput* inputs, std::size_t count, const void* head,
                          char* out) noexcept {
    for (std::size_t i = 0; i < count; ++i, out += 16)
        DeriveCode(inputs[i].data, inputs[i].length, head ? head : inputs[i].data, out);
}

}  // namespace quorvane
