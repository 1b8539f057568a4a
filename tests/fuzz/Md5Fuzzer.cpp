// Md5Context against OpenSSL, with the message fed in pieces.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "digest/Hash.h"

// The input is the message, and its bytes also choose the cut: piece k is
// as long as byte k says (0 to 255, so empty pieces and pieces across block
// boundaries both occur), and whatever is left goes in one last piece.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char expected[16];
    fuzz::ReferenceMd5(data, size, expected);

    quorvane::Md5Context md5;
    md5.Update(nullptr, 0);
    std::size_t at = 0;
    for (std::size_t k = 0; k < size && at < size; ++k) {
        const std::size_t piece = std::min<std::size_t>(data[k], size - at);
        md5.Update(data + at, static_cast<std::uint32_t>(piece));
        at += piece;
    }
    md5.Update(data + at, static_cast<std::uint32_t>(size - at));
    unsigned char digest[16];
    md5.Final(digest);
    FUZZ_CHECK(std::memcmp(digest, expected, 16) == 0);

    // A new message after Final owes nothing to the previous one.
    md5.Init();
    md5.Update(data, static_cast<std::uint32_t>(size));
    md5.Final(digest);
    FUZZ_CHECK(std::memcmp(digest, expected, 16) == 0);
    return 0;
}
