// Vectors of 32-bit lanes, one message in each lane, for the lanes engines
// of the digest and of the derivation. Included only by engine files, each
// compiled for its own instruction set: everything here has internal
// linkage, so that no copy compiled for one instruction set serves code
// built for another. Lanes laid out as x86 and WebAssembly lay them out,
// the lowest byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Words.h"

namespace quorvane {
namespace {  // NOLINT(google-build-namespaces): one copy per engine file

template <class V>
QUORVANE_ALWAYS_INLINE V Splat(std::uint32_t k) noexcept {
    return V{} + k;
}

template <unsigned s, class V>
QUORVANE_ALWAYS_INLINE V RotlLanes(V x) noexcept {
    return (x << s) | (x >> (32 - s));
}

// The boolean function of three words whose truth table, indexed by
// b << 2 | c << 1 | d, is table (0xF0 is b, 0xCC is c, 0xAA is d): one
// ternary-logic instruction with AVX-512, otherwise plain(b, c, d), the
// caller's form of the same function.
template <int table, class V, class Plain>
QUORVANE_ALWAYS_INLINE V Ternary(V b, V c, V d, Plain plain) noexcept {
#if defined(__AVX512F__)
    if constexpr (sizeof(V) == 64) {
        return reinterpret_cast<V>(_mm512_ternarylogic_epi32(reinterpret_cast<__m512i>(b),
                                                             reinterpret_cast<__m512i>(c),
                                                             reinterpret_cast<__m512i>(d), table));
    }
#endif
    return plain(b, c, d);
}

// Each lane of v shifted left by the count in the same lane of counts; by
// 32 or more (counts below zero included, as unsigned) it gives 0.
template <class V>
QUORVANE_ALWAYS_INLINE V ShiftLeftLanes(V v, V counts) noexcept {
#if defined(__AVX512F__)
    // (The zero-masking form: the plain one starts from an undefined
    // register, which GCC 12 reports as uninitialised.)
    if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(_mm512_maskz_sllv_epi32(0xFFFF, reinterpret_cast<__m512i>(v),
                                                           reinterpret_cast<__m512i>(counts)));
#endif
    static_assert(sizeof(V) == 16 || sizeof(V) == 32 || sizeof(V) == 64);
#if defined(__AVX2__)
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(
            _mm256_sllv_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(counts)));
#endif
    // WebAssembly SIMD128 has no shifts by lane: the compiler shifts each.
    return (v << (counts & 31u)) & reinterpret_cast<V>(counts < 32u);
}

// The words of a and b interleaved within each 128-bit lane, as the
// unpack instructions do: words 0, 1 of each lane (or 2, 3 when high) in
// turn, or (pairs) those two words of a and then of b.
template <bool high, bool pairs, class V, std::size_t... p>
QUORVANE_ALWAYS_INLINE V Interleave(V a, V b, std::index_sequence<p...>) noexcept {
    constexpr std::size_t n = sizeof(V) / 4;
    return __builtin_shufflevector(a, b,
                                   ((pairs ? p % 4 / 2 : p % 2) ? n : 0) + p / 4 * 4 +
                                       (high ? 2 : 0) + (pairs ? p % 2 : p % 4 / 2)...);
}

// Byte-shuffle controls for building a 16-byte piece of a message from
// two overlapping loads: kRaise.control[s] moves bytes 0-7 of a register
// up by s places and clears the others (0x80 clears a byte both for the
// x86 byte shuffle, which reads the top bit, and for the WebAssembly
// swizzle, which gives 0 for an index of 16 or more).
alignas(16) constexpr auto kRaise = [] {
    struct Table {
        unsigned char control[9][16];
    } t{};
    for (int s = 0; s < 9; ++s)
        for (int j = 0; j < 16; ++j)
            t.control[s][j] = static_cast<unsigned char>(j >= s && j - s < 8 ? j - s : 0x80);
    return t;
}();

// A 4 x 4 transposition of words within every 128-bit lane: word k of
// lane L of v[j] goes to word j of lane L of v[k]. It turns four 16-byte
// records a lane (record 4L + j of a group in lane L of v[j]) into one
// word of every record in each vector (word k of record i in lane i of
// v[k]), and back.
template <class V>
QUORVANE_ALWAYS_INLINE void TransposeWords(V (&v)[4]) noexcept {
    constexpr auto all = std::make_index_sequence<sizeof(V) / 4>{};
    const V t0 = Interleave<false, false>(v[0], v[1], all),
            t1 = Interleave<true, false>(v[0], v[1], all);
    const V t2 = Interleave<false, false>(v[2], v[3], all),
            t3 = Interleave<true, false>(v[2], v[3], all);
    v[0] = Interleave<false, true>(t0, t2, all), v[1] = Interleave<true, true>(t0, t2, all);
    v[2] = Interleave<false, true>(t1, t3, all), v[3] = Interleave<true, true>(t1, t3, all);
}

// The lanes of v to out[0 .. lanes - 1], and back.
template <class V>
QUORVANE_ALWAYS_INLINE void StoreLanes(std::uint32_t* out, const V& v) noexcept {
    std::memcpy(out, &v, sizeof v);
}
template <class V>
QUORVANE_ALWAYS_INLINE V LoadLanes(const std::uint32_t* in) noexcept {
    V v;
    std::memcpy(&v, in, sizeof v);
    return v;
}

}  // namespace
}  // namespace quorvane
