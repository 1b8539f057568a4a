// The code derivation pipeline: input bytes and a six-byte prefix to a
// 15-character code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/Md5Lanes.h"

namespace quorvane {

// Writes the code of the length bytes at data with the first six bytes of
// prefix as head: prefix[0..5], the nine decimal digits that MixCode makes
// of the first nine hexadecimal digits of the MD5 digest of the data, NUL.
// Reads exactly length bytes of data (data may be null when length is 0)
// and exactly six bytes of prefix; out may alias either. Uses only stack
// memory.
void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept;

// One input of DeriveCodes: length bytes at data (data may be null when
// length is 0).
using CodeInput = Md5Message;

// Writes the code of inputs[i] to out[16 * i ... 16 * i + 15], for every i
// below count, exactly as DeriveCode does: with the six bytes at head as
// every code's head, or, when head is null, with each input's own first six
// bytes (every input then holds at least six). Reads only the bytes the
// inputs name (no slack is needed after them); out must not overlap them.
// Uses only stack memory (some tens of KiB). Takes the fastest engine the
// processor has: the more inputs a call holds, the less each costs.
void DeriveCodes(const CodeInput* inputs, std::size_t count, const void* head, char* out) noexcept;

// The ways DeriveCodes can run; all give the same codes.
enum class CodeEngine {
    kPerRecord,     // DeriveCode for every input, on any processor
    kAvx2Lanes,     // many inputs at once in the 8 lanes of AVX2
    kAvx512Lanes,   // the same in the 16 lanes of AVX-512 F, BW and VL
    kSimd128Lanes,  // the same in the 4 lanes of WebAssembly SIMD128
};

// Whether engine can run here: built for this target, and the processor
// and the system support its instructions.
bool CodeEngineAvailable(CodeEngine engine) noexcept;

// The engine DeriveCodes takes.
CodeEngine FastestCodeEngine() noexcept;

// DeriveCodes on the given engine, which must be available.
void DeriveCodesWith(CodeEngine engine, const CodeInput* inputs, std::size_t count,
                     const void* head, char* out) noexcept;

}  // namespace quorvane
