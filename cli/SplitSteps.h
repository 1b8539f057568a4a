// The walk over the masks that every splitting engine shares; each engine
// file includes it and gives its own way to make the masks of 64 bytes.
// Internal linkage: each engine object has its own copy, compiled for its
// instruction set.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "SplitEngines.h"
#include "digest/Words.h"

namespace cli {
namespace {

// Masks(p, terminator, &crs) returns the mask of the terminator bytes of
// the 64 bytes at p (bit i for p[i]) and, when Cr, sets crs to the mask of
// their '\r' bytes.
template <bool Cr, class Masks>
QUORVANE_ALWAYS_INLINE std::size_t SplitWithMasks(const char*& from, const char* end,
                                                  char terminator, quorvane::CodeInput* records,
                                                  std::size_t capacity, Masks&& masks) noexcept {
    const char* start = from;  // of the record being split
    std::size_t count = 0;
    std::uint64_t crCarry = 0;  // a '\r' just before the 64 bytes at p
    for (const char* p = from; p != end;) {
        const auto left = static_cast<std::size_t>(end - p);
        std::uint64_t ends, crs = 0;
        if (left >= 64) {
            ends = masks(p, terminator, &crs);
        } else {
            // The last bytes, through a copy: nothing past end is read.
            char last[64] = {};
            std::memcpy(last, p, left);
            const std::uint64_t inside = (std::uint64_t{1} << left) - 1;
            ends = masks(last, terminator, &crs) & inside;
            crs &= inside;
        }
        const std::uint64_t crBefore = Cr ? crs << 1 | crCarry : 0;
        crCarry = crs >> 63;
        for (; ends != 0; ends &= ends - 1) {
            const int i = std::countr_zero(ends);
            // A '\r' before the terminator is in this record: the one
            // before a record's first byte is a terminator.
            const auto length = static_cast<std::uint32_t>(p + i - start - (crBefore >> i & 1));
            records[count++] = {start, length};
            start = p + i + 1;
            if (count == capacity) {
                from = start;
                return count;
            }
        }
        p += left < 64 ? left : 64;
    }
    if (start != end) {
        records[count++] = {start, static_cast<std::uint32_t>(end - start)};
        start = end;
    }
    from = start;
    return count;
}

}  // namespace
}  // namespace cli
