// The code mixer on many digests at once, one in each 32-bit lane of the
// vector registers (8 lanes with AVX2, 16 with AVX-512, 4 with WebAssembly
// SIMD128), taking the digests as the MD5 lanes engines leave them
// (digest/Md5Lanes.h). Built beside those engines; the processor must have
// the engine's instructions.
#pragma once

#include <cstddef>

#include "digest/Md5Lanes.h"

namespace quorvane {

// Writes the code of digest i to out[16 * i .. 16 * i + 15] for every i
// below count (at most the engine's number of messages, kMd5Avx2Messages
// or kMd5Avx512Messages): what MixDigest writes for that digest, with the
// six bytes at head as head or, when head is null, the first six bytes of
// messages[i] (every message then holds at least six).
void MixLanesAvx2(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                  const void* head, char* out) noexcept;
void MixLanesAvx512(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                    const void* head, char* out) noexcept;
void MixLanesSimd128(const Md5LaneDigests& digests, const Md5Message* messages, std::size_t count,
                     const void* head, char* out) noexcept;

}  // namespace quorvane
