// The mixer on groups of lanes, for the mixer lanes engines (see
// digest/LaneVectors.h for why everything here has internal linkage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "MixCode.h"
#include "digest/LaneVectors.h"
#include "digest/Md5Lanes.h"

namespace quorvane {
namespace {  // NOLINT(google-build-namespaces)

// The round function of the mixer's round (0 to 3) on every lane: Choose,
// MajorityInvMiddle, Majority, Parity.
template <int round, class V>
QUORVANE_ALWAYS_INLINE V MixFunction(V b, V c, V d) noexcept {
    if constexpr (round == 0)
        return Ternary<0xCA>(b, c, d, [](V x, V y, V z) { return z ^ (x & (y ^ z)); });
    else if constexpr (round == 1)
        return Ternary<0xB2>(b, c, d, [](V x, V y, V z) { return (x & z) | ((x | z) & ~y); });
    else if constexpr (round == 2)
        return Ternary<0xE8>(b, c, d, [](V x, V y, V z) { return (x & y) | (z & (x | y)); });
    else
        return Ternary<0x96>(b, c, d, [](V x, V y, V z) { return x ^ y ^ z; });
}

// Byte k of each lane of v in its lowest byte, the other bytes 0: one
// byte shuffle (of which GCC makes three instructions when written as the
// plain shuffle at the end).
template <int k, class V, std::size_t... i>
QUORVANE_ALWAYS_INLINE V ByteOfLanes(V v, std::index_sequence<i...>) noexcept {
#if defined(__AVX2__)
    using Select [[gnu::vector_size(sizeof(V))]] = signed char;
    constexpr Select select = {static_cast<signed char>(i % 4 == 0 ? i + k : 0x80)...};
#if defined(__AVX512BW__)
    if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(
            _mm512_shuffle_epi8(reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(select)));
#endif
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(
            _mm256_shuffle_epi8(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(select)));
#endif
    using Bytes [[gnu::vector_size(sizeof(V))]] = std::uint8_t;
    constexpr std::size_t zero = sizeof(V);
    return reinterpret_cast<V>(__builtin_shufflevector(reinterpret_cast<Bytes>(v), Bytes{},
                                                       (i % 4 == 0 ? i + k : zero + i)...));
}

// The schedule of n groups (one to four) while the steps run: word t of
// every group in word[t % 9], which held word t - 9 before; group g's in
// byte g of each lane. (The schedule's words are XORs of 4-bit digits:
// they never carry into the next group's byte, and one XOR serves every
// group.)
template <class V, int n>
struct MixWindow {
    static_assert(n >= 1 && n <= 4);
    V word[9];

    // Word t (9 to 79) from words t - 1, t - 4, t - 6 and t - 9; word
    // t - 9, which no step needs again, first, for its register.
    template <int t>
    QUORVANE_ALWAYS_INLINE void Advance() noexcept {
        word[t % 9] = Ternary<0x96>(word[t % 9], word[(t - 1) % 9], word[(t - 4) % 9],
                                    [](V x, V y, V z) { return x ^ y ^ z; }) ^
                      word[(t - 6) % 9];
    }

    // Group g's word t: one instruction for any group.
    template <int t, int g>
    QUORVANE_ALWAYS_INLINE V Of() const noexcept {
        if constexpr (g == n - 1)
            return word[t % 9] >> (8 * g);
        else if constexpr (g == 0)
            return word[t % 9] & 15u;
        else
            return ByteOfLanes<g>(word[t % 9], std::make_index_sequence<sizeof(V)>{});
    }
};

// Step t on every group: e += Rotl(a, 5) + f(b, c, d) + W[t] + K; b is
// rotated by 30. The caller renames the words for the next step.
template <int t, int groups, class V, std::size_t... g>
QUORVANE_ALWAYS_INLINE void MixLaneStep(const V (&a)[groups], V (&b)[groups], const V (&c)[groups],
                                        const V (&d)[groups], V (&e)[groups],
                                        MixWindow<V, groups>& w,
                                        std::index_sequence<g...>) noexcept {
    constexpr int round = t / 20;
    if constexpr (t >= 9) w.template Advance<t>();
    // b rotated first, so that the round function may take its register.
    const V before[groups] = {b[g]...};
    ((b[g] = RotlLanes<30>(b[g]),
      e[g] += (w.template Of<t, g>() + kMixRoundConstants[round]) +
              MixFunction<round>(before[g], c[g], d[g]),
      e[g] += RotlLanes<5>(a[g])),
     ...);
}

template <int t, int groups, class V>
QUORVANE_ALWAYS_INLINE void MixLaneStep(const V (&a)[groups], V (&b)[groups], const V (&c)[groups],
                                        const V (&d)[groups], V (&e)[groups],
                                        MixWindow<V, groups>& w) noexcept {
    MixLaneStep<t>(a, b, c, d, e, w, std::make_index_sequence<groups>{});
}

template <int groups, class V, std::size_t... q>
QUORVANE_ALWAYS_INLINE void MixLaneSteps(V (&a)[groups], V (&b)[groups], V (&c)[groups],
                                         V (&d)[groups], V (&e)[groups], MixWindow<V, groups>& w,
                                         std::index_sequence<q...>) noexcept {
    // The new word lands in e's place; five renamings make a full turn.
    ((MixLaneStep<5 * q>(a, b, c, d, e, w), MixLaneStep<5 * q + 1>(e, a, b, c, d, w),
      MixLaneStep<5 * q + 2>(d, e, a, b, c, w), MixLaneStep<5 * q + 3>(c, d, e, a, b, w),
      MixLaneStep<5 * q + 4>(b, c, d, e, a, w)),
     ...);
}

// Bytes of v that hold the digits 0-15 (where mask has 0xFF) as decimal
// characters of their value modulo 10; the other bytes unchanged.
template <class V>
QUORVANE_ALWAYS_INLINE V DecimalBytes(V v, std::uint32_t mask) noexcept {
    const V tens = ((v + 0x06060606u) >> 4) & (0x01010101u & mask);
    return v + (0x30303030u & mask) - (tens << 3) - (tens << 1);
}

// Lanes 0 .. n - 1 of a code's first two words: each message's first six
// bytes, bytes 0-3 in word0 and bytes 4, 5 in the low half of word1.
template <class V, std::size_t lanes>
QUORVANE_ALWAYS_INLINE void LoadHeads(const Md5Message* messages, std::size_t n, V& word0,
                                      V& word1) noexcept {
    std::uint32_t words[2][lanes] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const auto* const p = static_cast<const unsigned char*>(messages[i].data);
        words[0][i] = Load32Le(p);
        words[1][i] = std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8;
    }
    word0 = LoadLanes<V>(words[0]), word1 = LoadLanes<V>(words[1]);
}

// Writes records 0 .. n - 1 of a group, record 4L + j from lane L of
// records[j], to out in order, 16 bytes each.
template <class V>
QUORVANE_ALWAYS_INLINE void StoreRecords(char* out, std::size_t n, const V (&records)[4]) noexcept {
    for (std::size_t r = 0; r < n; ++r)
        std::memcpy(out + 16 * r, reinterpret_cast<const char*>(&records[r % 4]) + 16 * (r / 4),
                    16);
}

// The most groups the mixer runs at once. With AVX-512 four, whose words
// all stay in the 32 registers; with the 16 registers of AVX2 (and of
// WebAssembly engines on x86) three, which spill but ran faster than two
// or one on an AMD EPYC.
template <class V>
inline constexpr int kMixGroupsAtOnce = sizeof(V) == 64 ? 4 : 3;

// Codes of groups first .. first + n - 1 (see MixLanesOf), of those that
// hold any of the count digests.
template <class V, std::size_t lanes, int n>
[[gnu::noinline]] void MixGroups(const Md5LaneDigests& in, int first, const Md5Message* messages,
                                 std::size_t count, const void* head, char* out) noexcept {
    MixWindow<V, n> w{};
#pragma GCC unroll 8
    for (int g = 0; g < n; ++g) {
        const V da = LoadLanes<V>(in.digest[0] + (first + g) * lanes);
        const V db = LoadLanes<V>(in.digest[1] + (first + g) * lanes);
        // The first nine hexadecimal digits of the digest, most significant
        // nibble of each byte first.
        const unsigned at = 8 * g;
#pragma GCC unroll 4
        for (unsigned i = 0; i < 4; ++i) {
            w.word[2 * i] |= ((da >> (8 * i + 4)) & 15u) << at;
            w.word[2 * i + 1] |= ((da >> (8 * i)) & 15u) << at;
        }
        w.word[8] |= ((db >> 4) & 15u) << at;
    }
    V a[n], b[n], c[n], d[n], e[n];
#pragma GCC unroll 8
    for (int g = 0; g < n; ++g) {
        a[g] = Splat<V>(kMixIv[0]), b[g] = Splat<V>(kMixIv[1]), c[g] = Splat<V>(kMixIv[2]);
        d[g] = Splat<V>(kMixIv[3]), e[g] = Splat<V>(kMixIv[4]);
    }
    MixLaneSteps(a, b, c, d, e, w, std::make_index_sequence<16>{});

    std::uint32_t head0 = 0, head1 = 0;
    if (head) {
        const auto* const h = static_cast<const unsigned char*>(head);
        head0 = Load32Le(h);
        head1 = std::uint32_t{h[4]} | std::uint32_t{h[5]} << 8;
    }
    for (int g = 0; g < n; ++g) {
        const std::size_t firstRecord = (first + g) * lanes;
        if (firstRecord >= count) break;
        const V c2 = c[g] + kMixIv[2];
        const V x = (a[g] + kMixIv[0] + b[g] + kMixIv[1] + c2) & 0x3FFFFu;
        const V y = (c2 + d[g] + kMixIv[3] + e[g] + kMixIv[4]) & 0x3FFFFu;
        // Characters 6-14: the hexadecimal digits of the low 16 bits of x,
        // then of y, then the top two bits of x and of y, each modulo 10.
        const std::size_t records = count - firstRecord < lanes ? count - firstRecord : lanes;
        V r[4];
        if (head) {
            r[0] = Splat<V>(head0), r[1] = Splat<V>(head1);
        } else {
            LoadHeads<V, lanes>(messages + firstRecord, records, r[0], r[1]);
        }
        r[1] |= DecimalBytes(((x >> 12) & 15u) << 16 | ((x >> 8) & 15u) << 24, 0xFFFF0000u);
        r[2] = DecimalBytes(
            ((x >> 4) & 15u) | (x & 15u) << 8 | ((y >> 12) & 15u) << 16 | ((y >> 8) & 15u) << 24,
            0xFFFFFFFFu);
        r[3] = DecimalBytes(((y >> 4) & 15u) | (y & 15u) << 8 | ((x >> 16) | (y >> 16) << 2) << 16,
                            0x00FFFFFFu);
        // Word k of lane i's code is in lane i of r[k]: one code a 16-byte
        // record after the transposition.
        TransposeWords(r);
        StoreRecords(out + 16 * firstRecord, records, r);
    }
}

// The codes of the digests of `groups` groups of `lanes` messages; at
// digests[k] + g * lanes the digest word k of group g's lanes.
template <class V, std::size_t lanes, int groups>
QUORVANE_ALWAYS_INLINE void MixLanesOf(const Md5LaneDigests& in, const Md5Message* messages,
                                       std::size_t count, const void* head, char* out) noexcept {
    // Passes of n groups, as even as they can be, all on one copy of the
    // steps: the MD5 engine's code and one copy already fill much of the
    // processor's instruction cache, and two copies of the steps inlined
    // in one kernel took half as long again a record as one. Where n does not
    // divide the groups, the last pass takes the last n, and codes some of
    // the pass before it again.
    constexpr int passes = (groups + kMixGroupsAtOnce<V> - 1) / kMixGroupsAtOnce<V>;
    constexpr int n = (groups + passes - 1) / passes;
    for (int p = 0; p < passes; ++p)
        MixGroups<V, lanes, n>(in, p + 1 < passes ? p * n : groups - n, messages, count, head, out);
}

template <class V, std::size_t lanes, int groups>
void MixLanesKernel(const Md5LaneDigests& in, const Md5Message* messages, std::size_t count,
                    const void* head, char* out) noexcept {
    MixLanesOf<V, lanes, groups>(in, messages, count, head, out);
}

// A lanes engine of up to `most` groups of lanes: as many groups as count
// needs.
template <class V, std::size_t lanes, int most>
QUORVANE_ALWAYS_INLINE void MixLanesRun(const Md5LaneDigests& in, const Md5Message* messages,
                                        std::size_t count, const void* head, char* out) noexcept {
    using Kernel = void (*)(const Md5LaneDigests&, const Md5Message*, std::size_t, const void*,
                            char*) noexcept;
    struct Table {
        Kernel kernel[most];
    };
    constexpr auto kernels = []<int... g>(std::integer_sequence<int, g...>) {
        return Table{{MixLanesKernel<V, lanes, g + 1>...}};
    };
    static constexpr Table kKernels = kernels(std::make_integer_sequence<int, most>{});
    static_assert(most * lanes <= kMd5LanesMost);
    const std::size_t groups = count > lanes ? (count + lanes - 1) / lanes : 1;
    kKernels.kernel[groups - 1](in, messages, count, head, out);
}

}  // namespace
}  // namespace quorvane
