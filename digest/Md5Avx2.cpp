// MD5 of short messages in the 8 lanes of AVX2 registers.
#include <immintrin.h>

#include <cstring>

#include "Md5LaneSteps.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(32)]] = std::uint32_t;
constexpr std::size_t kLanes = 8;
constexpr int kGroups = kMd5Avx2Messages / kLanes;

QUORVANE_ALWAYS_INLINE __m128i Raise(__m128i v, std::uint32_t s) noexcept {
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kRaise.control[s])));
}

QUORVANE_ALWAYS_INLINE __m128i Load64(const unsigned char* p) noexcept {
    long long v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(v);
}

QUORVANE_ALWAYS_INLINE __m128i Load32(const unsigned char* p) noexcept {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Bytes from .. from + 15 of a message, zeros beyond its end. Without
// masked byte loads, a short piece is read as two overlapping loads that
// both lie inside the message (the bytes they share are the same in
// both), so nothing past the message is touched.
QUORVANE_ALWAYS_INLINE __m128i Piece(const unsigned char* p, std::uint32_t length,
                                     std::uint32_t from) noexcept {
    if (length >= from + 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const std::uint32_t n = length > from ? length - from : 0;
    const unsigned char* q = p + (n ? from : 0);
    if (n >= 8) return _mm_or_si128(Load64(q), Raise(Load64(q + n - 8), n - 8));
    if (n >= 4) return _mm_or_si128(Load32(q), Raise(Load32(q + n - 4), n - 4));
    if (n == 0) return _mm_setzero_si128();
    const std::uint32_t half = n / 2;
    return _mm_cvtsi32_si128(static_cast<int>(std::uint32_t{q[0]} |
                                              std::uint32_t{q[half]} << 8 * half |
                                              std::uint32_t{q[n - 1]} << 8 * (n - 1)));
}

struct Load {
    QUORVANE_ALWAYS_INLINE void operator()(const unsigned char* const (&p)[kLanes],
                                           const std::uint32_t (&length)[kLanes], int piece,
                                           V (&u)[4]) const noexcept {
        const std::uint32_t from = 16u * static_cast<std::uint32_t>(piece);
        // u[j] holds the pieces of lanes j and j + 4.
        for (int j = 0; j < 4; ++j)
            u[j] = reinterpret_cast<V>(
                _mm256_inserti128_si256(_mm256_castsi128_si256(Piece(p[j], length[j], from)),
                                        Piece(p[j + 4], length[j + 4], from), 1));
    }
};

}  // namespace

void Md5LanesAvx2(const Md5Message* messages, std::size_t count, unsigned pieces,
                  Md5LaneDigests& out) noexcept {
    Md5LanesRun<V, kLanes, kGroups, Load>(messages, count, pieces, out);
}

void Md5BlocksAvx2(const Md5Message* messages, std::size_t count, unsigned blocks,
                   Md5LaneDigests& out) noexcept {
    Md5BlocksRun<V, kLanes, kGroups, Load>(messages, count, blocks, out);
}

}  // namespace quorvane
