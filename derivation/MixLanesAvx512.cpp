// The code mixer in the 16 lanes of AVX-512 registers.
#include <immintrin.h>

#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(64)]] = std::uint32_t;
constexpr std::size_t kLanes = 16;
constexpr int kGroups = static_cast<int>(kMd5Avx512Messages / kLanes);

struct Store {
    QUORVANE_ALWAYS_INLINE void operator()(char* out, std::size_t n, const V (&r)[4]) const noexcept {
        const __m512i r0 = reinterpret_cast<__m512i>(r[0]), r1 = reinterpret_cast<__m512i>(r[1]);
        const __m512i r2 = reinterpret_cast<__m512i>(r[2]), r3 = reinterpret_cast<__m512i>(r[3]);
        // Within each 128-bit lane a 4 x 4 transposition: s[j] holds the
        // codes of lanes j, j + 4, j + 8 and j + 12.
        const __m512i t0 = _mm512_unpacklo_epi32(r0, r1), t1 = _mm512_unpackhi_epi32(r0, r1);
        const __m512i t2 = _mm512_unpacklo_epi32(r2, r3), t3 = _mm512_unpackhi_epi32(r2, r3);
        const __m512i s0 = _mm512_unpacklo_epi64(t0, t2), s1 = _mm512_unpackhi_epi64(t0, t2);
        const __m512i s2 = _mm512_unpacklo_epi64(t1, t3), s3 = _mm512_unpackhi_epi64(t1, t3);
        // Then the codes in order, four a register.
        const __m512i w0 = _mm512_shuffle_i32x4(s0, s1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i w1 = _mm512_shuffle_i32x4(s2, s3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i w2 = _mm512_shuffle_i32x4(s0, s1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512i w3 = _mm512_shuffle_i32x4(s2, s3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512i codes[4] = {_mm512_shuffle_i32x4(w0, w1, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_i32x4(w0, w1, _MM_SHUFFLE(3, 1, 3, 1)),
                                  _mm512_shuffle_i32x4(w2, w3, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_i32x4(w2, w3, _MM_SHUFFLE(3, 1, 3, 1))};
        for (std::size_t q = 0; q < 4 && 4 * q < n; ++q) {
            const std::size_t m = n - 4 * q < 4 ? n - 4 * q : 4;
            if (m == 4)
                _mm512_storeu_si512(out + 64 * q, codes[q]);
            else
                _mm512_mask_storeu_epi32(out + 64 * q, static_cast<__mmask16>((1u << 4 * m) - 1),
                                         codes[q]);
        }
    }
};

}  // namespace

void MixLanesAvx512(const Md5LaneDigests& lanes, std::size_t count, const void* head,
                    char* out) noexcept {
    MixLanesOf<V, kLanes, kGroups>(lanes, count, head, out, Store{});
}

}  // namespace quorvane
