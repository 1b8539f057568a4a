// What the processor and the operating system let the engines use. The
// only place that asks the processor (cpuid, xgetbv); one file per family
// of processors, chosen by the build.
#pragma once

namespace quorvane {

struct ProcessorFeatures {
    bool sha = false;     // SHA extensions with SSE4.1, BMI1 and BMI2
    bool avx2 = false;    // AVX2, with the AVX state enabled by the system
    bool avx512 = false;  // AVX-512 F, BW and VL, with the AVX-512 state enabled
};

// Read from the processor once, on the first call.
ProcessorFeatures Processor() noexcept;

}  // namespace quorvane
