// The record splitter, on every engine this processor runs, against the
// records that RecordReader::ForEach finds one terminator at a time:
// terminators and carriage returns at every place within and across the
// 64 bytes an engine takes at once and in the last bytes, with -z, and
// stopped and taken up again after any number of records. Each text sits
// at the end of a buffer of exactly its size, so that AddressSanitizer
// sees any read past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RecordReader.h"
#include "Split.h"

namespace {

using cli::SplitEngine;

// Records as (offset, length) in their text.
using Records = std::vector<std::pair<std::size_t, std::size_t>>;

Records Expected(const std::string& text, char terminator, bool stripCr) {
    Records records;
    cli::RecordReader::ForEach(
        text.data(), text.size(), {terminator, stripCr},
        [&](std::string_view r) { records.emplace_back(r.data() - text.data(), r.size()); });
    return records;
}

struct Engine {
    const char* name;
    SplitEngine engine;
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

class SplitCase : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (!cli::SplitEngineAvailable(GetParam().engine)) GTEST_SKIP() << "not on this processor";
    }

    // The records the engine finds in text, at most capacity a call, the
    // text's first byte at offset alignment from a 64-byte boundary.
    Records Split(const std::string& text, char terminator, bool stripCr,
                  std::size_t capacity = 1024, std::size_t alignment = 0) const {
        std::vector<char> buffer(alignment + text.size());
        std::copy(text.begin(), text.end(), buffer.begin() + static_cast<long>(alignment));
        const char* const begin = buffer.data() + alignment;
        const char *from = begin, *end = begin + text.size();
        std::vector<quorvane::CodeInput> found(capacity);
        Records records;
        for (;;) {
            const std::size_t n = cli::SplitRecordsWith(GetParam().engine, from, end, terminator,
                                                        stripCr, found.data(), capacity);
            for (std::size_t i = 0; i < n; ++i) {
                records.emplace_back(static_cast<const char*>(found[i].data) - begin,
                                     found[i].length);
            }
            if (from == end) break;
            // Short only at the end.
            EXPECT_EQ(n, capacity);
            if (n != capacity) break;
        }
        return records;
    }

    void ExpectSame(const std::string& text, char terminator, bool stripCr,
                    std::size_t capacity = 1024, std::size_t alignment = 0) const {
        EXPECT_EQ(Split(text, terminator, stripCr, capacity, alignment),
                  Expected(text, terminator, stripCr))
            << "text of " << text.size() << " bytes, capacity " << capacity << ", alignment "
            << alignment;
    }
};

// One terminator at every place of texts of every length up to two
// chunks and a bit, so that the last bytes, read apart, are of every
// length too; and two terminators at every pair of places.
TEST_P(SplitCase, TerminatorsAtEveryPlace) {
    for (std::size_t length = 0; length <= 130; ++length) {
        ExpectSame(std::string(length, 'x'), '\n', true);
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'x');
            text[at] = '\n';
            ExpectSame(text, '\n', true, 1024, at % 64);
        }
    }
    for (std::size_t first = 0; first < 130; ++first) {
        for (std::size_t second = first + 1; second < 130; ++second) {
            std::string text(130, 'x');
            text[first] = text[second] = '\n';
            ExpectSame(text, '\n', true);
        }
    }
}

// A carriage return at every place before or after a terminator at every
// place: stripped only right before a terminator, also across chunks; and
// kept as data without stripCr.
TEST_P(SplitCase, CarriageReturnsAtEveryPlace) {
    for (std::size_t cr = 0; cr < 130; ++cr) {
        for (std::size_t nl = 0; nl < 130; ++nl) {
            if (nl == cr) continue;
            std::string text(130, 'x');
            text[cr] = '\r';
            text[nl] = '\n';
            ExpectSame(text, '\n', true);
            ExpectSame(text, '\n', false);
        }
        std::string text(130, 'x');
        text.replace(cr, 3, "\r\r\n");
        text.resize(130);
        ExpectSame(text, '\n', true);
    }
}

// With -z newlines and carriage returns are data, and NUL bytes, which
// the last bytes' copy is padded with, end records.
TEST_P(SplitCase, ZeroTerminated) {
    std::mt19937 random(3);
    const char bytes[] = {'\0', '\n', '\r', 'a', '\x80', '\xff'};
    for (std::size_t length = 0; length <= 200; ++length) {
        std::string text(length, 'x');
        for (char& b : text) b = bytes[random() % sizeof bytes];
        ExpectSame(text, '\0', false, 1024, length % 64);
    }
}

// Random texts of every kind of byte, terminators and carriage returns
// close together, records over 64 bytes among them, split a few records
// at a time: each call takes up where the last one stopped, inside the 64
// bytes it had taken.
TEST_P(SplitCase, StoppedAndTakenUpAgain) {
    std::mt19937 random(11);
    for (const char terminator : {'\n', '\0'}) {
        std::string text(5000, 'x');
        for (char& b : text) {
            const unsigned r = random() % 16;
            b = r < 2    ? terminator
                : r < 4  ? '\r'
                : r == 4 ? static_cast<char>(terminator ^ 0x80)
                         : static_cast<char>(random());
        }
        text.replace(1000, 300, std::string(300, 'L'));
        for (const std::size_t capacity : {1, 2, 3, 7, 64, 1024}) {
            for (const bool stripCr : {true, false}) {
                ExpectSame(text, terminator, stripCr, capacity, capacity % 64);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SplitCase,
                         ::testing::Values(Engine{"Portable", SplitEngine::kPortable},
                                           Engine{"Avx2", SplitEngine::kAvx2},
                                           Engine{"Avx512", SplitEngine::kAvx512}),
                         [](const ::testing::TestParamInfo<Engine>& p) { return p.param.name; });

// The vector splitters are built wherever the derivation's lanes engines
// are, and run wherever those run: a build that leaves them out runs the
// portable splitter on every processor without a word.
TEST(Split, VectorEnginesWhereverTheLanesEnginesRun) {
    using quorvane::CodeEngine;
    EXPECT_EQ(cli::SplitEngineAvailable(SplitEngine::kAvx2),
              quorvane::CodeEngineAvailable(CodeEngine::kAvx2Lanes));
    EXPECT_EQ(cli::SplitEngineAvailable(SplitEngine::kAvx512),
              quorvane::CodeEngineAvailable(CodeEngine::kAvx512Lanes));
}

// The engine the tool takes is the widest this processor runs.
TEST(Split, FastestIsTheWidestAvailable) {
    const SplitEngine fastest = cli::FastestSplitEngine();
    EXPECT_TRUE(cli::SplitEngineAvailable(fastest));
    if (cli::SplitEngineAvailable(SplitEngine::kAvx512)) {
        EXPECT_EQ(fastest, SplitEngine::kAvx512);
    } else if (cli::SplitEngineAvailable(SplitEngine::kAvx2)) {
        EXPECT_EQ(fastest, SplitEngine::kAvx2);
    }
}

}  // namespace
