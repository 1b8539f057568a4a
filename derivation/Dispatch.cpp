// The choice of engines: the one place that asks the processor what it has
// (cpuid, xgetbv) and the one place that knows which engines the build has
// (QUORVANE_SHA_ENGINE and QUORVANE_LANES_ENGINES, set for this file alone
// by cmake/QuorvaneEngines.cmake; QUORVANE_SIMD128_ENGINE, set by
// cmake/QuorvaneWasm.cmake for the WebAssembly module that has the SIMD128
// lanes, which only engines that validate SIMD128 load). The processor is
// asked once; each call then tests a bit and calls its engine directly.
#include <atomic>

#include "Derive.h"
#include "Engines.h"
#include "MixCode.h"
#include "digest/Words.h"

#if !defined(QUORVANE_SHA_ENGINE) || !defined(QUORVANE_LANES_ENGINES)
#error "the build defines QUORVANE_SHA_ENGINE and QUORVANE_LANES_ENGINES for this file"
#endif
#define QUORVANE_X86_ENGINES (QUORVANE_SHA_ENGINE || QUORVANE_LANES_ENGINES)
#if !defined(QUORVANE_SIMD128_ENGINE)
#define QUORVANE_SIMD128_ENGINE 0
#endif

#if QUORVANE_X86_ENGINES
#include <cpuid.h>
#endif

namespace quorvane {
namespace {

// What the processor and the system let the engines use, as bits; kRead
// once they have been read.
enum Feature : unsigned {
    kSha = 1,     // SHA extensions with SSE4.1, BMI1 and BMI2
    kAvx2 = 2,    // AVX2, with the AVX state enabled by the system
    kAvx512 = 4,  // AVX-512 F, BW and VL, with the AVX-512 state enabled
    kRead = 8,
};

#if QUORVANE_X86_ENGINES
// The register state the system saves and restores (XCR0).
unsigned long long EnabledState() noexcept {
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

unsigned ReadProcessor() noexcept {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    const bool sse41 = ecx & bit_SSE4_1;
    const bool avx = (ecx & bit_OSXSAVE) && (ecx & bit_AVX);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
    unsigned features = 0;
    constexpr unsigned shaNeeds = bit_SHA | bit_BMI | bit_BMI2;
    if (sse41 && (ebx & shaNeeds) == shaNeeds) features |= kSha;
    if (!avx) return features;
    // XMM and YMM state; then the opmask and both halves of the ZMM state.
    const unsigned long long state = EnabledState();
    if ((state & 0x6) == 0x6 && (ebx & bit_AVX2)) {
        features |= kAvx2;
        constexpr unsigned avx512Needs = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
        if ((state & 0xE6) == 0xE6 && (ebx & avx512Needs) == avx512Needs) features |= kAvx512;
    }
    return features;
}
#else
unsigned ReadProcessor() noexcept { return 0; }
#endif

// Without a guarded static: the Windows DLL runs without the C++ runtime's
// start-up. A race only reads the processor twice.
constinit std::atomic<unsigned> known{0};

QUORVANE_ALWAYS_INLINE unsigned Features() noexcept {
    unsigned features = known.load(std::memory_order_relaxed);
    if (features == 0) [[unlikely]] {
        features = ReadProcessor() | kRead;
        known.store(features, std::memory_order_relaxed);
    }
    return features;
}

// The engines the entry points take: the same that FastestMixEngine and
// FastestCodeEngine report.
QUORVANE_ALWAYS_INLINE MixEngine ChosenMixer() noexcept {
    return QUORVANE_SHA_ENGINE && (Features() & kSha) ? MixEngine::kShaExtensions
                                                      : MixEngine::kPortable;
}

QUORVANE_ALWAYS_INLINE CodeEngine ChosenCoder() noexcept {
    if (QUORVANE_SIMD128_ENGINE) return CodeEngine::kSimd128Lanes;
    if (!QUORVANE_LANES_ENGINES) return CodeEngine::kPerRecord;
    const unsigned features = Features();
    return features & kAvx512 ? CodeEngine::kAvx512Lanes
           : features & kAvx2 ? CodeEngine::kAvx2Lanes
                              : CodeEngine::kPerRecord;
}

QUORVANE_ALWAYS_INLINE void Mix(MixEngine engine, std::uint32_t word0, std::uint32_t word1,
                                const void* head, char output[16]) noexcept {
#if QUORVANE_SHA_ENGINE
    if (engine == MixEngine::kShaExtensions) return mixer::ShaDigest(word0, word1, head, output);
#endif
    (void)engine;
    mixer::PortableDigest(word0, word1, head, output);
}

QUORVANE_ALWAYS_INLINE void Code(CodeEngine engine, const CodeInput* inputs, std::size_t count,
                                 const void* head, char* out) noexcept {
#if QUORVANE_LANES_ENGINES
    if (engine == CodeEngine::kAvx512Lanes) return DeriveCodesAvx512Lanes(inputs, count, head, out);
    if (engine == CodeEngine::kAvx2Lanes) return DeriveCodesAvx2Lanes(inputs, count, head, out);
#endif
#if QUORVANE_SIMD128_ENGINE
    if (engine == CodeEngine::kSimd128Lanes)
        return DeriveCodesSimd128Lanes(inputs, count, head, out);
#endif
    (void)engine;
    DeriveCodesPerRecord(inputs, count, head, out);
}

}  // namespace

bool MixEngineAvailable(MixEngine engine) noexcept {
    switch (engine) {
        case MixEngine::kPortable: return true;
        case MixEngine::kShaExtensions: return QUORVANE_SHA_ENGINE && (Features() & kSha);
    }
    return false;
}

MixEngine FastestMixEngine() noexcept { return ChosenMixer(); }

void MixDigestWith(MixEngine engine, const unsigned char digest[16], const void* head,
                   char output[16]) noexcept {
    Mix(engine, Load32Le(digest), Load32Le(digest + 4), head, output);
}

void MixDigest(const unsigned char digest[16], const void* head, char output[16]) noexcept {
    Mix(ChosenMixer(), Load32Le(digest), Load32Le(digest + 4), head, output);
}

void MixDigestWords(std::uint32_t word0, std::uint32_t word1, const void* head,
                    char output[16]) noexcept {
    Mix(ChosenMixer(), word0, word1, head, output);
}

bool CodeEngineAvailable(CodeEngine engine) noexcept {
    switch (engine) {
        case CodeEngine::kPerRecord: return true;
        case CodeEngine::kAvx2Lanes: return QUORVANE_LANES_ENGINES && (Features() & kAvx2);
        case CodeEngine::kAvx512Lanes: return QUORVANE_LANES_ENGINES && (Features() & kAvx512);
        case CodeEngine::kSimd128Lanes: return QUORVANE_SIMD128_ENGINE;
    }
    return false;
}

CodeEngine FastestCodeEngine() noexcept { return ChosenCoder(); }

void DeriveCodesWith(CodeEngine engine, const CodeInput* inputs, std::size_t count,
                     const void* head, char* out) noexcept {
    Code(engine, inputs, count, head, out);
}

void DeriveCodes(const CodeInput* inputs, std::size_t count, const void* head, char* out) noexcept {
    Code(ChosenCoder(), inputs, count, head, out);
}

}  // namespace quorvane
