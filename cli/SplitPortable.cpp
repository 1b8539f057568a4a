// Splitting on any processor: the masks of 64 bytes from eight 8-byte
// words, each byte compared without carries into its neighbours.
#include "SplitSteps.h"

namespace cli {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

// The 8 bytes at p, the first in the lowest bits.
QUORVANE_ALWAYS_INLINE std::uint64_t Load64Le(const char* p) noexcept {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(p[i]);
    return w;
}

// Bit i for each byte i of w that equals the byte repeated in bytes.
QUORVANE_ALWAYS_INLINE std::uint64_t Equal(std::uint64_t w, std::uint64_t bytes) noexcept {
    const std::uint64_t x = w ^ bytes;
    // 0x80 in each byte of x that is zero: the sum sets the top bit of
    // every byte with a low bit set, and carries out of no byte.
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
    // The eight top bits gathered into the top byte.
    return (zero >> 7) * 0x0102040810204080 >> 56;
}

QUORVANE_ALWAYS_INLINE std::uint64_t Masks(const char* p, char terminator) noexcept {
    const std::uint64_t ends = kEveryByte * static_cast<unsigned char>(terminator);
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 64; k += 8) mask |= Equal(Load64Le(p + k), ends) << k;
    return mask;
}

}  // namespace

std::size_t SplitPortable(const char*& from, const char* end, char terminator, bool stripCr,
                          quorvane::CodeInput* records, std::size_t capacity) noexcept {
    if (stripCr) return SplitWithMasks<true>(from, end, terminator, records, capacity, Masks);
    return SplitWithMasks<false>(from, end, terminator, records, capacity, Masks);
}

}  // namespace cli
