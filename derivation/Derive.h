// The code derivation pipeline: input bytes and a six-byte prefix to a
// 15-character code.
#pragma once

#include <cstddef>
#include <cstdint>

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
struct CodeInput {
    const void* data;
    std::uint32_t length;
};

// Writes the code of inputs[i] to out[16 * i ... 16 * i + 15], for every i
// below count, exactly as DeriveCode does: with the six bytes at head as
// every code's head, or, when head is null, with each input's own first six
// bytes (every input then holds at least six). Reads only the bytes the
// inputs name; out must not overlap them. Uses only stack memory.
void DeriveCodes(const CodeInput* inputs, std::size_t count, const void* head, char* out) noexcept;

}  // namespace quorvane
