// The derivation pipeline, through DeriveCode and through the shared
// library's exported Quorvane.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "derivation/Derive.h"
#include "quorvane.h"
#include "support/OpenSslMd5.h"
#include "support/ReferenceMixer.h"
#include "support/WorkedExamples.h"

namespace {

using quorvane::CodeEngine;
using quorvane::test::ExampleInput;
using quorvane::test::OpenSslMd5;
using quorvane::test::ReferenceCode;

// Takes all sixteen bytes, the NUL at index 15 included, so a missing terminator or a NUL inside
// the head shows up in a comparison that a C-string compare would cut short.
std::string Code16(const char* code) { return std::string(code, 16); }

// The first nine hexadecimal digits of OpenSSL's MD5 of the data, upper-case.
std::string IntermediateBody(const void* data, std::size_t length) {
    return quorvane::test::UpperHexBody(OpenSslMd5(data, length).data());
}

// The model's answer for the same input. Expectations come from here and not from the library, so
// an error in the library cannot hide in both sides of a check.
std::string ExpectedCode(const void* data, std::size_t length, const char* prefix) {
    return ReferenceCode(data, length, prefix);
}

// DeriveCode writes into a buffer of the caller's, which must have room for sixteen bytes. The
// length is narrowed to 32 bits on the way.
std::string Derive(const void* data, std::size_t length, const char* prefix) {
    char out[16];
    quorvane::DeriveCode(data, static_cast<std::uint32_t>(length), prefix, out);
    return Code16(out);
}

// Copies the result at once, because the returned pointer refers to a buffer that the thread's
// next call to Quorvane writes again.
std::string Export(const void* data, std::size_t length, const char* prefix,
                   std::uint32_t reserved = 0) {
    return Code16(Quorvane(data, static_cast<std::uint32_t>(length), prefix, reserved));
}

TEST(Derive, WorkedExamples) {
    for (const QuorvaneWorkedExample& e : kQuorvaneWorkedExamples) {
        SCOPED_TRACE(e.code);
        // The table holds the fifteen visible characters, six of head and nine digits; the
        // appended NUL makes up the sixteenth byte that Code16 returns.
        const std::string data = ExampleInput(e), expected = std::string(e.code) + '\0';
        // This line checks the table against OpenSSL and the next one checks the model against the
        // table. If either fails, the fault is not in the library calls below them.
        EXPECT_EQ(IntermediateBody(data.data(), data.size()), e.intermediateBody);
        EXPECT_EQ(ExpectedCode(data.data(), data.size(), e.prefix), expected);
        EXPECT_EQ(Export(data.data(), data.size(), e.prefix), expected);
        EXPECT_EQ(Derive(data.data(), data.size(), e.prefix), expected);
        // Empty data may come with a valid pointer or with null, and both must give the same code.
        if (data.empty()) {
            EXPECT_EQ(Export(nullptr, 0, e.prefix), expected);
            EXPECT_EQ(Derive(nullptr, 0, e.prefix), expected);
        }
    }
}

// The head is the prefix's six bytes, whatever they are; a NUL among them
// ends the C string early but the digits stay in place.
TEST(Derive, HeadIsThePrefixByteForByte) {
    // Explicit lengths keep the NULs, at which the plain constructor would stop. The literal with
    // "321" is split because "\0321" would be read as the octal escape \032 followed by '1'.
    const std::string prefixes[] = {
        std::string(6, '\0'),
        std::string("65\0" "321", 6),
        std::string("65432\0", 6),
        "\xff\x80\xe4\xb8\xad\x01",
        std::string("a-Z \0\x7f", 6),
    };
    // The digits depend on the data alone, so the same nine, 792703274, are expected after every
    // prefix in the list.
    const std::string data = "123456789012345";
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(::testing::PrintToString(prefix));
        const std::string expected = prefix + "792703274" + '\0';
        EXPECT_EQ(Export(data.data(), data.size(), prefix.data()), expected);
        EXPECT_EQ(Derive(data.data(), data.size(), prefix.data()), expected);
    }
}

TEST(Derive, BytesBeyondLengthAndReservedHaveNoEffect) {
    // For length 3 the buffer is "123" followed by 61 fill bytes. A read past the length that
    // reached the hash would change the digits for at least the nonzero fills, since MD5 itself
    // pads with zeros after its 0x80 byte.
    for (const std::size_t length : {0, 3, 15}) {
        const std::string expected = ExpectedCode("123456789012345", length, "654321");
        for (const int fill : {0x00, 0xFF, int{'x'}}) {
            std::string buffer = std::string("123456789012345").substr(0, length);
            buffer.resize(64, static_cast<char>(fill));
            for (const std::uint32_t reserved : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
                EXPECT_EQ(Export(buffer.data(), length, "654321", reserved), expected)
                    << length << " " << fill << " " << reserved;
            }
            EXPECT_EQ(Derive(buffer.data(), length, "654321"), expected) << length << " " << fill;
        }
    }
}

// The output may overlap an input exactly. In the first call the head 654321 lands on 123456, so
// the digits must have been worked out from the data before anything is stored; otherwise they
// would not be 792703274.
TEST(Derive, OutputMayAliasDataOrPrefix) {
    char data[16] = "123456789012345";
    quorvane::DeriveCode(data, 15, "654321", data);
    EXPECT_EQ(Code16(data), std::string("654321792703274\0", 16));
    // Here the output starts at the prefix itself, so the digits and the NUL must land behind six
    // bytes that stay as they were.
    char prefix[16] = "654321";
    quorvane::DeriveCode("123456789012345", 15, prefix, prefix);
    EXPECT_EQ(Code16(prefix), std::string("654321792703274\0", 16));
}

TEST(Derive, AgreesWithOpenSslOnRandomInputs) {
    // The seed is fixed, so a failing length comes back with the same bytes on the next run.
    std::mt19937 rng(4211);
    std::vector<std::size_t> lengths;
    // Every length up to 300 crosses several 64-byte MD5 blocks and each padding edge on the way,
    // such as 55 to 56, where the length field no longer fits into the same block.
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // 4099 leaves a tail of three bytes after 64 full blocks, and 70000 does not fit into 16 bits.
    for (const std::size_t n : {1024, 4096, 4099, 70000}) lengths.push_back(n);
    for (const std::size_t n : lengths) {
        std::string data(n, '\0'), prefix(6, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        for (char& c : prefix) c = static_cast<char>(rng());
        const std::string expected = ExpectedCode(data.data(), n, prefix.data());
        ASSERT_EQ(Export(data.data(), n, prefix.data()), expected) << n;
        ASSERT_EQ(Derive(data.data(), n, prefix.data()), expected) << n;
    }
}

// Two pages, the second unreadable: whatever ends at end() ends at the last
// readable byte.
class GuardedPage {
public:
    GuardedPage() {
        // size_ already has its value here, because default member initialisers run before the
        // constructor's body.
        void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(p);
        if (mprotect(base_ + size_, size_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~GuardedPage() { munmap(base_, 2 * size_); }
    // A copy would unmap the same pages a second time when it is destroyed.
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Places bytes so that they end at the guard page.
    char* PlaceAtEnd(const std::string& bytes) {
        // The bytes must fit into one page. Each call overwrites what an earlier one placed, so
        // earlier pointers then see the new bytes. For an empty string the result is end() itself,
        // where even a single read faults.
        char* at = end() - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    char* end() const { return base_ + size_; }

private:
    // Taken from the system because mprotect works on whole pages, and their size differs between
    // machines.
    const std::size_t size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* base_ = nullptr;
};

// A read too far does not fail an expectation here: it hits the protected page and ends the whole
// test process with a signal.
TEST(Derive, ReadsNothingBeyondTheInputOrThePrefix) {
    GuardedPage page;
    for (const std::string data : {"xyz", "", "123456", "123456789012345"}) {
        SCOPED_TRACE(data);
        const char* at = page.PlaceAtEnd(data);
        // The model reads the ordinary string, so only the two calls under test touch the guarded
        // copy.
        const std::string expected = ExpectedCode(data.data(), data.size(), "654321");
        EXPECT_EQ(Export(at, data.size(), "654321"), expected);
        EXPECT_EQ(Derive(at, data.size(), "654321"), expected);
    }
    // No NUL follows the six bytes, so treating the prefix as a C string and looking for its end
    // would fault.
    const char* prefix = page.PlaceAtEnd("654321");
    EXPECT_EQ(Export("123456789012345", 15, prefix), std::string("654321792703274\0", 16));
    EXPECT_EQ(Derive("123456789012345", 15, prefix), std::string("654321792703274\0", 16));
}

// A code returned to one thread stays intact while other threads call
// Quorvane; each thread gets its own buffer.
TEST(Quorvane, ResultBufferIsPerThread) {
    constexpr int kHolders = 4, kCallers = 16, kCalls = 5000;
    const char data[] = "123456789012345";
    // The main thread must not call Quorvane again before the check of mine at the end, or it
    // would overwrite its own buffer. The expected codes below therefore come from the model.
    const char* mine = Quorvane(data, 15, "MAIN00", 0);

    std::vector<std::string> inputs, expected;
    for (int i = 0; i < 32; ++i) {
        inputs.push_back("input number " + std::to_string(i));
        expected.push_back(ExpectedCode(inputs[i].data(), inputs[i].size(), "CALLER"));
    }

    // Callers start only after every holder has stored its pointer and checked its code, so all of
    // their calls run against results that are already being held.
    std::latch holding(kHolders);
    std::atomic<bool> stop{false};
    std::atomic<long> changed{0}, wrong{0};
    std::vector<const char*> held(kHolders);
    std::vector<std::thread> holders, callers;
    for (int h = 0; h < kHolders; ++h) {
        holders.emplace_back([&, h] {
            char prefix[7];
            std::snprintf(prefix, sizeof prefix, "HOLD%02d", h);
            const std::string code = std::string(prefix) + "792703274" + '\0';
            held[h] = Quorvane(data, 15, prefix, 0);
            if (Code16(held[h]) != code) ++wrong;
            holding.count_down();
            // The body runs before the flag is read, so each holder compares at least once even if
            // stop is already set.
            do {
                if (std::memcmp(held[h], code.data(), 16) != 0) ++changed;
            } while (!stop.load());
        });
    }
    holding.wait();
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i) {
                // The offset c makes threads use different inputs at the same step: call 30 of
                // caller 3 takes input 33 % 32 = 1. A shared buffer would then soon show a foreign
                // code.
                const std::size_t k = static_cast<std::size_t>(i + c) % inputs.size();
                const char* code = Quorvane(inputs[k].data(), static_cast<std::uint32_t>(inputs[k].size()),
                                            "CALLER", 0);
                if (Code16(code) != expected[k]) ++wrong;
            }
        });
    }
    // The callers must finish before stop is set; the other way round, the holders would stop
    // watching while calls still run.
    for (auto& t : callers) t.join();
    stop = true;
    for (auto& t : holders) t.join();

    EXPECT_EQ(changed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Code16(mine), std::string("MAIN00792703274\0", 16));
    // The holders were all alive at the same time, so equal addresses would mean a shared buffer
    // and not a reused one. Only the addresses are compared; nothing is read through them.
    std::set<const char*> distinct(held.begin(), held.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), std::size_t{kHolders + 1});
}

// DeriveCodes on every engine the processor has, each against the model.
class CodeEngines : public ::testing::TestWithParam<CodeEngine> {
protected:
    // A skip in SetUp keeps the test's body from running, so no engine is called on a processor
    // that lacks it.
    void SetUp() override {
        if (!quorvane::CodeEngineAvailable(GetParam()))
            GTEST_SKIP() << "not available on this processor";
    }

    // Codes the records in one call, with head or (when head is null) each
    // record's own first six bytes, and checks every code and that nothing
    // is written beyond the last one.
    void ExpectCodes(const std::vector<quorvane::CodeInput>& records, const char* head) const {
        // The last sixteen bytes are a marker of 0x5A. With no records the marker is the whole
        // buffer, and the check at the end still holds the call to writing nothing.
        std::vector<char> out(16 * records.size() + 16, '\x5A');
        quorvane::DeriveCodesWith(GetParam(), records.data(), records.size(), head, out.data());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& r = records[i];
            // Code i belongs to record i, whatever order the engine works in. With a null head the
            // model reads six bytes from the record, so callers must pass only records of at least
            // that length.
            ASSERT_EQ(std::string(out.data() + 16 * i, 16),
                      ReferenceCode(r.data, r.length, head ? head : r.data))
                << "record " << i << " of " << records.size() << ", " << r.length << " bytes";
        }
        EXPECT_EQ(std::string(out.end() - 16, out.end()), std::string(16, '\x5A'));
    }
};

// Calls of every size around the lane groups: 1 to 3 groups of 8 lanes
// and 1 to 5 of 16, one lane short and one over; one engine call's batch
// (24 or 80) and more; and runs of many batches, the largest last.
constexpr std::size_t kGroupCounts[] = {1,  3,  4,  7,  8,  9,  16, 17, 23, 24, 25,  31,  32,
                                        33, 47, 48, 49, 63, 64, 65, 79, 80, 81, 161, 721};

// Records of every length around the pieces and the block, of bytes 0x00,
// 0x80, 0xFF and random ones, in calls of every size around the lane groups.
TEST_P(CodeEngines, LengthsBytesAndPartialGroups) {
    const std::size_t lengths[] = {0, 1, 3, 4, 6, 15, 16, 31, 32, 47, 48, 55, 56, 64};
    std::mt19937 rng(15);
    for (const std::size_t length : lengths) {
        for (const int fill : {0x00, 0x80, 0xFF, -1}) {
            std::vector<std::string> bytes(std::end(kGroupCounts)[-1],
                                           std::string(length, static_cast<char>(fill)));
            if (fill < 0)
                for (auto& b : bytes)
                    for (char& c : b) c = static_cast<char>(rng());
            for (const std::size_t count : kGroupCounts) {
                SCOPED_TRACE(::testing::Message() << length << " bytes of " << fill << ", "
                                                  << count << " records");
                std::vector<quorvane::CodeInput> records;
                for (std::size_t i = 0; i < count; ++i)
                    records.push_back({bytes[i].data(), static_cast<std::uint32_t>(length)});
                ExpectCodes(records, "654321");
                if (length >= 6) ExpectCodes(records, nullptr);
            }
        }
    }
}

// Lengths of every class mixed in one call, long ones and empty ones (null
// data) among them, so that the batches fill in turns and their codes land
// apart.
TEST_P(CodeEngines, MixedLengthsInOneCall) {
    std::mt19937 rng(1515);
    std::vector<std::string> bytes(1000);
    for (auto& b : bytes) {
        b.resize(rng() % 8 == 0 ? rng() % 200 : rng() % 56);
        for (char& c : b) c = static_cast<char>(rng());
    }
    std::vector<quorvane::CodeInput> records;
    for (const auto& b : bytes)
        records.push_back({b.empty() && rng() % 2 ? nullptr : b.data(),
                           static_cast<std::uint32_t>(b.size())});
    ExpectCodes(records, "\xff\x00" "ab\x80z");
    ExpectCodes({}, "654321");

    std::vector<quorvane::CodeInput> headed;
    for (const auto& r : records)
        if (r.length >= 6) headed.push_back(r);
    ExpectCodes(headed, nullptr);

    // More records than the batches keep the places of at a time.
    std::vector<quorvane::CodeInput> many;
    for (std::size_t i = 0; i < 140000; ++i) many.push_back(records[i % records.size()]);
    ExpectCodes(many, "654321");
}

// Lengths on both sides of every edge the lanes engines know of: where the
// padding leaves a block (55, 56), where a block ends (63, 64, 65), up to
// the longest the lanes take and past it.
std::vector<std::uint32_t> BlockEdgeLengths() {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t end = 64; end <= 4096 + 64; end += 64)
        for (const std::uint32_t length : {end - 9, end - 8, end - 1, end, end + 1})
            lengths.push_back(length);
    return lengths;
}

// Records of more than one block: every length around every block edge in
// calls of every number of groups of lanes and one more, each record of
// its own random bytes.
TEST_P(CodeEngines, BlockEdgesAndPartialGroups) {
    std::mt19937 rng(2626);
    const std::size_t counts[] = {1, 2, 3, 4, 8, 9, 16, 17, 24, 25, 32, 33, 48, 49, 64, 65, 80, 81};
    std::string bytes(81 * 4200, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (const std::uint32_t length : BlockEdgeLengths()) {
        // Every count for the first blocks; beyond them, the counts around
        // the groups of both engines in turn.
        for (std::size_t k = 0; k < std::size(counts); ++k) {
            if (length > 520 && k % 3 != length % 3) continue;
            const std::size_t count = counts[k];
            SCOPED_TRACE(::testing::Message() << length << " bytes, " << count << " records");
            std::vector<quorvane::CodeInput> records;
            for (std::size_t i = 0; i < count; ++i) records.push_back({bytes.data() + 4200 * i, length});
            ExpectCodes(records, "654321");
            if (count % 4 == 1) ExpectCodes(records, nullptr);
        }
    }
}

// Lengths mixed within one block class, so that the padding falls in the
// last block for some lanes and in the one before it for others, and
// classes interleaved in one call.
TEST_P(CodeEngines, MixedLengthsWithinABlockClass) {
    std::mt19937 rng(2627);
    std::string bytes(100 * 4200, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (const std::uint32_t blocks : {2u, 3u, 4u, 9u, 64u, 65u}) {
        SCOPED_TRACE(::testing::Message() << blocks << " blocks");
        std::vector<quorvane::CodeInput> records;
        for (std::size_t i = 0; i < 100; ++i) {
            const std::uint32_t length = 64 * (blocks - 1) - 8 + static_cast<std::uint32_t>(rng() % 64);
            records.push_back({bytes.data() + 4200 * i, length});
        }
        ExpectCodes(records, "654321");
        ExpectCodes(records, nullptr);
    }
    std::vector<quorvane::CodeInput> records;
    for (std::size_t i = 0; i < 100; ++i)
        records.push_back({bytes.data() + 4200 * i, static_cast<std::uint32_t>(rng() % 4200)});
    ExpectCodes(records, "\xff\x00" "ab\x80z");
}

// Runs of one length class, each longer than a batch of either lanes
// engine, back to back and with a few records between them: runs of
// different classes coded together, runs that break off inside a batch,
// and more runs in a row than are coded at a time.
TEST_P(CodeEngines, RunsOfOneClassBackToBack) {
    std::mt19937 rng(2628);
    std::string bytes(4200 + 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const struct {
        std::uint32_t length;
        std::size_t count;
    } runs[] = {{15, 240}, {15, 240}, {40, 241}, {100, 240}, {1000, 81}, {7, 3},
                {55, 240}, {56, 80},  {0, 2},    {15, 2000}, {4096, 85}, {4097, 2}};
    std::vector<quorvane::CodeInput> records;
    for (const auto& run : runs)
        for (std::size_t i = 0; i < run.count; ++i)
            records.push_back({bytes.data() + rng() % 3000, run.length});
    ExpectCodes(records, "654321");
    std::vector<quorvane::CodeInput> headed;
    for (const auto& r : records)
        if (r.length >= 6) headed.push_back(r);
    ExpectCodes(headed, nullptr);
}

TEST_P(CodeEngines, WorkedExamples) {
    for (const QuorvaneWorkedExample& e : kQuorvaneWorkedExamples) {
        const std::string data = ExampleInput(e);
        // The middle record passes null where the example is empty, so both forms of empty data
        // meet in one call.
        const quorvane::CodeInput records[3] = {
            {data.data(), e.length}, {data.empty() ? nullptr : data.data(), e.length}, {data.data(), e.length}};
        char out[3 * 16];
        quorvane::DeriveCodesWith(GetParam(), records, 3, e.prefix, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::string(out + 16 * i, 16), std::string(e.code) + '\0') << e.code;
    }
}

// Every record ends right at an unreadable page: one call with all of them,
// and calls with four of each (a single record goes through DeriveCode).
TEST_P(CodeEngines, ReadsNothingBeyondTheRecords) {
    GuardedPage page;
    std::mt19937 rng(55);
    std::string longest(64, '\0');
    for (char& c : longest) c = static_cast<char>(rng());
    const char* end = page.PlaceAtEnd(longest) + longest.size();
    std::vector<quorvane::CodeInput> records;
    for (std::uint32_t length = 0; length <= 64; ++length) records.push_back({end - length, length});
    ExpectCodes(records, "654321");
    for (const auto& r : records) {
        const std::vector<quorvane::CodeInput> four(4, r);
        ExpectCodes(four, "654321");
        if (r.length >= 6) ExpectCodes(four, nullptr);
    }
    // Records of more than one block, around every block edge.
    std::string page4k(4096, '\0');
    for (char& c : page4k) c = static_cast<char>(rng());
    const char* pageEnd = page.PlaceAtEnd(page4k) + page4k.size();
    for (const std::uint32_t length : BlockEdgeLengths()) {
        if (length > page4k.size()) continue;
        const std::vector<quorvane::CodeInput> many(20, {pageEnd - length, length});
        ExpectCodes(many, "654321");
    }
    // And a head that ends there.
    const char* head = page.PlaceAtEnd("654321");
    const std::vector<quorvane::CodeInput> one(20, {"123456789012345", 15});
    ExpectCodes(one, head);
}

INSTANTIATE_TEST_SUITE_P(, CodeEngines,
                         ::testing::Values(CodeEngine::kPerRecord, CodeEngine::kAvx2Lanes,
                                           CodeEngine::kAvx512Lanes),
                         [](const ::testing::TestParamInfo<CodeEngine>& engine) {
                             // GoogleTest needs a distinct name for each value. A further engine
                             // needs its own case here, or it would share "PerRecord" through the
                             // default.
                             switch (engine.param) {
                                 case CodeEngine::kAvx2Lanes: return "Avx2Lanes";
                                 case CodeEngine::kAvx512Lanes: return "Avx512Lanes";
                                 default: return "PerRecord";
                             }
                         });

// DeriveCodes itself takes an engine the processor has.
TEST(DeriveCodes, FastestEngineIsAvailable) {
    EXPECT_TRUE(quorvane::CodeEngineAvailable(quorvane::FastestCodeEngine()));
    const quorvane::CodeInput records[2] = {{"123456789012345", 15}, {"110101000000000", 15}};
    char out[32];
    // With a null head each code starts with its record's own first six digits, 123456 and 110101.
    quorvane::DeriveCodes(records, 2, nullptr, out);
    // The literal is split after "\0" because "\0110" would be read as the octal escape \011
    // followed by '0'.
    EXPECT_EQ(std::string(out, 32), std::string("123456792703274\0" "110101601951510\0", 32));
}

}  // namespace
