// The mixer lanes on every number of groups in one call, the passes the
// mixer splits them into included, against the model of the mixer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "derivation/Derive.h"
#include "support/MixLanesGroups.h"
#include "support/ReferenceMixer.h"

namespace {

using quorvane::Md5LaneDigests;
using quorvane::Md5Message;
using quorvane::test::ReferenceMix;
using quorvane::test::UpperHexBody;

// Random digests in every lane, and messages whose first six bytes are
// their heads, one head per record.
struct Digests {
    Md5LaneDigests lanes{};
    std::vector<std::string> heads;
    std::vector<Md5Message> messages;

    explicit Digests(std::uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto& word : lanes.digest)
            for (auto& lane : word) lane = static_cast<std::uint32_t>(rng());
        for (std::size_t i = 0; i < quorvane::kMd5LanesMost; ++i) {
            std::string head(6, '\0');
            for (char& c : head) c = static_cast<char>(rng());
            heads.push_back(head);
        }
        for (const auto& h : heads) messages.push_back({h.data(), 6});
    }

    // The code of digest i as the model gives it, with head or (when head
    // is null) the record's own.
    std::string Expected(std::size_t i, const char* head) const {
        unsigned char digest[16];
        for (unsigned k = 0; k < 4; ++k)
            for (unsigned b = 0; b < 4; ++b)
                digest[4 * k + b] = static_cast<unsigned char>(lanes.digest[k][i] >> (8 * b));
        return (head ? std::string(head, 6) : heads[i]) + ReferenceMix(UpperHexBody(digest)).body +
               '\0';
    }
};

// Every count from one lane to the last of six groups, each with the
// fewest groups that hold it: one pass, passes that divide the groups, and
// a last pass that takes groups the one before it coded. Nothing is
// written beyond the last code.
TEST(MixLanes, Avx2EveryGroupCount) {
    if (!quorvane::CodeEngineAvailable(quorvane::CodeEngine::kAvx2Lanes))
        GTEST_SKIP() << "not available on this processor";
    const Digests digests(2606);
    for (const char* head : {"654321", static_cast<const char*>(nullptr)}) {
        for (std::size_t count = 1; count <= 8 * quorvane::test::kMixLanesAvx2MostGroups;
             ++count) {
            const int groups = static_cast<int>((count + 7) / 8);
            std::vector<char> out(16 * count + 16, '\x5A');
            quorvane::test::MixLanesAvx2Groups(groups, digests.lanes, digests.messages.data(),
                                               count, head, out.data());
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::string(out.data() + 16 * i, 16), digests.Expected(i, head))
                    << "digest " << i << " of " << count << ", " << groups << " groups";
            EXPECT_EQ(std::string(out.end() - 16, out.end()), std::string(16, '\x5A'));
        }
    }
}

}  // namespace
