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

// Masks(p, terminator) returns the mask of the terminator bytes of the 64
// bytes at p: bit i for p[i].
template <bool Cr, class Masks>
QUORVANE_ALWAYS_INLINE std::size_t SplitWithMasks(const char*& from, const char* end,
                                                  char terminator, quorvane::CodeInput* records,
                                                  std::size_t capacity, Masks&& masks) noexcept {
    const char* start = from;  // of the record being split
    std::size_t count = 0;
    const char* p = from;
    // The records that end in the 64 bytes at p, from their mask; false once
    // capacity are written.
    const auto take = [&](std::uint64_t ends) -> bool {
        for (; ends != 0; ends &= ends - 1) {
            const char* terminatorAt = p + std::countr_zero(ends);
            auto length = static_cast<std::uint32_t>(terminatorAt - start);
            // Only a record's own last byte can be a '\r' to strip.
            if (Cr && length != 0 && terminatorAt[-1] == '\r') --length;
            records[count++] = {start, length};
            start = terminatorAt + 1;
            if (count == capacity) return false;
        }
        return true;
    };
    bool room = true;
    for (; room && end - p >= 64; p += 64) room = take(masks(p, terminator));
    if (room && p != end) {
        // The last bytes, through a copy: nothing past end is read.
        const auto left = static_cast<std::size_t>(end - p);
        char last[64] = {};
        std::memcpy(last, p, left);
        room = take(masks(last, terminator) & ((std::uint64_t{1} << left) - 1));
    }
    if (room && start != end) {
        records[count++] = {start, static_cast<std::uint32_t>(end - start)};
        start = end;
    }
    from = start;
    return count;
}

}  // namespace
}  // namespace cli
