// Code mixer: turns the nine hexadecimal digits in the body of a
// 15-character code into nine decimal digits.
//
// A 15-character code is a 16-byte buffer: characters 0-5 are the head
// (opaque bytes), 6-14 the body, 15 is NUL.
#pragma once

#include <cstdint>

namespace quorvane {

// Five chaining words A, B, C, D, E.
using MixState = std::uint32_t[5];

inline constexpr std::uint32_t kMixIv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                            0xC3D2E1F0};

// The round constants of steps 0-19, 20-39, 40-59 and 60-79.
inline constexpr std::uint32_t kMixRoundConstants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC,
                                                        0xCA62C1D6};

// The round functions, written with few operations and with b, the word
// a step produces last, entering last; the two majorities as sums of two
// terms that share no bits, so that the term without b can be added while
// b is still being computed. The comments give their plain definitions.

// (b AND c) OR (NOT b AND d)
constexpr std::uint32_t Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return d ^ (b & (c ^ d));
}
// Majority of b, NOT c and d: (b AND NOT c) OR (b AND d) OR (NOT c AND d)
constexpr std::uint32_t MajorityInvMiddle(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (d & ~c) + (b & ~(c ^ d));
}
// (b AND c) OR (b AND d) OR (c AND d)
constexpr std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (c & d) + (b & (c ^ d));
}
// b XOR c XOR d
constexpr std::uint32_t Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return b ^ (c ^ d);
}

// The mixer in its plain form, stage by stage. The derivation itself runs
// MixDigest, which gives the same digits by faster ways.

// Schedule: words[0..8] are the values of body characters 6-14 of code
// (c - 55 for c >= 'A', else c - 48, wrapping), words[9..79] follow from
// W[t] = W[t-1] ^ W[t-4] ^ W[t-6] ^ W[t-9]. The body is read as it stands
// (MixCode upper-cases it first).
void MixSchedule(const char code[16], std::uint32_t words[80]) noexcept;

// Twenty compression steps each, with the round functions Choose,
// MajorityInvMiddle, Majority and Parity and SHA-1's round constants.
// words points at the round's 20 schedule words; outState receives the
// final A..E, without feed-forward. inState and outState may not overlap.
void MixRound1(const MixState inState, const std::uint32_t* words, MixState outState) noexcept;
void MixRound2(const MixState inState, const std::uint32_t* words, MixState outState) noexcept;
void MixRound3(const MixState inState, const std::uint32_t* words, MixState outState) noexcept;
void MixRound4(const MixState inState, const std::uint32_t* words, MixState outState) noexcept;

// Upper-cases characters 6-14 of input in place (ASCII letters only), then
// writes to output: input's head, the nine decimal digits derived from the
// body, NUL. input and output may be the same buffer.
void MixCode(char input[16], char output[16]) noexcept;

// What MixCode writes for a code with head[0..5] as head and the first
// nine hexadecimal digits of digest, upper case, as body; without building
// that code. head may be output. Takes the fastest engine the processor
// has.
void MixDigest(const unsigned char digest[16], const void* head, char output[16]) noexcept;

// MixDigest for the digest whose first two words (bytes 0-3 and 4-7, each
// least significant byte first) are word0 and word1.
void MixDigestWords(std::uint32_t word0, std::uint32_t word1, const void* head,
                    char output[16]) noexcept;

// The ways MixDigest can run; all give the same digits.
enum class MixEngine {
    kPortable,       // plain C++, on any processor
    kShaExtensions,  // x86 with the SHA extensions, SSE4.1, BMI1 and BMI2
};

// Whether engine can run here: built for this target, and the processor
// has its instructions.
bool MixEngineAvailable(MixEngine engine) noexcept;

// The engine MixDigest takes.
MixEngine FastestMixEngine() noexcept;

// MixDigest on the given engine, which must be available.
void MixDigestWith(MixEngine engine, const unsigned char digest[16], const void* head,
                   char output[16]) noexcept;

}  // namespace quorvane
