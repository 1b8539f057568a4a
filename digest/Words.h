// 32-bit word helpers shared by the digest and the derivation: the lowest
// layer of both. Byte order is handled here, in the load and store
// helpers, but for two places that say so where they stand: Md5Context,
// whose block and state are kept as words and written and read as bytes
// through views of them, and which reads the block's words directly on a
// little-endian processor (Hash.cpp); and the x86 lanes engines, which
// take bytes into lanes as x86 orders them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Inlines a small function that a hot loop calls many times over.
#if defined(_MSC_VER) && !defined(__clang__)
#define QUORVANE_ALWAYS_INLINE __forceinline
#else
#define QUORVANE_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif

// Keeps the compiler from regrouping a sum across this point: the steps
// add the terms that are ready early first and the newest one last.
#if defined(__GNUC__)
#define QUORVANE_SUM_BARRIER(x) asm("" : "+r"(x))
#else
#define QUORVANE_SUM_BARRIER(x) (void)(x)
#endif

namespace quorvane {

// Rotates x left by s bits, 0 < s < 32.
constexpr std::uint32_t Rotl(std::uint32_t x, unsigned s) noexcept {
    return (x << s) | (x >> (32 - s));
}

// Reads the little-endian 32-bit word at p.
inline std::uint32_t Load32Le(const unsigned char* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }
}

// Writes w at p, least significant byte first. (Written byte by byte, a
// few such stores in a row are merged by the compiler into one vector
// store built of single bytes: dozens of instructions for one word.)
inline void Store32Le(unsigned char* p, std::uint32_t w) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &w, sizeof w);
    } else {
        p[0] = static_cast<unsigned char>(w);
        p[1] = static_cast<unsigned char>(w >> 8);
        p[2] = static_cast<unsigned char>(w >> 16);
        p[3] = static_cast<unsigned char>(w >> 24);
    }
}

}  // namespace quorvane
