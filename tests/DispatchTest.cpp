// The engines the dispatch chooses are the fastest this processor has,
// judged from the processor's own cpuid answers, read here anew with the
// instruction itself (bit numbers from the processor manuals), and from
// what the compiler targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "derivation/Derive.h"
#include "derivation/MixCode.h"

namespace {

using quorvane::CodeEngine;
using quorvane::MixEngine;

struct Has {
    bool sha = false, avx2 = false, avx512 = false;
};

#if defined(__i386__) || defined(__x86_64__)
struct Registers {
    std::uint32_t eax, ebx, ecx, edx;
};

Registers Cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0) {
    Registers r;
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

bool Bit(std::uint32_t word, int bit) { return (word >> bit & 1) != 0; }

// What the processor answers, and the state the system saves (XCR0).
Has ProcessorHas() {
    Has has;
    if (Cpuid(0).eax < 7) return has;
    const Registers one = Cpuid(1), seven = Cpuid(7, 0);
    const bool sse41 = Bit(one.ecx, 19), osxsave = Bit(one.ecx, 27), avx = Bit(one.ecx, 28);
    has.sha = sse41 && Bit(seven.ebx, 29) && Bit(seven.ebx, 3) && Bit(seven.ebx, 8);  // SHA, BMI1, BMI2
    if (!osxsave || !avx) return has;
    std::uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const bool ymm = (low & 0x6) == 0x6, zmm = (low & 0xE6) == 0xE6;
    has.avx2 = ymm && Bit(seven.ebx, 5);
    has.avx512 = has.avx2 && zmm && Bit(seven.ebx, 16) && Bit(seven.ebx, 30) && Bit(seven.ebx, 31);  // F, BW, VL
    return has;
}
#else
Has ProcessorHas() { return {}; }
#endif

// The engines a build for this target has: the SHA engine on x86, the
// lanes engines on x86-64 other than Windows.
#if defined(__i386__) || defined(__x86_64__)
constexpr bool kBuiltSha = true;
#else
constexpr bool kBuiltSha = false;
#endif
#if defined(__x86_64__) && !defined(_WIN32)
constexpr bool kBuiltLanes = true;
#else
constexpr bool kBuiltLanes = false;
#endif

TEST(Dispatch, TakesTheFastestEnginesThisProcessorHas) {
    const Has has = ProcessorHas();
    const bool sha = kBuiltSha && has.sha, avx2 = kBuiltLanes && has.avx2,
               avx512 = kBuiltLanes && has.avx512;
    std::printf("processor: SHA %d, AVX2 %d, AVX-512 %d\n", has.sha, has.avx2, has.avx512);

    EXPECT_EQ(quorvane::MixEngineAvailable(MixEngine::kShaExtensions), sha);
    EXPECT_TRUE(quorvane::MixEngineAvailable(MixEngine::kPortable));
    EXPECT_EQ(quorvane::FastestMixEngine(), sha ? MixEngine::kShaExtensions : MixEngine::kPortable);

    EXPECT_EQ(quorvane::CodeEngineAvailable(CodeEngine::kAvx2Lanes), avx2);
    EXPECT_EQ(quorvane::CodeEngineAvailable(CodeEngine::kAvx512Lanes), avx512);
    EXPECT_TRUE(quorvane::CodeEngineAvailable(CodeEngine::kPerRecord));
    EXPECT_EQ(quorvane::FastestCodeEngine(), avx512 ? CodeEngine::kAvx512Lanes
                                             : avx2 ? CodeEngine::kAvx2Lanes
                                                    : CodeEngine::kPerRecord);
}

}  // namespace
