// The quorvane tool, run as a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/CliSupport.h"
#include "quorvane.h"

namespace {

using quorvane::test::ExpectedCode;
using quorvane::test::RunCli;
using quorvane::test::RunOptions;
using quorvane::test::RunResult;

// One run of the tool and what it must give; args go without the program's name, which RunCli puts
// in front.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
    std::vector<std::string> errParts;  // each must appear on stderr; none: stderr stays empty
};

// The longest input whose MD5 padding still fits its 64-byte block: 55 bytes, one padding byte and
// eight for the length. It stands before kCases, which uses it while being initialized.
const std::string kA55(55, 'A');

const Case kCases[] = {
    {"DataArguments", {"code", "123456789012345", "110101000000000"}, "",
     "123456792703274\n110101601951510\n", 0, {}},
    {"ShortPrefixOption", {"code", "-p", "654321", "123456789012345"}, "", "654321792703274\n", 0, {}},
    {"LongPrefixOption", {"code", "--prefix=654321", "123456789012345"}, "", "654321792703274\n", 0, {}},
    {"NonAsciiPrefix", {"code", "-p", "\xe4\xb8\xad\xe6\x96\x87", "123456789012345"}, "",
     "\xe4\xb8\xad\xe6\x96\x87" "792703274\n", 0, {}},
    {"StdinLines", {"code"}, "123456789012345\n110101000000000\n",
     "123456792703274\n110101601951510\n", 0, {}},
    {"CrLfLines", {"code"}, "123456789012345\r\n110101000000000\r\n",
     "123456792703274\n110101601951510\n", 0, {}},
    {"LastLineWithoutTerminator", {"code"}, "123456789012345\n110101000000000",
     "123456792703274\n110101601951510\n", 0, {}},
    {"EmptyStdin", {"code"}, "", "", 0, {}},
    {"EmptyLineWithPrefix", {"code", "-p", "000000"}, "\n123456789012345\n",
     "000000321102542\n000000792703274\n", 0, {}},
    {"DashAmongData", {"code", "-p", "654321", "123456789012345", "-", "110101000000000"},
     kA55 + "\n" + kA55 + "\r\n", "654321792703274\n654321824557227\n654321824557227\n654321601951510\n",
     0, {}},
    {"ZeroTerminated", {"code", "-z"}, std::string("123456789012345\0" "110101000000000\0", 32),
     std::string("123456792703274\0" "110101601951510\0", 32), 0, {}},
    {"ZeroTerminatedLastWithoutTerminator", {"code", "--zero"},
     std::string("123456789012345\0" "110101000000000", 31),
     std::string("123456792703274\0" "110101601951510\0", 32), 0, {}},
    {"ShortDataArguments", {"code", "12345", "123456789012345", ""}, "", "\n123456792703274\n\n", 1,
     {"quorvane: ", "input 1 ", "input 3 "}},
    {"ShortStdinLines", {"code"}, "abc\n123456789012345\n\nxy", "\n123456792703274\n\n\n", 1,
     {"quorvane: ", "input 1 ", "input 3 ", "input 4 "}},
    {"PrefixTooShort", {"code", "-p", "12345", "123456789012345"}, "", "", 2, {"quorvane: "}},
    {"PrefixTooLong", {"code", "-p", "1234567", "123456789012345"}, "", "", 2, {"quorvane: "}},
    {"PrefixCountsBytes", {"code", "-p", "\xe4\xb8\xad", "123456789012345"}, "", "", 2, {"quorvane: "}},
    {"PrefixEmpty", {"code", "--prefix=", "123456789012345"}, "", "", 2, {"quorvane: "}},
    {"PrefixWithoutValue", {"code", "-p"}, "", "", 2, {"quorvane: "}},
    {"UnknownOption", {"code", "-x", "123456789012345"}, "", "", 2, {"quorvane: ", "-x"}},
    {"UnknownCommand", {"frobnicate"}, "", "", 2, {"quorvane: "}},
    {"NoCommand", {}, "", "", 2, {"quorvane: "}},
    // Options as getopt_long takes them: bundled, values joined or apart,
    // long ones abbreviated, among the operands, and "--" ending them.
    {"ValueTakesTheRestOfABundle", {"code", "-zj2p654321"}, "", "", 2, {"'2p654321'"}},
    {"BundledShortOptionsAndValue", {"code", "-zp654321", "-j2"}, std::string("123456789012345\0", 16),
     std::string("654321792703274\0", 16), 0, {}},
    {"AbbreviatedPrefix", {"code", "--pre", "654321", "123456789012345"}, "", "654321792703274\n", 0, {}},
    {"AbbreviatedPrefixJoined", {"code", "--pref=654321", "123456789012345"}, "", "654321792703274\n", 0, {}},
    {"OptionAfterData", {"code", "123456789012345", "-p", "654321"}, "", "654321792703274\n", 0, {}},
    {"DoubleDashEndsOptions", {"code", "-p", "654321", "--", "-23456789012345", "--zero"}, "",
     ExpectedCode("-23456789012345", "654321") + "\n" + ExpectedCode("--zero", "654321") + "\n", 0, {}},
    {"JobsJoined", {"code", "--jobs=2", "-j3", "-p", "654321", "123456789012345"}, "", "654321792703274\n", 0, {}},
    {"VersionAfterCommand", {"code", "-z", "--version"}, "", "quorvane " QUORVANE_VERSION_STRING "\n", 0, {}},
    {"VersionAbbreviated", {"--vers"}, "", "quorvane " QUORVANE_VERSION_STRING "\n", 0, {}},
    {"MoveVersion", {"move", "-V"}, "", "quorvane " QUORVANE_VERSION_STRING "\n", 0, {}},
};

// GoogleTest finds this by argument-dependent lookup and shows a case by its name instead of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CliCase : public ::testing::TestWithParam<Case> {};

TEST_P(CliCase, OutputStatusAndMessages) {
    const Case& c = GetParam();
    const RunResult r = RunCli(c.args, {.input = c.input});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitStatus, c.status);
    // Usage errors and short records are matched by parts of their message; a case without parts
    // must leave stderr empty, so a stray warning fails it.
    if (c.errParts.empty()) {
        EXPECT_EQ(r.err, "");
    }
    for (const std::string& part : c.errParts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, CliCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// Options that getopt_long refuses: the tool's own words, and nothing else.
TEST(Cli, OptionErrorsInTheToolsWords) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"code", "-p"}, "option '-p' needs a value"},
        {{"code", "-zj"}, "option '-j' needs a value"},
        {{"code", "--prefix"}, "option '--prefix' needs a value"},
        {{"code", "--jo"}, "option '--jobs' needs a value"},
        {{"code", "--zero=1", "x"}, "option '--zero' takes no value"},
        {{"code", "-x", "123456789012345"}, "unknown option '-x'"},
        {{"code", "-zx", "x"}, "unknown option '-x'"},
        {{"code", "--bogus=1", "x"}, "unknown option '--bogus'"},
        {{"--bogus", "code"}, "unknown option '--bogus'"},
        {{"move", "-f", "a", "b"}, "unknown option '-f'"},
        {{"code", "--st", "x"}, "option '--st' is ambiguous: it could be --status, --strict"},
        {{"code", "--ign", "x"}, "option '--ignore-missing' works only with --check"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunCli(c.args);
        EXPECT_EQ(r.exitStatus, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("quorvane: ") + c.message + "\nTry 'quorvane --help' for more information.\n");
    }
}

TEST(Cli, HelpAndVersion) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"code", "--help"}, {"code", "-zp", "123456", "--he"},
          {"move", "a", "-h"}}) {
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_NE(r.out.find("Usage: quorvane"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const RunResult r = RunCli({"--version"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find(QUORVANE_VERSION_STRING), std::string::npos) << r.out;
}

// A head of NUL (which only standard input can carry), control and high
// bytes: the code is still all 15 bytes on output.
TEST(Cli, HeadBytesPassThroughAsTheyAre) {
    // Four head bytes and eleven more. The literal is split because "\x80" would otherwise take
    // the hex digits after it into the escape.
    const std::string line("\0\x01\xff\x80" "ab123456789", 15);
    const RunResult r = RunCli({"code"}, {.input = line + "\n"});
    EXPECT_EQ(r.exitStatus, 0);
    // Fifteen bytes of code and a newline. Output that stopped at the NUL would be shorter.
    ASSERT_EQ(r.out.size(), 16u);
    EXPECT_EQ(r.out.substr(0, 6), line.substr(0, 6));
    EXPECT_EQ(r.out, ExpectedCode(line) + "\n");
}

// A carriage return is part of the terminator only right before a newline.
TEST(Cli, CarriageReturnAtEndOfInputIsData) {
    // Sixteen bytes, all of them digested. The head is the same with or without the "\r", so just
    // the nine digits tell whether it was kept.
    const std::string line = "123456789012345\r";
    const RunResult r = RunCli({"code"}, {.input = line});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, ExpectedCode(line) + "\n");
}

// With -z, newline and carriage return are ordinary record bytes.
TEST(Cli, ZeroTerminatedRecordsKeepNewlinesAndCarriageReturns) {
    // The first record's head is "12345\n", so a newline also has to come out unchanged inside a
    // code.
    const std::string first = "12345\n6789\r", second = "abcdef\r\n";
    // '\0' is appended as a character; as a string literal it would add nothing.
    const RunResult r = RunCli({"code", "-z"}, {.input = first + '\0' + second + '\0'});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, ExpectedCode(first) + '\0' + ExpectedCode(second) + '\0');
}

TEST(Cli, LongLinesAreWholeRecords) {
    std::string input, expected;
    // Records of quite different lengths follow each other, so bytes left over from a long one
    // would spoil the code of the next.
    for (const std::size_t length : {70000, 1 << 20, 300001}) {
        std::string line(length, '\0');
        // The period of 23 shares no factor with a power of two, so neighbouring blocks of such a
        // size differ and swapping them would change the digest.
        for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>('a' + i % 23);
        // The "\r\n" is a terminator here, so the expected code is that of the line alone.
        input += line + "\r\n";
        expected += ExpectedCode(line) + "\n";
    }
    const RunResult r = RunCli({"code"}, {.input = input});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, expected);
}

// Adds the codes to *expected, if given; null saves digesting 200000 lines for tests that do not
// compare them. Even "record 0" is eight bytes long, so no line lacks a head.
std::string ManyLines(int count, std::string* expected) {
    std::string input;
    for (int i = 0; i < count; ++i) {
        const std::string line = "record " + std::to_string(i);
        input += line + "\n";
        if (expected) *expected += ExpectedCode(line) + "\n";
    }
    return input;
}

// Every line starts with "record", so the codes share one head and a wrong order shows only in the
// nine digits.
TEST(Cli, LargeStreamKeepsItsOrder) {
    std::string expected;
    const std::string input = ManyLines(200000, &expected);
    const RunResult r = RunCli({"code"}, {.input = input});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // Compared as a condition, as EXPECT_EQ would print megabytes on a failure.
    EXPECT_TRUE(r.out == expected) << "output differs; sizes " << r.out.size() << " and "
                                   << expected.size();
}

// A closed output pipe ends the tool at once and without a word, with the
// status of a process killed by SIGPIPE, also when it started with SIGPIPE
// ignored. Other write errors end it with status 1 and a message.
TEST(Cli, WriteErrors) {
    const std::string many = ManyLines(200000, nullptr);
    const std::string full = "quorvane: error writing standard output: No space left on device\n";
    // A run ended by a signal is expected with status -1, a normal exit with signal 0. Help,
    // version and "-f -" print little, so their write may fail only once buffered output is
    // flushed, and that error must count too. The inputs "a" and "b" have a head from -p, so no
    // message about short input may appear.
    struct {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        int signal, status;
        std::string err;
    } const cases[] = {
        {"closed pipe, stream", {"code"}, {.input = many, .closeStdout = true}, SIGPIPE, -1, ""},
        {"closed pipe, SIGPIPE ignored", {"code", "-j", "3"},
         {.input = many, .closeStdout = true, .ignoreSigpipe = true}, SIGPIPE, -1, ""},
        {"closed pipe, arguments", {"code", "-p", "000000", "a", "b"}, {.closeStdout = true}, SIGPIPE,
         -1, ""},
        {"closed pipe, files", {"code", "-f", "-"}, {.input = many, .closeStdout = true}, SIGPIPE, -1, ""},
        {"closed pipe, help", {"--help"}, {.closeStdout = true, .ignoreSigpipe = true}, SIGPIPE, -1, ""},
        {"full device", {"code"}, {.input = many, .stdoutPath = "/dev/full"}, 0, 1, full},
        {"full device, files", {"code", "-f", "-"}, {.input = many, .stdoutPath = "/dev/full"}, 0, 1, full},
        {"help, full device", {"--help"}, {.stdoutPath = "/dev/full"}, 0, 1, full},
        {"command help, full device", {"code", "--help"}, {.stdoutPath = "/dev/full"}, 0, 1, full},
        {"version, full device", {"--version"}, {.stdoutPath = "/dev/full"}, 0, 1, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunCli(c.args, c.options);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// With both streams on one pipe, the message about a record comes after
// everything written for the records before it, with any number of jobs.
TEST(Cli, MessagesFollowTheOutputBeforeThem) {
    // The message comes before the short record's own empty line, so a "\n" follows it in the
    // merged text.
    const std::string tooShort = " is shorter than six bytes; give a head with --prefix\n";
    struct {
        std::string input, merged;
    } cases[2];
    cases[0] = {"123456789012345\nab\n110101000000000\n",
                "123456792703274\nquorvane: input 2" + tooShort + "\n110101601951510\n"};
    for (int i = 1; i <= 50000; ++i) {
        const std::string line = i % 4999 == 0 ? "abc" : "line " + std::to_string(i);
        cases[1].input += line + "\n";
        cases[1].merged += line.size() < 6 ? "quorvane: input " + std::to_string(i) + tooShort + "\n"
                                           : ExpectedCode(line) + "\n";
    }
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "4"}) {
            // Both streams arrive in r.out, so a message written too early or too late makes the
            // comparison fail.
            const RunResult r = RunCli({"code", "-j", jobs}, {.input = c.input, .errToOut = true});
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_TRUE(r.out == c.merged) << "-j " << jobs << ":\n" << r.out.substr(0, 300);
        }
    }
}

// Standard input that cannot be read (a directory): status 1, and the
// inputs before it are still printed.
TEST(Cli, UnreadableInputIsAFailure) {
    // A directory can be opened but not read, so the failure comes at the read, after the first
    // argument has been coded.
    const RunResult r = RunCli({"code", "123456789012345", "-"}, {.stdinPath = "/"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "123456792703274\n");
    // Only the start is checked, not the wording of the system's error.
    EXPECT_EQ(r.err.rfind("quorvane: ", 0), 0u) << r.err;
}

}  // namespace
