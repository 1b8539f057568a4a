// The AVX2 mixer lanes with more groups of lanes in one call than the
// engine takes today, so that the passes the mixer splits them into are
// tested before an engine takes that many. Built only with the lanes
// engines; the processor must have AVX2.
#pragma once

#include <cstddef>

#include "digest/Md5Lanes.h"

namespace quorvane::test {

// The most groups MixLanesAvx2Groups takes: six groups of 8 lanes, two
// passes of the three the AVX2 mixer runs at once (Md5LaneDigests holds
// more).
inline constexpr int kMixLanesAvx2MostGroups = 6;

// What MixLanesAvx2 writes for count digests (at most 8 * groups, more
// than 8 * (groups - 1)), with the mixer's kernel for groups groups of 8
// lanes (1 to kMixLanesAvx2MostGroups).
void MixLanesAvx2Groups(int groups, const Md5LaneDigests& digests, const Md5Message* messages,
                        std::size_t count, const void* head, char* out) noexcept;

}  // namespace quorvane::test
