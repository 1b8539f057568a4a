// Building blocks of the mixer engines (MixPortable.cpp, MixSha.cpp): the
// scalar steps, the schedule expanded in vector registers from the digest's
// nine digits, and the digits of the result. Internal to derivation/.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "MixCode.h"
#include "digest/Words.h"

// Whether MixPortable takes schedule words from the vector code. By
// default only where the target has vector registers: elsewhere the
// compiler would emulate the vectors at a high cost. Defined as 1, it
// takes them on any target that has GCC's vector extensions, so that the
// vector code can be tested there (the build's QUORVANE_VECTOR_SCHEDULE).
#if !defined(QUORVANE_VECTOR_SCHEDULE)
#if defined(__SSE2__) || defined(__ARM_NEON)
#define QUORVANE_VECTOR_SCHEDULE 1
#else
#define QUORVANE_VECTOR_SCHEDULE 0
#endif
#endif

namespace quorvane::mixer {

using RoundFunction = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

inline constexpr auto& kRoundConstants = kMixRoundConstants;

// One step on the working words a..e; wk is the step's schedule word plus
// its round constant. The new word is formed in e and the names are
// rotated, so that a..e name A..E again; once the steps are unrolled the
// rotation costs nothing. The rotation of a, the newest word, is added
// last: it alone stands between one step and the next.
template <RoundFunction f>
QUORVANE_ALWAYS_INLINE void Step(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                 std::uint32_t& d, std::uint32_t& e, std::uint32_t wk) noexcept {
    e += f(b, c, d) + wk;
    QUORVANE_SUM_BARRIER(e);
    e += Rotl(a, 5);
    b = Rotl(b, 30);
    std::swap(a, e), std::swap(b, e), std::swap(c, e), std::swap(d, e);
}

// Steps first .. first + 19; words.At<t>() is schedule word t plus its
// round constant.
template <RoundFunction f, std::size_t first, class Words, std::size_t... t>
QUORVANE_ALWAYS_INLINE void Steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                  std::uint32_t& d, std::uint32_t& e, const Words& words,
                                  std::index_sequence<t...>) noexcept {
    (Step<f>(a, b, c, d, e, words.template At<first + t>()), ...);
}

template <RoundFunction f, std::size_t first, class Words>
QUORVANE_ALWAYS_INLINE void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                  std::uint32_t& d, std::uint32_t& e, const Words& words) noexcept {
    Steps<f, first>(a, b, c, d, e, words, std::make_index_sequence<20>{});
}

// Schedule words that already hold their round's constant.
struct KeyedWords {
    const std::uint32_t* w;

    template <std::size_t t>
    QUORVANE_ALWAYS_INLINE std::uint32_t At() const noexcept {
        return w[t];
    }
};

// Every schedule word is the XOR of some of the first nine: bit j of
// kTerms[t] tells whether word j is among those of word t.
constexpr auto kTerms = [] {
    std::array<std::uint16_t, 80> terms{};
    for (std::size_t t = 0; t < 80; ++t)
        terms[t] = static_cast<std::uint16_t>(
            t < 9 ? 1u << t : terms[t - 1] ^ terms[t - 4] ^ terms[t - 6] ^ terms[t - 9]);
    return terms;
}();

// The first nine words are the digest's first nine hexadecimal digits, two
// to a byte, the even word in the high nibble: bytes 0-3 of the digest are
// its first word, byte 4 the low byte of its second. kTermMasks[i][t]: the bits
// of digest byte i (0 to 4) that enter word t.
constexpr auto kTermMasks = [] {
    std::array<std::array<std::uint8_t, 80>, 5> masks{};
    for (std::size_t j = 0; j < 9; ++j)
        for (std::size_t t = 0; t < 80; ++t)
            if (kTerms[t] >> j & 1)
                masks[j / 2][t] |= static_cast<std::uint8_t>(j % 2 ? 0x0F : 0xF0);
    return masks;
}();

// Sixteen bytes of words; vector registers where the target has them.
template <class Word>
struct VectorOf {
    using Type [[gnu::vector_size(16)]] = Word;
};
template <class Word>
using Vector = typename VectorOf<Word>::Type;

// Sixteen schedule words, one a byte.
using Block = Vector<std::uint8_t>;

// The schedule, sixteen words at a time, from the digest's first nine
// hexadecimal digits.
class Expansion {
public:
    QUORVANE_ALWAYS_INLINE Expansion(std::uint32_t word0, std::uint32_t word1) noexcept {
        for (std::size_t i = 0; i < 5; ++i) {
            const auto byte = static_cast<std::uint8_t>(i < 4 ? word0 >> 8 * i : word1);
            sources_[i] = Block{} + byte;
        }
    }

    // Words first .. first + 15. (Vectors leave the functions here through
    // references, not as values: on targets whose calling convention
    // passes no vectors the functions' types stay the same.)
    template <std::size_t first>
    QUORVANE_ALWAYS_INLINE void Words(Block& words) const noexcept {
        Block sum{};
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            Block mask;
            std::memcpy(&mask, &kTermMasks[i][first], sizeof mask);
            sum ^= sources_[i] & mask;
        }
        words = (sum ^ sum >> 4) & 15;
    }

private:
    std::array<Block, kTermMasks.size()> sources_;
};

// Lanes base .. base + n / 2 - 1 of v, each followed by a zero lane.
template <std::size_t base, class Narrow, class Wide, std::size_t... i>
QUORVANE_ALWAYS_INLINE void InterleaveZeros(const Narrow& v, Wide& wide,
                                            std::index_sequence<i...>) noexcept {
    constexpr std::size_t n = sizeof...(i);
    wide = reinterpret_cast<Wide>(
        __builtin_shufflevector(v, Narrow{}, (i % 2 ? n : 0) + base + i / 2 ...));
}

// Lanes base .. base + n - 1 of v, each converted to one of the n lanes of
// wide.
template <std::size_t base, class Narrow, class Wide, std::size_t... i>
QUORVANE_ALWAYS_INLINE void ConvertLanes(const Narrow& v, Wide& wide,
                                         std::index_sequence<i...>) noexcept {
    wide = __builtin_convertvector(__builtin_shufflevector(v, v, base + i...), Wide);
}

// The lanes of v in twice their width, the first half of them or the
// second: the same values in any byte order. Where the lowest byte comes
// first, a lane followed by a zero lane is the wider lane (the unpack
// instructions); elsewhere each lane is converted.
template <bool second, class Narrow, class Wide>
QUORVANE_ALWAYS_INLINE void Widen(const Narrow& v, Wide& wide) noexcept {
    constexpr std::size_t n = sizeof(Narrow) / sizeof(v[0]), base = second ? n / 2 : 0;
    if constexpr (std::endian::native == std::endian::little)
        InterleaveZeros<base>(v, wide, std::make_index_sequence<n>{});
    else
        ConvertLanes<base>(v, wide, std::make_index_sequence<n / 2>{});
}

// Stores words first .. first + 15 of the schedule at out[first..] as
// 32-bit words, each plus the constant of its round.
template <std::size_t first>
QUORVANE_ALWAYS_INLINE void StoreKeyedWords(const Expansion& expansion,
                                            std::uint32_t out[80]) noexcept {
    Block block;
    expansion.Words<first>(block);
    Vector<std::uint16_t> halves[2];
    Widen<false>(block, halves[0]);
    Widen<true>(block, halves[1]);
    Vector<std::uint32_t> words[4];
    for (std::size_t h = 0; h < 2; ++h) {
        Widen<false>(halves[h], words[2 * h]);
        Widen<true>(halves[h], words[2 * h + 1]);
    }
    for (std::size_t q = 0; q < 4; ++q) {
        words[q] += kRoundConstants[(first + 4 * q) / 20];
        std::memcpy(out + first + 4 * q, &words[q], sizeof words[q]);
    }
#if defined(__GNUC__)
    // The steps read the words one by one from memory; without this the
    // compiler takes each one out of a vector register, which costs more.
    asm("" : "+m"(*reinterpret_cast<std::uint32_t(*)[16]>(out + first)));
#endif
}

// Schedule words MixPortable takes from the recurrence one by one: the
// first ones, so that the first steps need not wait for the vector code,
// or all of them without it.
inline constexpr std::size_t kScalarWords = QUORVANE_VECTOR_SCHEDULE ? 16 : 80;

// Words first .. first + 15 of the schedule, each plus the constant of its
// round, at keyed[first..]; nothing for words taken from the recurrence.
template <std::size_t first>
QUORVANE_ALWAYS_INLINE void AddRoundConstants(const Expansion& expansion,
                                              std::uint32_t keyed[80]) noexcept {
    if constexpr (first >= kScalarWords) StoreKeyedWords<first>(expansion, keyed);
}

// The schedule as MixPortable's steps read it, each word plus its round
// constant: words 0 .. kScalarWords - 1 from the recurrence on the first
// nine, the others from keyed.
struct KeyedSchedule {
    std::uint32_t scalar[kScalarWords];
    const std::uint32_t* keyed;

    KeyedSchedule(std::uint32_t word0, std::uint32_t word1, const std::uint32_t* k) noexcept
        : keyed(k) {
        for (std::size_t i = 0; i < 4; ++i) {
            scalar[2 * i] = word0 >> (8 * i + 4) & 15u;
            scalar[2 * i + 1] = word0 >> 8 * i & 15u;
        }
        scalar[8] = word1 >> 4 & 15u;
#if defined(__GNUC__)
        // Taken from memory as 32-bit words: the compiler would otherwise
        // run the recurrence on bytes packed into one register.
        asm("" : "+m"(*reinterpret_cast<std::uint32_t(*)[9]>(scalar)));
#endif
        for (std::size_t t = 9; t < kScalarWords; ++t)
            scalar[t] = scalar[t - 1] ^ scalar[t - 4] ^ scalar[t - 6] ^ scalar[t - 9];
    }

    template <std::size_t t>
    QUORVANE_ALWAYS_INLINE std::uint32_t At() const noexcept {
        if constexpr (t < kScalarWords)
            return scalar[t] + kRoundConstants[t / 20];
        else
            return keyed[t];
    }
};

// The decimal digit of a value 0-15 taken modulo 10.
constexpr char DecimalDigit(std::uint32_t u) noexcept {
    return static_cast<char>('0' + (u >= 10 ? u - 10 : u));
}

// The decimal digits of the two hexadecimal digits of every byte.
constexpr auto kDecimalPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::uint32_t b = 0; b < 256; ++b) pairs[b] = {DecimalDigit(b >> 4), DecimalDigit(b & 15)};
    return pairs;
}();

// Feed-forward, reduction and the nine digits from the final working words
// a..e, after head's six bytes, which may overlap output.
QUORVANE_ALWAYS_INLINE void Finish(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint32_t d, std::uint32_t e, const void* head,
                                   char output[16]) noexcept {
    a += kMixIv[0], b += kMixIv[1], c += kMixIv[2], d += kMixIv[3], e += kMixIv[4];
    const std::uint32_t x = (a + b + c) & 0x3FFFF;
    const std::uint32_t y = (c + d + e) & 0x3FFFF;

    // Formatting and folding in one: the hexadecimal digits of the low 16
    // bits of x, then of y, then the top two bits of x and of y together,
    // each taken modulo 10. The head is read whole before output is
    // written (it may overlap output), in two loads rather than a call of
    // memmove.
    char headBytes[6];
    std::memcpy(headBytes, head, 4);
    std::memcpy(headBytes + 4, static_cast<const char*>(head) + 4, 2);
    std::memcpy(output, headBytes, 6);
    std::memcpy(output + 6, kDecimalPairs[x >> 8 & 255].data(), 2);
    std::memcpy(output + 8, kDecimalPairs[x & 255].data(), 2);
    std::memcpy(output + 10, kDecimalPairs[y >> 8 & 255].data(), 2);
    std::memcpy(output + 12, kDecimalPairs[y & 255].data(), 2);
    output[14] = DecimalDigit(x >> 16 | (y >> 16) << 2);
    output[15] = '\0';
}

}  // namespace quorvane::mixer
