// MD5 of short messages in the 4 lanes of WebAssembly SIMD128 registers.
#include <wasm_simd128.h>

#include <cstring>

#include "Md5LaneSteps.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(16)]] = std::uint32_t;
constexpr std::size_t kLanes = 4;
constexpr int kGroups = kMd5Simd128Messages / kLanes;

QUORVANE_ALWAYS_INLINE v128_t Raise(v128_t v, std::uint32_t s) noexcept {
    return wasm_i8x16_swizzle(v, wasm_v128_load(kRaise.control[s]));
}

// Bytes from .. from + 15 of a message, zeros beyond its end. A load past
// the message could run off the end of the memory, so a short piece is
// read as two overlapping loads that both lie inside the message (the
// bytes they share are the same in both).
QUORVANE_ALWAYS_INLINE v128_t Piece(const unsigned char* p, std::uint32_t length,
                                    std::uint32_t from) noexcept {
    if (length >= from + 16) return wasm_v128_load(p + from);
    const std::uint32_t n = length > from ? length - from : 0;
    const unsigned char* q = p + (n ? from : 0);
    if (n >= 8)
        return wasm_v128_or(wasm_v128_load64_zero(q),
                            Raise(wasm_v128_load64_zero(q + n - 8), n - 8));
    if (n >= 4)
        return wasm_v128_or(wasm_v128_load32_zero(q),
                            Raise(wasm_v128_load32_zero(q + n - 4), n - 4));
    if (n == 0) return wasm_i32x4_const(0, 0, 0, 0);
    const std::uint32_t half = n / 2;
    return wasm_u32x4_make(std::uint32_t{q[0]} | std::uint32_t{q[half]} << 8 * half |
                               std::uint32_t{q[n - 1]} << 8 * (n - 1),
                           0, 0, 0);
}

struct Load {
    QUORVANE_ALWAYS_INLINE void operator()(const unsigned char* const (&p)[kLanes],
                                           const std::uint32_t (&length)[kLanes], int piece,
                                           V (&u)[4]) const noexcept {
        const std::uint32_t from = 16u * static_cast<std::uint32_t>(piece);
        for (std::size_t j = 0; j < kLanes; ++j)
            u[j] = reinterpret_cast<V>(Piece(p[j], length[j], from));
    }
};

}  // namespace

void Md5LanesSimd128(const Md5Message* messages, std::size_t count, unsigned pieces,
                     Md5LaneDigests& out) noexcept {
    Md5LanesRun<V, kLanes, kGroups, Load>(messages, count, pieces, out);
}

void Md5BlocksSimd128(const Md5Message* messages, std::size_t count, unsigned blocks,
                      Md5LaneDigests& out) noexcept {
    Md5BlocksRun<V, kLanes, kGroups, Load>(messages, count, blocks, out);
}

}  // namespace quorvane
