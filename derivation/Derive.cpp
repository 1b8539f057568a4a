#include "Derive.h"

#include "MixCode.h"
#include "digest/Hash.h"

namespace quorvane {

void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept {
    unsigned char digest[16];
    {
        Md5Context md5;
        md5.Update(data, length);
        md5.Final(digest);
    }
    // The mixer takes the digits straight from the digest; the
    // intermediate code would carry the same nine digits.
    MixDigest(digest, prefix, out);
}

}  // namespace quorvane
