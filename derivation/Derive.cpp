#include "Derive.h"

#include <cstring>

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
    // The intermediate code is built over the digest: the body only touches
    // bytes 6-15, so digest bytes 0-4 are intact while they are read.
    char* code = reinterpret_cast<char*>(digest);
    for (int i = 0; i < 4; ++i) {
        code[6 + 2 * i] = HexDigit(digest[i] >> 4);
        code[7 + 2 * i] = HexDigit(digest[i] & 0x0F);
    }
    code[14] = HexDigit(digest[4] >> 4);
    code[15] = '\0';
    // The head rides through the mixer unchanged, so it can take the prefix
    // right away; the input's own first bytes would only be overwritten.
    std::memcpy(code, prefix, 6);
    MixCode(code, out);
}

}  // namespace quorvane
