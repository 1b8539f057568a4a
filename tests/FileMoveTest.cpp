// ChangFileName of the built library, case by case, checked on disk.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
#include "support/ChildCall.h"
#include "support/RunProcess.h"

namespace movetest {
namespace {

// Turns a root process into user and group nobody, so that permission bits
// bind it. Does nothing for other users.
bool DropPrivileges() {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0) return true;
    // The user goes last: once it has changed, the process may no longer change its groups.
    // Setting the real, effective and saved IDs together leaves no way back to root, which is one
    // reason to do this in a child.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Sent through the pipe as raw bytes, so it must stay free of pointers and of members that own
// memory.
struct Outcome {
    int result = -1;
    int error = -1;
};

// Calls ChangFileName in a child process, as nobody when unprivileged and
// under a file-size limit when one is given (with SIGXFSZ ignored when
// ignoreXfsz, else at its default action, which ends the process), and
// returns what it saw.
std::optional<Outcome> MoveInChild(const char* source, const char* dest, bool unprivileged,
                                   rlim_t fileSizeLimit = RLIM_INFINITY, bool ignoreXfsz = true) {
    const auto run = quorvane::test::CallInChild<Outcome>([&] {
        if (unprivileged && !DropPrivileges()) ::_exit(3);
        if (fileSizeLimit != RLIM_INFINITY) {
            std::signal(SIGXFSZ, ignoreXfsz ? SIG_IGN : SIG_DFL);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        }
        Outcome outcome;
        errno = EBADMSG;  // neither left over nor zero by chance
        outcome.result = ChangFileName(source, dest);
        outcome.error = errno;
        return outcome;
    });
    if (!run.value) ADD_FAILURE() << "the child ended with status " << run.status;
    return run.value;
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
    bool ignoreXfsz = true;                   // under the limit, SIGXFSZ ignored
};

// GoogleTest prints a parameter through this operator, so a failing case is shown by its name.
std::ostream& operator<<(std::ostream& out, const MoveCase& c) { return out << c.name; }

// The odd 123 bytes keep the size from being a multiple of any usual block or buffer size, so the
// last piece of a copy is a partial one.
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
        // SIGXFSZ would end the caller: the copy fails before it is made.
        {"copy past the file-size limit", {File("a", kBig), b}, "a", "b", EFBIG, {}, false, 1 << 16,
         false},
        {"copy just within the file-size limit", {File("a", kBig)}, "a", "b", 0,
         {{File("b", kBig)}}, false, kBig.size(), false},
        {"destination folder not writable",
         {a, Dir("out", 0555), File("out/b", "old", 0666)}, "a", "out/b", EACCES, {}, true},
        {"into a drop box", {Dir("in", 0777), File("in/a", "alpha"), Dir("box", 0733)}, "in/a",
         "box/a", 0, {{Dir("in", 0777), Dir("box", 0733), File("box/a", "alpha")}}, true},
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
    const auto outcome =
        MoveInChild(c.source, c.dest, c.unprivileged, c.fileSizeLimit, c.ignoreXfsz);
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
    // Whole microseconds would turn 5 into 0 and 999999999 into 999999000. The access time is
    // older than the modification time, the state in which a relatime mount updates it on reading,
    // so the copy must carry the value from before its own read.
    const timespec times[2] = {{1100000000, 5}, {1200000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    // The paths are absolute because this test does not use the fixture that the relative cases
    // rely on.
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
    // With an empty path, the names built below would become "/a" and "/b" in the root directory.
    ASSERT_FALSE(from.path().empty() || to.path().empty());
    const std::string big = Pattern((5 << 20) + 7);
    // The file c takes no part in the moves and must come through both of them unchanged.
    Build(from.path(), {File("a", big, 0600), File("c", "second")});
    const std::string a = from.path() + "/a", b = to.path() + "/b";

    auto outcome = MoveInChild(a.c_str(), b.c_str(), false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, 0);
    EXPECT_EQ(Snapshot(from.path()), Describe({File("c", "second")}));
    EXPECT_EQ(Snapshot(to.path()), Describe({File("b", big, 0600)}));

    // Half-way through: the limit stops the second file's copy early.
    const std::string second = Pattern(2 << 20);
    // The 2 MiB source meets a limit of 1 MiB. The b from the first move must stay complete, so
    // the copy may not be written straight over it.
    Build(from.path(), {File("a", second)});
    outcome = MoveInChild(a.c_str(), b.c_str(), false, 1 << 20);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, EFBIG);
    EXPECT_EQ(Snapshot(from.path()), Describe({File("a", second), File("c", "second")}));
    EXPECT_EQ(Snapshot(to.path()), Describe({File("b", big, 0600)}));
}


// Every extended attribute of path, ACL included, as getfattr dumps them.
std::string Attributes(const std::string& path) {
    // The pattern "-" selects every namespace; by default getfattr dumps only the user attributes
    // and would leave out the ACL. Hex keeps binary values comparable as text.
    const auto run = quorvane::test::RunProcess(
        {"/usr/bin/getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path});
    EXPECT_EQ(run.exitStatus, 0) << "getfattr (package attr) is needed: " << run.err;
    // The header names the file, so it is cut off to let the dumps of source and copy be equal.
    const std::size_t header = run.out.find('\n');  // "# file: PATH"
    return header == std::string::npos ? run.out : run.out.substr(header + 1);
}

struct OwnerCase {
    const char* name;
    mode_t mode;
    const char* acl;   // for setfacl -m, or none
    bool unprivileged; // moved by nobody, else by root
    uid_t owner;       // expected of the copy (the source is 12345's)
    mode_t destMode;
    bool attributesKept;
    gid_t group = 12345;      // of the source
    gid_t destGroup = 65534;  // expected of the copy when moved by nobody
};

std::ostream& operator<<(std::ostream& out, const OwnerCase& c) { return out << c.name; }

class FileMoveOwnerTest : public testing::TestWithParam<OwnerCase> {};

// Another user's file, moved by root or by nobody (who may read it).
TEST_P(FileMoveOwnerTest, KeepsWhatTheCallerMayAndGrantsNoMore) {
    const OwnerCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kUser = 12345;
    ScratchDir scratch("/tmp");
    Build(scratch.path(), {Dir("d", 0777), File("d/a", "alpha", c.mode)});
    const std::string a = scratch.path() + "/d/a", b = scratch.path() + "/d/b";
    ASSERT_EQ(::chown(a.c_str(), kUser, c.group), 0);
    ASSERT_EQ(::chmod(a.c_str(), c.mode), 0);
    ASSERT_EQ(::setxattr(a.c_str(), "user.note", "kept", 4, 0), 0);
    if (c.acl) {
        ASSERT_EQ(quorvane::test::RunProcess({"/usr/bin/setfacl", "-m", c.acl, a}).exitStatus, 0)
            << "setfacl (package acl) is needed";
    }
    const std::string attributes = Attributes(a);
    ASSERT_NE(attributes.find("user.note"), std::string::npos);

    const auto outcome = MoveInChild(a.c_str(), b.c_str(), c.unprivileged);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, 0) << std::strerror(outcome->error);
    struct stat st;
    ASSERT_EQ(::lstat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.unprivileged ? c.destGroup : c.group);
    EXPECT_EQ(st.st_mode & 07777, c.destMode) << std::oct << (st.st_mode & 07777);
    const std::string copied = Attributes(b);
    if (c.attributesKept)
        EXPECT_EQ(copied, attributes);
    else
        EXPECT_EQ(copied.find("posix_acl"), std::string::npos) << copied;
    EXPECT_NE(copied.find("user.note"), std::string::npos) << copied;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileMoveOwnerTest,
    testing::Values(
        OwnerCase{"root keeps owner, set-ID bits, attributes and ACL", 06750,
                  "u:23456:rw-,g::r-x", false, 12345, 06770, true},
        // Neither owner nor group is nobody's to give, so no set-ID bits,
        // and the group gets no more than others had.
        OwnerCase{"nobody keeps no owner and no set-ID bits", 06775, nullptr, true, 65534, 0755,
                  false},
        // The ACL's group entry was 12345's: with another group the copy
        // drops the ACL and gives the group class nothing.
        OwnerCase{"nobody drops the ACL and the group's access", 0754, "u:23456:rwx", true, 65534,
                  0704, false},
        // The group is nobody's own: kept, with its bits and the ACL,
        // but without the owner no set-ID bits.
        OwnerCase{"nobody keeps the group but no set-ID bits", 06774, "u:23456:rwx", true, 65534,
                  0774, true, 65534, 65534}),
    [](const auto& param) { return CaseName(param.param.name); });

// Whether nobody may open path for reading, tried in a child process.
bool NobodyMayRead(const std::string& path) {
    const auto run = quorvane::test::CallInChild<bool>([&] {
        if (!DropPrivileges()) ::_exit(3);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    });
    EXPECT_TRUE(run.value) << "status " << run.status;
    return run.value.value_or(true);
}

// The folder of the destination gives nobody rwx by its default ACL; the
// copy has the source's access, not the folder's.
TEST(FileMoveAcl, TheFolderDefaultAclGrantsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    for (const char* sourceAcl : {static_cast<const char*>(nullptr), "u:23456:r--"}) {
        SCOPED_TRACE(sourceAcl ? sourceAcl : "no ACL");
        ScratchDir scratch("/tmp");
        Build(scratch.path(), {File("a", "alpha", 0660), Dir("out", 0755)});
        const std::string a = scratch.path() + "/a", b = scratch.path() + "/out/b";
        if (sourceAcl) {
            ASSERT_EQ(quorvane::test::RunProcess({"/usr/bin/setfacl", "-m", sourceAcl, a}).exitStatus,
                      0);
        }
        ASSERT_EQ(quorvane::test::RunProcess(
                      {"/usr/bin/setfacl", "-d", "-m", "u:nobody:rwx", scratch.path() + "/out"})
                      .exitStatus,
                  0)
            << "setfacl (package acl) is needed";
        ASSERT_FALSE(NobodyMayRead(a));
        const std::string attributes = Attributes(a);
        const auto outcome = MoveInChild(a.c_str(), b.c_str(), false);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->error, 0) << std::strerror(outcome->error);
        struct stat st;
        ASSERT_EQ(::lstat(b.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(Attributes(b), attributes);
        EXPECT_FALSE(NobodyMayRead(b));
    }
}

// Only the data regions are copied, on one file system and across two.
TEST(FileMoveSparse, StaysSparse) {
    // The expected content in full, with zeros where the file has holes, since a hole reads as
    // zeros.
    std::string content(64 << 20, '\0');
    const std::string data = Pattern(8192);
    for (const std::size_t at : {std::size_t{0}, std::size_t{40} << 20})
        content.replace(at, data.size(), data);
    for (const char* destParent : {"/tmp", "/dev/shm"}) {
        SCOPED_TRACE(destParent);
        ScratchDir from("/tmp"), to(destParent);
        const std::string a = from.path() + "/a", b = to.path() + "/b";
        // The file is made by hand so that the gap between the two pieces is never written;
        // writing zeros there could allocate blocks.
        const int fd = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        for (const off_t at : {off_t{0}, off_t{40} << 20})
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), 8192);
        // Extends the file to 64 MiB, which leaves a hole at the end too. A copy that stops after
        // the last data would come out too short.
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        const timespec times[2] = {kFileTime, kFileTime};
        ASSERT_EQ(::futimens(fd, times), 0);
        // File systems may put off allocation until data is written out, so st_blocks could still
        // be unsettled without this.
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
        struct stat source, copy;
        ASSERT_EQ(::stat(a.c_str(), &source), 0);
        // st_blocks counts units of 512 bytes. The two pieces need about 32 of them, a fully
        // allocated file 131072, so 1024 separates the two clearly.
        ASSERT_LT(source.st_blocks, 1024) << "the file system does not keep holes";
        const auto outcome = MoveInChild(a.c_str(), b.c_str(), false);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->error, 0);
        ASSERT_EQ(::stat(b.c_str(), &copy), 0);
        EXPECT_LE(copy.st_blocks, source.st_blocks + 16);  // room for one block of extent map
        EXPECT_EQ(Snapshot(to.path()), Describe({File("b", content)}));
    }
}

}  // namespace
}  // namespace movetest
