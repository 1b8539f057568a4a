// DeriveCodes on the lanes engines (x86-64 ELF systems; SIMD128 in the
// WebAssembly module, instead of the x86 ones): inputs of up to 55 bytes
// are gathered in batches and coded by the MD5 and mixer lanes engines of
// one instruction set; longer ones by DeriveCode. The contract is
// DeriveCodes'; the processor must have the instructions.
#pragma once

#include <cstddef>

#include "Derive.h"

namespace quorvane {

void DeriveCodesAvx2Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                          char* out) noexcept;
void DeriveCodesAvx512Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                            char* out) noexcept;
// WebAssembly with SIMD128, 4 lanes (the JavaScript package's module).
void DeriveCodesSimd128Lanes(const CodeInput* inputs, std::size_t count, const void* head,
                             char* out) noexcept;

}  // namespace quorvane
