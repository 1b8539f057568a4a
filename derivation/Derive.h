// The code derivation pipeline: input bytes and a six-byte prefix to a
// 15-character code.
#pragma once

#include <cstdint>

namespace quorvane {

// Writes the code of the length bytes at data with the first six bytes of
// prefix as head: prefix[0..5], the nine decimal digits that MixCode makes
// of the first nine hexadecimal digits of the MD5 digest of the data, NUL.
// Reads exactly length bytes of data (data may be null when length is 0)
// and exactly six bytes of prefix; out may alias either. Uses only stack
// memory.
void DeriveCode(const void* data, std::uint32_t length, const void* prefix, char out[16]) noexcept;

}  // namespace quorvane
