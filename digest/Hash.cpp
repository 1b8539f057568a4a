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
    state[0] = 0x67452301;
    state[1] = 0xEFCDAB89;
    state[2] = 0x98BADCFE;
    state[3] = 0x10325476;
    count = 0;
}

void Md5Context::Update(const void* data, std::uint32_t length) noexcept {
    auto in = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::uint32_t index = count & 63;
        const std::uint32_t room = 64 - index;
        if (length < room) {
            std::memcpy(blockBytes + index, in, length);
            count += length;
            return;
        }
        std::memcpy(blockBytes + index, in, room);
        Transform();
        count += room;
        in += room;
        length -= room;
    }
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

inline std::uint32_t Md5Context::Step(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                      std::uint32_t d, const std::uint32_t* x, int i) noexcept {
    const int round = i / 16;
    std::uint32_t f;
    switch (round) {
        case 0: f = ((b & c) | (~b & d)) + x[MessageIndex(i)]; break;
        case 1: f = ((b & d) | (c & ~d)) + x[MessageIndex(i)]; break;
        case 2: f = x[MessageIndex(i)] + (b ^ c ^ d); break;
        default: f = x[MessageIndex(i)] + (c ^ (b | ~d)); break;
    }
    return b + Rotl(a + f + kSine[i], kShift[4 * round + i % 4]);
}

void Md5Context::Transform() noexcept {
    const std::uint32_t* x = block;
    std::uint32_t decoded[16];
    if constexpr (std::endian::native != std::endian::little) {
        for (int k = 0; k < 16; ++k) decoded[k] = Load32Le(blockBytes + 4 * k);
        x = decoded;
    }
    std::memcpy(work, state, sizeof work);
    // The four words take turns in the a position: a, d, c, b.
    [&]<int... i>(std::integer_sequence<int, i...>) {
        ((work[(4 - i % 4) % 4] = Step(work[(4 - i % 4) % 4], work[(5 - i % 4) % 4],
                                        work[(6 - i % 4) % 4], work[(7 - i % 4) % 4], x, i)),
         ...);
    }(std::make_integer_sequence<int, 64>{});
    for (int k = 0; k < 4; ++k) state[k] += work[k];
}

}  // namespace quorvane
