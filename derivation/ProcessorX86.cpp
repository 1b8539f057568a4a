#include <cpuid.h>

#include <atomic>

#include "Processor.h"

namespace quorvane {
namespace {

// The register state the system saves and restores (XCR0).
unsigned long long EnabledState() noexcept {
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

ProcessorFeatures Read() noexcept {
    ProcessorFeatures f;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    const bool sse41 = ecx & bit_SSE4_1;
    const bool avx = (ecx & bit_OSXSAVE) && (ecx & bit_AVX);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return f;
    constexpr unsigned shaNeeds = bit_SHA | bit_BMI | bit_BMI2;
    f.sha = sse41 && (ebx & shaNeeds) == shaNeeds;
    if (!avx) return f;
    // XMM and YMM state; then the opmask and both halves of the ZMM state.
    const unsigned long long state = EnabledState();
    f.avx2 = (state & 0x6) == 0x6 && (ebx & bit_AVX2);
    constexpr unsigned avx512Needs = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    f.avx512 = f.avx2 && (state & 0xE6) == 0xE6 && (ebx & avx512Needs) == avx512Needs;
    return f;
}

// Without a guarded static: the Windows DLL runs without the C++ runtime's
// start-up. A race only reads the processor twice.
constinit std::atomic<int> known{-1};

}  // namespace

ProcessorFeatures Processor() noexcept {
    int bits = known.load(std::memory_order_relaxed);
    if (bits < 0) {
        const ProcessorFeatures f = Read();
        bits = int{f.sha} | int{f.avx2} << 1 | int{f.avx512} << 2;
        known.store(bits, std::memory_order_relaxed);
    }
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

}  // namespace quorvane
