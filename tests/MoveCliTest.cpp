// The tool's move command: exit status, messages and the files it leaves.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileTree.h"

namespace movetest {
namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(fd);
    return text;
}

// Runs the tool with args in the current directory, as nobody when
// unprivileged. Its output is a few lines, far below a pipe's capacity.
ToolRun RunTool(const std::vector<std::string>& args, bool unprivileged) {
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        if (unprivileged && !DropPrivileges()) ::_exit(120);
        std::vector<char*> argv{const_cast<char*>(QUORVANE_TOOL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(QUORVANE_TOOL, argv.data());
        ::_exit(121);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    run.out = Drain(outPipe[0]);
    run.err = Drain(errPipe[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

struct CliCase {
    const char* name;
    std::vector<Entry> before;
    std::vector<std::string> args;
    int status;
    std::string err;  // whole standard error; for usage errors its first part
    std::optional<std::vector<Entry>> after;  // none: nothing may change
    bool unprivileged = false;
};

std::ostream& operator<<(std::ostream& out, const CliCase& c) { return out << c.name; }

const char kTryHelp[] = "\nTry 'quorvane --help' for more information.\n";

std::vector<CliCase> Cases() {
    const auto a = File("a", "alpha");
    return {
        {"moves", {a}, {"move", "a", "b"}, 0, "", {{File("b", "alpha")}}},
        {"operands after --", {File("-a", "alpha")}, {"move", "--", "-a", "b"}, 0, "",
         {{File("b", "alpha")}}},
        {"copy fails, no destination", {File("b", "old")}, {"move", "a", "b"}, 1,
         "quorvane: cannot move 'a' to 'b': No such file or directory\n", {}},
        {"copy fails, old destination kept", {a, File("b", "old", 0444)}, {"move", "a", "b"}, 1,
         "quorvane: cannot move 'a' to 'b': Permission denied\n", {}},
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

class MoveCliTest : public testing::TestWithParam<CliCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_EQ(::getcwd(home_, sizeof home_), home_);
        ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(home_), 0); }

    ScratchDir scratch_{"/tmp"};
    char home_[4096];
};

TEST_P(MoveCliTest, ReportsTheOutcome) {
    const CliCase& c = GetParam();
    Build(scratch_.path(), c.before);
    const Tree before = Snapshot(scratch_.path());
    const ToolRun run = RunTool(c.args, c.unprivileged);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.status == 2)
        EXPECT_EQ(run.err, c.err + kTryHelp);
    else
        EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Snapshot(scratch_.path()), c.after ? Describe(*c.after) : before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveCliTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(MoveCliHelp, DescribesTheCommand) {
    const ToolRun run = RunTool({"move", "--help"}, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: quorvane move SOURCE DEST\n")) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(RunTool({"--help"}, false).out.find("\n  move SOURCE DEST "), std::string::npos);
}

}  // namespace
}  // namespace movetest
