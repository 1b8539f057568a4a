#include "DeriveLanes.h"

#include <cstring>

#include "MixLanes.h"

namespace quorvane {
namespace {

struct LaneEngine {
    std::size_t messages;
    // Below this many records one call per record is faster: a single group
    // of lanes waits on the latency of its steps (measured on an AMD EPYC
    // with AVX-512).
    std::size_t fewest;
    void (*md5)(const Md5Message*, std::size_t, unsigned, Md5LaneDigests&) noexcept;
    void (*mix)(const Md5LaneDigests&, std::size_t, const void*, char*) noexcept;
};

// Inputs waiting for their lanes, all of one length class, with the
// positions of their codes.
struct Batch {
    Md5Message inputs[kMd5LanesMost];
    std::size_t slots[kMd5LanesMost];
    std::size_t size = 0;
};

void Flush(const LaneEngine& engine, Batch& batch, unsigned pieces, const void* head,
           char* out) noexcept {
    if (batch.size < engine.fewest) {
        for (std::size_t j = 0; j < batch.size; ++j) {
            const Md5Message& in = batch.inputs[j];
            DeriveCode(in.data, in.length, head ? head : in.data, out + 16 * batch.slots[j]);
        }
        batch.size = 0;
        return;
    }
    Md5LaneDigests digests;
    engine.md5(batch.inputs, batch.size, pieces, digests);
    const std::size_t first = batch.slots[0], n = batch.size;
    batch.size = 0;
    if (batch.slots[n - 1] - first == n - 1) {
        engine.mix(digests, n, head, out + 16 * first);
        return;
    }
    char codes[16 * kMd5LanesMost];
    engine.mix(digests, n, head, codes);
    for (std::size_t j = 0; j < n; ++j) std::memcpy(out + 16 * batch.slots[j], codes + 16 * j, 16);
}

// Whether inputs[0 .. n - 1] are all of the given length class.
bool OneClass(const CodeInput* inputs, std::size_t n, std::uint32_t pieces) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (inputs[i].length > kMd5OneBlock || inputs[i].length / 16 + 1 != pieces) return false;
    return true;
}

// Short inputs wait in one batch for each number of 16-byte pieces they
// span, so that a batch needs no more loads and steps than its longest
// input; a full batch is coded at once, the others at the end. A run of a
// full batch of one class is coded straight from the inputs into out.
void DeriveInLanes(const LaneEngine& engine, const CodeInput* inputs, std::size_t count,
                   const void* head, char* out) noexcept {
    const std::size_t full = engine.messages;
    Batch batches[4];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t length = inputs[i].length;
        if (length > kMd5OneBlock) {
            DeriveCode(inputs[i].data, length, head ? head : inputs[i].data, out + 16 * i);
            continue;
        }
        const std::uint32_t pieces = length / 16 + 1;
        Batch& batch = batches[pieces - 1];
        if (batch.size == 0 && count - i >= full && OneClass(inputs + i, full, pieces)) {
            Md5LaneDigests digests;
            engine.md5(inputs + i, full, pieces, digests);
            engine.mix(digests, full, head, out + 16 * i);
            i += full - 1;
            continue;
        }
        batch.inputs[batch.size] = inputs[i];
        batch.slots[batch.size] = i;
        if (++batch.size == full) Flush(engine, batch, pieces, head, out);
    }
    for (unsigned pieces = 1; pieces <= 4; ++pieces)
        if (batches[pieces - 1].size > 0) Flush(engine, batches[pieces - 1], pieces, head, out);
}

}  // namespace

#if defined(__wasm_simd128__)
void DeriveCodesSimd128Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                             char* out) noexcept {
    DeriveInLanes({kMd5Simd128Messages, 4, Md5LanesSimd128, MixLanesSimd128}, inputs, count, head, out);
}
#else
void DeriveCodesAvx2Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                          char* out) noexcept {
    DeriveInLanes({kMd5Avx2Messages, 4, Md5LanesAvx2, MixLanesAvx2}, inputs, count, head, out);
}

void DeriveCodesAvx512Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                            char* out) noexcept {
    DeriveInLanes({kMd5Avx512Messages, 3, Md5LanesAvx512, MixLanesAvx512}, inputs, count, head, out);
}
#endif

}  // namespace quorvane
