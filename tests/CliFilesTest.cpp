// quorvane code --files and --check, on files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/CliSupport.h"

namespace {

using quorvane::test::ExpectedCode;
using quorvane::test::RunCli;
using quorvane::test::RunOptions;
using quorvane::test::RunResult;
namespace fs = std::filesystem;

// Runs in a fresh scratch folder, so that file names are short and
// relative, as they are printed.
class CliFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    fs::path dir_, old_;
};

const std::string kNulNewline("ab\0cd\nef\r\n\0\n", 12);
const std::string kManyLines = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}();

TEST_F(CliFiles, CodesWholeFilesInArgumentOrder) {
    Put("worked", "123456789012345");
    Put("name with  spaces", "110101000000000");
    Put("nul and newline", kNulNewline);
    Put("empty", "");
    Put("A55", std::string(55, 'A'));
    Put("short", "abc");
    Put("many", kManyLines);
    fs::create_directory("folder");
    // Sparse: 4 GiB that take no space and, being too long, are not read.
    Put("huge", "");
    fs::resize_file("huge", std::uintmax_t{1} << 32);
    const std::string tooShort = "shorter than six bytes; give a head with --prefix";
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input, out;
        int status;
        std::string err;
    } const cases[] = {
        // The worked examples, heads from the files.
        {"worked examples", {"-f", "worked", "name with  spaces"}, "",
         "123456792703274  worked\n110101601951510  name with  spaces\n", 0, ""},
        {"prefix", {"--files", "-p", "123456", "A55"}, "", "123456824557227  A55\n", 0, ""},
        {"empty file with prefix", {"-f", "-p", "000000", "empty"}, "", "000000321102542  empty\n", 0, ""},
        {"NUL and newline bytes", {"-f", "nul and newline", "many"}, "",
         ExpectedCode(kNulNewline) + "  nul and newline\n" + ExpectedCode(kManyLines) + "  many\n", 0, ""},
        {"standard input", {"-f", "worked", "-"}, kNulNewline,
         "123456792703274  worked\n" + ExpectedCode(kNulNewline) + "  -\n", 0, ""},
        {"no FILE is standard input", {"-f"}, "123456789012345", "123456792703274  -\n", 0, ""},
        {"zero-terminated", {"-f", "-z", "worked", "A55"}, "",
         std::string("123456792703274  worked\0AAAAAA824557227  A55\0", 45), 0, ""},
        // Failures are reported in place; the other files are still coded.
        {"missing, folder, short, huge", {"-f", "worked", "missing", "folder", "short", "huge", "A55"}, "",
         "123456792703274  worked\nAAAAAA824557227  A55\n", 1,
         "quorvane: missing: No such file or directory\nquorvane: folder: Is a directory\n"
         "quorvane: short: " + tooShort + "\nquorvane: huge: longer than 4294967295 bytes\n"},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.name) + ", -j " + jobs);
            std::vector<std::string> args = {"code", "-j", jobs};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult r = RunCli(args, {.input = c.input});
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.exitStatus, c.status);
        }
    }
}

// Many files on many threads: the output keeps the argument order.
TEST_F(CliFiles, ManyFilesKeepTheirOrderOnAnyNumberOfThreads) {
    std::vector<std::string> args = {"code", "-f"};
    std::string expected;
    for (int i = 300; i > 0; --i) {
        const std::string name = "file " + std::to_string(i), content(static_cast<std::size_t>(i * 97), char('a' + i % 26));
        Put(name, content);
        args.push_back(name);
        expected += ExpectedCode(content) + "  " + name + "\n";
    }
    for (const char* jobs : {"1", "7", "64"}) {
        std::vector<std::string> withJobs = args;
        withJobs.insert(withJobs.begin() + 1, {"-j", jobs});
        const RunResult r = RunCli(withJobs);
        EXPECT_EQ(r.exitStatus, 0) << jobs;
        EXPECT_EQ(r.out, expected) << jobs;
    }
}

TEST_F(CliFiles, CheckFindsChangedMissingAndMalformed) {
    Put("one", "123456789012345");
    Put("two with space", kNulNewline);
    Put("three", std::string(65, 'E'));
    Put("four", "110101000000000");
    const RunResult made = RunCli({"code", "-f", "-p", "999999", "one", "two with space", "three", "four"});
    ASSERT_EQ(made.exitStatus, 0);
    Put("list", made.out);
    // E repeated 65 times with the head 999999: a worked example.
    ASSERT_NE(made.out.find("999999185438804  three\n"), std::string::npos) << made.out;

    const std::string allOk = "one: OK\ntwo with space: OK\nthree: OK\nfour: OK\n";
    const std::string mismatch = "quorvane: WARNING: 1 computed code did NOT match\n";
    const std::string unreadable = "quorvane: WARNING: 1 listed file could not be read\n";
    const std::string improper = "quorvane: WARNING: 1 line is improperly formatted\n";
    const std::string missing = "quorvane: three: No such file or directory\n";
    struct Step {
        const char* name;
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    };
    const Step intact[] = {
        {"intact", {"-c", "list"}, "", allOk, "", 0},
        {"intact, from standard input", {"--check"}, made.out, allOk, "", 0},
        {"intact, quiet", {"-c", "--quiet", "list"}, "", "", "", 0},
        {"intact, status", {"-c", "--status", "list"}, "", "", "", 0},
        {"intact, twice", {"-c", "list", "-"}, made.out, allOk + allOk, "", 0},
        {"missing list", {"-c", "nolist"}, "", "", "quorvane: nolist: No such file or directory\n", 1},
        {"no code lines", {"-c", "-"}, "hello\n", "",
         "quorvane: -: no properly formatted code lines found\n" + improper, 1},
    };
    const auto run = [](const Step& s) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> args = {"code"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const RunResult r = RunCli(args, {.input = s.input});
        EXPECT_EQ(r.out, s.out);
        EXPECT_EQ(r.err, s.err);
        EXPECT_EQ(r.exitStatus, s.status);
    };
    for (const Step& s : intact) run(s);

    // One malformed line, all files intact: a failure only with --strict.
    Put("malformed", made.out + "999999185438804 three\n");
    const Step malformed[] = {
        {"malformed", {"-c", "malformed"}, "", allOk, improper, 0},
        {"malformed, strict", {"-c", "--strict", "malformed"}, "", allOk, improper, 1},
        {"malformed, status", {"-c", "--status", "malformed"}, "", "", "", 0},
        {"malformed, status, strict", {"-c", "--status", "--strict", "malformed"}, "", "", "", 1},
    };
    for (const Step& s : malformed) run(s);

    // A changed file, a removed one and a corrupted line.
    Put("two with space", kNulNewline + "x");
    ASSERT_EQ(std::remove("three"), 0);
    std::string corrupted = made.out;
    corrupted[corrupted.find("  four\n") - 1] = 'x';  // a code digit
    Put("list", corrupted);
    const std::string damagedOut = "one: OK\ntwo with space: FAILED\nthree: FAILED open or read\n";
    const Step broken[] = {
        {"damaged", {"-c", "list"}, "", damagedOut, missing + mismatch + unreadable + improper, 1},
        {"damaged, quiet", {"-c", "--quiet", "list"}, "",
         "two with space: FAILED\nthree: FAILED open or read\n", missing + mismatch + unreadable + improper, 1},
        {"damaged, status", {"-c", "--status", "list"}, "", "", "", 1},
        {"damaged, strict", {"-c", "--strict", "list"}, "", damagedOut,
         missing + mismatch + unreadable + improper, 1},
    };
    for (const Step& s : broken) run(s);
}

TEST_F(CliFiles, OptionsThatDoNotGoTogether) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"code", "-f", "-c"}, {"code", "-c", "-p", "123456"}, {"code", "--quiet"},
          {"code", "-f", "--status", "x"}, {"code", "--strict", "abcdefg"}}) {
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitStatus, 2) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quorvane: ", 0), 0u) << r.err;
    }
}

}  // namespace
