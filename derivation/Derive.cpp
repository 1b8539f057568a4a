/*
 * Turns inputs into 16-byte codes by hashing each and mixing the digest with a six-byte head.
 * Batches go to the widest engine the build and processor offer, or else through the single-input
 * path one by one.
 */
#include "Derive.h"

#include <initializer_list>

#include "DeriveLanes.h"
#include "MixCode.h"
#include "Processor.h"
#include "digest/Hash.h"

namespace quorvane {
namespace {

void DerivePerRecord(const CodeInput* inputs, std::size_t count, const void* head,
                     char* out) noexcept {
    // A null head makes each input supply its own, so its data must then hold at least six bytes.
    for (std::size_t i = 0; i < count; ++i, out += 16)
        DeriveCode(inputs[i].data, inputs[i].length, head ? head : inputs[i].data, out);
}

}  // namespace

void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept {
    unsigned char digest[16];
    // The digest is finished in a local before out is written, so out may overlap data.
    Md5Context::Digest(data, length, digest);
    // The mixer takes the digits straight from the digest; the
    // intermediate code would carry the same nine digits.
    MixDigest(digest, prefix, out);
}

bool CodeEngineAvailable(CodeEngine engine) noexcept {
    switch (engine) {
        case CodeEngine::kPerRecord:
            return true;
        case CodeEngine::kAvx2Lanes:
            return QUORVANE_LANE_ENGINES && Processor().avx2;
        case CodeEngine::kAvx512Lanes:
            return QUORVANE_LANE_ENGINES && Processor().avx512;
    }
    // Reached for a value outside the enumerators.
    return false;
}

CodeEngine FastestCodeEngine() noexcept {
    // Order matters: the first available engine wins, so the widest comes first.
    for (const CodeEngine engine : {CodeEngine::kAvx512Lanes, CodeEngine::kAvx2Lanes})
        if (CodeEngineAvailable(engine)) return engine;
    return CodeEngine::kPerRecord;
}

void DeriveCodesWith(CodeEngine engine, const CodeInput* inputs, std::size_t count,
                     const void* head, char* out) noexcept {
#if QUORVANE_LANE_ENGINES
    // Availability is not checked here; an engine the processor lacks would run instructions it
    // cannot execute.
    if (engine == CodeEngine::kAvx512Lanes) return DeriveCodesAvx512Lanes(inputs, count, head, out);
    if (engine == CodeEngine::kAvx2Lanes) return DeriveCodesAvx2Lanes(inputs, count, head, out);
#endif
    (void)engine;
    DerivePerRecord(inputs, count, head, out);
}

void DeriveCodes(const CodeInput* inputs, std::size_t count, const void* head, char* out) noexcept {
    DeriveCodesWith(FastestCodeEngine(), inputs, count, head, out);
}

}  // namespace quorvane
