// The exported Quorvane against OpenSSL's MD5 and MixCode, and DeriveCodes
// on every engine the processor has against the tests' model. The input is
// the six prefix bytes followed by the data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "derivation/Derive.h"
#include "derivation/MixCode.h"
#include "digest/Md5Lanes.h"
#include "quorvane.h"
#include "support/ReferenceMixer.h"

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

    // Records cut from the data: record k starts at byte k and is as long
    // as that byte says: below 200, modulo 72 (every class of one block
    // and the first of two); above, with the next byte, up to 4199 (the
    // classes of many blocks, and longer). Each is copied into a buffer of
    // exactly its length and given 1 to 4 times, so that classes of long
    // records fill their lanes too; one in 32 is given as a run longer
    // than any engine's batch.
    std::vector<std::unique_ptr<unsigned char[]>> copies;
    std::vector<quorvane::CodeInput> records, headed;
    std::string codes, headedCodes;
    for (std::uint32_t k = 0; k < length && k < 150; ++k) {
        const std::uint32_t b = message[k], next = k + 1 < length ? message[k + 1] : 0;
        const std::uint32_t wanted = b < 200 ? b % 72 : (b - 200) * 75 + next % 75;
        const std::uint32_t n = std::min<std::uint32_t>(wanted, length - k);
        copies.emplace_back(n ? new unsigned char[n] : nullptr);
        if (n) std::memcpy(copies.back().get(), message + k, n);
        const unsigned char* copy = copies.back().get();
        const std::string code = quorvane::test::ReferenceCode(copy, n, prefix.get());
        const std::string headedCode = n >= 6 ? quorvane::test::ReferenceCode(copy, n, copy) : "";
        const std::size_t times = b % 32 == 31 ? quorvane::kMd5LanesMost + 1 : b % 4 + 1;
        for (std::size_t repeat = 0; repeat < times; ++repeat) {
            records.push_back({copy, n});
            codes += code;
            if (n >= 6) headed.push_back(records.back()), headedCodes += headedCode;
        }
    }
    for (const auto engine : {quorvane::CodeEngine::kPerRecord, quorvane::CodeEngine::kAvx2Lanes,
                              quorvane::CodeEngine::kAvx512Lanes}) {
        if (!quorvane::CodeEngineAvailable(engine)) continue;
        std::vector<char> out(codes.size());
        quorvane::DeriveCodesWith(engine, records.data(), records.size(), prefix.get(), out.data());
        FUZZ_CHECK(std::string(out.begin(), out.end()) == codes);
        out.assign(headedCodes.size(), 0);
        quorvane::DeriveCodesWith(engine, headed.data(), headed.size(), nullptr, out.data());
        FUZZ_CHECK(std::string(out.begin(), out.end()) == headedCodes);
    }
    return 0;
}
