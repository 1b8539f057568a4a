// Splitting with AVX2: 64 bytes as two 32-byte vectors, each compared at
// once and its mask taken from the bytes' top bits.
#include <immintrin.h>

#include "SplitSteps.h"

namespace cli {
namespace {

QUORVANE_ALWAYS_INLINE std::uint32_t Mask(__m256i v, __m256i bytes) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, bytes)));
}

QUORVANE_ALWAYS_INLINE std::uint64_t Mask(__m256i low, __m256i high, __m256i bytes) noexcept {
    return std::uint64_t{Mask(high, bytes)} << 32 | Mask(low, bytes);
}

QUORVANE_ALWAYS_INLINE std::uint64_t Masks(const char* p, char terminator) noexcept {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return Mask(low, high, _mm256_set1_epi8(terminator));
}

}  // namespace

std::size_t SplitAvx2(const char*& from, const char* end, char terminator, bool stripCr,
                      quorvane::CodeInput* records, std::size_t capacity) noexcept {
    if (stripCr) return SplitWithMasks<true>(from, end, terminator, records, capacity, Masks);
    return SplitWithMasks<false>(from, end, terminator, records, capacity, Masks);
}

}  // namespace cli
