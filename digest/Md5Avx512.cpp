// MD5 of short messages in the 16 lanes of AVX-512 registers.
#include <immintrin.h>

#include "Md5LaneSteps.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(64)]] = std::uint32_t;
constexpr std::size_t kLanes = 16;
constexpr int kGroups = kMd5Avx512Messages / kLanes;

// Bytes from .. from + 15 of a message, zeros beyond its end: masked-out
// bytes are never read, so nothing past the message is touched.
QUORVANE_ALWAYS_INLINE __m128i Piece(const unsigned char* p, std::uint32_t length,
                                     std::uint32_t from) noexcept {
    const std::uint32_t left = length > from ? length - from : 0;
    const std::uint32_t n = left < 16 ? left : 16;
    return _mm_maskz_loadu_epi8(static_cast<__mmask16>((1u << n) - 1), n ? p + from : p);
}

struct Load {
    QUORVANE_ALWAYS_INLINE void operator()(const unsigned char* const (&p)[kLanes],
                                           const std::uint32_t (&length)[kLanes], int piece,
                                           V (&u)[4]) const noexcept {
        const std::uint32_t from = 16u * static_cast<std::uint32_t>(piece);
        // u[j] holds the pieces of lanes j, j + 4, j + 8 and j + 12.
        for (int j = 0; j < 4; ++j) {
            __m512i z = _mm512_castsi128_si512(Piece(p[j], length[j], from));
            z = _mm512_inserti32x4(z, Piece(p[j + 4], length[j + 4], from), 1);
            z = _mm512_inserti32x4(z, Piece(p[j + 8], length[j + 8], from), 2);
            u[j] = reinterpret_cast<V>(
                _mm512_inserti32x4(z, Piece(p[j + 12], length[j + 12], from), 3));
        }
    }
};

}  // namespace

void Md5LanesAvx512(const Md5Message* messages, std::size_t count, unsigned pieces,
                    Md5LaneDigests& out) noexcept {
    Md5LanesRun<V, kLanes, kGroups, Load>(messages, count, pieces, out);
}

void Md5BlocksAvx512(const Md5Message* messages, std::size_t count, unsigned blocks,
                     Md5LaneDigests& out) noexcept {
    Md5BlocksRun<V, kLanes, kGroups, Load>(messages, count, blocks, out);
}

}  // namespace quorvane
