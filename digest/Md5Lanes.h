// MD5 of many short messages at once, one message in each 32-bit lane of
// the vector registers: 8 lanes with AVX2, 16 with AVX-512, 4 with
// WebAssembly SIMD128. The x86 engines are built for the targets that
// cmake/QuorvaneEngines.cmake names, the SIMD128 engine into the
// WebAssembly module that takes it (cmake/QuorvaneWasm.cmake); the
// processor must have the engine's instructions.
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

// Messages per call of each engine: groups of lanes, as many as the
// engine interleaves best (AVX-512: 5 groups of 16; 6 would spill).
inline constexpr std::size_t kMd5Simd128Messages = 12;
inline constexpr std::size_t kMd5Avx2Messages = 24;
inline constexpr std::size_t kMd5Avx512Messages = 80;
inline constexpr std::size_t kMd5LanesMost = kMd5Avx512Messages;

// What an engine writes for message i: digest[k][i] is digest word k (A,
// B, C, D: digest bytes 4k .. 4k + 3, least significant first).
struct alignas(64) Md5LaneDigests {
    std::uint32_t digest[4][kMd5LanesMost];
};

// The digests of messages[0 .. count - 1], count at most the engine's
// number of messages. pieces (1 to 4) is the number of 16-byte pieces the
// longest of them spans: every length is below 16 * pieces and at most
// kMd5OneBlock. Reads exactly the bytes the messages name.
void Md5LanesAvx2(const Md5Message* messages, std::size_t count, unsigned pieces,
                  Md5LaneDigests& out) noexcept;
void Md5LanesAvx512(const Md5Message* messages, std::size_t count, unsigned pieces,
                    Md5LaneDigests& out) noexcept;
void Md5LanesSimd128(const Md5Message* messages, std::size_t count, unsigned pieces,
                     Md5LaneDigests& out) noexcept;

// The longest message the engines below take.
inline constexpr std::uint32_t kMd5LanesLongest = 4096;

// The number of 64-byte blocks MD5 digests for a message of length bytes,
// its padding included.
constexpr std::uint32_t Md5Blocks(std::uint32_t length) noexcept { return (length + 8) / 64 + 1; }

// The same for messages[0 .. count - 1] of any lengths up to
// kMd5LanesLongest that all span the same number of blocks (Md5Blocks of
// every length is blocks), the state carried from block to block in the
// registers. Reads exactly the bytes the messages name.
void Md5BlocksAvx2(const Md5Message* messages, std::size_t count, unsigned blocks,
                   Md5LaneDigests& out) noexcept;
void Md5BlocksAvx512(const Md5Message* messages, std::size_t count, unsigned blocks,
                     Md5LaneDigests& out) noexcept;
void Md5BlocksSimd128(const Md5Message* messages, std::size_t count, unsigned blocks,
                      Md5LaneDigests& out) noexcept;

}  // namespace quorvane
