// Many threads calling Quorvane at once, each checking every code it gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "quorvane.h"

namespace {

struct Example {
    std::string data;
    const char* body;  // the nine digits of its code
};

const Example kExamples[] = {
    {"123456789012345", "792703274"},   {"110101000000000", "601951510"},
    {std::string(55, 'A'), "824557227"}, {std::string(56, 'B'), "154050045"},
    {std::string(65, 'E'), "185438804"}, {"", "321102542"},
};

// Every thread has its own prefix, so a code written for another thread
// never matches, and each checks its previous code again before the next
// call: the other threads have been calling in between.
TEST(StressTest, ConcurrentCallersEachKeepTheirOwnCode) {
    constexpr int kThreads = 24;
    constexpr int kCalls = 100000;
    std::latch start(kThreads);
    std::vector<int> failures(kThreads);
    std::vector<std::string> firstBad(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            const Example& example = kExamples[t % std::size(kExamples)];
            const void* data = example.data.empty() ? nullptr : example.data.data();
            const auto length = static_cast<std::uint32_t>(example.data.size());
            char prefix[7];
            std::snprintf(prefix, sizeof prefix, "t%04d-", t);
            char expected[16];
            std::memcpy(expected, prefix, 6);
            std::memcpy(expected + 6, example.body, 9);
            expected[15] = '\0';
            auto check = [&](const char* code) {
                if (std::memcmp(code, expected, 16) != 0 && failures[t]++ == 0)
                    firstBad[t].assign(code, 16);
            };
            start.arrive_and_wait();
            const char* code = nullptr;
            for (int i = 0; i < kCalls; ++i) {
                if (code) check(code);
                code = Quorvane(data, length, prefix, static_cast<std::uint32_t>(i));
                check(code);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t << ", first wrong code "
                                  << testing::PrintToString(firstBad[t]);
}

}  // namespace
