// The code mixer in the 16 lanes of AVX-512 registers.
#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {
using V [[gnu::vector_size(64)]] = std::uint32_t;
}  // namespace

void MixLanesAvx512(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                    const void* head, char* out) noexcept {
    MixLanesRun<V, 16, kMd5Avx512Messages / 16>(digests, messages, count, head, out);
}

}  // namespace quorvane
