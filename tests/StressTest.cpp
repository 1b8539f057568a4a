// Many threads calling Quorvane at once, each checking every code it gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "quorvane.h"
#include "support/WorkedExamples.h"

namespace {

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
            const QuorvaneWorkedExample& example =
                kQuorvaneWorkedExamples[t % kQuorvaneWorkedExampleCount];
            const std::string input = quorvane::test::ExampleInput(example);
            const void* data = input.empty() ? nullptr : input.data();
            const auto length = static_cast<std::uint32_t>(input.size());
            char prefix[7];
            std::snprintf(prefix, sizeof prefix, "t%04d-", t);
            char expected[16];
            std::memcpy(expected, prefix, 6);
            std::memcpy(expected + 6, example.code + 6, 9);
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
