// The exported Quorvane against OpenSSL's MD5 and MixCode. The input is the
// six prefix bytes followed by the data.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "derivation/MixCode.h"
#include "quorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    // Both buffers end where their contract ends, so any read beyond is caught.
    const std::unique_ptr<char[]> prefix(new char[6]);
    std::memcpy(prefix.get(), data, 6);
    const std::uint8_t* message = size > 6 ? data + 6 : nullptr;
    const auto length = static_cast<std::uint32_t>(size - 6);

    unsigned char digest[16];
    fuzz::ReferenceMd5(message, length, digest);
    char expected[16];
    std::memcpy(expected, prefix.get(), 6);
    for (int i = 0; i < 9; ++i) {
        const unsigned nibble = i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 15;
        expected[6 + i] = "0123456789ABCDEF"[nibble];
    }
    expected[15] = '\0';
    quorvane::MixCode(expected, expected);

    const char* code = Quorvane(message, length, prefix.get(), static_cast<std::uint32_t>(size));
    FUZZ_CHECK(std::memcmp(code, expected, 16) == 0);
    for (int i = 6; i < 15; ++i) FUZZ_CHECK(code[i] >= '0' && code[i] <= '9');

    // The returned code may itself serve as the next call's prefix.
    FUZZ_CHECK(std::memcmp(Quorvane(message, length, code, 0), expected, 16) == 0);
    return 0;
}
