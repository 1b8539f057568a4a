// Building blocks of the mixer engines (MixPortable.cpp, MixSha.cpp): the
// scalar steps, the schedule expanded in vector registers from the nine
// digit words, and the digits of the result. Internal to derivation/.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "MixCode.h"
#include "digest/Words.h"

namespace quorvane::mixer {

// Keeps the compiler from regrouping a sum across this point.
#if defined(__GNUC__)
#define QUORVANE_SUM_BARRIER(x) asm("" : "+r"(x))
#else
#define QUORVANE_SUM_BARRIER(x) (void)(x)
#endif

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

template <RoundFunction f, std::size_t first = 0, class Words>
QUORVANE_ALWAYS_INLINE void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                                  std::uint32_t& d, std::uint32_t& e, const Words& words) noexcept {
    Steps<f, first>(a, b, c, d, e, words, std::make_index_sequence<20>{});
}

// The 20 schedule words of one round, with its constant k.
template <std::uint32_t k>
struct RoundWords {
    const std::uint32_t* w;

    template <std::size_t t>
    QUORVANE_ALWAYS_INLINE std::uint32_t At() const noexcept {
        return w[t] + k;
    }
};

template <RoundFunction f, std::uint32_t k>
void RoundOf(const MixState in, const std::uint32_t* words, MixState out) noexcept {
    std::uint32_t w[20];
    std::memcpy(w, words, sizeof w);
    std::uint32_t a = in[0], b = in[1], c = in[2], d = in[3], e = in[4];
    Round<f>(a, b, c, d, e, RoundWords<k>{w});
    out[0] = a, out[1] = b, out[2] = c, out[3] = d, out[4] = e;
}

// Every schedule word is the XOR of some of the first nine: bit j of
// kTerms[t] tells whether word j is among those of word t.
constexpr auto kTerms = [] {
    std::array<std::uint16_t, 80> terms{};
    for (std::size_t t = 0; t < 80; ++t)
        terms[t] = static_cast<std::uint16_t>(
            t < 9 ? 1u << t : terms[t - 1] ^ terms[t - 4] ^ terms[t - 6] ^ terms[t - 9]);
    return terms;
}();

// How the nine first words enter an Expansion: one word a lane, or (for words
// below 16) two words a byte, the even word in the high nibble.
enum class Packing { kWords, kNibblePairs };

// kTermMasks<Word, packing>[i][t]: the bits of source i that enter word t.
template <class Word, Packing packing>
constexpr auto kTermMasks = [] {
    constexpr bool pairs = packing == Packing::kNibblePairs;
    std::array<std::array<Word, 80>, pairs ? 5 : 9> masks{};
    for (std::size_t j = 0; j < 9; ++j)
        for (std::size_t t = 0; t < 80; ++t)
            if (kTerms[t] >> j & 1)
                masks[pairs ? j / 2 : j][t] |=
                    static_cast<Word>(pairs ? (j % 2 ? 0x0F : 0xF0) : ~Word{0});
    return masks;
}();

// Sixteen bytes of words; vector registers where the target has them.
template <class Word>
struct VectorOf {
    using Type [[gnu::vector_size(16)]] = Word;
};
template <class Word>
using Vector = typename VectorOf<Word>::Type;

// Sixteen schedule words.
template <class Word>
using Block = std::array<Vector<Word>, sizeof(Word)>;

// The schedule, sixteen words at a time, from its first nine words packed
// in sources. Word may be narrower than 32 bits when the nine words fit in
// it (sign-extended for a signed Word): their XORs fit as well.
template <Packing packing, class Word>
class Expansion {
public:
    QUORVANE_ALWAYS_INLINE explicit Expansion(const Word* sources) noexcept {
        for (std::size_t i = 0; i < kMasks.size(); ++i) sources_[i] = Vector<Word>{} + sources[i];
    }

    // Words first .. first + 15.
    template <std::size_t first>
    QUORVANE_ALWAYS_INLINE Block<Word> Words() const noexcept {
        constexpr std::size_t lanes = 16 / sizeof(Word);
        Block<Word> sums{};
        for (std::size_t i = 0; i < kMasks.size(); ++i) {
            for (std::size_t v = 0; v < sums.size(); ++v) {
                Vector<Word> mask;
                std::memcpy(&mask, &kMasks[i][first + v * lanes], sizeof mask);
                sums[v] ^= sources_[i] & mask;
            }
        }
        if constexpr (packing == Packing::kNibblePairs)
            for (auto& sum : sums) sum = (sum ^ sum >> 4) & 15;
        return sums;
    }

private:
    static constexpr auto& kMasks = kTermMasks<Word, packing>;
    std::array<Vector<Word>, kMasks.size()> sources_;
};

template <class Word>
using Wider = std::conditional_t<sizeof(Word) == 1, std::uint16_t,
                                 std::conditional_t<std::is_signed_v<Word>, std::int32_t,
                                                    std::uint32_t>>;

// The lanes of v in twice their width (sign-extended for a signed Word):
// the first half of them, or the second.
template <bool second, class Word>
QUORVANE_ALWAYS_INLINE void Widen(const Vector<Word>& v, Vector<Wider<Word>>& wide) noexcept {
    constexpr std::size_t n = 16 / sizeof(Word);
    const Vector<Word> extension =
        std::is_signed_v<Word> ? v >> (8 * sizeof(Word) - 1) : Vector<Word>{};
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        constexpr std::size_t base = second ? n / 2 : 0;
        wide = reinterpret_cast<Vector<Wider<Word>>>(
            __builtin_shufflevector(v, extension, (i % 2 ? n + base + i / 2 : base + i / 2)...));
    }(std::make_index_sequence<n>{});
}

// Schedule words MixPortable takes from the recurrence one by one, the first ones
// so that the first steps need not wait for the vector code. Without
// vector registers the compiler would emulate the vectors at a high cost,
// so then all of them.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr std::size_t kScalarWords = 16;
#else
constexpr std::size_t kScalarWords = 80;
#endif

// Stores words first .. first + 15 of the schedule at out[first..] as
// 32-bit words (sign-extended for a signed Word), each plus the constant
// of its round when keyed.
template <std::size_t first, bool keyed, Packing packing, class Word>
QUORVANE_ALWAYS_INLINE void StoreWords(const Expansion<packing, Word>& expansion,
                                       std::uint32_t out[80]) noexcept {
    static_assert(sizeof(Word) < 4);
    const Block<Word> block = expansion.template Words<first>();
    std::size_t t = first;
    auto store = [&](const auto& words) {
        auto sum = reinterpret_cast<Vector<std::uint32_t>>(words);
        if constexpr (keyed) sum += kRoundConstants[t / 20];
        std::memcpy(out + t, &sum, sizeof sum);
        t += 4;
    };
    for (const Vector<Word>& v : block) {
        Vector<Wider<Word>> halves[2];
        Widen<false, Word>(v, halves[0]);
        Widen<true, Word>(v, halves[1]);
        for (const auto& half : halves) {
            if constexpr (sizeof(Word) == 2) {
                store(half);
            } else {
                Vector<std::uint32_t> quarter;
                Widen<false, std::uint16_t>(half, quarter);
                store(quarter);
                Widen<true, std::uint16_t>(half, quarter);
                store(quarter);
            }
        }
    }
#if defined(__GNUC__)
    // The steps read the words one by one from memory; without this the
    // compiler takes each one out of a vector register, which costs more.
    asm("" : "+m"(*reinterpret_cast<std::uint32_t(*)[16]>(out + first)));
#endif
}

// Words first .. first + 15 of the schedule, each plus the constant of its
// round, at keyed[first..]; nothing for words taken from the recurrence.
template <std::size_t first, Packing packing, class Word>
QUORVANE_ALWAYS_INLINE void AddRoundConstants(const Expansion<packing, Word>& expansion,
                                              std::uint32_t keyed[80]) noexcept {
    if constexpr (first >= kScalarWords) StoreWords<first, true>(expansion, keyed);
}

// The schedule as MixPortable's steps read it, each word plus its round
// constant: words 0 .. kScalarWords - 1 from the recurrence on the first
// nine, the others from keyed.
struct KeyedSchedule {
    std::uint32_t scalar[kScalarWords];
    const std::uint32_t* keyed;

    KeyedSchedule(const std::uint32_t first[9], const std::uint32_t* k) noexcept : keyed(k) {
        for (std::size_t t = 0; t < kScalarWords; ++t)
            scalar[t] = t < 9 ? first[t] : scalar[t - 1] ^ scalar[t - 4] ^ scalar[t - 6] ^ scalar[t - 9];
    }

    template <std::size_t t>
    QUORVANE_ALWAYS_INLINE std::uint32_t At() const noexcept {
        if constexpr (t < kScalarWords)
            return scalar[t] + kRoundConstants[t / 20];
        else
            return keyed[t];
    }
};

// Without branches: digits of a digest would make them unpredictable.
QUORVANE_ALWAYS_INLINE void Digits(const char code[16], std::uint32_t words[9]) noexcept {
    for (int j = 0; j < 9; ++j) {
        const std::uint32_t c = static_cast<unsigned char>(code[6 + j]);
        words[j] = c - 48 - 7 * std::uint32_t{c >= 0x41};
    }
}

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
    // each taken modulo 10.
    std::memmove(output, head, 6);
    std::memcpy(output + 6, kDecimalPairs[x >> 8 & 255].data(), 2);
    std::memcpy(output + 8, kDecimalPairs[x & 255].data(), 2);
    std::memcpy(output + 10, kDecimalPairs[y >> 8 & 255].data(), 2);
    std::memcpy(output + 12, kDecimalPairs[y & 255].data(), 2);
    output[14] = DecimalDigit(x >> 16 | (y >> 16) << 2);
    output[15] = '\0';
}

}  // namespace quorvane::mixer
