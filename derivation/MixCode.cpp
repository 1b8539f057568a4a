// The mixer in its plain form: each stage as the description of the mixer
// gives it, for the tests to check stage by stage.
#include "MixCode.h"

#include <cstring>

#include "digest/Words.h"

namespace quorvane {
namespace {

using Function = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

void RoundOf(Function f, std::uint32_t k, const MixState in, const std::uint32_t* words,
             MixState out) noexcept {
    std::uint32_t w[20];
    std::memcpy(w, words, sizeof w);
    std::uint32_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4];
    for (const std::uint32_t word : w) {
        const std::uint32_t t = Rotl(a, 5) + f(b, c, d) + e + word + k;
        e = d, d = c, c = Rotl(b, 30), b = a, a = t;
    }
    out[0] = a, out[1] = b, out[2] = c, out[3] = d, out[4] = e;
}

// The lower-case hexadecimal digits of v, five of them, zero-filled.
void FiveHexDigits(std::uint32_t v, char out[5]) noexcept {
    for (int i = 4; i >= 0; --i, v >>= 4) out[i] = "0123456789abcdef"[v & 15];
}

}  // namespace

void MixSchedule(const char code[16], std::uint32_t words[80]) noexcept {
    for (int j = 0; j < 9; ++j) {
        const std::uint32_t c = static_cast<unsigned char>(code[6 + j]);
        words[j] = c >= 0x41 ? c - 55 : c - 48;
    }
    for (int t = 9; t < 80; ++t)
        words[t] = words[t - 1] ^ words[t - 4] ^ words[t - 6] ^ words[t - 9];
}

void MixRound1(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf(Choose, kMixRoundConstants[0], in, w, out);
}
void MixRound2(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf(MajorityInvMiddle, kMixRoundConstants[1], in, w, out);
}
void MixRound3(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf(Majority, kMixRoundConstants[2], in, w, out);
}
void MixRound4(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf(Parity, kMixRoundConstants[3], in, w, out);
}

void MixCode(char input[16], char output[16]) noexcept {
    for (int j = 6; j < 15; ++j)
        if (input[j] >= 'a' && input[j] <= 'z') input[j] = static_cast<char>(input[j] - 'a' + 'A');

    std::uint32_t w[80];
    MixSchedule(input, w);
    MixState first, second;
    MixRound1(kMixIv, w, first);
    MixRound2(first, w + 20, second);
    MixRound3(second, w + 40, first);
    MixRound4(first, w + 60, second);
    std::uint32_t h[5];
    for (int i = 0; i < 5; ++i) h[i] = second[i] + kMixIv[i];
    const std::uint32_t x = (h[0] + h[1] + h[2]) & 0x3FFFF;
    const std::uint32_t y = (h[2] + h[3] + h[4]) & 0x3FFFF;

    // "%05lx%05lx", then the fold of the two top digits into a ninth.
    char text[10];
    FiveHexDigits(x, text);
    FiveHexDigits(y, text + 5);
    const unsigned d = unsigned(text[0] - '0') | unsigned(text[5] - '0') << 2;
    char body[9];
    std::memcpy(body, text + 1, 4);
    std::memcpy(body + 4, text + 6, 4);
    body[8] = "0123456789abcdef"[d];
    // Decimalise: 'a' to 'f' become '0' to '5'.
    for (char& c : body)
        if (c >= 'a') c = static_cast<char>(c - 49);

    std::memmove(output, input, 6);
    std::memcpy(output + 6, body, 9);
    output[15] = '\0';
}

}  // namespace quorvane
