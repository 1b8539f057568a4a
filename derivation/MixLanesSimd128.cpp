// The code mixer in the 4 lanes of WebAssembly SIMD128 registers.
#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {
using V [[gnu::vector_size(16)]] = std::uint32_t;
}  // namespace

void MixLanesSimd128(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                     const void* head, char* out) noexcept {
    MixLanesRun<V, 4, kMd5Simd128Messages / 4>(digests, messages, count, head, out);
}

}  // namespace quorvane
