#include "MixCode.h"

#include <cstring>
#include <utility>

#include "digest/Words.h"

namespace quorvane {
namespace {

using RoundFunction = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

// One step on the working words a..e. The new word is formed in e and
// the names are rotated, so that a..e name A..E again; once the steps are
// unrolled the rotation costs nothing.
template <RoundFunction f, std::uint32_t k>
QUORVANE_ALWAYS_INLINE void Step(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                 std::uint32_t& d, std::uint32_t& e, std::uint32_t w) noexcept {
    e += Rotl(a, 5) + f(b, c, d) + (w + k);
    b = Rotl(b, 30);
    std::swap(a, e), std::swap(b, e), std::swap(c, e), std::swap(d, e);
}

// Schedule word t from the nine before it.
template <std::size_t t>
QUORVANE_ALWAYS_INLINE void Expand(std::uint32_t* w) noexcept {
    if constexpr (t >= 9) w[t] = w[t - 1] ^ w[t - 4] ^ w[t - 6] ^ w[t - 9];
}

// Steps first .. first + 19 with the schedule words w[first..]. With
// expand, each schedule word from 9 on is computed just before its step
// (w then holds words 0-8 on entry).
template <RoundFunction f, std::uint32_t k, bool expand, std::size_t first, std::size_t... t>
QUORVANE_ALWAYS_INLINE void Steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                  std::uint32_t& d, std::uint32_t& e, std::uint32_t* w,
                                  std::index_sequence<t...>) noexcept {
    ((expand ? Expand<first + t>(w) : void(), Step<f, k>(a, b, c, d, e, w[first + t])), ...);
}

template <RoundFunction f, std::uint32_t k, bool expand = false, std::size_t first = 0>
QUORVANE_ALWAYS_INLINE void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                  std::uint32_t& d, std::uint32_t& e,
                                  std::uint32_t* words) noexcept {
    Steps<f, k, expand, first>(a, b, c, d, e, words, std::make_index_sequence<20>{});
}

template <RoundFunction f, std::uint32_t k>
void RoundOf(const MixState in, const std::uint32_t* words, MixState out) noexcept {
    std::uint32_t w[20];
    std::memcpy(w, words, sizeof w);
    std::uint32_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4];
    Round<f, k>(a, b, c, d, e, w);
    out[0] = a, out[1] = b, out[2] = c, out[3] = d, out[4] = e;
}

// Without branches: digits of a digest would make them unpredictable.
QUORVANE_ALWAYS_INLINE void Digits(const char code[16], std::uint32_t words[9]) noexcept {
    for (int j = 0; j < 9; ++j) {
        const std::uint32_t c = static_cast<unsigned char>(code[6 + j]);
        words[j] = c - 48 - 7 * std::uint32_t{c >= 0x41};
    }
}

QUORVANE_ALWAYS_INLINE void Schedule(const char code[16], std::uint32_t words[80]) noexcept {
    Digits(code, words);
    [&]<std::size_t... t>(std::index_sequence<t...>) {
        (Expand<t>(words), ...);
    }(std::make_index_sequence<80>{});
}

constexpr char kLowerHex[] = "0123456789abcdef";

// The decimal digit of a value 0-15 taken modulo 10.
constexpr char DecimalDigit(std::uint32_t u) noexcept {
    return static_cast<char>('0' + (u >= 10 ? u - 10 : u));
}

}  // namespace

void MixSchedule(const char code[16], std::uint32_t words[80]) noexcept { Schedule(code, words); }

void MixRound1(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Choose, 0x5A827999>(in, w, out);
}
void MixRound2(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<MajorityInvMiddle, 0x6ED9EBA1>(in, w, out);
}
void MixRound3(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Majority, 0x8F1BBCDC>(in, w, out);
}
void MixRound4(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Parity, 0xCA62C1D6>(in, w, out);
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

namespace {

// Rounds, feed-forward, reduction and the nine digits, from the schedule
// words 0-8 in words; the head is copied from head (which may be output).
QUORVANE_ALWAYS_INLINE void Mix(std::uint32_t words[80], const void* head,
                                char output[16]) noexcept {
    std::uint32_t a = kMixIv[0], b = kMixIv[1], c = kMixIv[2], d = kMixIv[3], e = kMixIv[4];
    Round<Choose, 0x5A827999, true, 0>(a, b, c, d, e, words);
    Round<MajorityInvMiddle, 0x6ED9EBA1, true, 20>(a, b, c, d, e, words);
    Round<Majority, 0x8F1BBCDC, true, 40>(a, b, c, d, e, words);
    Round<Parity, 0xCA62C1D6, true, 60>(a, b, c, d, e, words);

    a += kMixIv[0], b += kMixIv[1], c += kMixIv[2], d += kMixIv[3], e += kMixIv[4];
    const std::uint32_t x = (a + b + c) & 0x3FFFF;
    const std::uint32_t y = (c + d + e) & 0x3FFFF;

    // MixFormat and MixFold in one: the hexadecimal digits of the low 16
    // bits of x, then of y, then the top two bits of x and of y together,
    // each taken modulo 10.
    std::memmove(output, head, 6);
    for (int i = 0; i < 4; ++i) {
        output[6 + i] = DecimalDigit(x >> (12 - 4 * i) & 15);
        output[10 + i] = DecimalDigit(y >> (12 - 4 * i) & 15);
    }
    output[14] = DecimalDigit(x >> 16 | (y >> 16) << 2);
    output[15] = '\0';
}

}  // namespace

// The same steps as MixSchedule, MixRound1..4, MixFormat and MixFold, with
// the chaining words kept in registers from the first round to the last.
void MixCode(char input[16], char output[16]) noexcept {
    for (int j = 6; j < 15; ++j) {
        const unsigned char ch = static_cast<unsigned char>(input[j]);
        input[j] = static_cast<char>(ch - 32 * unsigned{unsigned{ch} - 'a' < 26});
    }
    std::uint32_t words[80];
    Digits(input, words);
    Mix(words, input, output);
}

void MixDigest(const unsigned char digest[16], const void* head, char output[16]) noexcept {
    std::uint32_t words[80];
    for (int i = 0; i < 4; ++i) {
        words[2 * i] = digest[i] >> 4;
        words[2 * i + 1] = digest[i] & 15u;
    }
    words[8] = digest[4] >> 4;
    Mix(words, head, output);
}

}  // namespace quorvane
