#include "FileTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace movetest {
namespace {

std::string Line(const char* kind, mode_t mode) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %04o", kind, static_cast<unsigned>(mode & 07777));
    return text;
}

std::string FileLine(mode_t mode, const timespec& mtime, const std::string& content) {
    char time[48];
    std::snprintf(time, sizeof time, " mtime %lld.%09ld ", static_cast<long long>(mtime.tv_sec),
                  mtime.tv_nsec);
    if (content.size() <= 40) return Line("file", mode) + time + "'" + content + "'";
    return Line("file", mode) + time + std::to_string(content.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(content));
}

}  // namespace

Entry File(std::string path, std::string content, mode_t mode) {
    return {Entry::kFile, std::move(path), std::move(content), mode};
}
Entry Dir(std::string path, mode_t mode) { return {Entry::kDir, std::move(path), {}, mode}; }
Entry Link(std::string path, std::string target) {
    return {Entry::kLink, std::move(path), std::move(target), 0777};
}
Entry Fifo(std::string path) { return {Entry::kFifo, std::move(path), {}, 0644}; }
Entry HardLink(std::string path, std::string existing) {
    return {Entry::kHardLink, std::move(path), std::move(existing), 0};
}

std::string ReadAll(const std::string& path) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(unreadable: " + std::string(std::strerror(errno)) + ")";
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, n);
    ::close(fd);
    return content;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

void Build(const std::string& root, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        const std::string path = root + "/" + e.path;
        bool ok = true;
        switch (e.kind) {
        case Entry::kFile: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const timespec times[2] = {kFileTime, kFileTime};
            ok = fd >= 0 &&
                 ::write(fd, e.data.data(), e.data.size()) == static_cast<ssize_t>(e.data.size()) &&
                 ::fchmod(fd, e.mode) == 0 && ::futimens(fd, times) == 0;
            if (fd >= 0) ::close(fd);
            break;
        }
        case Entry::kDir: ok = ::mkdir(path.c_str(), 0755) == 0; break;
        case Entry::kLink: ok = ::symlink(e.data.c_str(), path.c_str()) == 0; break;
        case Entry::kFifo:
            ok = ::mkfifo(path.c_str(), 0600) == 0 && ::chmod(path.c_str(), e.mode) == 0;
            break;
        case Entry::kHardLink:
            ok = ::link((root + "/" + e.data).c_str(), path.c_str()) == 0;
            break;
        }
        if (!ok) ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
    }
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->kind == Entry::kDir && ::chmod((root + "/" + e->path).c_str(), e->mode) != 0)
            ADD_FAILURE() << "cannot chmod " << e->path << ": " << std::strerror(errno);
    }
}

Tree Snapshot(const std::string& root) {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = item.path().string();
        const std::string name = path.substr(root.size() + 1);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            tree[name] = "(gone)";
        } else if (S_ISREG(st.st_mode)) {
            tree[name] = FileLine(st.st_mode, st.st_mtim, ReadAll(path));
        } else if (S_ISDIR(st.st_mode)) {
            tree[name] = Line("dir", st.st_mode);
        } else if (S_ISLNK(st.st_mode)) {
            tree[name] = "link -> " + std::filesystem::read_symlink(item.path()).string();
        } else if (S_ISFIFO(st.st_mode)) {
            tree[name] = Line("fifo", st.st_mode);
        } else {
            tree[name] = "(other)";
        }
    }
    return tree;
}

Tree Describe(const std::vector<Entry>& entries) {
    Tree tree;
    for (const Entry& e : entries) {
        switch (e.kind) {
        case Entry::kFile: tree[e.path] = FileLine(e.mode, kFileTime, e.data); break;
        case Entry::kDir: tree[e.path] = Line("dir", e.mode); break;
        case Entry::kLink: tree[e.path] = "link -> " + e.data; break;
        case Entry::kFifo: tree[e.path] = Line("fifo", e.mode); break;
        case Entry::kHardLink: ADD_FAILURE() << "describe " << e.path << " as a file"; break;
        }
    }
    return tree;
}

ScratchDir::ScratchDir(const char* parent) {
    std::string pattern = std::string(parent) + "/quorvane-move-XXXXXX";
    if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot make a directory in " << parent << ": " << std::strerror(errno);
        return;
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // Read-only directories of a test must open up before they can be emptied.
    std::error_code error;
    for (const auto& item : std::filesystem::recursive_directory_iterator(path_, error))
        if (item.is_directory(error) && !item.is_symlink(error))
            ::chmod(item.path().c_str(), 0755);
    std::filesystem::remove_all(path_, error);
}

std::string CaseName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace movetest
