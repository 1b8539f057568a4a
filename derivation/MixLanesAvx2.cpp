// The code mixer in the 8 lanes of AVX2 registers.
#include <immintrin.h>

#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(32)]] = std::uint32_t;
constexpr std::size_t kLanes = 8;
constexpr int kGroups = static_cast<int>(kMd5Avx2Messages / kLanes);

struct Store {
    QUORVANE_ALWAYS_INLINE void operator()(char* out, std::size_t n, const V (&r)[4]) const noexcept {
        const __m256i r0 = reinterpret_cast<__m256i>(r[0]), r1 = reinterpret_cast<__m256i>(r[1]);
        const __m256i r2 = reinterpret_cast<__m256i>(r[2]), r3 = reinterpret_cast<__m256i>(r[3]);
        // Within each 128-bit lane a 4 x 4 transposition: s[j] holds the
        // codes of lanes j and j + 4.
        const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
        const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
        const __m256i s0 = _mm256_unpacklo_epi64(t0, t2), s1 = _mm256_unpackhi_epi64(t0, t2);
        const __m256i s2 = _mm256_unpacklo_epi64(t1, t3), s3 = _mm256_unpackhi_epi64(t1, t3);
        // Then the codes in order, two a register.
        const __m256i codes[4] = {_mm256_permute2x128_si256(s0, s1, 0x20),
                                  _mm256_permute2x128_si256(s2, s3, 0x20),
                                  _mm256_permute2x128_si256(s0, s1, 0x31),
                                  _mm256_permute2x128_si256(s2, s3, 0x31)};
        for (std::size_t q = 0; q < 4 && 2 * q < n; ++q) {
            if (n - 2 * q >= 2)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * q), codes[q]);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * q),
                                 _mm256_castsi256_si128(codes[q]));
        }
    }
};

}  // namespace

void MixLanesAvx2(const Md5LaneDigests& lanes, std::size_t count, const void* head,
                  char* out) noexcept {
    MixLanesOf<V, kLanes, kGroups>(lanes, count, head, out, Store{});
}

}  // namespace quorvane
