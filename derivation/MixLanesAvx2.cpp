// The code mixer in the 8 lanes of AVX2 registers.
#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {
using V [[gnu::vector_size(32)]] = std::uint32_t;
}  // namespace

void MixLanesAvx2(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                  const void* head, char* out) noexcept {
    MixLanesRun<V, 8, kMd5Avx2Messages / 8>(digests, messages, count, head, out);
}

}  // namespace quorvane
