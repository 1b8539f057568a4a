#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "derivation/Derive.h"
#include "digest/Hash.h"
#include "digest/Md5Lanes.h"
#include "support/OpenSslMd5.h"

namespace {

using quorvane::Md5Context;
using quorvane::test::Hex;
using quorvane::test::OpenSslMd5;

using Bytes = std::vector<unsigned char>;

// Feeds message in the pieces that end at the given cut offsets (ascending,
// repeats and the ends allowed, so pieces may be empty) and returns the
// digest as hexadecimal text.
std::string DigestInPieces(const Bytes& message, const std::vector<std::size_t>& cuts) {
    Md5Context ctx;
    std::size_t done = 0;
    for (const std::size_t cut : cuts) {
        ctx.Update(message.data() + done, static_cast<std::uint32_t>(cut - done));
        done = cut;
    }
    ctx.Update(message.data() + done, static_cast<std::uint32_t>(message.size() - done));
    unsigned char out[16];
    ctx.Final(out);
    return Hex(out, 16);
}

std::string DigestWhole(const Bytes& message) { return DigestInPieces(message, {}); }

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Distinct bytes at every position, so a misplaced byte changes the digest.
Bytes Pattern(std::size_t length) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
    return b;
}

struct Case {
    const char* name;
    Bytes message;
    std::string expected;  // lower-case hexadecimal digest
};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // RFC 1321, appendix A.5.
        {"Empty", FromText(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {"A", FromText("a"), "0cc175b9c0f1b6a831c399e269772661"},
        {"Abc", FromText("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {"MessageDigest", FromText("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {"Alphabet", FromText("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        {"AlphaNumeric",
         FromText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"Digits80",
         FromText("1234567890123456789012345678901234567890"
                  "1234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Lengths around the padding decisions of the last block.
    for (const std::size_t length : {55, 56, 63, 64, 65, 119, 120, 128}) {
        Bytes message = Pattern(length);
        const std::string expected = Hex(OpenSslMd5(message.data(), message.size()));
        cases.push_back({nullptr, std::move(message), expected});
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.message.size() << " bytes"; }

class Md5Suite : public ::testing::TestWithParam<Case> {};

TEST_P(Md5Suite, Whole) { EXPECT_EQ(DigestWhole(GetParam().message), GetParam().expected); }

TEST_P(Md5Suite, ByteByByte) {
    const Case& c = GetParam();
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < c.message.size(); ++i) cuts.push_back(i);
    EXPECT_EQ(DigestInPieces(c.message, cuts), c.expected);
}

// Three pieces cut at every pair of offsets: covers every two-piece split,
// empty pieces at each end and in the middle, and a middle piece that spans
// a block boundary.
TEST_P(Md5Suite, SplitAtEveryPairOfOffsets) {
    const Case& c = GetParam();
    const std::size_t n = c.message.size();
    for (std::size_t i = 0; i <= n; ++i)
        for (std::size_t j = i; j <= n; ++j)
            ASSERT_EQ(DigestInPieces(c.message, {i, j}), c.expected) << "cuts " << i << ", " << j;
}

TEST_P(Md5Suite, EmptyPiecesEverywhere) {
    const Case& c = GetParam();
    Md5Context ctx;
    ctx.Update(nullptr, 0);
    for (const unsigned char& byte : c.message) {
        ctx.Update(&byte, 0);
        ctx.Update(&byte, 1);
        ctx.Update(nullptr, 0);
    }
    unsigned char out[16];
    ctx.Final(out);
    EXPECT_EQ(Hex(out, 16), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, Md5Suite, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return p.param.name ? std::string(p.param.name)
                                                 : "Pattern" + std::to_string(p.param.message.size());
                         });

TEST(Md5, AgreesWithOpenSslOnRandomMessagesAndPieces) {
    std::mt19937 rng(20261222);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (const std::size_t n : {1000, 1023, 1024, 1025, 4095, 4096, 4097, 65536 + 13, 1 << 20})
        lengths.push_back(n);
    for (const std::size_t n : lengths) {
        Bytes message(n);
        for (auto& b : message) b = static_cast<unsigned char>(rng());
        const std::string expected = Hex(OpenSslMd5(message.data(), message.size()));
        ASSERT_EQ(DigestWhole(message), expected) << "length " << n;
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < n; at += rng() % 150) cuts.push_back(at);
        ASSERT_EQ(DigestInPieces(message, cuts), expected) << "length " << n << " in pieces";
    }
}

// The one-shot digest: every length around the one-block limit and past
// it, at every offset of the data in a word.
TEST(Md5, DigestAgreesWithOpenSslForEveryLength) {
    std::mt19937 rng(1321);
    Bytes buffer(200 + 3);
    for (auto& b : buffer) b = static_cast<unsigned char>(rng());
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t n = 0; n <= 200; ++n) {
            const unsigned char* data = buffer.data() + offset;
            unsigned char out[16];
            Md5Context::Digest(data, static_cast<std::uint32_t>(n), out);
            ASSERT_EQ(Hex(out, 16), Hex(OpenSslMd5(data, n))) << "length " << n << " offset " << offset;
        }
    }
    unsigned char out[16];
    Md5Context::Digest(nullptr, 0, out);
    EXPECT_EQ(Hex(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

// Init starts a new message whatever came before: after Final, and in the
// middle of a message with a partly filled block.
TEST(Md5, InitStartsAFreshMessage) {
    const Bytes before = Pattern(100);
    for (const bool finalFirst : {true, false}) {
        Md5Context ctx;
        ctx.Update(before.data(), static_cast<std::uint32_t>(before.size()));
        unsigned char out[16];
        if (finalFirst) ctx.Final(out);
        ctx.Init();
        ctx.Update("abc", 3);
        ctx.Final(out);
        EXPECT_EQ(Hex(out, 16), "900150983cd24fb0d6963f7d28e17f72") << "finalFirst " << finalFirst;
        ctx.Init();
        ctx.Final(out);
        EXPECT_EQ(Hex(out, 16), "d41d8cd98f00b204e9800998ecf8427e") << "finalFirst " << finalFirst;
    }
}

#if defined(__x86_64__)
// The MD5 lanes engines against OpenSSL, whole digests: every length a call
// may hold for each number of 16-byte pieces, bytes 0x00, 0x80, 0xFF and
// random, in calls of every size around the lane groups.
TEST(Md5Lanes, AgreeWithOpenSsl) {
    using quorvane::CodeEngine;
    const struct {
        CodeEngine processor;
        void (*digests)(const quorvane::Md5Message*, std::size_t, unsigned,
                        quorvane::Md5LaneDigests&) noexcept;
        std::size_t lanes, most;
    } engines[] = {{CodeEngine::kAvx2Lanes, quorvane::Md5LanesAvx2, 8, quorvane::kMd5Avx2Messages},
                   {CodeEngine::kAvx512Lanes, quorvane::Md5LanesAvx512, 16, quorvane::kMd5Avx512Messages}};
    std::mt19937 rng(64);
    int tested = 0;
    for (const auto& engine : engines) {
        if (!quorvane::CodeEngineAvailable(engine.processor)) continue;
        ++tested;
        for (unsigned pieces = 1; pieces <= 4; ++pieces) {
            const std::size_t longest = std::min<std::size_t>(16 * pieces - 1, 55);
            // Every number of groups, one lane short, full and one over.
            std::vector<std::size_t> counts = {1, 5};
            for (std::size_t full = engine.lanes; full <= engine.most; full += engine.lanes)
                for (const std::size_t count : {full - 1, full, full + 1})
                    if (count <= engine.most) counts.push_back(count);
            for (const std::size_t count : counts) {
                std::vector<Bytes> bytes(count);
                std::vector<quorvane::Md5Message> messages;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t length = i == 0 ? longest : rng() % (longest + 1);
                    const int fill = static_cast<int>(rng() % 4);
                    bytes[i].resize(length, fill == 0 ? 0x00 : fill == 1 ? 0x80 : 0xFF);
                    if (fill == 3)
                        for (auto& b : bytes[i]) b = static_cast<unsigned char>(rng());
                    messages.push_back({length || rng() % 2 ? bytes[i].data() : nullptr,
                                        static_cast<std::uint32_t>(length)});
                }
                quorvane::Md5LaneDigests out;
                engine.digests(messages.data(), count, pieces, out);
                for (std::size_t i = 0; i < count; ++i) {
                    unsigned char digest[16];
                    for (int k = 0; k < 4; ++k)
                        for (int j = 0; j < 4; ++j)
                            digest[4 * k + j] = static_cast<unsigned char>(out.digest[k][i] >> 8 * j);
                    ASSERT_EQ(Hex(digest, 16), Hex(OpenSslMd5(bytes[i].data(), bytes[i].size())))
                        << "message " << i << " of " << count << ", " << bytes[i].size()
                        << " bytes, " << pieces << " pieces";
                }
            }
        }
    }
    if (tested == 0) GTEST_SKIP() << "no lanes engine on this processor";
}
#endif

}  // namespace
