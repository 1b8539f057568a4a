// DeriveCodes in lanes: inputs of up to kMd5LanesLongest bytes, gathered
// in batches of one length class for the MD5 and mixer lanes engines of
// one instruction set; longer ones by DeriveCode.
#include <cstring>

#include "Derive.h"
#include "Engines.h"
#include "MixLanes.h"

namespace quorvane {
namespace {

using Md5Engine = void (*)(const Md5Message*, std::size_t, unsigned, Md5LaneDigests&) noexcept;

struct LaneEngine {
    std::size_t messages;
    // Below this many records one call per record is faster: a single group
    // of lanes waits on the latency of its steps (measured on an AMD EPYC
    // with AVX-512).
    std::size_t fewest;
    Md5Engine md5;        // one block: by the 16-byte pieces spanned
    Md5Engine md5Blocks;  // more than one block: by the blocks
    void (*mix)(const Md5LaneDigests&, const Md5Message*, std::size_t, const void*, char*) noexcept;
};

// The length classes: inputs of one block by the 16-byte pieces they span
// (classes 0 to 3), longer ones by their blocks (2 and up from class 4).
constexpr unsigned kPieceClasses = (kMd5OneBlock + 15) / 16;
constexpr unsigned kClasses = kPieceClasses + Md5Blocks(kMd5LanesLongest) - 1;

constexpr unsigned ClassOf(std::uint32_t length) noexcept {
    return length <= kMd5OneBlock ? length / 16 : kPieceClasses - 2 + Md5Blocks(length);
}

void Md5Of(const LaneEngine& engine, const Md5Message* inputs, std::size_t count, unsigned lengths,
           Md5LaneDigests& digests) noexcept {
    if (lengths < kPieceClasses)
        engine.md5(inputs, count, lengths + 1, digests);
    else
        engine.md5Blocks(inputs, count, lengths + 2 - kPieceClasses, digests);
}

// Inputs waiting for their lanes, all of one length class: their
// positions in the caller's inputs, which are those of their codes. (A
// call's inputs are taken in windows of kWindow, so that a position fits
// in 16 bits and the batches of every class in a small frame.)
constexpr std::size_t kWindow = std::size_t{1} << 16;
struct Batch {
    std::uint16_t slots[kMd5LanesMost];
    std::size_t size = 0;
};

// Whether inputs[0 .. n - 1] are all of the given length class.
bool OneClass(const CodeInput* inputs, std::size_t n, unsigned lengths) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (inputs[i].length > kMd5LanesLongest || ClassOf(inputs[i].length) != lengths)
            return false;
    return true;
}

// Runs of a full batch of one class, coded straight from the inputs into
// out, up to kRuns of them: the MD5 engine on every run first, then the
// mixer on every run. (Taking turns run by run, the two engines' code,
// straight-line and together about the size of the processor's first
// cache for code, was fetched afresh every time: measured 10-20% slower,
// and by more or less with every change of code layout.) The number of
// inputs coded: those of the runs inputs[0 .. count - 1] begin with.
constexpr std::size_t kRuns = 8;

std::size_t CodedRuns(const LaneEngine& engine, const CodeInput* inputs, std::size_t count,
                      const void* head, char* out) noexcept {
    const std::size_t full = engine.messages;
    Md5LaneDigests digests[kRuns];
    std::size_t runs = 0;
    for (; runs < kRuns && count - runs * full >= full; ++runs) {
        const CodeInput* const run = inputs + runs * full;
        const unsigned lengths = ClassOf(run[0].length);
        if (!OneClass(run, full, lengths)) break;
        Md5Of(engine, run, full, lengths, digests[runs]);
    }
    for (std::size_t r = 0; r < runs; ++r)
        engine.mix(digests[r], inputs + r * full, full, head, out + 16 * r * full);
    return runs * full;
}

// Full batches of inputs, and what is left in the batches at the end, with
// their digests, waiting for the mixer: kRuns batches at most (see
// CodedRuns for why the mixer waits for several).
struct Digested {
    Md5LaneDigests digests[kRuns];
    Batch batches[kRuns];
    std::size_t size = 0;
};

void Mix(const LaneEngine& engine, const CodeInput* inputs, Digested& digested, const void* head,
         char* out) noexcept {
    for (std::size_t r = 0; r < digested.size; ++r) {
        const Batch& batch = digested.batches[r];
        const std::size_t n = batch.size;
        const std::size_t first = batch.slots[0];
        if (batch.slots[n - 1] - first == n - 1) {
            engine.mix(digested.digests[r], inputs + first, n, head, out + 16 * first);
            continue;
        }
        Md5Message gathered[kMd5LanesMost];
        for (std::size_t j = 0; j < n; ++j) gathered[j] = inputs[batch.slots[j]];
        char codes[16 * kMd5LanesMost];
        engine.mix(digested.digests[r], gathered, n, head, codes);
        for (std::size_t j = 0; j < n; ++j)
            std::memcpy(out + 16 * std::size_t{batch.slots[j]}, codes + 16 * j, 16);
    }
    digested.size = 0;
}

void Flush(const LaneEngine& engine, const CodeInput* inputs, Batch& batch, unsigned lengths,
           Digested& digested, const void* head, char* out) noexcept {
    const std::size_t n = batch.size;
    if (n < engine.fewest) {
        for (std::size_t j = 0; j < n; ++j) {
            const CodeInput& in = inputs[batch.slots[j]];
            DeriveCode(in.data, in.length, head ? head : in.data,
                       out + 16 * std::size_t{batch.slots[j]});
        }
    } else {
        Md5Message gathered[kMd5LanesMost];
        for (std::size_t j = 0; j < n; ++j) gathered[j] = inputs[batch.slots[j]];
        Md5Of(engine, gathered, n, lengths, digested.digests[digested.size]);
        digested.batches[digested.size++] = batch;
        if (digested.size == kRuns) Mix(engine, inputs, digested, head, out);
    }
    batch.size = 0;
}

// Inputs wait in one batch for each length class, so that a batch needs
// no more loads and steps than its longest input; a full batch is coded
// at once, the others at the end. Runs of one class still go straight
// through. (A frame of its own: the batches kept out of the frame that
// codes the runs, whose speed they were seen to cost.)
[[gnu::noinline]] void DeriveInBatches(const LaneEngine& engine, const CodeInput* inputs,
                                       std::size_t count, const void* head, char* out) noexcept {
    const std::size_t full = engine.messages;
    Batch batches[kClasses];
    Digested digested;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t length = inputs[i].length;
        if (length > kMd5LanesLongest) {
            DeriveCode(inputs[i].data, length, head ? head : inputs[i].data, out + 16 * i);
            continue;
        }
        const unsigned lengths = ClassOf(length);
        Batch& batch = batches[lengths];
        if (batch.size == 0) {
            const std::size_t coded = CodedRuns(engine, inputs + i, count - i, head, out + 16 * i);
            if (coded > 0) {
                i += coded - 1;
                continue;
            }
        }
        batch.slots[batch.size] = static_cast<std::uint16_t>(i);
        if (++batch.size == full) Flush(engine, inputs, batch, lengths, digested, head, out);
    }
    for (unsigned lengths = 0; lengths < kClasses; ++lengths)
        if (batches[lengths].size > 0)
            Flush(engine, inputs, batches[lengths], lengths, digested, head, out);
    Mix(engine, inputs, digested, head, out);
}

void DeriveInLanes(const LaneEngine& engine, const CodeInput* inputs, std::size_t count,
                   const void* head, char* out) noexcept {
    std::size_t i = 0;
    while (i < count) {
        const std::size_t coded = CodedRuns(engine, inputs + i, count - i, head, out + 16 * i);
        if (coded > 0) {
            i += coded;
            continue;
        }
        const std::size_t n = count - i < kWindow ? count - i : kWindow;
        DeriveInBatches(engine, inputs + i, n, head, out + 16 * i);
        i += n;
    }
}

}  // namespace

#if defined(__wasm_simd128__)
void DeriveCodesSimd128Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                             char* out) noexcept {
    DeriveInLanes({kMd5Simd128Messages, 4, Md5LanesSimd128, Md5BlocksSimd128, MixLanesSimd128},
                  inputs, count, head, out);
}
#else
void DeriveCodesAvx2Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                          char* out) noexcept {
    DeriveInLanes({kMd5Avx2Messages, 4, Md5LanesAvx2, Md5BlocksAvx2, MixLanesAvx2}, inputs, count,
                  head, out);
}

void DeriveCodesAvx512Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                            char* out) noexcept {
    DeriveInLanes({kMd5Avx512Messages, 3, Md5LanesAvx512, Md5BlocksAvx512, MixLanesAvx512}, inputs,
                  count, head, out);
}
#endif

}  // namespace quorvane
