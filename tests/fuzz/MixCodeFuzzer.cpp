// MixCode on arbitrary 16-byte codes (run with -max_len=16), and every
// MixDigest engine against MixCode, the first five bytes taken as a digest.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "FuzzSupport.h"
#include "derivation/MixCode.h"

namespace {
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    char original[16], upper[16], lower[16];
    std::memcpy(original, data, 16);
    for (int i = 0; i < 16; ++i) {
        const bool body = i >= 6 && i < 15;
        upper[i] = body ? AsciiUpper(original[i]) : original[i];
        lower[i] = body ? AsciiLower(original[i]) : original[i];
    }

    char input[16], output[16];
    std::memcpy(input, original, 16);
    std::memset(output, 0x55, 16);
    quorvane::MixCode(input, output);
    FUZZ_CHECK(std::memcmp(output, original, 6) == 0);
    for (int i = 6; i < 15; ++i) FUZZ_CHECK(output[i] >= '0' && output[i] <= '9');
    FUZZ_CHECK(output[15] == '\0');
    FUZZ_CHECK(std::memcmp(input, upper, 16) == 0);

    char other[16];
    quorvane::MixCode(lower, other);
    FUZZ_CHECK(std::memcmp(other, output, 16) == 0);
    FUZZ_CHECK(std::memcmp(lower, upper, 16) == 0);

    std::memcpy(other, original, 16);
    quorvane::MixCode(other, other);
    FUZZ_CHECK(std::memcmp(other, output, 16) == 0);

    // The digest's code: the head, its first nine hexadecimal digits.
    unsigned char digest[16] = {};
    std::memcpy(digest, data, 5);
    char intermediate[16], expected[16];
    std::memcpy(intermediate, original, 6);
    for (int i = 0; i < 9; ++i)
        intermediate[6 + i] = "0123456789ABCDEF"[(i % 2 ? digest[i / 2] : digest[i / 2] >> 4) & 15];
    intermediate[15] = '\0';
    quorvane::MixCode(intermediate, expected);
    for (const auto engine : {quorvane::MixEngine::kPortable, quorvane::MixEngine::kShaExtensions}) {
        if (!quorvane::MixEngineAvailable(engine)) continue;
        std::memcpy(other, original, 6);
        quorvane::MixDigestWith(engine, digest, other, other);
        FUZZ_CHECK(std::memcmp(other, expected, 16) == 0);
    }
    return 0;
}
