// Splitting with AVX-512 (F and BW): 64 bytes in one vector, compared into
// a mask register.
#include <immintrin.h>

#include "SplitSteps.h"

namespace cli {
namespace {

template <bool Cr>
QUORVANE_ALWAYS_INLINE std::uint64_t Masks(const char* p, char terminator,
                                           std::uint64_t* crs) noexcept {
    const __m512i bytes = _mm512_loadu_si512(p);
    if (Cr) *crs = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(terminator));
}

}  // namespace

std::size_t SplitAvx512(const char*& from, const char* end, char terminator, bool stripCr,
                        quorvane::CodeInput* records, std::size_t capacity) noexcept {
    if (stripCr) return SplitWithMasks<true>(from, end, terminator, records, capacity, Masks<true>);
    return SplitWithMasks<false>(from, end, terminator, records, capacity, Masks<false>);
}

}  // namespace cli
