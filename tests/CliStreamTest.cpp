// quorvane code on records far longer than its buffers, in bounded memory,
// and the default number of jobs under a restricted processor affinity.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/CliSupport.h"

namespace {

using quorvane::test::CodeOfDigest;
using quorvane::test::OpenSslMd5Stream;
using quorvane::test::RunCli;
using quorvane::test::RunResult;
using quorvane::test::kRuntimeThreads;

// Bytes of every value but the newline, from a small generator.
class Pattern {
public:
    void Fill(std::string& piece) {
        for (char& b : piece) {
            state_ = state_ * 1103515245u + 12345u;
            b = static_cast<char>(state_ >> 23);
            if (b == '\n') b = '\x7f';
        }
    }

private:
    std::uint32_t state_ = 12345;
};

constexpr std::size_t kPiece = 1 << 20;
constexpr long kRssBoundKiB = 64 << 10;

struct Record {
    std::size_t length;  // at least 1
    std::string terminator;
};

// The records, generated piece by piece while OpenSSL digests the same
// pieces, so that no side ever holds a whole record; the codes they must
// get.
class LongInput {
public:
    explicit LongInput(std::vector<Record> records)
        : records_(std::move(records)), left_(records_[0].length) {}

    // The next piece of the input, empty at its end.
    std::string_view Next() {
        while (record_ < records_.size()) {
            if (left_ > 0) {
                piece_.resize(std::min(left_, kPiece));
                pattern_.Fill(piece_);
                if (!md5_) {
                    md5_ = std::make_unique<OpenSslMd5Stream>();
                    head_ = piece_.substr(0, 6);
                }
                md5_->Update(piece_.data(), piece_.size());
                left_ -= piece_.size();
                return piece_;
            }
            expected_ += CodeOfDigest(md5_->Final(), head_) + "\n";
            md5_.reset();
            piece_ = records_[record_].terminator;
            if (++record_ < records_.size()) left_ = records_[record_].length;
            if (!piece_.empty()) return piece_;
        }
        return {};
    }
    const std::string& expected() const { return expected_; }

private:
    std::vector<Record> records_;
    std::size_t record_ = 0, left_;
    Pattern pattern_;
    std::unique_ptr<OpenSslMd5Stream> md5_;
    std::string piece_, head_, expected_;
};

// Long records among short ones, one ending in "\r\n", the last without
// a terminator: the tool's peak memory stays far below the longest.
TEST(CliStream, LongRecordsAreCodedInBoundedMemory) {
    LongInput input({{15, "\n"}, {384u << 20, "\n"}, {3 * kPiece + 17, "\r\n"}, {20, "\n"},
                     {2 * kPiece + 1, ""}});
    const RunResult r = RunCli({"code"}, {.moreInput = [&] { return input.Next(); }});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, input.expected());
    EXPECT_LT(r.maxRssKiB, kRssBoundKiB);
}

// The processors this test may run on.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

std::string Lines(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "line number " + std::to_string(i) + "\n";
    return text;
}

// Without -j the tool derives codes on no more threads than the processors
// it may run on; with -j on more. With one job it runs on one thread; with
// more, the reader and the writer, which wait for input and output, have a
// thread each beside the workers.
TEST(CliStream, DefaultJobsFollowTheProcessorAffinity) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    const std::string input = Lines(400000);
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        if (count > allowed.size()) continue;
        const std::vector<int> cpus(allowed.begin(), allowed.begin() + static_cast<long>(count));
        SCOPED_TRACE(std::to_string(count) + " processors");
        const auto threads = [&](std::vector<std::string> jobs) {
            std::vector<std::string> args = {"code", "-p", "000000"};
            args.insert(args.end(), jobs.begin(), jobs.end());
            const RunResult r = RunCli(args, {.input = input, .cpus = cpus, .countThreads = true,
                                              .discardOut = true});
            EXPECT_EQ(r.exitStatus, 0);
            return r.maxThreads;
        };
        const int byDefault = threads({});
        EXPECT_GE(byDefault, 1);
        EXPECT_LE(byDefault, (count == 1 ? 1 : static_cast<int>(count) + 2) + kRuntimeThreads);
        EXPECT_GE(threads({"-j", "4"}), 2);
    }
}

}  // namespace
