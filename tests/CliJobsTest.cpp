// quorvane code -j: the number of threads never shows in the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CliSupport.h"

namespace {

using quorvane::test::ExpectedCode;
using quorvane::test::RunCli;
using quorvane::test::RunResult;

// Many records, some too short to give their own head, over many chunks.
struct Stream {
    std::string input, out, err;
};

Stream MixedStream() {
    Stream s;
    for (int i = 1; i <= 60000; ++i) {
        if (i % 997 == 0) {
            s.input += "ab\r\n";
            s.out += "\n";
            s.err += "quorvane: input " + std::to_string(i) +
                     " is shorter than six bytes; give a head with --prefix\n";
        } else {
            const std::string line = "line number " + std::to_string(i);
            s.input += line + (i % 2 ? "\n" : "\r\n");
            s.out += ExpectedCode(line) + "\n";
        }
    }
    return s;
}

TEST(CliJobs, OutputAndMessagesDoNotDependOnTheJobCount) {
    const Stream s = MixedStream();
    for (const char* jobs : {"1", "2", "7", "64"}) {
        const RunResult r = RunCli({"code", "-j", jobs}, {.input = s.input});
        EXPECT_EQ(r.exitStatus, 1) << jobs;
        EXPECT_TRUE(r.out == s.out) << "output differs with -j " << jobs;
        EXPECT_EQ(r.err, s.err) << jobs;
    }
}

// Empty lines give sixteen bytes of output for each byte of input, far
// more than a block's output holds: written before the block is coded to
// its end, still in order. The code of the empty input is a worked example.
TEST(CliJobs, OutputLargerThanItsInputKeepsItsOrder) {
    const std::size_t lines = 3 << 20;
    std::string expected;
    expected.reserve(16 * lines);
    for (std::size_t i = 0; i < lines; ++i) expected += "000000321102542\n";
    const std::string input(lines, '\n');
    for (const char* jobs : {"1", "3", "15"}) {
        const RunResult r = RunCli({"code", "-p", "000000", "-j", jobs}, {.input = input});
        EXPECT_EQ(r.exitStatus, 0) << jobs;
        EXPECT_TRUE(r.out == expected) << "output differs with -j " << jobs;
    }
}

TEST(CliJobs, JobCountMustBeAWholeNumberInRange) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"code", "-j", "0"}, {"code", "--jobs=x"}, {"code", "-j1025"},
          {"code", "--jobs", ""}, {"code", "-j"}}) {
        const RunResult r = RunCli(args, {.input = "123456789012345\n"});
        EXPECT_EQ(r.exitStatus, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
    const RunResult r = RunCli({"code", "--jobs=1024", "-p", "654321"}, {.input = "123456789012345\n"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "654321792703274\n");
}

}  // namespace
