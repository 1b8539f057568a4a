// The shared library as a host sees it: loaded by name at run time, its
// interface resolved by name, its dynamic symbol table read from the file.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvane.h"

namespace {

const std::string kLibraryFile = QUORVANE_LIBRARY_FILE;

struct DynamicSymbol {
    std::string name;
    unsigned type, binding, visibility;
};

struct DynamicInfo {
    std::vector<DynamicSymbol> defined;  // named symbols defined in the file
    std::string soname;
};

template <class Ehdr, class Shdr, class Sym, class Dyn>
DynamicInfo ReadDynamic(const std::vector<char>& file) {
    DynamicInfo info;
    auto at = [&](std::size_t offset) { return file.data() + offset; };
    Ehdr eh;
    std::memcpy(&eh, at(0), sizeof eh);
    std::vector<Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), at(eh.e_shoff), sections.size() * sizeof(Shdr));
    for (const Shdr& sh : sections) {
        const Shdr& strings = sections.at(sh.sh_link);
        auto name = [&](std::size_t offset) { return std::string(at(strings.sh_offset + offset)); };
        if (sh.sh_type == SHT_DYNSYM) {
            for (std::size_t i = 0; i < sh.sh_size / sizeof(Sym); ++i) {
                Sym s;
                std::memcpy(&s, at(sh.sh_offset + i * sizeof(Sym)), sizeof s);
                if (s.st_shndx == SHN_UNDEF || s.st_name == 0) continue;
                info.defined.push_back({name(s.st_name), static_cast<unsigned>(s.st_info & 15),
                                        static_cast<unsigned>(s.st_info >> 4),
                                        static_cast<unsigned>(s.st_other & 3)});
            }
        } else if (sh.sh_type == SHT_DYNAMIC) {
            for (std::size_t i = 0; i < sh.sh_size / sizeof(Dyn); ++i) {
                Dyn d;
                std::memcpy(&d, at(sh.sh_offset + i * sizeof(Dyn)), sizeof d);
                if (d.d_tag == DT_SONAME) info.soname = name(d.d_un.d_val);
            }
        }
    }
    return info;
}

DynamicInfo ReadDynamic(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
    if (file[EI_CLASS] == ELFCLASS64) return ReadDynamic<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn>(file);
    return ReadDynamic<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn>(file);
}

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

TEST(Module, DefinesOnlyTheInterfaceNames) {
    const DynamicInfo info = ReadDynamic(kLibraryFile);
    std::set<std::string> names;
    for (const DynamicSymbol& s : info.defined) {
        names.insert(s.name);
        EXPECT_EQ(s.type, unsigned{STT_FUNC}) << s.name;
        EXPECT_EQ(s.binding, unsigned{STB_GLOBAL}) << s.name;
        EXPECT_EQ(s.visibility, unsigned{STV_DEFAULT}) << s.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"ChangFileName", "Quorvane"}));
}

TEST(Module, SonameCarriesTheMajorVersion) {
    EXPECT_EQ(ReadDynamic(kLibraryFile).soname,
              "libquorvane.so." + std::to_string(QUORVANE_VERSION_MAJOR));
}

// Loads the library under its SONAME from the build directory, as the
// dynamic loader finds it for a host.
TEST(Module, LoadsByNameAndResolvesBothExports) {
    const std::string path = Directory(kLibraryFile) + ReadDynamic(kLibraryFile).soname;
    for (int load = 0; load < 2; ++load) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const auto quorvane = reinterpret_cast<decltype(&Quorvane)>(dlsym(module, "Quorvane"));
        const auto move = reinterpret_cast<decltype(&ChangFileName)>(dlsym(module, "ChangFileName"));
        ASSERT_NE(quorvane, nullptr);
        ASSERT_NE(move, nullptr);
        EXPECT_STREQ(quorvane("123456789012345", 15, "654321", 0), "654321792703274");
        EXPECT_EQ(dlclose(module), 0);
    }
}

// A thread that was running before the module was loaded gets a buffer of
// its own on its first call, as the threads started after it do.
TEST(Module, ThreadsStartedBeforeTheLoadHaveTheirOwnBuffers) {
    std::mutex mutex;
    std::condition_variable changed;
    decltype(&Quorvane) quorvane = nullptr;
    const char* early = nullptr;
    std::thread before([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return quorvane != nullptr; });
        early = quorvane("110101000000000", 15, "110101", 0);
        changed.notify_all();
        changed.wait(lock, [&] { return quorvane == nullptr; });
        EXPECT_STREQ(early, "110101601951510");  // untouched by the other threads' calls
    });
    const std::string path = Directory(kLibraryFile) + ReadDynamic(kLibraryFile).soname;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto loaded = reinterpret_cast<decltype(&Quorvane)>(dlsym(module, "Quorvane"));
    {
        std::unique_lock lock(mutex);
        quorvane = loaded;
        changed.notify_all();
        changed.wait(lock, [&] { return early != nullptr; });
    }
    const char* mine = loaded("123456789012345", 15, "654321", 0);
    const char* after = nullptr;
    std::thread([&] { after = loaded("123456789012345", 15, "999999", 0); }).join();
    EXPECT_STREQ(mine, "654321792703274");
    EXPECT_NE(mine, early);
    {
        std::lock_guard lock(mutex);
        quorvane = nullptr;
        changed.notify_all();
    }
    before.join();
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, mine);
    EXPECT_NE(after, early);
    EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
