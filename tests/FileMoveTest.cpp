// ChangFileName of the built library, case by case, checked on disk.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileTree.h"
#include "quorvane.h"

namespace movetest {
namespace {

// Turns a root process into user and group nobody, so that permission bits
// bind it. Does nothing for other users.
bool DropPrivileges() {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

struct Outcome {
    int result = -1;
    int error = -1;
};

// Calls ChangFileName in a child process, as nobody when unprivileged and
// under a file-size limit when one is given, and returns what it saw.
std::optional<Outcome> MoveInChild(const char* source, const char* dest, bool unprivileged,
                                   rlim_t fileSizeLimit = RLIM_INFINITY) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(30);  // a move that blocks fails the test instead of hanging it
        if (unprivileged && !DropPrivileges()) ::_exit(3);
        if (fileSizeLimit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        }
        Outcome outcome;
        errno = EBADMSG;  // neither left over nor zero by chance
        outcome.result = ChangFileName(source, dest);
        outcome.error = errno;
        ::_exit(::write(pipeFds[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 5);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    const bool got = pid > 0 && ::read(pipeFds[0], &outcome, sizeof outcome) == sizeof outcome;
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child ended with status " << status;
        return std::nullopt;
    }
    return outcome;
}

struct MoveCase {
    const char* name;
    std::vector<Entry> before;
    const char* source;
    const char* dest;
    int error;                                // errno after the call; 0 when moved
    std::optional<std::vector<Entry>> after;  // none: nothing may change
    bool unprivileged = false;                // run as a user whom permission bits bind
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

std::ostream& operator<<(std::ostream& out, const MoveCase& c) { return out << c.name; }

const std::string kBig = Pattern((3 << 20) + 123);

std::vector<MoveCase> Cases() {
    const auto a = File("a", "alpha");
    const auto b = File("b", "old destination, longer than the source");
    return {
        {"plain move", {File("a", "alpha", 0640)}, "a", "b", 0, {{File("b", "alpha", 0640)}}},
        {"into a subdirectory", {a, Dir("d")}, "a", "d/b", 0, {{Dir("d"), File("d/b", "alpha")}}},
        {"empty file", {File("a", "")}, "a", "b", 0, {{File("b", "")}}},
        {"large file", {File("a", kBig)}, "a", "b", 0, {{File("b", kBig)}}},
        {"replaces the destination", {a, b}, "a", "b", 0, {{File("b", "alpha")}}},
        {"set-ID bits kept with owner and group", {File("a", "alpha", 06755)}, "a", "b", 0,
         {{File("b", "alpha", 06755)}}},
        {"read-only source keeps its bits", {File("a", "alpha", 0444)}, "a", "b", 0,
         {{File("b", "alpha", 0444)}}},
        {"same path", {a}, "a", "a", EINVAL, {}},
        {"same file through ./", {a}, "a", "./a", EINVAL, {}},
        {"same file through d/..", {a, Dir("d")}, "a", "d/../a", EINVAL, {}},
        {"same file by hard link", {a, HardLink("h", "a")}, "a", "h", EINVAL, {}},
        {"destination a symlink to the source", {a, Link("l", "a")}, "a", "l", EINVAL, {}},
        {"source a symlink to the destination", {a, Link("l", "a")}, "l", "a", EINVAL, {}},
        {"source a symlink", {File("t", "target"), Link("l", "t")}, "l", "b", 0,
         {{File("t", "target"), File("b", "target")}}},
        {"missing source", {b}, "a", "b", ENOENT, {}},
        {"null source", {a, b}, nullptr, "b", EINVAL, {}},
        {"null destination", {a, b}, "a", nullptr, EINVAL, {}},
        {"empty source", {a, b}, "", "b", ENOENT, {}},
        {"empty destination", {a, b}, "a", "", ENOENT, {}},
        {"missing destination folder", {a}, "a", "nodir/b", ENOENT, {}},
        {"destination folder a file", {a, b}, "a", "b/c", ENOTDIR, {}},
        {"destination a directory", {a, Dir("d"), File("d/x", "x")}, "a", "d", EISDIR, {}},
        {"destination with a trailing slash", {a, Dir("d")}, "a", "d/", EISDIR, {}},
        {"read-only destination", {a, File("b", "old", 0444)}, "a", "b", EACCES, {}},
        {"source a directory", {Dir("d"), File("d/x", "x")}, "d", "b", EISDIR, {}},
        {"source a FIFO", {Fifo("f"), b}, "f", "b", EINVAL, {}},
        {"destination a symlink to a file", {a, File("t", "target"), Link("l", "t")}, "a", "l", 0,
         {{File("t", "target"), File("l", "alpha")}}},
        {"destination a dangling symlink", {a, Link("l", "nowhere")}, "a", "l", 0,
         {{File("l", "alpha")}}},
        {"destination a symlink to a directory", {a, Dir("d"), Link("l", "d")}, "a", "l", 0,
         {{Dir("d"), File("l", "alpha")}}},
        {"copy fails half-way", {File("a", kBig), b}, "a", "b", EFBIG, {}, false, 1 << 16},
        {"destination folder not writable",
         {a, Dir("out", 0555), File("out/b", "old", 0666)}, "a", "out/b", EACCES, {}, true},
        {"delete refused",
         {Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777), File("out/b", "old")}, "ro/a",
         "out/b", EACCES,
         {{Dir("ro", 0555), File("ro/a", "alpha"), Dir("out", 0777), File("out/b", "alpha")}},
         true},
    };
}

using FileMoveTest = InScratchDir<MoveCase>;

TEST_P(FileMoveTest, LeavesTheExpectedFiles) {
    const MoveCase& c = GetParam();
    Build(scratch_.path(), c.before);
    const Tree before = Snapshot(scratch_.path());
    const auto outcome = MoveInChild(c.source, c.dest, c.unprivileged, c.fileSizeLimit);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, 0);
    EXPECT_EQ(outcome->error, c.error) << std::strerror(outcome->error);
    EXPECT_EQ(Snapshot(scratch_.path()), c.after ? Describe(*c.after) : before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileMoveTest, testing::ValuesIn(Cases()),
                         [](const auto& param) { return CaseName(param.param.name); });

TEST(FileMoveTimes, KeepsAccessAndModificationTimesToTheNanosecond) {
    ScratchDir scratch("/tmp");
    Build(scratch.path(), {File("a", "alpha")});
    const std::string a = scratch.path() + "/a", b = scratch.path() + "/b";
    const timespec times[2] = {{1100000000, 5}, {1200000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    const auto outcome = MoveInChild(a.c_str(), b.c_str(), false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, 0);
    struct stat st;
    ASSERT_EQ(::lstat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
}

// The kernel cannot copy in place between these two, so the bytes go
// through plain reads and writes.
TEST(FileMoveAcrossFileSystems, MovesAndFailsCleanly) {
    struct stat tmp, shm;
    if (::stat("/tmp", &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) ||
        tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /tmp and /dev/shm on two file systems";
    ScratchDir from("/tmp"), to("/dev/shm");
    ASSERT_FALSE(from.path().empty() || to.path().empty());
    const std::string big = Pattern((5 << 20) + 7);
    Build(from.path(), {File("a", big, 0600), File("c", "second")});
    const std::string a = from.path() + "/a", b = to.path() + "/b";

    auto outcome = MoveInChild(a.c_str(), b.c_str(), false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, 0);
    EXPECT_EQ(Snapshot(from.path()), Describe({File("c", "second")}));
    EXPECT_EQ(Snapshot(to.path()), Describe({File("b", big, 0600)}));

    // Half-way through: the limit stops the second file's copy early.
    const std::string second = Pattern(2 << 20);
    Build(from.path(), {File("a", second)});
    outcome = MoveInChild(a.c_str(), b.c_str(), false, 1 << 20);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, EFBIG);
    EXPECT_EQ(Snapshot(from.path()), Describe({File("a", second), File("c", "second")}));
    EXPECT_EQ(Snapshot(to.path()), Describe({File("b", big, 0600)}));
}

}  // namespace
}  // namespace movetest
