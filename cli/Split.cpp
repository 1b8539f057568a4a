// The choice of splitting engine. Which vector engines the build has is
// told to this file alone (QUORVANE_SPLIT_VECTORS); whether the processor
// runs them, the derivation's own engine choice knows: the AVX2 and AVX-512
// lanes engines need what the splitters need, and more.
#include "Split.h"

#include <initializer_list>

#include "SplitEngines.h"

#if !defined(QUORVANE_SPLIT_VECTORS)
#error "the build defines QUORVANE_SPLIT_VECTORS for this file"
#endif

namespace cli {

bool SplitEngineAvailable(SplitEngine engine) noexcept {
    switch (engine) {
        case SplitEngine::kPortable: return true;
        case SplitEngine::kAvx2:
            return QUORVANE_SPLIT_VECTORS &&
                   quorvane::CodeEngineAvailable(quorvane::CodeEngine::kAvx2Lanes);
        case SplitEngine::kAvx512:
            return QUORVANE_SPLIT_VECTORS &&
                   quorvane::CodeEngineAvailable(quorvane::CodeEngine::kAvx512Lanes);
    }
    return false;
}

SplitEngine FastestSplitEngine() noexcept {
    for (const SplitEngine engine : {SplitEngine::kAvx512, SplitEngine::kAvx2})
        if (SplitEngineAvailable(engine)) return engine;
    return SplitEngine::kPortable;
}

std::size_t SplitRecordsWith(SplitEngine engine, const char*& from, const char* end,
                             char terminator, bool stripCr, quorvane::CodeInput* records,
                             std::size_t capacity) noexcept {
#if QUORVANE_SPLIT_VECTORS
    if (engine == SplitEngine::kAvx512)
        return SplitAvx512(from, end, terminator, stripCr, records, capacity);
    if (engine == SplitEngine::kAvx2)
        return SplitAvx2(from, end, terminator, stripCr, records, capacity);
#endif
    (void)engine;
    return SplitPortable(from, end, terminator, stripCr, records, capacity);
}

std::size_t SplitRecords(const char*& from, const char* end, char terminator, bool stripCr,
                         quorvane::CodeInput* records, std::size_t capacity) noexcept {
    static const SplitEngine engine = FastestSplitEngine();
    return SplitRecordsWith(engine, from, end, terminator, stripCr, records, capacity);
}

}  // namespace cli
