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
    // mkdtemp fills in the X's in place, so the pattern is a writable array and dir_ is set only
    // afterwards. The old folder is saved before the change, for TearDown to return to.
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    // Leaves the folder before deleting it, so that the test process does not stay in a folder
    // that is gone.
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Replaces a file that is already there, which the check test uses to change a listed file.
    // The stream is a temporary, closed at the end of the statement, so the bytes are written
    // before the tool runs.
    static void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    fs::path dir_, old_;
};

const std::string kNulNewline("ab\0cd\nef\r\n\0\n", 12);
// Its code as a list holds it: the newline in its head escaped, the line
// marked with a backslash (a NUL needs no escape in a list of lines).
const std::string kNulNewlineCode = "\\" + std::string("ab\0cd\\n", 7) + ExpectedCode(kNulNewline).substr(6);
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
         kNulNewlineCode + "  nul and newline\n" + ExpectedCode(kManyLines) + "  many\n", 0, ""},
        {"standard input", {"-f", "worked", "-"}, kNulNewline,
         "123456792703274  worked\n" + kNulNewlineCode + "  -\n", 0, ""},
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
    // Counts down, so the argument order is not the sorted order of the names. The sizes fall from
    // 29100 bytes to 97: later files are quicker to code and would come out early if results were
    // printed as they finish. Even the smallest has six bytes for its head.
    for (int i = 300; i > 0; --i) {
        const std::string name = "file " + std::to_string(i), content(static_cast<std::size_t>(i * 97), char('a' + i % 26));
        Put(name, content);
        args.push_back(name);
        expected += ExpectedCode(content) + "  " + name + "\n";
    }
    for (const char* jobs : {"1", "7", "64"}) {
        std::vector<std::string> withJobs = args;
        // Goes between "code" and "-f", in a copy, so that the next round does not start with two
        // -j options.
        withJobs.insert(withJobs.begin() + 1, {"-j", jobs});
        const RunResult r = RunCli(withJobs);
        EXPECT_EQ(r.exitStatus, 0) << jobs;
        EXPECT_EQ(r.out, expected) << jobs;
    }
}

// The steps share one set of files and build on each other: first everything is intact, then a
// list has a bad line, then the files themselves are damaged. Moving a step past a Put or the
// remove changes what it should print.
TEST_F(CliFiles, CheckFindsChangedMissingAndMalformed) {
    Put("one", "123456789012345");
    Put("two with space", kNulNewline);
    Put("three", std::string(65, 'E'));
    Put("four", "110101000000000");
    // The head 999999 is not how any of these files begins. The checks below get no -p and still
    // succeed, so the head has to come from the listed code.
    const RunResult made = RunCli({"code", "-f", "-p", "999999", "one", "two with space", "three", "four"});
    ASSERT_EQ(made.exitStatus, 0);
    Put("list", made.out);
    // E repeated 65 times with the head 999999: a worked example.
    ASSERT_NE(made.out.find("999999185438804  three\n"), std::string::npos) << made.out;

    const std::string allOk = "one: OK\ntwo with space: OK\nthree: OK\nfour: OK\n";
    // The warnings are in the singular because the steps below produce exactly one of each kind.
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
    // These run before anything is damaged. The step with two lists reads the same lines once from
    // the file and once from standard input, hence allOk twice. A list without one usable line is
    // an error even without --strict.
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
    // Uses EXPECT checks, so a step that fails does not keep the later ones from running, and the
    // trace tells which step it was.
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
    // The added line has one space between code and name where the tool prints two. The four good
    // lines are still checked, so the output stays allOk. With --status nothing is printed, and
    // only the exit status shows the effect of --strict.
    const Step malformed[] = {
        {"malformed", {"-c", "malformed"}, "", allOk, improper, 0},
        {"malformed, strict", {"-c", "--strict", "malformed"}, "", allOk, improper, 1},
        {"malformed, status", {"-c", "--status", "malformed"}, "", "", "", 0},
        {"malformed, status, strict", {"-c", "--status", "--strict", "malformed"}, "", "", "", 1},
    };
    for (const Step& s : malformed) run(s);

    // A changed file, a removed one and a corrupted line.
    Put("two with space", kNulNewline + "x");
    // Asserted, since the steps below expect the open of "three" to fail.
    ASSERT_EQ(std::remove("three"), 0);
    std::string corrupted = made.out;
    // The match starts at the two spaces, so one byte before it is the last digit of the code. A
    // letter there makes the line malformed rather than a mismatch, which is why "four" has no
    // result line in damagedOut.
    corrupted[corrupted.find("  four\n") - 1] = 'x';  // a code digit
    Put("list", corrupted);
    const std::string damagedOut = "one: OK\ntwo with space: FAILED\nthree: FAILED open or read\n";
    // Each kind of damage is counted once and in its own warning: "two with space" did not match,
    // "three" could not be read, the line of "four" is malformed. --quiet drops just the OK line,
    // --status drops both streams, and --strict adds nothing as the status is 1 already.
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
          {"code", "-f", "--status", "x"}, {"code", "--strict", "abcdefg"}, {"code", "--warn"},
          {"code", "-f", "--ignore-missing"}}) {
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitStatus, 2) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quorvane: ", 0), 0u) << r.err;
    }
}

// A list's escaping, written out from its rule: in a line whose head or
// name holds a backslash, newline or carriage return (or, in a list of
// NUL-terminated lines, a NUL) these become \\, \n, \r and \0, and the
// line starts with a backslash.
bool MustEscape(char c, char terminator) {
    return c == '\\' || c == '\n' || c == '\r' || (c == '\0' && terminator == '\0');
}
bool NeedsEscapes(const std::string& bytes, char terminator) {
    for (const char c : bytes)
        if (MustEscape(c, terminator)) return true;
    return false;
}
std::string Escaped(const std::string& bytes, char terminator) {
    std::string escaped;
    for (const char c : bytes) {
        if (!MustEscape(c, terminator)) {
            escaped += c;
            continue;
        }
        escaped += '\\';
        escaped += c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\0' ? '0' : '\\';
    }
    return escaped;
}
// The line of a file's code in a list, and its name in a report.
std::string ListLine(const std::string& code, const std::string& name, char terminator) {
    const std::string head = code.substr(0, 6);
    const bool mark = NeedsEscapes(head, terminator) || NeedsEscapes(name, terminator);
    return (mark ? "\\" : "") + Escaped(head, terminator) + code.substr(6) + "  " +
           Escaped(name, terminator) + terminator;
}
std::string Reported(const std::string& name, const char* verdict, char terminator) {
    return (NeedsEscapes(name, terminator) ? "\\" : "") + Escaped(name, terminator) + verdict + terminator;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every head and name that a list has to carry: --files writes a line for
// each that --check reads back as the same code and name, and a changed
// file then fails, whatever its head and name hold.
TEST_F(CliFiles, EveryHeadAndNameReadsBackAndAChangedFileFails) {
    std::vector<std::string> heads;
    for (const char byte : {'\n', '\r', '\\', '\0', '\xff', ' '}) {
        for (std::size_t at = 0; at < 6; ++at) {
            std::string head = "ABCDEF";
            head[at] = byte;
            heads.push_back(head);
        }
    }
    // Pretty-printed JSON, PNG and gzip files begin so.
    for (const std::string& head : {std::string("{\n  \"v"), std::string("\x89PNG\r\n"),
                                   std::string("\x1f\x8b\x08\0\0\0", 6)})
        heads.push_back(head);
    // Each name is made unique by a number between its two parts.
    const std::pair<const char*, const char*> names[] = {
        {"plain", ""},
        {"two  spaces ", " "},
        {"back\\slash", ""},
        {"\\leading backslash", ""},
        {"back\\nslash, not a newline", ""},
        {"new\nline", "\n"},
        {"", " ends in a carriage return\r"},
        {"-leading dash", ""},
        {"\xff\xfe not UTF-8 \x80", ""},
    };
    std::vector<std::string> files, contents;
    for (std::size_t i = 0; i < heads.size() * 2; ++i) {
        const auto& [before, after] = names[i % std::size(names)];
        files.push_back(before + std::to_string(i) + after);
        contents.push_back(heads[i % heads.size()] + " the rest of file " + std::to_string(i));
        Put(files.back(), contents.back());
    }
    // The files to change: JSON, PNG and gzip, and a backslash first.
    const std::size_t changed[] = {heads.size() - 3, heads.size() - 2, heads.size() - 1, 12};

    for (const char terminator : {'\n', '\0'}) {
        SCOPED_TRACE(terminator ? "lines" : "-z");
        const std::vector<std::string> zero = terminator ? std::vector<std::string>{}
                                                         : std::vector<std::string>{"-z"};
        std::string list, report;
        for (std::size_t i = 0; i < files.size(); ++i) {
            list += ListLine(ExpectedCode(contents[i]), files[i], terminator);
            report += Reported(files[i], ": OK", terminator);
        }
        const RunResult made = RunCli(With(With({"code", "-f"}, zero), With({"--"}, files)));
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        EXPECT_TRUE(made.out == list) << made.out.substr(0, 500);
        Put("list", made.out);
        const std::vector<std::string> check = With({"code", "-c"}, zero);
        const RunResult intact = RunCli(With(check, {"list"}));
        EXPECT_EQ(intact.exitStatus, 0) << intact.err;
        EXPECT_EQ(intact.err, "");
        EXPECT_TRUE(intact.out == report) << intact.out.substr(0, 500);

        for (const std::size_t k : changed) {
            SCOPED_TRACE("changed: " + files[k]);
            Put(files[k], contents[k] + "\n");
            std::string failed;
            for (std::size_t i = 0; i < files.size(); ++i)
                failed += Reported(files[i], i == k ? ": FAILED" : ": OK", terminator);
            const std::string warning = "quorvane: WARNING: 1 computed code did NOT match\n";
            const struct {
                const char* option;
                std::string out, err;
            } runs[] = {
                {"--strict", failed, warning},
                {"--quiet", Reported(files[k], ": FAILED", terminator), warning},
                {"--status", "", ""},
            };
            for (const auto& run : runs) {
                const RunResult r = RunCli(With(check, {run.option, "list"}));
                EXPECT_EQ(r.exitStatus, 1) << run.option;
                EXPECT_EQ(r.err, run.err) << run.option;
                EXPECT_TRUE(r.out == run.out) << run.option << ": " << r.out.substr(0, 500);
            }
            Put(files[k], contents[k]);
        }
    }
}

// The forms the lists share with md5sum's: its escaping of names, with
// its digests replaced by the codes, is ours; its lines of either mode
// with the codes in place of its digests read the same; and its report
// names a file as ours does, unless the name holds a backslash or carriage
// return and no newline, which only a newline makes md5sum escape there.
TEST_F(CliFiles, ListsAsMd5sumWritesAndReadsThem) {
    const char* md5sum = "/usr/bin/md5sum";
    if (access(md5sum, X_OK) != 0) GTEST_SKIP() << "no " << md5sum;
    const std::vector<std::string> files = {
        "plain", "two  spaces", "back\\slash", "\\leading backslash", "new\nline", "carriage\rreturn",
        "-leading dash", "\xff\xfe not UTF-8", "ends in a backslash\\", "new\nline, back\\slash and\rCR"};
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string content = "contents of file " + std::to_string(i);
        Put(files[i], content);
        codes.push_back(ExpectedCode(content));
    }
    const auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            split.push_back(text.substr(at, end + 1 - at));
        return split;
    };
    // Its lines with each digest (after an escaping backslash) replaced.
    const auto withCodes = [&](const std::string& list) {
        const std::vector<std::string> listed = lines(list);
        EXPECT_EQ(listed.size(), codes.size());
        std::string replaced;
        for (std::size_t i = 0; i < std::min(listed.size(), codes.size()); ++i) {
            const std::size_t digest = listed[i][0] == '\\' ? 1 : 0;
            replaced += listed[i].substr(0, digest) + codes[i] + listed[i].substr(digest + 32);
        }
        return replaced;
    };
    const RunResult text = quorvane::test::RunProcess(With({md5sum, "--"}, files));
    const RunResult binary = quorvane::test::RunProcess(With({md5sum, "-b", "--"}, files));
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    ASSERT_EQ(binary.exitStatus, 0) << binary.err;

    const RunResult ours = RunCli(With({"code", "-f", "--"}, files));
    EXPECT_EQ(ours.exitStatus, 0);
    EXPECT_EQ(ours.out, withCodes(text.out));

    Put("text.md5", text.out);
    Put("binary.md5", binary.out);
    Put("text.list", withCodes(text.out));
    Put("binary.list", withCodes(binary.out));
    for (const std::size_t changed : {files.size(), std::size_t{4}}) {
        SCOPED_TRACE(changed < files.size() ? "a file changed" : "intact");
        if (changed < files.size()) Put(files[changed], "changed");
        for (const char* mode : {"text", "binary"}) {
            SCOPED_TRACE(mode);
            const RunResult theirs = quorvane::test::RunProcess({md5sum, "-c", std::string(mode) + ".md5"});
            const RunResult r = RunCli({"code", "-c", std::string(mode) + ".list"});
            EXPECT_EQ(r.exitStatus, changed < files.size() ? 1 : 0);
            EXPECT_EQ(r.exitStatus, theirs.exitStatus);
            const std::vector<std::string> reported = lines(r.out), theirLines = lines(theirs.out);
            ASSERT_EQ(reported.size(), files.size()) << r.out;
            ASSERT_EQ(theirLines.size(), files.size()) << theirs.out;
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string& name = files[i];
                EXPECT_EQ(reported[i], Reported(name, i == changed ? ": FAILED" : ": OK", '\n'));
                if (name.find('\n') != std::string::npos || name.find_first_of("\\\r") == std::string::npos) {
                    EXPECT_EQ(reported[i], theirLines[i]);
                }
            }
        }
    }
}

// Improperly formatted lines, the one too long for a block among them:
// each is counted, and numbered with --warn, in the order of the lines.
TEST_F(CliFiles, ImproperLinesAreCountedAndNumbered) {
    Put("one", "123456789012345");
    const struct {
        std::string line;
        bool proper;
    } lines[] = {
        {"123456792703274  one", true},
        {std::string(100000, '1'), false},  // longer than the list's buffer
        {"123456792703274 *one", true},
        {"junk", false},
        {"\\123456792703274  one", true},
        {"\\123456792703274  o\\e", false},  // no such escape
        {"\\123456792703274  one\\", false},
        {"12345679270327x  one", false},
        {"123456792703274 one", false},
        {"123456792703274  ", false},
        {"\\123456792703274  one\\0two", false},  // a NUL in a name
        {std::string("123456792703274  one\0two", 24), false},
        {"123456792703274  one\r", true},
    };
    std::string list, out, warned, merged;
    int improper = 0;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        list += lines[i].line + "\n";
        const std::string warning =
            "quorvane: list: " + std::to_string(i + 1) + ": improperly formatted code line\n";
        if (lines[i].proper) {
            out += "one: OK\n";
            merged += "one: OK\n";
        } else {
            ++improper;
            warned += warning;
            merged += warning;
        }
    }
    Put("list", list);
    const std::string counted = "quorvane: WARNING: " + std::to_string(improper) + " lines are improperly formatted\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"-c", "list"}, out, counted, 0},
        {{"-c", "--strict", "list"}, out, counted, 1},
        {{"-c", "--warn", "list"}, out, warned + counted, 0},
        {{"-c", "--warn", "--status", "list"}, "", "", 0},
        {{"-c", "--warn", "--quiet", "--strict", "list"}, "", warned + counted, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = RunCli(With({"code"}, c.args));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.status);
    }
    const RunResult r = RunCli({"code", "-c", "--warn", "list"}, {.errToOut = true});
    EXPECT_EQ(r.out, merged + counted);

    // A list of one line too long for the buffer has no code line.
    Put("long", std::string(100000, 'x') + "\n");
    const RunResult single = RunCli({"code", "-c", "--warn", "long"});
    EXPECT_EQ(single.err, "quorvane: long: 1: improperly formatted code line\n"
                          "quorvane: long: no properly formatted code lines found\n"
                          "quorvane: WARNING: 1 line is improperly formatted\n");
    EXPECT_EQ(single.exitStatus, 1);
}

TEST_F(CliFiles, IgnoreMissingPassesOverMissingFilesOnly) {
    Put("here", "123456789012345");
    fs::create_directory("folder");
    const std::string here = "123456792703274  here\n", gone = "123456792703274  gone\n",
                      noFolder = "123456792703274  no folder/gone\n", folder = "123456792703274  folder\n";
    Put("some", here + gone + noFolder);
    Put("none", gone + noFolder);
    Put("unreadable", folder + gone);
    Put("zero", std::string("123456792703274  gone\0" "123456792703274  here\0", 44));
    const std::string gone1 = "quorvane: gone: No such file or directory\n",
                      gone2 = "quorvane: no folder/gone: No such file or directory\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"some"}, "here: OK\ngone: FAILED open or read\nno folder/gone: FAILED open or read\n",
         gone1 + gone2 + "quorvane: WARNING: 2 listed files could not be read\n", 1},
        {{"--ignore-missing", "some"}, "here: OK\n", "", 0},
        {{"--ignore-missing", "--status", "some"}, "", "", 0},
        {{"--ignore-missing", "-z", "zero"}, std::string("here: OK\0", 9), "", 0},
        {{"--ignore-missing", "none"}, "", "quorvane: none: no file was verified\n", 1},
        {{"--ignore-missing", "some", "none"}, "here: OK\n", "quorvane: none: no file was verified\n", 1},
        {{"--ignore-missing", "unreadable"}, "folder: FAILED open or read\n",
         "quorvane: folder: Is a directory\nquorvane: unreadable: no file was verified\n"
         "quorvane: WARNING: 1 listed file could not be read\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = RunCli(With({"code", "-c"}, c.args));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.status);
    }
    // A changed file still fails.
    Put("here", "changed");
    const RunResult r = RunCli({"code", "-c", "--ignore-missing", "some"});
    EXPECT_EQ(r.out, "here: FAILED\n");
    EXPECT_EQ(r.exitStatus, 1);
}

}  // namespace
