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
#include "derivation/MixCode.h"
#include "quorvane.h"
#include "support/OpenSslMd5.h"

namespace {

using quorvane::test::OpenSslMd5;

std::string Code16(const char* code) { return std::string(code, 16); }

// The first nine hexadecimal digits of OpenSSL's MD5 of the data, upper-case.
std::string IntermediateBody(const void* data, std::size_t length) {
    const auto digest = OpenSslMd5(data, length);
    std::string body;
    for (int i = 0; i < 9; ++i)
        body += "0123456789ABCDEF"[(i % 2 ? digest[i / 2] : digest[i / 2] >> 4) & 15];
    return body;
}

// prefix, the mixed intermediate body of the data, NUL.
std::string ExpectedCode(const void* data, std::size_t length, const char* prefix) {
    char code[16];
    std::memcpy(code, prefix, 6);
    std::memcpy(code + 6, IntermediateBody(data, length).data(), 9);
    code[15] = '\0';
    char out[16];
    quorvane::MixCode(code, out);
    return Code16(out);
}

std::string Derive(const void* data, std::size_t length, const char* prefix) {
    char out[16];
    quorvane::DeriveCode(data, static_cast<std::uint32_t>(length), prefix, out);
    return Code16(out);
}

std::string Export(const void* data, std::size_t length, const char* prefix,
                   std::uint32_t reserved = 0) {
    return Code16(Quorvane(data, static_cast<std::uint32_t>(length), prefix, reserved));
}

struct Example {
    std::string data, prefix, intermediateBody, result;
};

TEST(Derive, WorkedExamples) {
    const Example table[] = {
        {"123456789012345", "654321", "58B9B9268", "654321792703274"},
        {"110101000000000", "110101", "2C7CB22D9", "110101601951510"},
        {std::string(55, 'A'), "123456", "E38A93FFE", "123456824557227"},
        {std::string(56, 'B'), "123456", "EE0A6D91F", "123456154050045"},
        {std::string(65, 'E'), "999999", "FA43F6462", "999999185438804"},
        {"", "000000", "D41D8CD98", "000000321102542"},
    };
    for (const Example& e : table) {
        SCOPED_TRACE(e.result);
        const std::string expected = e.result + '\0';
        EXPECT_EQ(IntermediateBody(e.data.data(), e.data.size()), e.intermediateBody);
        EXPECT_EQ(Export(e.data.data(), e.data.size(), e.prefix.c_str()), expected);
        EXPECT_EQ(Derive(e.data.data(), e.data.size(), e.prefix.c_str()), expected);
        if (e.data.empty()) {
            EXPECT_EQ(Export(nullptr, 0, e.prefix.c_str()), expected);
            EXPECT_EQ(Derive(nullptr, 0, e.prefix.c_str()), expected);
        }
    }
}

// The head is the prefix's six bytes, whatever they are; a NUL among them
// ends the C string early but the digits stay in place.
TEST(Derive, HeadIsThePrefixByteForByte) {
    const std::string prefixes[] = {
        std::string(6, '\0'),
        std::string("65\0" "321", 6),
        std::string("65432\0", 6),
        "\xff\x80\xe4\xb8\xad\x01",
        std::string("a-Z \0\x7f", 6),
    };
    const std::string data = "123456789012345";
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(::testing::PrintToString(prefix));
        const std::string expected = prefix + "792703274" + '\0';
        EXPECT_EQ(Export(data.data(), data.size(), prefix.data()), expected);
        EXPECT_EQ(Derive(data.data(), data.size(), prefix.data()), expected);
    }
}

TEST(Derive, BytesBeyondLengthAndReservedHaveNoEffect) {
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

TEST(Derive, OutputMayAliasDataOrPrefix) {
    char data[16] = "123456789012345";
    quorvane::DeriveCode(data, 15, "654321", data);
    EXPECT_EQ(Code16(data), std::string("654321792703274\0", 16));
    char prefix[16] = "654321";
    quorvane::DeriveCode("123456789012345", 15, prefix, prefix);
    EXPECT_EQ(Code16(prefix), std::string("654321792703274\0", 16));
}

TEST(Derive, AgreesWithOpenSslOnRandomInputs) {
    std::mt19937 rng(4211);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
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
        void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(p);
        if (mprotect(base_ + size_, size_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~GuardedPage() { munmap(base_, 2 * size_); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // Places bytes so that they end at the guard page.
    char* PlaceAtEnd(const std::string& bytes) {
        char* at = end() - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    char* end() const { return base_ + size_; }

private:
    const std::size_t size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* base_ = nullptr;
};

TEST(Derive, ReadsNothingBeyondTheInputOrThePrefix) {
    GuardedPage page;
    for (const std::string data : {"xyz", "", "123456", "123456789012345"}) {
        SCOPED_TRACE(data);
        const char* at = page.PlaceAtEnd(data);
        const std::string expected = ExpectedCode(data.data(), data.size(), "654321");
        EXPECT_EQ(Export(at, data.size(), "654321"), expected);
        EXPECT_EQ(Derive(at, data.size(), "654321"), expected);
    }
    const char* prefix = page.PlaceAtEnd("654321");
    EXPECT_EQ(Export("123456789012345", 15, prefix), std::string("654321792703274\0", 16));
    EXPECT_EQ(Derive("123456789012345", 15, prefix), std::string("654321792703274\0", 16));
}

// A code returned to one thread stays intact while other threads call
// Quorvane; each thread gets its own buffer.
TEST(Quorvane, ResultBufferIsPerThread) {
    constexpr int kHolders = 4, kCallers = 16, kCalls = 5000;
    const char data[] = "123456789012345";
    const char* mine = Quorvane(data, 15, "MAIN00", 0);

    std::vector<std::string> inputs, expected;
    for (int i = 0; i < 32; ++i) {
        inputs.push_back("input number " + std::to_string(i));
        expected.push_back(ExpectedCode(inputs[i].data(), inputs[i].size(), "CALLER"));
    }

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
            do {
                if (std::memcmp(held[h], code.data(), 16) != 0) ++changed;
            } while (!stop.load());
        });
    }
    holding.wait();
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i) {
                const std::size_t k = static_cast<std::size_t>(i + c) % inputs.size();
                const char* code = Quorvane(inputs[k].data(), static_cast<std::uint32_t>(inputs[k].size()),
                                            "CALLER", 0);
                if (Code16(code) != expected[k]) ++wrong;
            }
        });
    }
    for (auto& t : callers) t.join();
    stop = true;
    for (auto& t : holders) t.join();

    EXPECT_EQ(changed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Code16(mine), std::string("MAIN00792703274\0", 16));
    std::set<const char*> distinct(held.begin(), held.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), std::size_t{kHolders + 1});
}

}  // namespace
