// The mixer engine for x86 processors with the SHA extensions (and SSE4.1,
// BMI1, BMI2): the SHA instructions run rounds 1, 3 and 4.
#include <immintrin.h>

#include "Engines.h"
#include "MixSteps.h"

namespace quorvane::mixer {
namespace {

#define QUORVANE_TARGET_SHA [[gnu::target("sha,sse4.1,bmi,bmi2")]]
// A 32-bit caller may leave the stack aligned to four bytes only, and the
// vector code keeps 16-byte values there.
#if defined(__i386__)
#define QUORVANE_ALIGN_STACK [[gnu::force_align_arg_pointer]]
#else
#define QUORVANE_ALIGN_STACK
#endif

// Words 4q .. 4q + 3 of block as 32-bit words, the first of them in the
// top lane, as the instructions take them.
template <std::size_t q>
QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE __m128i Quad(const Block& block) noexcept {
    constexpr std::size_t zero = 16;  // a byte of the second operand, all zeros
    return reinterpret_cast<__m128i>(
        __builtin_shufflevector(block, Block{}, 4 * q + 3, zero, zero, zero, 4 * q + 2, zero, zero,
                                zero, 4 * q + 1, zero, zero, zero, 4 * q, zero, zero, zero));
}

// Four steps with the round function and constant chosen by function, on
// words, from Quad: abcd holds A..D (A in the top lane), last the A..D of
// four steps before, whose A rotated is E. The instructions have the
// round functions and constants of rounds 1, 3 and 4 but not the
// MajorityInvMiddle of round 2, which runs one step at a time.
template <int function>
QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE void FourSteps(__m128i& abcd, __m128i& last,
                                                          __m128i words) noexcept {
    const __m128i wordsAndE = _mm_sha1nexte_epu32(last, words);
    last = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, wordsAndE, function);
}

// Round 0, 2 or 3 (counted from 0) on its words in blocks: the
// instructions number their round functions and constants the same way.
template <int round, std::size_t... q>
QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE void ShaRound(__m128i& abcd, __m128i& last,
                                                         const Block (&blocks)[5],
                                                         std::index_sequence<q...>) noexcept {
    constexpr std::size_t first = 5 * static_cast<std::size_t>(round);  // its first quad
    (FourSteps<round>(abcd, last, Quad<(first + q) % 4>(blocks[(first + q) / 4])), ...);
}

// Quads 0 and 1 (words 0-7) straight from the digest's first word, sooner
// than the expansion gives them: its bytes' high and low nibbles in turn.
QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE void FirstQuads(std::uint32_t word0, __m128i& quad0,
                                                           __m128i& quad1) noexcept {
    const __m128i bytes = _mm_cvtsi32_si128(int(word0));
    const __m128i digits =
        _mm_and_si128(_mm_unpacklo_epi8(_mm_srli_epi16(bytes, 4), bytes), _mm_set1_epi8(15));
    quad0 = _mm_shuffle_epi8(
        digits, _mm_set_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3));
    quad1 = _mm_shuffle_epi8(
        digits, _mm_set_epi8(-1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7));
}

// The chaining words as the instructions hold them: last is chosen so
// that its top lane rotated is e.
QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE void ToLanes(std::uint32_t a, std::uint32_t b,
                                                        std::uint32_t c, std::uint32_t d,
                                                        std::uint32_t e, __m128i& abcd,
                                                        __m128i& last) noexcept {
    abcd = _mm_set_epi32(int(a), int(b), int(c), int(d));
    last = _mm_insert_epi32(_mm_setzero_si128(), int(Rotl(e, 2)), 3);
}

QUORVANE_TARGET_SHA QUORVANE_ALWAYS_INLINE void FromLanes(__m128i abcd, __m128i last,
                                                          std::uint32_t& a, std::uint32_t& b,
                                                          std::uint32_t& c, std::uint32_t& d,
                                                          std::uint32_t& e) noexcept {
    a = std::uint32_t(_mm_extract_epi32(abcd, 3)), b = std::uint32_t(_mm_extract_epi32(abcd, 2));
    c = std::uint32_t(_mm_extract_epi32(abcd, 1)), d = std::uint32_t(_mm_cvtsi128_si32(abcd));
    e = Rotl(std::uint32_t(_mm_extract_epi32(last, 3)), 30);
}

// The 80 steps with the x86 SHA instructions.
QUORVANE_TARGET_SHA QUORVANE_ALIGN_STACK void MixSha(std::uint32_t word0, std::uint32_t word1,
                                                     const void* head, char output[16]) noexcept {
    const Expansion expansion(word0, word1);
    Block blocks[5];
    expansion.Words<0>(blocks[0]), expansion.Words<16>(blocks[1]), expansion.Words<32>(blocks[2]);
    expansion.Words<48>(blocks[3]), expansion.Words<64>(blocks[4]);
    constexpr auto fiveQuads = std::make_index_sequence<5>{};
    __m128i abcd, last;
    ToLanes(kMixIv[0], kMixIv[1], kMixIv[2], kMixIv[3], kMixIv[4], abcd, last);
    __m128i quad0, quad1;
    FirstQuads(word0, quad0, quad1);
    FourSteps<0>(abcd, last, quad0);
    FourSteps<0>(abcd, last, quad1);
    FourSteps<0>(abcd, last, Quad<2>(blocks[0]));
    FourSteps<0>(abcd, last, Quad<3>(blocks[0]));
    FourSteps<0>(abcd, last, Quad<0>(blocks[1]));
    std::uint32_t keyed[80];
    StoreKeyedWords<16>(expansion, keyed);
    StoreKeyedWords<32>(expansion, keyed);
    std::uint32_t a, b, c, d, e;
    FromLanes(abcd, last, a, b, c, d, e);
    Round<MajorityInvMiddle, 20>(a, b, c, d, e, KeyedWords{keyed});
    ToLanes(a, b, c, d, e, abcd, last);
    ShaRound<2>(abcd, last, blocks, fiveQuads);
    ShaRound<3>(abcd, last, blocks, fiveQuads);
    FromLanes(abcd, last, a, b, c, d, e);
    Finish(a, b, c, d, e, head, output);
}

}  // namespace

void ShaDigest(std::uint32_t word0, std::uint32_t word1, const void* head,
               char output[16]) noexcept {
    MixSha(word0, word1, head, output);
}

}  // namespace quorvane::mixer
