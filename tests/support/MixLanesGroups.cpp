// Compiled for AVX2, as derivation/MixLanesAvx2.cpp is.
#include "support/MixLanesGroups.h"

#include "derivation/MixLaneSteps.h"

namespace quorvane::test {
namespace {
using V [[gnu::vector_size(32)]] = std::uint32_t;
static_assert(8 * kMixLanesAvx2MostGroups <= kMd5LanesMost);
}  // namespace

void MixLanesAvx2Groups(int groups, const Md5LaneDigests& digests, const Md5Message* messages,
                        std::size_t count, const void* head, char* out) noexcept {
    using Kernel = void (*)(const Md5LaneDigests&, const Md5Message*, std::size_t, const void*,
                            char*) noexcept;
    static constexpr Kernel kKernels[kMixLanesAvx2MostGroups] = {
        MixLanesKernel<V, 8, 1>, MixLanesKernel<V, 8, 2>, MixLanesKernel<V, 8, 3>,
        MixLanesKernel<V, 8, 4>, MixLanesKernel<V, 8, 5>, MixLanesKernel<V, 8, 6>};
    kKernels[groups - 1](digests, messages, count, head, out);
}

}  // namespace quorvane::test
