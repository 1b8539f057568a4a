// CopyThenDelete with its system calls made to fail, end the process or
// let another process act in between, through the move's table of calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "FileTree.h"
#include "fileops/Move.h"
#include "fileops/LinuxCalls.h"
#include "support/ChildCall.h"

namespace movetest {
namespace {

namespace fo = quorvane::fileops;
using fo::MoveReason;
using fo::MoveResult;
using fo::MoveStep;

// A rule's error that makes the call return 0 instead, as at the end of data.
constexpr int kReturnZero = -1;

// What the hooked calls do. Calls are counted from 1 in the order made.
struct Plan {
    struct Rule {
        std::string name;
        int occurrence;  // of the call with this name, from 1; 0: every one
        int error;
    };
    std::vector<Rule> rules;   // fail these calls with these errors
    int failAt = 0, error = 0;  // fail the failAt-th call with error
    int killAt = 0;             // end the process with SIGKILL before this call
    // What another process does just before the occurrence-th call with
    // this name; its own calls are not hooked.
    struct Pause {
        std::string name;
        int occurrence;
        std::function<void()> act;
    };
    std::vector<Pause> pauses;

    std::vector<std::string> calls;  // the names of the calls made so far
    std::map<std::string, int> counts;
    bool inside = false;
};

Plan* plan = nullptr;
const fo::LinuxCalls real = fo::linuxCalls;

// The error the call about to be made is to fail with, or 0 to make it.
int Before(const char* name) {
    if (!plan || plan->inside) return 0;
    plan->calls.push_back(name);
    const int index = static_cast<int>(plan->calls.size());
    const int occurrence = ++plan->counts[name];
    if (index == plan->killAt) ::kill(::getpid(), SIGKILL);
    if (index == plan->failAt) return plan->error;
    for (const Plan::Rule& rule : plan->rules)
        if (rule.name == name && (rule.occurrence == 0 || rule.occurrence == occurrence))
            return rule.error;
    for (const Plan::Pause& pause : plan->pauses) {
        if (pause.name != name || pause.occurrence != occurrence) continue;
        plan->inside = true;
        pause.act();
        plan->inside = false;
    }
    return 0;
}

template <auto Member>
struct Hooked;
template <class R, class... A, R (*fo::LinuxCalls::*Member)(A...)>
struct Hooked<Member> {
    static inline const char* name = nullptr;
    static R Call(A... args) {
        if (const int error = Before(name)) {
            if (error == kReturnZero) return R{0};
            errno = error;
            return static_cast<R>(-1);
        }
        return (real.*Member)(args...);
    }
};

template <auto Member>
void Hook(const char* name) {
    Hooked<Member>::name = name;
    fo::linuxCalls.*Member = &Hooked<Member>::Call;
}

const bool hooked = [] {
    using C = fo::LinuxCalls;
    Hook<&C::Open>("open");
    Hook<&C::OpenAt>("openat");
    Hook<&C::Fstat>("fstat");
    Hook<&C::FstatAt>("fstatat");
    Hook<&C::Lseek>("lseek");
    Hook<&C::CopyFileRange>("copy_file_range");
    Hook<&C::Pread>("pread");
    Hook<&C::Pwrite>("pwrite");
    Hook<&C::Ftruncate>("ftruncate");
    Hook<&C::Fchown>("fchown");
    Hook<&C::Fchmod>("fchmod");
    Hook<&C::Futimens>("futimens");
    Hook<&C::Flistxattr>("flistxattr");
    Hook<&C::Fgetxattr>("fgetxattr");
    Hook<&C::Fsetxattr>("fsetxattr");
    Hook<&C::Fremovexattr>("fremovexattr");
    Hook<&C::Fsync>("fsync");
    Hook<&C::Syncfs>("syncfs");
    Hook<&C::LinkAt>("linkat");
    Hook<&C::RenameAt>("renameat");
    Hook<&C::RenameNoReplace>("renameat2");
    Hook<&C::UnlinkAt>("unlinkat");
    return true;
}();

// Moves under the plan in this process.
MoveResult Move(const std::string& source, const std::string& dest, Plan& p) {
    plan = &p;
    const MoveResult result = fo::CopyThenDelete(source.c_str(), dest.c_str());
    plan = nullptr;
    return result;
}

struct ChildRun {
    bool killed = false;
    MoveResult result;
};

// Moves under the plan in a child process, which the plan may kill.
std::optional<ChildRun> MoveInChild(const std::string& source, const std::string& dest, Plan p) {
    const auto run = quorvane::test::CallInChild<MoveResult>([&] { return Move(source, dest, p); });
    if (run.killed) return ChildRun{true, {}};
    if (!run.value) {
        ADD_FAILURE() << "the child ended with status " << run.status;
        return std::nullopt;
    }
    return ChildRun{false, *run.value};
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

using Stat = struct stat;
Stat StatOf(const std::string& path) {
    Stat st{};
    if (::lstat(path.c_str(), &st) != 0) st.st_ino = 0;
    return st;
}

// 64 KiB of data, a hole, 5000 bytes of data at 1 MiB, a hole to 2 MiB.
std::string SparseContent() {
    std::string content(2 << 20, '\0');
    const std::string head = Pattern(65536), tail = Pattern(5000);
    content.replace(0, head.size(), head);
    content.replace(1 << 20, tail.size(), tail);
    return content;
}

void WriteSparse(const std::string& path) {
    const std::string content = SparseContent();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, content.data(), 65536, 0), 65536);
    ASSERT_EQ(::pwrite(fd, content.data() + (1 << 20), 5000, 1 << 20), 5000);
    ASSERT_EQ(::ftruncate(fd, 2 << 20), 0);
    ::fsetxattr(fd, "user.note", "kept", 4, 0);  // where the file system has user attributes
    ::close(fd);
}

// The files of one move: the source in one directory, the destination in
// another, and what each held before.
class MoveFiles {
public:
    MoveFiles(const char* destParent, bool replace) : to_(destParent) {
        source = from_.path() + "/a";
        dest = to_.path() + "/b";
        WriteSparse(source);
        if (replace) Build(to_.path(), {File("b", "old destination")});
        source_ = StatOf(source);
        dest_ = StatOf(dest);
        content_ = ReadAll(source);
    }

    bool SourceIntact() const {
        const Stat now = StatOf(source);
        return now.st_ino == source_.st_ino && now.st_mode == source_.st_mode &&
               now.st_mtim.tv_nsec == source_.st_mtim.tv_nsec && ReadAll(source) == content_;
    }
    bool SourceGone() const { return StatOf(source).st_ino == 0; }
    bool DestAsBefore() const {
        const Stat now = StatOf(dest);
        return now.st_ino == dest_.st_ino && (now.st_ino == 0 || ReadAll(dest) == "old destination");
    }
    // A new file with the source's content and no wider permissions.
    bool DestCopy() const {
        const Stat now = StatOf(dest);
        return now.st_ino != 0 && now.st_ino != source_.st_ino && now.st_ino != dest_.st_ino &&
               S_ISREG(now.st_mode) && (now.st_mode & ~source_.st_mode & 07777) == 0 &&
               ReadAll(dest) == content_;
    }
    // Names beside source and dest that the move left.
    std::vector<std::string> Strays() const {
        std::vector<std::string> strays;
        for (const auto& [dir, own] : {std::pair{from_.path(), "a"}, std::pair{to_.path(), "b"}})
            for (const std::string& name : Names(dir))
                if (name != own) strays.push_back(dir + "/" + name);
        return strays;
    }
    const std::string& content() const { return content_; }

    std::string source, dest;

private:
    ScratchDir from_{"/tmp"}, to_;
    Stat source_, dest_;
    std::string content_;
};

struct SweepCase {
    const char* name;
    const char* destParent;
    bool replace;
    bool unnamed = true;    // the file system makes unnamed files
    bool noReplace = true;  // and has renameat2's RENAME_NOREPLACE
};

std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

class MoveFaultTest : public testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override {
        struct stat tmp, other;
        if (::stat("/tmp", &tmp) != 0 || ::stat(GetParam().destParent, &other) != 0)
            GTEST_SKIP() << "needs " << GetParam().destParent;
        if (std::string(GetParam().destParent) != "/tmp" && tmp.st_dev == other.st_dev)
            GTEST_SKIP() << "needs /tmp and " << GetParam().destParent << " on two file systems";
    }

    Plan BasePlan() const {
        Plan p;
        if (!GetParam().unnamed) p.rules.push_back({"openat", 1, EOPNOTSUPP});
        if (!GetParam().noReplace) p.rules.push_back({"renameat2", 0, EINVAL});
        return p;
    }

    // The names of the calls of a move that goes through.
    std::vector<std::string> Calls() {
        MoveFiles files(GetParam().destParent, GetParam().replace);
        Plan p = BasePlan();
        const MoveResult result = Move(files.source, files.dest, p);
        EXPECT_EQ(result.failed, MoveStep::kNone) << std::strerror(result.error);
        EXPECT_TRUE(files.SourceGone() && files.DestCopy());
        return p.calls;
    }
};

// After each failure the files are as the reported outcome says, and
// nothing else is left.
TEST_P(MoveFaultTest, EveryCallFailsInTurn) {
    const std::vector<std::string> calls = Calls();
    ASSERT_GT(calls.size(), 10u);
    for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
        for (const int error : {EIO, ENOSPC, EINTR, EPERM}) {
            SCOPED_TRACE("call " + std::to_string(n) + " (" + calls[n - 1] + ") fails with " +
                         std::strerror(error));
            MoveFiles files(GetParam().destParent, GetParam().replace);
            Plan p = BasePlan();
            p.failAt = n;
            p.error = error;
            const auto run = MoveInChild(files.source, files.dest, p);
            ASSERT_TRUE(run && !run->killed);
            const MoveResult& r = run->result;
            EXPECT_EQ(files.Strays(), std::vector<std::string>{});
            switch (r.failed) {
            case MoveStep::kNone: EXPECT_TRUE(files.SourceGone() && files.DestCopy()); break;
            case MoveStep::kCopy: EXPECT_TRUE(files.SourceIntact() && files.DestAsBefore()); break;
            case MoveStep::kFlush:
            case MoveStep::kDelete: EXPECT_TRUE(files.SourceIntact() && files.DestCopy()); break;
            }
            if (r.failed != MoveStep::kNone) {
                EXPECT_EQ(r.reason, MoveReason::kSystem);
                EXPECT_EQ(r.error, error) << std::strerror(r.error);
            }
        }
    }
}

// Ended before each call: the source is intact unless its whole copy is at
// the destination; the only leftovers are the two documented ones.
TEST_P(MoveFaultTest, KilledAtEveryPoint) {
    const std::vector<std::string> calls = Calls();
    // Calls are counted from 1: the copy has a private name after call
    // `created` until call `renamed` has run, and so has the source after
    // call `claimed`.
    const auto position = [&](const char* name, int occurrence) {
        int seen = 0;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == name && ++seen == occurrence) return static_cast<int>(i + 1);
        return 0;
    };
    const bool renamedIntoPlace = GetParam().replace || !GetParam().unnamed;
    const int renamed = renamedIntoPlace ? position("renameat", 1) : 0;
    const int created = GetParam().unnamed ? renamed - 1 : position("openat", 2);
    // Without RENAME_NOREPLACE the claim is the next plain rename. After
    // call `unlinked` the source is gone.
    const int claimed = GetParam().noReplace ? position("renameat2", 1)
                                             : position("renameat", renamedIntoPlace ? 2 : 1);
    const int unlinked = position("unlinkat", 1);
    for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n) + " (" + calls[n - 1] + ")");
        MoveFiles files(GetParam().destParent, GetParam().replace);
        Plan p = BasePlan();
        p.killAt = n;
        const auto run = MoveInChild(files.source, files.dest, p);
        ASSERT_TRUE(run && run->killed);
        const std::vector<std::string> strays = files.Strays();
        const bool copyPlaced = files.DestCopy();
        EXPECT_TRUE(copyPlaced || files.DestAsBefore());
        if (n > unlinked) {
            EXPECT_EQ(strays, std::vector<std::string>{});
            EXPECT_TRUE(copyPlaced && files.SourceGone());
            continue;
        }
        if (n > claimed) {
            // The claimed source, its copy already in place.
            ASSERT_EQ(strays.size(), 1u);
            EXPECT_TRUE(strays[0].ends_with(".old"));
            EXPECT_EQ(ReadAll(strays[0]), files.content());
            EXPECT_TRUE(copyPlaced && files.SourceGone());
            continue;
        }
        EXPECT_TRUE(files.SourceIntact());
        if (n > created && n <= renamed) {
            // The copy under its private name: being built when the file
            // system has no unnamed files, else whole and only just linked.
            ASSERT_EQ(strays.size(), 1u);
            EXPECT_TRUE(strays[0].ends_with(".tmp")) << strays[0];
            EXPECT_TRUE(!GetParam().unnamed || ReadAll(strays[0]) == files.content());
        } else {
            EXPECT_EQ(strays, std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFaultTest,
    testing::Values(SweepCase{"new destination", "/tmp", false},
                    SweepCase{"replaced destination", "/tmp", true},
                    SweepCase{"across file systems", "/dev/shm", true},
                    SweepCase{"without unnamed files, new destination", "/tmp", false, false},
                    SweepCase{"without unnamed files, replaced destination", "/tmp", true, false},
                    SweepCase{"without no-replace rename, new destination", "/tmp", false, true,
                              false},
                    SweepCase{"without unnamed files or no-replace rename", "/tmp", true, false,
                              false}),
    [](const auto& param) { return CaseName(param.param.name); });


// The names in dir and the content of each.
std::map<std::string, std::string> Contents(const std::string& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : Names(dir)) contents[name] = ReadAll(dir + "/" + name);
    return contents;
}

// Writes a whole new file and renames it over dir/name, as an editor saves.
void SaveOver(const std::string& dir, const std::string& name, const std::string& content) {
    Build(dir, {File(name + ".new", content)});
    ASSERT_EQ(::rename((dir + "/" + name + ".new").c_str(), (dir + "/" + name).c_str()), 0);
}

void Append(const std::string& path, const std::string& more) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

// Another process acts in dir while the move of dir/a to dir/b waits at
// the named call.
struct RaceCase {
    const char* name;
    std::map<std::string, std::string> before;  // name -> content
    std::vector<std::tuple<const char*, int, std::function<void(const std::string& dir)>>> acts;
    MoveStep step;
    MoveReason reason;
    std::map<std::string, std::string> after;  // "" for the set-aside name
    std::vector<Plan::Rule> rules = {};        // calls failed throughout
    int setAsideError = 0;                     // why it was not put back
};

std::ostream& operator<<(std::ostream& out, const RaceCase& c) { return out << c.name; }

// A whole move of dir/from to dir/to by another process, which goes through.
auto OtherMove(const char* from, const char* to) {
    return [=](const std::string& dir) {
        const MoveResult r = fo::CopyThenDelete((dir + "/" + from).c_str(), (dir + "/" + to).c_str());
        EXPECT_EQ(r.failed, MoveStep::kNone) << std::strerror(r.error);
    };
}

std::vector<RaceCase> RaceCases() {
    const auto save = [](const char* content) {
        return [=](const std::string& dir) { SaveOver(dir, "a", content); };
    };
    const auto append = [](const std::string& dir) { Append(dir + "/a", " and more"); };
    const auto overwrite = [](const std::string& dir) {
        const int fd = ::open((dir + "/a").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "ALPHA", 5, 0), 5);
        ::close(fd);
    };
    const auto take = [](const std::string& dir) {
        ASSERT_EQ(::rename((dir + "/b").c_str(), (dir + "/taken").c_str()), 0);
    };
    const auto both = std::map<std::string, std::string>{{"a", "alpha"}, {"b", "bravo"}};
    const auto one = std::map<std::string, std::string>{{"a", "alpha"}};
    using R = MoveReason;
    using S = MoveStep;
    return {
        // b to a runs whole while a's copy is about to replace b: b's copy
        // is at a, a's at b.
        {"crossing moves, the other before the placing", both, {{"linkat", 1, OtherMove("b", "a")}},
         S::kDelete, R::kSourceNotCopied, {{"a", "bravo"}, {"b", "alpha"}}},
        // b to a runs whole once a's copy has replaced b: as one move after
        // the other.
        {"crossing moves, the other before the claim", both, {{"renameat2", 1, OtherMove("b", "a")}},
         S::kDelete, R::kSourceNotCopied, {{"a", "alpha"}}},
        {"saved over during the copy", one, {{"copy_file_range", 1, save("alpha 2")}}, S::kCopy,
         R::kSourceChanged, {{"a", "alpha 2"}}},
        {"saved over before the claim", one, {{"renameat2", 1, save("alpha 2")}}, S::kDelete,
         R::kSourceNotCopied, {{"a", "alpha 2"}, {"b", "alpha"}}},
        {"appended to before the flush", one, {{"fsync", 1, append}}, S::kCopy, R::kSourceChanged,
         {{"a", "alpha and more"}}},
        {"appended to before the claim", one, {{"renameat2", 1, append}}, S::kDelete,
         R::kSourceNotCopied, {{"a", "alpha and more"}, {"b", "alpha"}}},
        // Only the modification time tells.
        {"written in place before the claim", one, {{"renameat2", 1, overwrite}}, S::kDelete,
         R::kSourceNotCopied, {{"a", "ALPHA"}, {"b", "alpha"}}},
        {"a new file at the name while it is claimed", one, {{"unlinkat", 1, save("newer")}},
         S::kNone, R::kSystem, {{"a", "newer"}, {"b", "alpha"}}},
        {"saved over twice, the second before the putting back", one,
         {{"renameat2", 1, save("alpha 2")}, {"renameat2", 2, save("alpha 3")}}, S::kDelete,
         R::kSourceNotCopied, {{"a", "alpha 3"}, {"b", "alpha"}, {"", "alpha 2"}}, {}, EEXIST},
        // The claimed source cannot be removed, nor put back: the reason
        // is the put-back's own.
        {"put back refused by a read-only file system", one, {}, S::kDelete, R::kSystem,
         {{"b", "alpha"}, {"", "alpha"}}, {{"unlinkat", 1, EROFS}, {"renameat2", 2, EROFS}},
         EROFS},
        // Without RENAME_NOREPLACE the claim is a plain rename to the
        // private name and the put-back a link and an unlink.
        {"without no-replace rename, saved over before the claim", one,
         {{"renameat", 1, save("alpha 2")}}, S::kDelete, R::kSourceNotCopied,
         {{"a", "alpha 2"}, {"b", "alpha"}}, {{"renameat2", 0, EINVAL}}},
        {"without no-replace rename, saved over twice", one,
         {{"renameat", 1, save("alpha 2")}, {"linkat", 2, save("alpha 3")}}, S::kDelete,
         R::kSourceNotCopied, {{"a", "alpha 3"}, {"b", "alpha"}, {"", "alpha 2"}},
         {{"renameat2", 0, EINVAL}}, EEXIST},
        {"without links either, saved over before the claim", one,
         {{"renameat", 1, save("alpha 2")}}, S::kDelete, R::kSourceNotCopied,
         {{"b", "alpha"}, {"", "alpha 2"}}, {{"renameat2", 0, EINVAL}, {"linkat", 2, EPERM}},
         EPERM},
        {"without no-replace rename, a new file at the name while it is claimed", one,
         {{"unlinkat", 1, save("newer")}}, S::kNone, R::kSystem, {{"a", "newer"}, {"b", "alpha"}},
         {{"renameat2", 0, EINVAL}}},
        {"destination taken before the flush", one, {{"fsync", 2, take}}, S::kNone, R::kSystem,
         {{"taken", "alpha"}}},
        {"destination taken before the claim", one, {{"renameat2", 1, take}}, S::kNone,
         R::kSystem, {{"taken", "alpha"}}},
    };
}

using MoveRaceTest = testing::TestWithParam<RaceCase>;

// Nothing is lost, and the result says what happened.
TEST_P(MoveRaceTest, LosesNothingAndReportsTheTruth) {
    const RaceCase& c = GetParam();
    ScratchDir scratch("/tmp");
    const std::string& dir = scratch.path();
    for (const auto& [name, content] : c.before) Build(dir, {File(name, content)});
    Plan p;
    p.rules = c.rules;
    for (const auto& [name, occurrence, act] : c.acts)
        p.pauses.push_back({name, occurrence, [&, act = act] { act(dir); }});
    const MoveResult r = Move(dir + "/a", dir + "/b", p);
    EXPECT_EQ(r.failed, c.step);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.setAsideError, c.setAsideError) << std::strerror(r.setAsideError);
    std::map<std::string, std::string> after = c.after;
    if (after.contains("")) {
        after[r.setAside] = after[""];
        after.erase("");
        EXPECT_TRUE(std::string(r.setAside).ends_with(".old")) << r.setAside;
    } else {
        EXPECT_STREQ(r.setAside, "");
    }
    EXPECT_EQ(Contents(dir), after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveRaceTest, testing::ValuesIn(RaceCases()),
                         [](const auto& param) { return CaseName(param.param.name); });

// A file system that refuses or cannot do something the move asks of it.
struct RefusalCase {
    const char* name;
    std::vector<Plan::Rule> rules;
    mode_t mode;       // of the source
    const char* acl;   // of the source, for setfacl -m, or none
    MoveStep step;
    mode_t destMode;   // of the copy
    bool destAcl;      // the copy has an access ACL
    unsigned notKept;  // what the result says the copy lacks
    bool rootOnly = false;
    uid_t owner = static_cast<uid_t>(-1);  // of the source: -1 the caller
    const char* defaultAcl = nullptr;       // of the folder, for setfacl -d -m
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

std::vector<RefusalCase> RefusalCases() {
    using S = MoveStep;
    constexpr unsigned kOwner = fo::kMetadataOwner | fo::kMetadataGroup, kMode = fo::kMetadataMode,
                       kAcl = fo::kMetadataAcl, kAttributes = fo::kMetadataAttributes;
    const uid_t caller = static_cast<uid_t>(-1);
    return {
        {"permission bits refused", {{"fchmod", 0, EPERM}}, 0644, nullptr, S::kNone, 0600, false,
         kMode},
        {"times refused", {{"futimens", 0, EOPNOTSUPP}}, 0644, nullptr, S::kNone, 0644, false,
         fo::kMetadataTimes},
        {"attributes refused", {{"fsetxattr", 0, ENOTSUP}}, 0644, nullptr, S::kNone, 0644, false,
         kAttributes},
        {"file system cannot flush", {{"fsync", 0, EINVAL}}, 0644, nullptr, S::kNone, 0644, false,
         0},
        // The copy is flushed, linked, flushed again, then its folder.
        {"flush of the named copy fails", {{"fsync", 2, EIO}}, 0644, nullptr, S::kFlush, 0644,
         false, 0},
        {"directory flush fails", {{"fsync", 3, EIO}}, 0644, nullptr, S::kFlush, 0644, false, 0},
        {"drop box flushed through the file system", {{"openat", 2, EACCES}}, 0644, nullptr,
         S::kNone, 0644, false, 0},
        // The mask gives the group class rwx; the group itself has r-x.
        {"ACL refused, group narrowed to its own entry", {{"fsetxattr", 0, EOPNOTSUPP}}, 0640,
         "u:65534:rwx,g::r-x", S::kNone, 0650, false, kAttributes | kAcl | kMode},
        // The group's own entry is rwx, but the mask lets it read only.
        {"ACL refused, group narrowed by the mask", {{"fsetxattr", 0, EOPNOTSUPP}}, 0640,
         "u:65534:rwx,g::rwx,m::r--", S::kNone, 0640, false, kAttributes | kAcl},
        {"ACL kept", {}, 0640, "u:65534:rwx,g::r-x", S::kNone, 0670, true, 0},
        // Owned by another user, whom root could not make the owner:
        // neither set-ID bits nor more for the group than for others.
        {"owner refused", {{"fchown", 0, EPERM}}, 06754, nullptr, S::kNone, 0744, false,
         kOwner | kMode, true, 12345},
        // The folder's default ACL would give nobody rwx on the copy.
        {"inherited ACL removed", {}, 0660, nullptr, S::kNone, 0660, false, 0, false, caller,
         "u:65534:rwx"},
        // Then the mask keeps the inherited entries to what the group and
        // the others both had: nothing.
        {"inherited ACL kept where its removal is refused", {{"fremovexattr", 0, EPERM}}, 0660,
         nullptr, S::kNone, 0600, true, kAcl | kMode, false, caller, "u:65534:rwx"},
    };
}

class MoveRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(MoveRefusalTest, KeepsTheNarrowerResult) {
    const RefusalCase& c = GetParam();
    if (c.rootOnly && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    ScratchDir scratch("/tmp");
    const std::string a = scratch.path() + "/a", b = scratch.path() + "/b";
    Build(scratch.path(), {File("a", "alpha", c.mode)});
    if (c.owner != static_cast<uid_t>(-1)) {
        ASSERT_EQ(::chown(a.c_str(), c.owner, c.owner), 0);
    }
    ASSERT_EQ(::chmod(a.c_str(), c.mode), 0);
    ::setxattr(a.c_str(), "user.note", "kept", 4, 0);
    const auto setfacl = [](const std::string& options, const std::string& path) {
        ASSERT_EQ(std::system(("setfacl " + options + " " + path).c_str()), 0)
            << "setfacl (package acl) is needed";
    };
    if (c.acl) setfacl("-m '" + std::string(c.acl) + "'", a);
    if (c.defaultAcl) setfacl("-d -m '" + std::string(c.defaultAcl) + "'", scratch.path());
    const Stat source = StatOf(a);
    Plan p;
    p.rules = c.rules;
    const MoveResult r = Move(a, b, p);
    EXPECT_EQ(r.failed, c.step) << std::strerror(r.error);
    EXPECT_EQ(r.reason, MoveReason::kSystem);
    EXPECT_EQ(ReadAll(b), "alpha");
    EXPECT_EQ(StatOf(a).st_ino == 0, c.step == MoveStep::kNone);
    const Stat copy = StatOf(b);
    EXPECT_EQ(copy.st_mode & 07777, c.destMode) << std::oct << (copy.st_mode & 07777);
    const bool timesKept = copy.st_mtim.tv_sec == source.st_mtim.tv_sec &&
                           copy.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
    EXPECT_EQ(timesKept, c.rules.empty() || c.rules[0].name != "futimens");
    char acl[256];
    EXPECT_EQ(::getxattr(b.c_str(), "system.posix_acl_access", acl, sizeof acl) > 0, c.destAcl);
    EXPECT_EQ(r.notKept, c.notKept);
    EXPECT_FALSE(r.widened);
}

// A file whose data ends before its size says (as some kernel files do)
// is not padded out with zeros.
TEST(MoveDataTest, DataThatEndsEarlyFailsTheCopy) {
    for (const char* call : {"copy_file_range", "pread"}) {
        SCOPED_TRACE(call);
        MoveFiles files("/tmp", false);
        Plan p;
        p.rules = {{"copy_file_range", 1, std::string(call) == "pread" ? EXDEV : kReturnZero},
                   {"pread", 1, kReturnZero}};
        const MoveResult r = Move(files.source, files.dest, p);
        EXPECT_EQ(r.failed, MoveStep::kCopy);
        EXPECT_EQ(r.reason, MoveReason::kSystem);
        EXPECT_EQ(r.error, EIO) << std::strerror(r.error);
        EXPECT_TRUE(files.SourceIntact() && files.DestAsBefore());
        EXPECT_EQ(files.Strays(), std::vector<std::string>{});
    }
}

// A file system that cannot set a file's size (a FAT driver refuses even
// to grow one) gets the source's size by a write at its end.
TEST(MoveDataTest, SizeSetByAWriteWhereTheFileSystemCannotSetIt) {
    MoveFiles files("/tmp", false);
    Plan p;
    p.rules = {{"ftruncate", 0, EPERM}};
    const MoveResult r = Move(files.source, files.dest, p);
    EXPECT_EQ(r.failed, MoveStep::kNone) << std::strerror(r.error);
    EXPECT_TRUE(files.SourceGone() && files.DestCopy());
    EXPECT_EQ(files.Strays(), std::vector<std::string>{});
}

// Calls a file system may not have (a FAT driver has no fchown or fchmod)
// are not made where the new file already has what they would set.
TEST(MoveMetadataTest, MakesNoCallTheCopyDoesNotNeed) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
        SCOPED_TRACE(mode);
        ScratchDir scratch("/tmp");
        Build(scratch.path(), {File("a", "alpha", mode)});
        Plan p;
        const MoveResult r = Move(scratch.path() + "/a", scratch.path() + "/b", p);
        EXPECT_EQ(r.failed, MoveStep::kNone) << std::strerror(r.error);
        EXPECT_EQ(StatOf(scratch.path() + "/b").st_mode & 07777, mode);
        const auto made = [&](const char* call) { return p.counts.contains(call); };
        EXPECT_FALSE(made("fchown"));
        EXPECT_EQ(made("fchmod"), mode != 0600);  // the new file is made 0600
        EXPECT_FALSE(made("ftruncate"));          // the data ends at the end
    }
}

// The table entry of Member replaced by with for one test.
template <auto Member, class F>
class Replaced {
public:
    explicit Replaced(F with) : saved_(fo::linuxCalls.*Member) { fo::linuxCalls.*Member = with; }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;
    ~Replaced() { fo::linuxCalls.*Member = saved_; }

private:
    F saved_;
};

// As on a FAT or exFAT drive, whose files all have the bits 0777: the
// result says the copy grants more, and what it lacks.
TEST(MoveMetadataTest, SaysWhenTheCopyGrantsMore) {
    using Fchmod = int (*)(int, mode_t);
    const Replaced<&fo::LinuxCalls::Fchmod, Fchmod> all(
        [](int fd, mode_t) { return real.Fchmod(fd, 0777); });
    ScratchDir scratch("/tmp");
    Build(scratch.path(), {File("a", "alpha", 0640)});
    Plan p;
    const MoveResult r = Move(scratch.path() + "/a", scratch.path() + "/b", p);
    EXPECT_EQ(r.failed, MoveStep::kNone) << std::strerror(r.error);
    EXPECT_TRUE(r.widened);
    EXPECT_EQ(r.sourceMode, 0640u);
    EXPECT_EQ(r.copyMode, 0777u);
    EXPECT_EQ(r.notKept, unsigned{fo::kMetadataMode});
}

// As a FAT driver does, the claim's rename stamps its time, in whole
// seconds, into the claimed file's modification time.
int StampedFstatAt(int dir, const char* path, struct stat* st, int flags) {
    const int result = real.FstatAt(dir, path, st, flags);
    if (result == 0 && std::string_view(path).ends_with(".old"))
        st->st_mtim = st->st_ctim = {2000000000, 0};
    return result;
}

TEST(MoveClaimTest, ARenameThatStampsTheTimeIsNoChange) {
    using FstatAt = int (*)(int, const char*, struct stat*, int);
    const Replaced<&fo::LinuxCalls::FstatAt, FstatAt> stamped(&StampedFstatAt);
    struct Case {
        const char* name;
        timespec time;  // of the source
        bool appended;  // before the claim
        MoveStep step;
    };
    for (const Case& c : {Case{"whole seconds", {1000000000, 0}, false, MoveStep::kNone},
                          Case{"whole seconds, appended to", {1000000000, 0}, true, MoveStep::kDelete},
                          Case{"finer times", {1000000000, 5}, false, MoveStep::kDelete}}) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("/tmp");
        const std::string& dir = scratch.path();
        Build(dir, {File("a", "alpha")});
        const timespec times[2] = {c.time, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/a").c_str(), times, 0), 0);
        Plan p;
        if (c.appended) p.pauses.push_back({"renameat2", 1, [&] { Append(dir + "/a", "!"); }});
        const MoveResult r = Move(dir + "/a", dir + "/b", p);
        EXPECT_EQ(r.failed, c.step) << std::strerror(r.error);
        EXPECT_EQ(Contents(dir).size(), c.step == MoveStep::kNone ? 1u : 2u);
    }
}

// A lookup of spelling gives the file at name, as a case-insensitive
// file system's driver does that numbers each spelling of a name on its
// own: same in all but the inode number.
const char* spelling = nullptr;
const char* spelled = nullptr;
int SpelledFstatAt(int dir, const char* path, struct stat* st, int flags) {
    if (!spelling || std::strcmp(path, spelling) != 0) return real.FstatAt(dir, path, st, flags);
    const int result = real.FstatAt(dir, spelled, st, flags);
    st->st_ino += 1000003;
    return result;
}

struct SpellingCase {
    const char* name;
    std::vector<const char*> files;  // each holding "alpha"; a is the source
    const char* dest;                // looks like a under another spelling
    MoveStep step;
    MoveReason reason;
    std::map<std::string, std::string> after;
};

std::ostream& operator<<(std::ostream& out, const SpellingCase& c) { return out << c.name; }

class MoveSpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(MoveSpellingTest, TellsOneFileFromTwo) {
    const SpellingCase& c = GetParam();
    using FstatAt = int (*)(int, const char*, struct stat*, int);
    const Replaced<&fo::LinuxCalls::FstatAt, FstatAt> spelledLookup(&SpelledFstatAt);
    ScratchDir scratch("/tmp");
    for (const char* name : c.files) Build(scratch.path(), {File(name, "alpha")});
    spelling = c.dest;
    spelled = "a";
    const MoveResult r = fo::CopyThenDelete((scratch.path() + "/a").c_str(),
                                            (scratch.path() + "/" + c.dest).c_str());
    spelling = nullptr;
    EXPECT_EQ(r.failed, c.step) << std::strerror(r.error);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(Contents(scratch.path()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveSpellingTest,
    testing::Values(
        // Only a is in the folder: A found it.
        SpellingCase{"another case of the name", {"a"}, "A", MoveStep::kCopy, MoveReason::kSameFile,
                     {{"a", "alpha"}}},
        // Both names are in the folder: two files that look alike.
        SpellingCase{"two files whose names differ in case", {"a", "A"}, "A", MoveStep::kNone,
                     MoveReason::kSystem, {{"A", "alpha"}}},
        // No file system folds a into b.
        SpellingCase{"another name", {"a"}, "b", MoveStep::kNone, MoveReason::kSystem,
                     {{"b", "alpha"}}}),
    [](const auto& param) { return CaseName(param.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, MoveRefusalTest, testing::ValuesIn(RefusalCases()),
                         [](const auto& param) { return CaseName(param.param.name); });

}  // namespace
}  // namespace movetest
