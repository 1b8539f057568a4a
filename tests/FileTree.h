// Small file trees for the move tests: build one under a directory, and
// describe what is on disk there, entry by entry.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace movetest {

struct Entry {
    enum Kind { kFile, kDir, kLink, kFifo, kHardLink };
    Kind kind;
    std::string path;  // relative to the tree's root
    std::string data;  // a file's content, or the target of a link
    mode_t mode;
};

Entry File(std::string path, std::string content, mode_t mode = 0644);
Entry Dir(std::string path, mode_t mode = 0755);
Entry Link(std::string path, std::string target);
Entry Fifo(std::string path);
Entry HardLink(std::string path, std::string existing);

// The access and modification time Build gives every file.
inline constexpr timespec kFileTime{1000000000, 123456789};

// size bytes that differ from any shifted copy of themselves.
std::string Pattern(std::size_t size);

// The content of the file at path, or a note that it cannot be read.
std::string ReadAll(const std::string& path);

using Tree = std::map<std::string, std::string>;

// Creates the entries under root in order; directory modes are set last,
// so a read-only directory can still be filled.
void Build(const std::string& root, const std::vector<Entry>& entries);

// Everything under root, by relative path: the type, the permission bits,
// and a file's modification time and content or a link's target.
Tree Snapshot(const std::string& root);

// The snapshot of a tree made by Build from entries (no hard links).
Tree Describe(const std::vector<Entry>& entries);

// A new directory under parent that anyone may enter, removed with all it
// holds when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const char* parent);
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A parameterised fixture whose tests run in a fresh scratch directory
// under /tmp as the working directory.
template <class Case>
class InScratchDir : public testing::TestWithParam<Case> {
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

// name with every character that may not stand in a test's name as '_'.
std::string CaseName(std::string name);

}  // namespace movetest
