// MD5 of many short messages at once, one message in each 32-bit lane of
// the vector registers: 8 lanes with AVX2, 16 with AVX-512, 4 with
// WebAssembly SIMD128, three groups of lanes interleaved. The x86 engines
// are built for x86-64 ELF systems only (the build leaves them out
// elsewhere), and callers check the processor first (see
// derivation/Processor.h); the SIMD128 engine only into the WebAssembly
// module that needs it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// One message: length bytes at data (data may be null when length is 0).
struct Md5Message {
    const void* data;
    std::uint32_t length;
};

// The longest message whose padding fits in the same 64-byte block.
inline constexpr std::uint32_t kMd5OneBlock = 55;

// Messages per call of each engine.
inline constexpr std::size_t kMd5Simd128Messages = 12;
inline constexpr std::size_t kMd5Avx2Messages = 24;
inline constexpr std::size_t kMd5Avx512Messages = 48;
inline constexpr std::size_t kMd5LanesMost = kMd5Avx512Messages;

// What an engine writes for message i: digest[k][i] is digest word k
// (A, B, C, D: digest bytes 4k .. 4k + 3, least significant first), and
// first[k][i] is message word k (bytes 4k .. 4k + 3 as a little-endian
// word, zeros beyond the message's length), for k = 0, 1.
struct Md5LaneDigests {
    std::uint32_t digest[4][kMd5LanesMost];
    std::uint32_t first[2][kMd5LanesMost];
};

// The digests of messages[0 .. count - 1], count at most the engine's
// number of messages. pieces (1 to 4) is the number of 16-byte pieces the
// longest of them spans: every length is below 16 * pieces and at most
// kMd5OneBlock. Reads exactly the bytes the messages name: the AVX-512
// engine with masked loads, the AVX2 engine with loads that stay inside
// them. The processor must have the engine's instructions.
void Md5LanesAvx2(const Md5Message* messages, std::size_t count, unsigned pieces,
                  Md5LaneDigests& out) noexcept;
void Md5LanesAvx512(const Md5Message* messages, std::size_t count, unsigned pieces,
                    Md5LaneDigests& out) noexcept;
// WebAssembly with SIMD128 (the JavaScript package's module): 4 lanes, with
// loads that stay inside the messages.
void Md5LanesSimd128(const Md5Message* messages, std::size_t count, unsigned pieces,
                     Md5LaneDigests& out) noexcept;

}  // namespace quorvane
