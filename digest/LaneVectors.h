// Vectors of 32-bit lanes for the lanes engines (digest/Md5*.cpp,
// derivation/MixLanes*.cpp). Included only by those files, each compiled
// for its own instruction set: everything here has internal linkage, so
// that no copy compiled for one instruction set serves code built for
// another.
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

// The boolean function of three words with the given truth table, indexed
// by b << 2 | c << 1 | d, as the AVX-512 ternary-logic instruction takes
// it (0xF0 is b, 0xCC is c, 0xAA is d). One instruction with AVX-512;
// otherwise the few the functions of both engines need.
template <int table, class V>
QUORVANE_ALWAYS_INLINE V Ternary(V b, V c, V d) noexcept {
#if defined(__AVX512F__)
    if constexpr (sizeof(V) == 64) {
        return reinterpret_cast<V>(_mm512_ternarylogic_epi32(
            reinterpret_cast<__m512i>(b), reinterpret_cast<__m512i>(c),
            reinterpret_cast<__m512i>(d), table));
    }
#endif
    if constexpr (table == 0xCA) return d ^ (b & (c ^ d));         // b ? c : d
    else if constexpr (table == 0xE4) return c ^ (d & (b ^ c));    // d ? b : c
    else if constexpr (table == 0x96) return b ^ c ^ d;            // parity
    else if constexpr (table == 0x39) return c ^ (b | ~d);         // MD5's last round
    else if constexpr (table == 0xE8) return (b & c) | (d & (b | c));   // majority
    else if constexpr (table == 0xB2) return (b & d) | ((b | d) & ~c);  // majority of b, ~c, d
    else static_assert(table == 0xCA, "no portable form for this table");
}

// Each lane of v shifted left by the count in the same lane of counts; by
// 32 or more (counts below zero included, as unsigned) it gives 0.
template <class V>
QUORVANE_ALWAYS_INLINE V ShiftLeftLanes(V v, V counts) noexcept {
#if defined(__AVX512F__)
    // (The zero-masking form: the plain one starts from an undefined
    // register, which GCC 12 reports as uninitialised.)
    if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(_mm512_maskz_sllv_epi32(
            0xFFFF, reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(counts)));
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
    return __builtin_shufflevector(
        a, b,
        ((pairs ? p % 4 / 2 : p % 2) ? n : 0) + p / 4 * 4 + (high ? 2 : 0) + (pairs ? p % 2 : p % 4 / 2)...);
}

// A 4 x 4 transposition of words within every 128-bit lane: word k of
// lane L of v[j] goes to word j of lane L of v[k]. It turns four 16-byte
// records a lane (record 4L + j of a group in lane L of v[j]) into one
// word of every record in each vector (word k of record i in lane i of
// v[k]), and back.
template <class V>
QUORVANE_ALWAYS_INLINE void TransposeWords(V (&v)[4]) noexcept {
    constexpr auto all = std::make_index_sequence<sizeof(V) / 4>{};
    const V t0 = Interleave<false, false>(v[0], v[1], all), t1 = Interleave<true, false>(v[0], v[1], all);
    const V t2 = Interleave<false, false>(v[2], v[3], all), t3 = Interleave<true, false>(v[2], v[3], all);
    v[0] = Interleave<false, true>(t0, t2, all), v[1] = Interleave<true, true>(t0, t2, all);
    v[2] = Interleave<false, true>(t1, t3, all), v[3] = Interleave<true, true>(t1, t3, all);
}

// Writes records 0 .. n - 1 of a group, record 4L + j from lane L of
// records[j], to out in order, 16 bytes each.
template <class V>
QUORVANE_ALWAYS_INLINE void StoreRecords(char* out, std::size_t n, const V (&records)[4]) noexcept {
    for (std::size_t r = 0; r < n; ++r)
        std::memcpy(out + 16 * r, reinterpret_cast<const char*>(&records[r % 4]) + 16 * (r / 4), 16);
}

template <class V>
QUORVANE_ALWAYS_INLINE void StoreLanes(std::uint32_t* out, const V& v) noexcept {
    std::memcpy(out, &v, sizeof v);
}

}  // namespace
}  // namespace quorvane
