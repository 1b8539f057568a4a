#include "MixCode.h"

#include <cstring>

#include "digest/Words.h"

namespace quorvane {
namespace {

using RoundFunction = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

template <RoundFunction f, std::uint32_t k>
inline void Round(const MixState in, const std::uint32_t* words, MixState out) noexcept {
    std::uint32_t w[20];
    std::memcpy(w, words, sizeof w);
    std::uint32_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4];
    for (int t = 0; t < 20; ++t) {
        const std::uint32_t next = Rotl(a, 5) + f(b, c, d) + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = next;
    }
    out[0] = a, out[1] = b, out[2] = c, out[3] = d, out[4] = e;
}

constexpr char kLowerHex[] = "0123456789abcdef";

}  // namespace

void MixSchedule(const char code[16], std::uint32_t words[80]) noexcept {
    for (int j = 0; j < 9; ++j) {
        const auto c = static_cast<unsigned char>(code[6 + j]);
        words[j] = c >= 0x41 ? std::uint32_t{c} - 55 : std::uint32_t{c} - 48;
    }
    for (int t = 9; t < 80; ++t) words[t] = words[t - 1] ^ words[t - 4] ^ words[t - 6] ^ words[t - 9];
}

void MixRound1(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    Round<Choose, 0x5A827999>(in, w, out);
}
void MixRound2(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    Round<MajorityInvMiddle, 0x6ED9EBA1>(in, w, out);
}
void MixRound3(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    Round<Majority, 0x8F1BBCDC>(in, w, out);
}
void MixRound4(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    Round<Parity, 0xCA62C1D6>(in, w, out);
}

void MixFormat(std::uint32_t x, std::uint32_t y, char text[11]) noexcept {
    for (int i = 4; i >= 0; --i, x >>= 4, y >>= 4) {
        text[i] = kLowerHex[x & 15];
        text[5 + i] = kLowerHex[y & 15];
    }
    text[10] = '\0';
}

void MixFold(char text[11]) noexcept {
    const unsigned d = unsigned(text[0] - '0') | unsigned(text[5] - '0') << 2;
    std::memmove(text, text + 1, 4);
    std::memmove(text + 4, text + 6, 4);
    text[8] = kLowerHex[d & 15];
    text[9] = '\0';
    for (int i = 0; i < 9; ++i)
        if (static_cast<unsigned char>(text[i]) >= 'a') text[i] = static_cast<char>(text[i] - 49);
}

void MixCode(char input[16], char output[16]) noexcept {
    for (int j = 6; j < 15; ++j)
        if (input[j] >= 'a' && input[j] <= 'z') input[j] = static_cast<char>(input[j] - 32);

    std::uint32_t words[80];
    MixSchedule(input, words);
    MixState first, second;
    MixRound1(kMixIv, words, second);
    MixRound2(second, words + 20, first);
    MixRound3(first, words + 40, second);
    MixRound4(second, words + 60, first);

    std::uint32_t h[5];
    for (int i = 0; i < 5; ++i) h[i] = first[i] + kMixIv[i];
    const std::uint32_t x = (h[0] + h[1] + h[2]) & 0x3FFFF;
    const std::uint32_t y = (h[2] + h[3] + h[4]) & 0x3FFFF;

    char text[16];
    MixFormat(x, y, text);
    MixFold(text);
    std::memmove(output, input, 6);
    std::memcpy(output + 6, text, 9);
    output[15] = '\0';
}

}  // namespace quorvane
