// Vectors of 32-bit lanes for the lanes engines (digest/Md5*.cpp,
// derivation/MixLanes*.cpp). Included only by those files, each compiled
// for its own instruction set: everything here has internal linkage, so
// that no copy compiled for one instruction set serves code built for
// another.
#pragma once

#include <cstdint>
#include <cstring>

#include <immintrin.h>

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
    if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(
            _mm512_sllv_epi32(reinterpret_cast<__m512i>(v), reinterpret_cast<__m512i>(counts)));
#endif
    static_assert(sizeof(V) == 32 || sizeof(V) == 64);
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(
            _mm256_sllv_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(counts)));
}

template <class V>
QUORVANE_ALWAYS_INLINE void StoreLanes(std::uint32_t* out, const V& v) noexcept {
    std::memcpy(out, &v, sizeof v);
}

}  // namespace
}  // namespace quorvane
