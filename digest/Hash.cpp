#include "Hash.h"

#include <bit>
#include <cstring>
#include <utility>

#include "Words.h"

namespace quorvane {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

constexpr std::uint32_t kInitial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

constexpr unsigned kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr int MessageIndex(int i) {
    const int k = i % 16;
    switch (i / 16) {
        case 0: return k;
        case 1: return (5 * k + 1) % 16;
        case 2: return (3 * k + 5) % 16;
        default: return (7 * k) % 16;
    }
}

}  // namespace

Md5Context::Md5Context() noexcept
    : blockBytes(reinterpret_cast<unsigned char*>(block)),
      digestBytes(reinterpret_cast<unsigned char*>(state)) {
    Init();
}

void Md5Context::Init() noexcept {
    state[0] = kInitial[0];
    state[1] = kInitial[1];
    state[2] = kInitial[2];
    state[3] = kInitial[3];
    count = 0;
}

// The boolean functions are arranged so that the newest word, b, enters
// last: the terms without b are computed while b is still being produced.
// The two terms of round 1 share no bits, so they are added one by one.
template <int i>
QUORVANE_ALWAYS_INLINE std::uint32_t Md5Context::Step(std::uint32_t a, std::uint32_t b,
                                                      std::uint32_t c, std::uint32_t d,
                                                      const std::uint32_t* x) noexcept {
    constexpr int round = i / 16;
    a += x[MessageIndex(i)] + kSine[i];
    if constexpr (round == 0) {
        a += d ^ (b & (c ^ d));
    } else if constexpr (round == 1) {
        a += c & ~d;
        a += b & d;
    } else if constexpr (round == 2) {
        a += b ^ (c ^ d);
    } else {
        a += c ^ (b | ~d);
    }
    return b + Rotl(a, kShift[4 * round + i % 4]);
}

QUORVANE_ALWAYS_INLINE void Md5Context::Steps(const std::uint32_t* x, std::uint32_t& a,
                                               std::uint32_t& b, std::uint32_t& c,
                                               std::uint32_t& d) noexcept {
    // The four words take turns in the a position: a, d, c, b.
    a = Step<0>(a, b, c, d, x), d = Step<1>(d, a, b, c, x);
    c = Step<2>(c, d, a, b, x), b = Step<3>(b, c, d, a, x);
    a = Step<4>(a, b, c, d, x), d = Step<5>(d, a, b, c, x);
    c = Step<6>(c, d, a, b, x), b = Step<7>(b, c, d, a, x);
    a = Step<8>(a, b, c, d, x), d = Step<9>(d, a, b, c, x);
    c = Step<10>(c, d, a, b, x), b = Step<11>(b, c, d, a, x);
    a = Step<12>(a, b, c, d, x), d = Step<13>(d, a, b, c, x);
    c = Step<14>(c, d, a, b, x), b = Step<15>(b, c, d, a, x);
    a = Step<16>(a, b, c, d, x), d = Step<17>(d, a, b, c, x);
    c = Step<18>(c, d, a, b, x), b = Step<19>(b, c, d, a, x);
    a = Step<20>(a, b, c, d, x), d = Step<21>(d, a, b, c, x);
    c = Step<22>(c, d, a, b, x), b = Step<23>(b, c, d, a, x);
    a = Step<24>(a, b, c, d, x), d = Step<25>(d, a, b, c, x);
    c = Step<26>(c, d, a, b, x), b = Step<27>(b, c, d, a, x);
    a = Step<28>(a, b, c, d, x), d = Step<29>(d, a, b, c, x);
    c = Step<30>(c, d, a, b, x), b = Step<31>(b, c, d, a, x);
    a = Step<32>(a, b, c, d, x), d = Step<33>(d, a, b, c, x);
    c = Step<34>(c, d, a, b, x), b = Step<35>(b, c, d, a, x);
    a = Step<36>(a, b, c, d, x), d = Step<37>(d, a, b, c, x);
    c = Step<38>(c, d, a, b, x), b = Step<39>(b, c, d, a, x);
    a = Step<40>(a, b, c, d, x), d = Step<41>(d, a, b, c, x);
    c = Step<42>(c, d, a, b, x), b = Step<43>(b, c, d, a, x);
    a = Step<44>(a, b, c, d, x), d = Step<45>(d, a, b, c, x);
    c = Step<46>(c, d, a, b, x), b = Step<47>(b, c, d, a, x);
    a = Step<48>(a, b, c, d, x), d = Step<49>(d, a, b, c, x);
    c = Step<50>(c, d, a, b, x), b = Step<51>(b, c, d, a, x);
    a = Step<52>(a, b, c, d, x), d = Step<53>(d, a, b, c, x);
    c = Step<54>(c, d, a, b, x), b = Step<55>(b, c, d, a, x);
    a = Step<56>(a, b, c, d, x), d = Step<57>(d, a, b, c, x);
    c = Step<58>(c, d, a, b, x), b = Step<59>(b, c, d, a, x);
    a = Step<60>(a, b, c, d, x), d = Step<61>(d, a, b, c, x);
    c = Step<62>(c, d, a, b, x), b = Step<63>(b, c, d, a, x);
}

QUORVANE_ALWAYS_INLINE void Md5Context::Compress(std::uint32_t& ha, std::uint32_t& hb,
                                                 std::uint32_t& hc, std::uint32_t& hd) noexcept {
    const std::uint32_t* x = block;
    std::uint32_t decoded[16];
    if constexpr (std::endian::native != std::endian::little) {
        for (int k = 0; k < 16; ++k) decoded[k] = Load32Le(blockBytes + 4 * k);
        x = decoded;
    }
    std::uint32_t a = ha, b = hb, c = hc, d = hd;
    Steps(x, a, b, c, d);
    work[0] = a, work[1] = b, work[2] = c, work[3] = d;
    ha += a, hb += b, hc += c, hd += d;
}

void Md5Context::Transform() noexcept { Compress(state[0], state[1], state[2], state[3]); }

void Md5Context::Update(const void* data, std::uint32_t length) noexcept {
    auto in = static_cast<const unsigned char*>(data);
    // The chaining values stay in registers while the blocks go by.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    while (length > 0) {
        const std::uint32_t index = count & 63;
        const std::uint32_t room = 64 - index;
        if (length < room) {
            std::memcpy(blockBytes + index, in, length);
            count += length;
            break;
        }
        if (index == 0)  // a whole block: a fixed-size copy the compiler inlines
            std::memcpy(blockBytes, in, 64);
        else
            std::memcpy(blockBytes + index, in, room);
        Compress(a, b, c, d);
        count += room;
        in += room;
        length -= room;
    }
    state[0] = a, state[1] = b, state[2] = c, state[3] = d;
}

void Md5Context::Final(unsigned char out[16]) noexcept {
    const std::uint32_t index = count & 63;
    blockBytes[index] = 0x80;
    if (index > 55) {
        std::memset(blockBytes + index + 1, 0, 63 - index);
        Transform();
        std::memset(blockBytes, 0, 56);
    } else {
        std::memset(blockBytes + index + 1, 0, 55 - index);
    }
    Store32Le(blockBytes + 56, count << 3);
    Store32Le(blockBytes + 60, count >> 29);
    Transform();
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, digestBytes, 16);
    } else {
        for (int i = 0; i < 4; ++i) Store32Le(out + 4 * i, state[i]);
    }
}

void Md5Context::Digest(const void* data, std::uint32_t length, unsigned char out[16]) noexcept {
    if (length > 55) {
        Md5Context md5;
        md5.Update(data, length);
        md5.Final(out);
        return;
    }
    // The one padded block, built in words: the message, 0x80, zeros, the
    // length in bits.
    const auto in = static_cast<const unsigned char*>(data);
    std::uint32_t x[16] = {};
    const std::uint32_t words = length / 4, tail = length % 4;
    for (std::uint32_t k = 0; k < words; ++k) x[k] = Load32Le(in + 4 * k);
    std::uint32_t last = 0x80u << 8 * tail;
    for (std::uint32_t i = 0; i < tail; ++i) last |= std::uint32_t{in[4 * words + i]} << 8 * i;
    x[words] = last;
    x[14] = length << 3;
    std::uint32_t a = kInitial[0], b = kInitial[1], c = kInitial[2], d = kInitial[3];
    Steps(x, a, b, c, d);
    Store32Le(out, a + kInitial[0]);
    Store32Le(out + 4, b + kInitial[1]);
    Store32Le(out + 8, c + kInitial[2]);
    Store32Le(out + 12, d + kInitial[3]);
}

}  // namespace quorvane
