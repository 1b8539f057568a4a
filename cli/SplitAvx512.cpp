// Splitting with AVX-512 (F and BW): 64 bytes in one vector, compared into
// a mask register.
#include <immintrin.h>

#include "SplitSteps.h"

namespace cli {
namespace {

QUORVANE_ALWAYS_INLINE std::uint64_t Masks(const char* p, char terminator) noexcept {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(terminator));
}

}  // namespace

std::size_t SplitAvx512(const char*& from, const char* end, char terminator, bool stripCr,
                        quorvane::CodeInput* records, std::size_t capacity) noexcept {
    if (stripCr) return SplitWithMasks<true>(from, end, terminator, records, capacity, Masks);
    return SplitWithMasks<false>(from, end, terminator, records, capacity, Masks);
}

}  // namespace cli
