#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "derivation/MixCode.h"
#include "support/ReferenceMixer.h"

namespace {

using namespace quorvane;
using Word = std::uint32_t;

using test::MixTrace;
using test::ReferenceMix;

std::string UpperBody(std::string body) {
    for (char& c : body)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return body;
}

std::vector<Word> Words(const Word* w, int n) { return std::vector<Word>(w, w + n); }

TEST(MixCode, WorkedExampleStageByStage) {
    const std::vector<Word> w0to29 = {5,  8,  11, 9,  11, 9, 2, 6,  8, 13, 12, 8, 11, 11, 6,
                                      1,  0,  11, 11, 13, 3, 2, 2,  2, 11, 4,  14, 5, 1,  4};
    const Word after[4][5] = {
        {0xD89DC9EE, 0x1B084350, 0xDF9F1CC3, 0x17AFDFF8, 0x06912FA3},
        {0xC2D480DE, 0xF459407C, 0x3AAD0F82, 0x83FB5F96, 0xF8199C23},
        {0x3B390449, 0x040CCA55, 0xF65D50C2, 0x06313A35, 0x4D5ED089},
        {0x77E909EA, 0x1C260153, 0xF4F9C302, 0x3504612B, 0x1144D596},
    };
    const std::vector<Word> h = {0xDF2E2CEB, 0x0BF3ACDC, 0x8DB4A000, 0x4536B5A1, 0xD517B786};

    // The plain reference reproduces every published stage, so it can
    // serve as the oracle for inputs without a published trace.
    const MixTrace ref = ReferenceMix("58B9B9268");
    EXPECT_EQ(Words(ref.w, 30), w0to29);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(Words(ref.after[r], 5), Words(after[r], 5)) << r;
    EXPECT_EQ(Words(ref.h, 5), h);
    EXPECT_EQ(ref.x, 0x279C7u);
    EXPECT_EQ(ref.y, 0x30D27u);
    EXPECT_EQ(ref.text, "279c730d27");
    EXPECT_EQ(ref.d, 14u);
    EXPECT_EQ(ref.folded, "79c70d27e");
    EXPECT_EQ(ref.body, "792703274");

    // The library, stage by stage.
    char code[16] = "12345658B9B9268";
    Word w[80];
    MixSchedule(code, w);
    EXPECT_EQ(Words(w, 30), w0to29);
    EXPECT_EQ(Words(w, 80), Words(ref.w, 80));
    MixState s1, s2, s3, s4;
    MixRound1(kMixIv, w, s1);
    EXPECT_EQ(Words(s1, 5), Words(after[0], 5));
    MixRound2(s1, w + 20, s2);
    EXPECT_EQ(Words(s2, 5), Words(after[1], 5));
    MixRound3(s2, w + 40, s3);
    EXPECT_EQ(Words(s3, 5), Words(after[2], 5));
    MixRound4(s3, w + 60, s4);
    EXPECT_EQ(Words(s4, 5), Words(after[3], 5));
    Word feedForward[5];
    for (int i = 0; i < 5; ++i) feedForward[i] = s4[i] + kMixIv[i];
    EXPECT_EQ(Words(feedForward, 5), h);
    char out[16];
    std::memset(out, 0x55, sizeof out);
    MixCode(code, out);
    EXPECT_EQ(std::string(out, 16), std::string("123456792703274\0", 16));
    EXPECT_STREQ(code, "12345658B9B9268");
}

// Head and body as separate byte strings: the head may hold any byte.
struct Input {
    std::string head, body;
};

// MixCode against the model: the digits, the head and the body upper-cased
// in place, also with input and output in one buffer.
void ExpectMixedLikeReference(const Input& in) {
    const std::string upper = UpperBody(in.body);
    const MixTrace ref = ReferenceMix(upper);
    char code[16];
    std::memcpy(code, in.head.data(), 6);
    std::memcpy(code + 6, in.body.data(), 9);
    code[15] = '\0';
    char out[16];
    std::memset(out, 0x55, sizeof out);
    MixCode(code, out);

    EXPECT_EQ(std::string(out, 6), in.head);
    EXPECT_EQ(std::string(out + 6, 9), ref.body);
    EXPECT_EQ(out[15], '\0');
    for (int i = 6; i < 15; ++i) EXPECT_TRUE(out[i] >= '0' && out[i] <= '9') << i;
    // Only the body is upper-cased in place; the head is left alone.
    EXPECT_EQ(std::string(code, 6), in.head);
    EXPECT_EQ(std::string(code + 6, 9), upper);

    // Input and output may be one buffer.
    std::memcpy(code + 6, in.body.data(), 9);
    MixCode(code, code);
    EXPECT_EQ(std::string(code, 16), std::string(out, 16));
}

TEST(MixCode, BodiesOfEveryKind) {
    const std::vector<Input> table = {
        {"123456", "58B9B9268"},
        {"123456", "58b9b9268"},                              // lower case: as upper case
        {"abcdef", "AbCdEf012"},                              // lower-case head stays
        {"123456", "GHIJKLMNZ"},                              // letters beyond F
        {"123456", "ghijklmnz"},
        {"123456", std::string("\x00\x01\x2f !\"#$/", 9)},    // below '0': words wrap
        {"123456", "\x80\xff\xe9\xc1\x7f\x9a\xe0\xf1\xaa"},   // high bytes, not letters
        {"123456", ":;<=>?@[`"},                              // between the ranges
        {"123456", "`{@[{z`Za"},                              // around both letter ranges
        {std::string("\x00\xff\x80 a\x00", 6), "000000000"},  // NUL and high bytes in head
    };
    for (const Input& in : table) {
        SCOPED_TRACE(::testing::PrintToString(in.body));
        ExpectMixedLikeReference(in);
    }

    std::mt19937 rng(1221);
    const std::string alphabets[] = {"0123456789ABCDEF", "0123456789abcdef",
                                     "0123456789ABCDEFabcdefXYZxyz"};
    for (int i = 0; i < 3000; ++i) {
        Input in{std::string(6, '\0'), std::string(9, '\0')};
        for (char& c : in.head) c = static_cast<char>(rng());
        const int kind = i % 4;
        for (char& c : in.body)
            c = kind < 3 ? alphabets[kind][rng() % alphabets[kind].size()] : static_cast<char>(rng());
        SCOPED_TRACE(::testing::PrintToString(in.body));
        ExpectMixedLikeReference(in);
    }
}

// MixDigest on every engine the processor has, each against the model.
class Engines : public ::testing::TestWithParam<MixEngine> {
protected:
    void SetUp() override {
        if (!MixEngineAvailable(GetParam())) GTEST_SKIP() << "not available on this processor";
    }

    // The digest's first nine hexadecimal digits, upper case, mixed.
    void ExpectDigestMixedLikeReference(const unsigned char digest[16], const char head[6]) const {
        const MixTrace ref = ReferenceMix(test::UpperHexBody(digest));
        char out[16];
        std::memset(out, 0x55, sizeof out);
        MixDigestWith(GetParam(), digest, head, out);
        EXPECT_EQ(std::string(out, 16), std::string(head, 6) + ref.body + '\0');

        // The head may be the output.
        char inPlace[16];
        std::memcpy(inPlace, head, 6);
        MixDigestWith(GetParam(), digest, inPlace, inPlace);
        EXPECT_EQ(std::string(inPlace, 16), std::string(out, 16));
    }
};

TEST_P(Engines, DigestsOfEveryKind) {
    std::vector<std::vector<unsigned char>> digests = {
        std::vector<unsigned char>(16, 0x00), std::vector<unsigned char>(16, 0xFF),
        std::vector<unsigned char>(16, 0xF0), std::vector<unsigned char>(16, 0x0F),
        // The worked example's first digits, then only the fifth byte's high nibble.
        {0x58, 0xB9, 0xB9, 0x26, 0x8D, 0x6C, 0x1E, 0x5B, 0x90, 0x43, 0x67, 0x31, 0x0A, 0xC2, 0x7F, 0xE4},
        {0, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    std::mt19937 rng(516);
    for (int i = 0; i < 3000; ++i) {
        std::vector<unsigned char> digest(16);
        for (auto& byte : digest) byte = static_cast<unsigned char>(rng());
        digests.push_back(digest);
    }
    for (const auto& digest : digests) {
        char head[6];
        for (char& c : head) c = static_cast<char>(rng());
        SCOPED_TRACE(::testing::PrintToString(digest));
        ExpectDigestMixedLikeReference(digest.data(), head);
    }
    const unsigned char example[16] = {0x58, 0xB9, 0xB9, 0x26, 0x8D};
    char out[16];
    MixDigestWith(GetParam(), example, "654321", out);
    EXPECT_EQ(std::string(out, 16), std::string("654321792703274\0", 16));
}

INSTANTIATE_TEST_SUITE_P(, Engines,
                         ::testing::Values(MixEngine::kPortable, MixEngine::kShaExtensions),
                         [](const ::testing::TestParamInfo<MixEngine>& engine) {
                             return engine.param == MixEngine::kPortable ? "Portable"
                                                                       : "ShaExtensions";
                         });

// The model's formatting and folding, against the digit-by-digit
// description of their combined effect: body character j is (u_j mod 10),
// u0..u3 the hexadecimal digits of the low 16 bits of x, u4..u7 those of y,
// u8 the top two bits of x joined with the top two bits of y shifted left
// by two (so the ninth digit is d itself below 10 and d - 10 above).
TEST(MixCode, ReferenceDigitsOfXAndY) {
    std::mt19937 rng(7);
    std::vector<std::pair<Word, Word>> pairs;
    for (Word top = 0; top < 16; ++top)
        for (const Word low : {0x0000u, 0xFFFFu, 0xABCDu, 0x9F0Au})
            pairs.push_back({(top & 3) << 16 | low, (top >> 2) << 16 | (low ^ 0x5A5A)});
    for (int i = 0; i < 20000; ++i) pairs.push_back({rng() & 0x3FFFF, rng() & 0x3FFFF});

    for (const auto& [x, y] : pairs) {
        const Word u[9] = {x >> 12 & 15, x >> 8 & 15, x >> 4 & 15, x & 15, y >> 12 & 15,
                           y >> 8 & 15,  y >> 4 & 15, y & 15,      (x >> 16) | (y >> 16) << 2};
        std::string expected;
        for (int j = 0; j < 9; ++j) expected += static_cast<char>('0' + u[j] % 10);
        ASSERT_EQ(test::ReferenceDigits(x, y), expected) << std::hex << x << " " << y;
    }
}

}  // namespace
