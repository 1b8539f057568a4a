// The portable mixer engine: the 80 steps in plain C++, on any processor.
#include "Engines.h"
#include "MixSteps.h"

namespace quorvane::mixer {

// The chaining words stay in registers from the first round to the last.
// Each block of schedule words is computed just before the round that
// first needs it: the steps need not wait behind all of the vector code.
void PortableDigest(std::uint32_t word0, std::uint32_t word1, const void* head,
                    char output[16]) noexcept {
    const Expansion expansion(word0, word1);
    std::uint32_t keyed[80];
    const KeyedSchedule w(word0, word1, keyed);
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

}  // namespace quorvane::mixer
