#include "Hash.h"

#include <bit>
#include <cstring>
#include <utility>

#include "Md5Constants.h"
#include "Words.h"

namespace quorvane {

using namespace md5;

// The byte pointers are views of block and state, set before Init. The block itself is left
// uninitialised, because Update and Final write all 64 bytes before a Compress reads them.
Md5Context::Md5Context() noexcept
    : blockBytes(reinterpret_cast<unsigned char*>(block)),
      digestBytes(reinterpret_cast<unsigned char*>(state)) {
    Init();
}

Md5Context::Md5Context(const Md5Context& other) noexcept
    : blockBytes(reinterpret_cast<unsigned char*>(block)),
      digestBytes(reinterpret_cast<unsigned char*>(state)) {
    *this = other;
}

// The byte views stay this object's own.
Md5Context& Md5Context::operator=(const Md5Context& other) noexcept {
    if (this == &other) return *this;  // memcpy must not copy a buffer onto itself
    std::memcpy(block, other.block, sizeof block);
    std::memcpy(state, other.state, sizeof state);
    std::memcpy(work, other.work, sizeof work);
    count = other.count;
    return *this;
}

// Clearing count is enough to drop buffered bytes: the next ones go in at offset 0 and Final
// overwrites the rest.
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
    QUORVANE_SUM_BARRIER(a);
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
    // The bytes written through blockBytes are the block's words as they
    // stand in memory: on a little-endian processor the words themselves.
    const std::uint32_t* x = block;
    std::uint32_t decoded[16];
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < 16; ++k) decoded[k] = Load32Le(blockBytes + 4 * k);
        x = decoded;
    }
    std::uint32_t a = ha, b = hb, c = hc, d = hd;
    Steps(x, a, b, c, d);
    work[0] = a, work[1] = b, work[2] = c, work[3] = d;
    ha += a, hb += b, hc += c, hd += d;
}

void Md5Context::Transform() noexcept { Compress(state[0], state[1], state[2], state[3]); }

void Md5Context::Update(const void* data, std::uint32_t length) noexcept {
    const auto* in = static_cast<const unsigned char*>(data);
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
        // A whole block: fixed-size copies the compiler inlines, 16 bytes
        // each. (Written as one 64-byte copy, a build for a processor with
        // 64-byte registers makes it one store, from which the steps'
        // 4-byte loads are forwarded later.)
        if (index == 0)
            for (std::size_t k = 0; k < 64; k += 16) std::memcpy(blockBytes + k, in + k, 16);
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
        for (std::size_t i = 0; i < 4; ++i) Store32Le(out + 4 * i, state[i]);
    }
}

void Md5Context::Digest(const void* data, std::uint32_t length, unsigned char out[16]) noexcept {
    const Words digest = DigestWords(data, length);
    for (std::size_t k = 0; k < 4; ++k) Store32Le(out + 4 * k, digest.word[k]);
}

namespace {

// DigestWords for a message longer than one block, apart: the one-block
// path keeps no context on its stack.
[[gnu::noinline]] Md5Context::Words DigestOfBlocks(const void* data,
                                                   std::uint32_t length) noexcept {
    Md5Context md5;
    md5.Update(data, length);
    unsigned char out[16];
    md5.Final(out);
    return {{Load32Le(out), Load32Le(out + 4), Load32Le(out + 8), Load32Le(out + 12)}};
}

}  // namespace

Md5Context::Words Md5Context::DigestWords(const void* data, std::uint32_t length) noexcept {
    if (length > 55) return DigestOfBlocks(data, length);
    // The one padded block, built in words: the message, 0x80, zeros, the
    // length in bits.
    const auto* const in = static_cast<const unsigned char*>(data);
    std::uint32_t x[16] = {};
    const std::uint32_t words = length / 4, tail = length % 4;
    // One jump into a run of fixed copies: each word is stored where the
    // steps read it, so that the loads take it from the store at once.
    switch (words) {
        case 14: x[13] = Load32Le(in + 52); [[fallthrough]];
        case 13: x[12] = Load32Le(in + 48); [[fallthrough]];
        case 12: x[11] = Load32Le(in + 44); [[fallthrough]];
        case 11: x[10] = Load32Le(in + 40); [[fallthrough]];
        case 10: x[9] = Load32Le(in + 36); [[fallthrough]];
        case 9: x[8] = Load32Le(in + 32); [[fallthrough]];
        case 8: x[7] = Load32Le(in + 28); [[fallthrough]];
        case 7: x[6] = Load32Le(in + 24); [[fallthrough]];
        case 6: x[5] = Load32Le(in + 20); [[fallthrough]];
        case 5: x[4] = Load32Le(in + 16); [[fallthrough]];
        case 4: x[3] = Load32Le(in + 12); [[fallthrough]];
        case 3: x[2] = Load32Le(in + 8); [[fallthrough]];
        case 2: x[1] = Load32Le(in + 4); [[fallthrough]];
        case 1: x[0] = Load32Le(in + 0); [[fallthrough]];
        default: break;
    }
    std::uint32_t last = 0x80u << 8 * tail;
    for (std::uint32_t i = 0; i < tail; ++i) last |= std::uint32_t{in[4 * words + i]} << 8 * i;
    x[words] = last;
    x[14] = length << 3;
    std::uint32_t a = kInitial[0], b = kInitial[1], c = kInitial[2], d = kInitial[3];
    Steps(x, a, b, c, d);
    return {{a + kInitial[0], b + kInitial[1], c + kInitial[2], d + kInitial[3]}};
}

}  // namespace quorvane
