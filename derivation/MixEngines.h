// The mixer engines behind MixCodeWith and MixDigestWith, one file each.
// Internal to derivation/. Each takes schedule words 0-8 in first and the
// same digit values packed in sources: one word each for a code's body,
// two a byte (the even word in the high nibble) for a digest; and writes
// head's six bytes (which may overlap output), the nine digits and NUL.
#pragma once

#include <cstdint>

namespace quorvane::mixer {

void PortableCode(const std::uint32_t first[9], const std::int16_t sources[9], const void* head,
                  char output[16]) noexcept;
void PortableDigest(const std::uint32_t first[9], const std::uint8_t sources[5], const void* head,
                    char output[16]) noexcept;

// x86 only, and only where the processor has the SHA extensions, SSE4.1,
// BMI1 and BMI2.
void ShaCode(const std::uint32_t first[9], const std::int16_t sources[9], const void* head,
             char output[16]) noexcept;
void ShaDigest(const std::uint32_t first[9], const std::uint8_t sources[5], const void* head,
               char output[16]) noexcept;

}  // namespace quorvane::mixer
