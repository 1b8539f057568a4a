// The portable mixer engine: the 80 steps in plain C++.
#include "MixEngines.h"
#include "MixSteps.h"

namespace quorvane {
namespace mixer {
namespace {

// The 80 steps in plain C++, the chaining words in registers from the first
// round to the last.
template <Packing packing, class Word>
void MixPortable(const std::uint32_t first[9], const Word* sources, const void* head,
                 char output[16]) noexcept {
    // Each block of words is computed just before the round that first
    // needs it: the steps need not wait behind all of the vector code.
    const Expansion<packing, Word> expansion(sources);
    std::uint32_t keyed[80];
    const KeyedSchedule w(first, keyed);
    std::uint32_t a = kMixIv[0], b = kMixIv[1], c = kMixIv[2], d = kMixIv[3], e = kMixIv[4];
    AddRoundConstants<16>(expansion, keyed);
    Round<Choose, 0>(a, b, c, d, e, w);
    AddRoundConstants<32>(expansion, keyed);
    Round<MajorityInvMiddle, 20>(a, b, c, d, e, w);
    AddRoundConstants<48>(expansion, keyed);
    Round<Majority, 40>(a, b, c, d, e, w);
    AddRoundConstants<64>(expansion, keyed);
    Round<Parity, 60>(a, b, c, d, e, w);
    Finish(a, b, c, d, e, head, output);
}

}  // namespace

void PortableCode(const std::uint32_t first[9], const std::int16_t sources[9], const void* head,
                  char output[16]) noexcept {
    MixPortable<Packing::kWords>(first, sources, head, output);
}

void PortableDigest(const std::uint32_t first[9], const std::uint8_t sources[5], const void* head,
                    char output[16]) noexcept {
    MixPortable<Packing::kNibblePairs>(first, sources, head, output);
}

}  // namespace mixer

using namespace mixer;

void MixSchedule(const char code[16], std::uint32_t words[80]) noexcept {
    std::uint32_t first[9];
    Digits(code, first);
    const Expansion<Packing::kWords, std::uint32_t> expansion(first);
    [&]<std::size_t... b>(std::index_sequence<b...>) {
        (std::memcpy(words + 16 * b, expansion.template Words<16 * b>().data(), 64), ...);
    }(std::make_index_sequence<5>{});
}

void MixRound1(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Choose, kRoundConstants[0]>(in, w, out);
}
void MixRound2(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<MajorityInvMiddle, kRoundConstants[1]>(in, w, out);
}
void MixRound3(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Majority, kRoundConstants[2]>(in, w, out);
}
void MixRound4(const MixState in, const std::uint32_t* w, MixState out) noexcept {
    RoundOf<Parity, kRoundConstants[3]>(in, w, out);
}

}  // namespace quorvane
