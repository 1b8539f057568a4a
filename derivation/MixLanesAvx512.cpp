// The code mixer in the 16 lanes of AVX-512 registers.
#include "MixLaneSteps.h"
#include "MixLanes.h"

namespace quorvane {
namespace {

using V [[gnu::vector_size(64)]] = std::uint32_t;
constexpr std::size_t kLanes = 16;

struct Store {
    QUORVANE_ALWAYS_INLINE void operator()(char* out, std::size_t n, const V (&r)[4]) const noexcept {
        V records[4] = {r[0], r[1], r[2], r[3]};
        TransposeWords(records);
        StoreRecords(out, n, records);
    }
};

}  // namespace

void MixLanesAvx512(const Md5LaneDigests& lanes, std::size_t count, const void* head,
                    char* out) noexcept {
    MixLanesRun<V, kLanes, Store>(lanes, count, head, out);
}

}  // namespace quorvane
