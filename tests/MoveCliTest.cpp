// The tool's move command: exit status, messages and the files it leaves.
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileTree.h"
#include "support/RunProcess.h"

namespace movetest {
namespace {

using quorvane::test::RunResult;

// Runs the tool with args in the current directory; as nobody when
// unprivileged and running as root.
RunResult RunTool(const std::vector<std::string>& args, bool unprivileged) {
    std::vector<std::string> argv;
    // Root passes the permission checks that the unprivileged rows rely on: it could remove ro/a
    // from a directory with mode 0555. The group IDs go too, since a group left over could still
    // grant access. A caller that is not root runs the tool directly.
    if (unprivileged && ::geteuid() == 0)
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(QUORVANE_CLI_FILE);
    argv.insert(argv.end(), args.begin(), args.end());
    return quorvane::test::RunProcess(argv);
}

// One row of the table below, filled by position: a new field in the middle shifts the values of
// the rows, while one at the end with a default leaves them valid.
struct CliCase {
    const char* name;
    std::vector<Entry> before;
    std::vector<std::string> args;
    int status;
    std::string err;  // whole standard error; for usage errors its first part
    // In a row, {} leaves this empty, while {{...}} holds a list of entries.
    std::optional<std::vector<Entry>> after;  // none: nothing may change
    bool unprivileged = false;
};

std::ostream& operator<<(std::ostream& out, const CliCase& c) { return out << c.name; }

// Completes err for exit status 2. Its leading newline ends the message line, so usage rows give
// err without one and the other failures spell out theirs.
const char kTryHelp[] = "\nTry 'quorvane --help' for more information.\n";

std::vector<CliCase> Cases() {
    const auto a = File("a", "alpha");
    // With the suite run as root, the tool in unprivileged rows gets the last mode digit: 0733
    // lets it create box/a but not list box, 0777 lets it remove in/a, and 0555 lets it read ro/a
    // but not remove it. The last of these gives the half-done move, where both files remain and
    // the status is 1.
    return {
        {"moves", {a}, {"move", "a", "b"}, 0, "", {{File("b", "alpha")}}},
        {"operands after --", {File("-a", "alpha")}, {"move", "--", "-a", "b"}, 0, "",
         {{File("b", "alpha")}}},
        {"copy fails, no destination", {File("b", "old")}, {"move", "a", "b"}, 1,
         "quorvane: cannot move 'a' to 'b': No such file or directory\n", {}},
        {"copy fails, old destination kept", {a, File("b", "old", 0444)}, {"move", "a", "b"}, 1,
         "quorvane: cannot move 'a' to 'b': the file at the destination is read-only\n", {}},
        {"copy fails, same file", {a, HardLink("h", "a")}, {"move", "a", "h"}, 1,
         "quorvane: cannot move 'a' to 'h': they are the same file\n", {}},
        {"copy fails, not a regular file", {Fifo("f")}, {"move", "f", "b"}, 1,
         "quorvane: cannot move 'f' to 'b': not a regular file\n", {}},
        {"copy fails, destination a directory", {a, Dir("d")}, {"move", "a", "d"}, 1,
         "quorvane: cannot move 'a' to 'd': the destination is a directory\n", {}},
        {"into a drop box", {Dir("in", 0777), File("in/a", "alpha"), Dir("box", 0733)},
         {"move", "in/a", "box/a"}, 0, "",
         {{Dir("in", 0777), Dir("box", 0733), File("box/a", "alpha")}}, true},
        {"delete fails, new destination",
         {Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777)}, {"move", "ro/a", "out/b"}, 1,
         "quorvane: copied 'ro/a' to 'out/b' but could not remove 'ro/a': Permission denied\n",
         {{Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777), File("out/b", "alpha")}},
         true},
        {"delete fails, destination replaced",
         {Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777), File("out/b", "old")},
         {"move", "ro/a", "out/b"}, 1,
         "quorvane: copied 'ro/a' to 'out/b' but could not remove 'ro/a': Permission denied\n",
         {{Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777), File("out/b", "alpha")}},
         true},
        {"no operands", {a}, {"move"}, 2, "quorvane: missing file operands", {}},
        {"one operand", {a}, {"move", "a"}, 2, "quorvane: missing destination after 'a'", {}},
        {"three operands", {a}, {"move", "a", "b", "c"}, 2, "quorvane: extra operand 'c'", {}},
        {"unknown option", {a}, {"move", "-f", "a", "b"}, 2, "quorvane: unknown option '-f'", {}},
    };
}

using MoveCliTest = InScratchDir<CliCase>;

TEST_P(MoveCliTest, ReportsTheOutcome) {
    const CliCase& c = GetParam();
    Build(scratch_.path(), c.before);
    // Must come after Build and before the run, as it is the expected result of each row without
    // an after.
    const Tree before = Snapshot(scratch_.path());
    const RunResult run = RunTool(c.args, c.unprivileged);
    EXPECT_EQ(run.exitStatus, c.status);
    // Holds for failures too: messages go to standard error alone.
    EXPECT_EQ(run.out, "");
    if (c.status == 2)
        EXPECT_EQ(run.err, c.err + kTryHelp);
    else
        EXPECT_EQ(run.err, c.err);
    // Describe brings the row's entries into the form Snapshot returns, so both sides compare as
    // trees.
    EXPECT_EQ(Snapshot(scratch_.path()), c.after ? Describe(*c.after) : before);
}

// Test names allow no spaces or commas, which the row names contain, hence CaseName.
INSTANTIATE_TEST_SUITE_P(Cases, MoveCliTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(MoveCliHelp, DescribesTheCommand) {
    // No operands are given, yet the status is 0 and not the 2 of the "no operands" row: help
    // comes before the operand check.
    const RunResult run = RunTool({"move", "--help"}, false);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: quorvane move SOURCE DEST\n")) << run.out;
    EXPECT_EQ(run.err, "");
    // The newline and two spaces tie the match to the start of an indented line in the general
    // help, and the final space requires the entry to continue after DEST.
    EXPECT_NE(RunTool({"--help"}, false).out.find("\n  move SOURCE DEST "), std::string::npos);
}

}  // namespace
}  // namespace movetest
