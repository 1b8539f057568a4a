// The 64 MD5 steps on groups of lanes, for the MD5 lanes engines (see
// LaneVectors.h for why everything here has internal linkage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "LaneVectors.h"
#include "Md5Constants.h"
#include "Md5Lanes.h"

namespace quorvane {
namespace {  // NOLINT(google-build-namespaces)

// The boolean function of MD5's round (0 to 3) on every lane.
template <int round, class V>
QUORVANE_ALWAYS_INLINE V Md5Function(V b, V c, V d) noexcept {
    if constexpr (round == 0)
        return Ternary<0xCA>(b, c, d, [](V x, V y, V z) { return z ^ (x & (y ^ z)); });
    else if constexpr (round == 1)
        return Ternary<0xE4>(b, c, d, [](V x, V y, V z) { return y ^ (z & (x ^ y)); });
    else if constexpr (round == 2)
        return Ternary<0x96>(b, c, d, [](V x, V y, V z) { return x ^ y ^ z; });
    else
        return Ternary<0x39>(b, c, d, [](V x, V y, V z) { return y ^ (x | ~z); });
}

// Step i on every group: the word in the a position becomes
// b + Rotl(a + f(b, c, d) + X[k] + T[i], s). Message words from `words` on
// (except word 14, the length) are known to be zero and are not added.
template <int i, int words, int groups, class V>
QUORVANE_ALWAYS_INLINE void Md5LaneStep(V (&a)[groups], const V (&b)[groups], const V (&c)[groups],
                                        const V (&d)[groups], const V (&x)[groups][16]) noexcept {
    constexpr int round = i / 16, k = md5::MessageIndex(i);
#pragma GCC unroll 4
    for (int g = 0; g < groups; ++g) {
        V t = a[g] + md5::kSine[i];
        if constexpr (k < words || k == 14) t += x[g][k];
        t += Md5Function<round>(b[g], c[g], d[g]);
        a[g] = b[g] + RotlLanes<md5::kShift[4 * round + i % 4]>(t);
    }
}

template <int words, int groups, class V, std::size_t... q>
QUORVANE_ALWAYS_INLINE void Md5LaneSteps(V (&a)[groups], V (&b)[groups], V (&c)[groups],
                                         V (&d)[groups], const V (&x)[groups][16],
                                         std::index_sequence<q...>) noexcept {
    // The four words take turns in the a position: a, d, c, b.
    ((Md5LaneStep<4 * q, words>(a, b, c, d, x), Md5LaneStep<4 * q + 1, words>(d, a, b, c, x),
      Md5LaneStep<4 * q + 2, words>(c, d, a, b, x), Md5LaneStep<4 * q + 3, words>(b, c, d, a, x)),
     ...);
}

// The digest words of one padded block in every lane of every group.
template <int words, int groups, class V>
QUORVANE_ALWAYS_INLINE void Md5LaneBlock(const V (&x)[groups][16], V (&h)[groups][4]) noexcept {
    V a[groups], b[groups], c[groups], d[groups];
    for (int g = 0; g < groups; ++g) {
        a[g] = Splat<V>(md5::kInitial[0]), b[g] = Splat<V>(md5::kInitial[1]);
        c[g] = Splat<V>(md5::kInitial[2]), d[g] = Splat<V>(md5::kInitial[3]);
    }
    Md5LaneSteps<words>(a, b, c, d, x, std::make_index_sequence<16>{});
    for (int g = 0; g < groups; ++g) {
        h[g][0] = a[g] + md5::kInitial[0], h[g][1] = b[g] + md5::kInitial[1];
        h[g][2] = c[g] + md5::kInitial[2], h[g][3] = d[g] + md5::kInitial[3];
    }
}

// One block in every lane of every group added into the state h.
template <int groups, class V>
QUORVANE_ALWAYS_INLINE void Md5LaneCompress(const V (&x)[groups][16], V (&h)[groups][4]) noexcept {
    V a[groups], b[groups], c[groups], d[groups];
    for (int g = 0; g < groups; ++g) a[g] = h[g][0], b[g] = h[g][1], c[g] = h[g][2], d[g] = h[g][3];
    Md5LaneSteps<16>(a, b, c, d, x, std::make_index_sequence<16>{});
    for (int g = 0; g < groups; ++g)
        h[g][0] += a[g], h[g][1] += b[g], h[g][2] += c[g], h[g][3] += d[g];
}

// Stands in for the data of an empty message, which may be null.
constexpr unsigned char kNoBytes[1] = {};

// The messages of group g of `lanes`: p and length of each lane, an empty
// message in the lanes past count.
template <std::size_t lanes>
QUORVANE_ALWAYS_INLINE void Md5LaneGroup(const Md5Message* messages, std::size_t count,
                                         std::size_t g, const unsigned char* (&p)[lanes],
                                         std::uint32_t (&length)[lanes]) noexcept {
    for (std::size_t i = 0; i < lanes; ++i) {
        const std::size_t n = g * lanes + i;
        const bool some = n < count && messages[n].length > 0;
        p[i] = some ? static_cast<const unsigned char*>(messages[n].data) : kNoBytes;
        length[i] = some ? messages[n].length : 0;
    }
}

// The digests of messages[0 .. count - 1] in groups of `lanes` messages:
// load(p, length, piece, u) loads the 16-byte piece `piece` of the lanes'
// messages p[i], length[i] (zeros beyond each message), that of lane
// 4L + j into 128-bit lane L of u[j].
template <class V, std::size_t lanes, int groups, int pieces, class Load>
QUORVANE_ALWAYS_INLINE void Md5LanesOf(const Md5Message* messages, std::size_t count,
                                       Md5LaneDigests& out, Load load) noexcept {
    constexpr int words = 4 * pieces < 14 ? 4 * pieces : 14;
    V x[groups][16];
    for (int g = 0; g < groups; ++g) {
        const unsigned char* p[lanes];
        std::uint32_t length[lanes];
        Md5LaneGroup(messages, count, static_cast<std::size_t>(g), p, length);
        for (int piece = 0; piece < pieces; ++piece) {
            V u[4];
            load(p, length, piece, u);
            TransposeWords(u);
            for (int k = 0; k < 4; ++k) x[g][4 * piece + k] = u[k];
        }
        for (int k = 4 * pieces; k < 16; ++k) x[g][k] = V{};
        // The padding: 0x80 after the message, its length in bits in word 14.
        const V bytes = LoadLanes<V>(length);
        for (int k = 0; k < words; ++k)
            x[g][k] |=
                ShiftLeftLanes(Splat<V>(0x80), (bytes << 3) - static_cast<std::uint32_t>(32 * k));
        x[g][14] = bytes << 3;
    }
    V h[groups][4];
    Md5LaneBlock<words>(x, h);
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 4; ++k) StoreLanes(out.digest[k] + g * lanes, h[g][k]);
}

template <class V, std::size_t lanes, int groups, int pieces, class Load>
void Md5LanesKernel(const Md5Message* messages, std::size_t count, Md5LaneDigests& out) noexcept {
    Md5LanesOf<V, lanes, groups, pieces>(messages, count, out, Load{});
}

// A lanes engine of up to `most` groups of lanes: as many groups as count
// needs, the kernel of the pieces the messages span.
template <class V, std::size_t lanes, int most, class Load>
QUORVANE_ALWAYS_INLINE void Md5LanesRun(const Md5Message* messages, std::size_t count,
                                        unsigned pieces, Md5LaneDigests& out) noexcept {
    using Kernel = void (*)(const Md5Message*, std::size_t, Md5LaneDigests&) noexcept;
    struct Table {
        Kernel kernel[4][most];
    };
    constexpr auto kernels = []<int... g>(std::integer_sequence<int, g...>) {
        return Table{{{Md5LanesKernel<V, lanes, g + 1, 1, Load>...},
                      {Md5LanesKernel<V, lanes, g + 1, 2, Load>...},
                      {Md5LanesKernel<V, lanes, g + 1, 3, Load>...},
                      {Md5LanesKernel<V, lanes, g + 1, 4, Load>...}}};
    };
    static constexpr Table kKernels = kernels(std::make_integer_sequence<int, most>{});
    static_assert(most * lanes <= kMd5LanesMost);
    const std::size_t groups = count > lanes ? (count + lanes - 1) / lanes : 1;
    kKernels.kernel[(pieces > 4 ? 4 : pieces) - 1][groups - 1](messages, count, out);
}

// The digests of messages[0 .. count - 1] of `blocks` blocks each, in
// groups of `lanes` messages, loaded as Md5LanesOf loads them. Every
// message covers the blocks before the last two, so the padding (0x80
// after the message, its length in bits in word 14 of the last block) can
// only fall in those two.
template <class V, std::size_t lanes, int groups, class Load>
void Md5BlocksKernel(const Md5Message* messages, std::size_t count, unsigned blocks,
                     Md5LaneDigests& out) noexcept {
    const Load load{};
    const unsigned char* p[groups][lanes];
    std::uint32_t length[groups][lanes];
    V bits[groups], h[groups][4];
    for (int g = 0; g < groups; ++g) {
        Md5LaneGroup(messages, count, static_cast<std::size_t>(g), p[g], length[g]);
        bits[g] = LoadLanes<V>(length[g]) << 3;
        for (int k = 0; k < 4; ++k) h[g][k] = Splat<V>(md5::kInitial[k]);
    }
    for (unsigned block = 0; block < blocks; ++block) {
        V x[groups][16];
        for (int g = 0; g < groups; ++g)
            for (int piece = 0; piece < 4; ++piece) {
                V u[4];
                load(p[g], length[g], static_cast<int>(4 * block) + piece, u);
                TransposeWords(u);
                for (int k = 0; k < 4; ++k) x[g][4 * piece + k] = u[k];
            }
        if (block + 2 >= blocks) {
            const std::uint32_t first = 512 * block;
            for (int g = 0; g < groups; ++g)
                for (int k = 0; k < 16; ++k)
                    x[g][k] |= ShiftLeftLanes(
                        Splat<V>(0x80), bits[g] - (first + static_cast<std::uint32_t>(32 * k)));
            if (block + 1 == blocks)
                for (int g = 0; g < groups; ++g) x[g][14] = bits[g];
        }
        Md5LaneCompress(x, h);
    }
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 4; ++k) StoreLanes(out.digest[k] + g * lanes, h[g][k]);
}

// A lanes engine for messages of more than one block, of up to `most`
// groups of lanes: as many groups as count needs.
template <class V, std::size_t lanes, int most, class Load>
QUORVANE_ALWAYS_INLINE void Md5BlocksRun(const Md5Message* messages, std::size_t count,
                                         unsigned blocks, Md5LaneDigests& out) noexcept {
    using Kernel = void (*)(const Md5Message*, std::size_t, unsigned, Md5LaneDigests&) noexcept;
    struct Table {
        Kernel kernel[most];
    };
    constexpr auto kernels = []<int... g>(std::integer_sequence<int, g...>) {
        return Table{{Md5BlocksKernel<V, lanes, g + 1, Load>...}};
    };
    static constexpr Table kKernels = kernels(std::make_integer_sequence<int, most>{});
    static_assert(most * lanes <= kMd5LanesMost);
    const std::size_t groups = count > lanes ? (count + lanes - 1) / lanes : 1;
    kKernels.kernel[groups - 1](messages, count, blocks, out);
}

}  // namespace
}  // namespace quorvane
