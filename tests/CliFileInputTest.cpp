// quorvane code with standard input on a regular file, which the tool reads
// in ranges (cli::kRangeBytes) into block buffers (cli::kBlockBytes) on
// several threads: whatever falls on a range's edge, it prints what the
// same bytes give through a pipe, and what OpenSSL's digest and the mixer
// model give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/Inputs.h"
#include "support/CliSupport.h"

namespace {

using cli::kBlockBytes;
using cli::kRangeBytes;
using quorvane::test::ExpectedCode;
using quorvane::test::RunCli;
using quorvane::test::RunProcess;
using quorvane::test::RunResult;
using quorvane::test::kRuntimeThreads;

// An input and what the tool must print for it.
class Input {
public:
    // skip: bytes before the records, where the tool starts reading;
    // prefix: the head of every code (-p), or empty for the records' own.
    Input(bool zero, std::string skip, std::string prefix = "")
        : zero_(zero), prefix_(std::move(prefix)), text_(std::move(skip)), start_(text_.size()) {}

    // A record and its terminator, "\r" before it if cr, which is part of
    // the record with -z; none if last.
    void Add(const std::string& record, bool cr = false, bool last = false) {
        text_ += record + (cr ? "\r" : "");
        if (!last) text_ += terminator();
        const std::string input = cr && (zero_ || last) ? record + "\r" : record;
        ++count_;
        if (!prefix_.empty()) {
            out_ += ExpectedCode(input, prefix_) + terminator();
        } else if (input.size() < 6) {
            out_ += terminator();
            err_ += "quorvane: input " + std::to_string(count_) +
                    " is shorter than six bytes; give a head with --prefix\n";
        } else {
            out_ += ExpectedCode(input) + terminator();
        }
    }
    // Records of lines until the next one starts at offset from the start.
    void FillTo(std::size_t offset) {
        ASSERT_LE(text_.size(), start_ + offset);
        while (start_ + offset - text_.size() > 40) Add("line " + std::to_string(count_ + 1) + " of many");
        if (const std::size_t left = start_ + offset - text_.size(); left > 0)
            Add(std::string(left - 1, static_cast<char>('a' + left % 26)));
    }
    std::string terminator() const { return zero_ ? std::string(1, '\0') : "\n"; }

    const std::string& text() const { return text_; }
    std::size_t start() const { return start_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    bool zero_;
    std::string prefix_;
    std::string text_, out_, err_;
    std::size_t start_, count_ = 0;
};

// Every kind of range edge, from the start, with the last record without
// terminator.
Input EdgesInput(bool zero, std::string skip, std::string prefix = "") {
    Input input(zero, std::move(skip), std::move(prefix));
    input.FillTo(kRangeBytes);  // a record starts at the second range's first byte
    input.FillTo(2 * kRangeBytes - 12);
    input.Add("crlf across", true);  // "\r" the last byte of a range, the terminator the first
    input.FillTo(3 * kRangeBytes);
    input.Add("");  // empty records at a range's start
    input.Add("");
    input.Add("ab");
    input.FillTo(4 * kRangeBytes - 1000);
    // Longer than a range and the room after it; no record starts in the
    // next range.
    input.Add(std::string(kBlockBytes + (100 << 10), 'L'));
    input.FillTo(10 * kRangeBytes - 20);
    input.Add(std::string(kRangeBytes, 'M'));  // across an edge, fits past it
    input.Add("last record\r", false, true);
    return input;
}

class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        int fd = mkstemp(path_);
        EXPECT_GE(fd, 0);
        close(fd);
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { unlink(path_); }
    const char* path() const { return path_; }

private:
    char path_[32] = "/tmp/quorvane-input-XXXXXX";
};

void ExpectPrinted(const RunResult& r, const std::string& out, const std::string& err) {
    EXPECT_EQ(r.exitStatus, err.empty() ? 0 : 1);
    EXPECT_TRUE(r.out == out) << "output differs, " << r.out.size() << " bytes, not " << out.size();
    EXPECT_EQ(r.err, err);
}

TEST(CliFileInput, FileAndPipeGiveTheSame) {
    struct {
        const char* name;
        bool zero;
        const char* skip;  // read by a shell before the tool starts
        std::vector<std::string> options;
        const char* prefix = "";  // -p, which codes the short and empty records too
    } const cases[] = {
        {"default jobs", false, "", {}},
        {"one job", false, "", {"-j", "1"}},
        {"fifteen jobs", false, "", {"-j", "15"}},
        {"zero", true, "", {"-z", "-j", "4"}},
        {"offset", false, "not the tool's\n", {"-j", "15"}},
        {"offset in a record", false, "not the tool's", {"-j", "3"}},
        {"prefix, one job", false, "", {"-j", "1"}, "654321"},
        {"prefix, zero, fifteen jobs", true, "", {"-z", "-j", "15"}, "654321"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Input input = EdgesInput(c.zero, c.skip, c.prefix);
        const TempFile file(input.text());
        std::vector<std::string> args = {"code"};
        if (*c.prefix) args.insert(args.end(), {"-p", c.prefix});
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string script = "exec \"$0\"";
        for (const std::string& arg : args) script += " " + arg;
        script = "(head -c " + std::to_string(input.start()) + " >/dev/null; " + script + ") <\"$1\"";
        ExpectPrinted(RunProcess({"/bin/sh", "-c", script, QUORVANE_CLI_FILE, file.path()}),
                      input.out(), input.err());
        ExpectPrinted(RunCli(args, {.input = std::string_view(input.text()).substr(input.start())}),
                      input.out(), input.err());
    }
}

// A later "-" reads on where the file's records ended, as after reads
// through a pipe: here nothing is left.
TEST(CliFileInput, LaterStandardInputReadsOn) {
    const Input input = EdgesInput(false, "");
    const TempFile file(input.text());
    const std::string tail = ExpectedCode("12345678") + "\n";
    ExpectPrinted(RunCli({"code", "-", "12345678", "-"}, {.stdinPath = file.path()}),
                  input.out() + tail, input.err());
    ExpectPrinted(RunCli({"code", "-", "12345678", "-"}, {.input = input.text()}), input.out() + tail,
                  input.err());
}

// Standard input's offset is left after the records read, where reading
// them one read after another would have left it, for the next reader of
// the file (cat here): nothing is left for it. A run that reads no "-"
// leaves the offset alone.
TEST(CliFileInput, OffsetIsLeftAfterTheRecordsRead) {
    const Input input = EdgesInput(false, "before the tool\n");
    const TempFile file(input.text());
    const std::string code = ExpectedCode("12345678") + "\n";
    struct {
        const char* name;
        const char* args;
        std::string out, err;
    } const cases[] = {
        {"four jobs", "-j 4", input.out(), input.err()},
        {"one job", "-j 1", input.out(), input.err()},
        {"twice", "-j 4 - 12345678 -", input.out() + code, input.err()},
        {"no standard input", "-j 4 12345678", code + input.text().substr(input.start()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = "(head -c " + std::to_string(input.start()) +
                                   " >/dev/null; \"$0\" code " + c.args + "; cat) <\"$1\"";
        const RunResult r = RunProcess({"/bin/sh", "-c", script, QUORVANE_CLI_FILE, file.path()});
        EXPECT_TRUE(r.out == c.out) << "output differs, " << r.out.size() << " bytes, not "
                                    << c.out.size();
        EXPECT_EQ(r.err, c.err);
    }
}

// Empty records give sixteen bytes of output for each byte of a range, more
// than a block's output holds: each block is written in parts, in order,
// by the writer or by the one thread there is.
TEST(CliFileInput, OutputLargerThanABlockIsWrittenInParts) {
    const TempFile file(std::string(4 * kRangeBytes + 5, '\n'));
    std::string expected;
    for (std::size_t i = 0; i < 4 * kRangeBytes + 5; ++i) expected += "000000321102542\n";
    for (const char* jobs : {"1", "2", "15"}) {
        SCOPED_TRACE(jobs);
        ExpectPrinted(RunCli({"code", "-p", "000000", "-j", jobs}, {.stdinPath = file.path()}),
                      expected, "");
    }
}

// A file of one range needs no second thread; a larger one gets more.
TEST(CliFileInput, ThreadsFollowTheRanges) {
    const TempFile small("123456789012345\n");
    RunResult r = RunCli({"code", "-j", "15"}, {.stdinPath = small.path(), .countThreads = true});
    EXPECT_EQ(r.out, ExpectedCode("123456789012345") + "\n");
    EXPECT_LE(r.maxThreads, 1 + kRuntimeThreads);
    const TempFile large(EdgesInput(false, "").text());
    r = RunCli({"code", "-j", "4"}, {.stdinPath = large.path(), .countThreads = true, .discardOut = true});
    EXPECT_GE(r.maxThreads, 2);
}

}  // namespace
