// The engines that Dispatch.cpp chooses among, one file each; internal to
// derivation/. Each is built for the targets its comment names and runs on
// the processors that have what it needs; none of them asks the processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/Md5Lanes.h"

namespace quorvane {

namespace mixer {

// What MixDigestWords writes (MixCode.h).
// MixPortable.cpp: any processor.
void PortableDigest(std::uint32_t word0, std::uint32_t word1, const void* head,
                    char output[16]) noexcept;
// MixSha.cpp: the targets cmake/QuorvaneEngines.cmake names for it;
// processors with the SHA extensions, SSE4.1, BMI1 and BMI2.
void ShaDigest(std::uint32_t word0, std::uint32_t word1, const void* head,
               char output[16]) noexcept;

}  // namespace mixer

// What DeriveCodes writes (Derive.h; its CodeInput is an Md5Message).
// Derive.cpp: any processor, one DeriveCode per input.
void DeriveCodesPerRecord(const Md5Message* inputs, std::size_t count, const void* head,
                          char* out) noexcept;
// DeriveLanes.cpp with the MD5 and mixer lanes engines of one instruction
// set: the targets cmake/QuorvaneEngines.cmake names for the lanes
// engines; processors with AVX2, or with AVX-512 F, BW and VL.
void DeriveCodesAvx2Lanes(const Md5Message* inputs, std::size_t count, const void* head,
                          char* out) noexcept;
void DeriveCodesAvx512Lanes(const Md5Message* inputs, std::size_t count, const void* head,
                            char* out) noexcept;
// DeriveLanes.cpp with the SIMD128 lanes engines: the WebAssembly module
// that takes them (cmake/QuorvaneWasm.cmake); engines that validate SIMD128.
void DeriveCodesSimd128Lanes(const Md5Message* inputs, std::size_t count, const void* head,
                             char* out) noexcept;

}  // namespace quorvane
