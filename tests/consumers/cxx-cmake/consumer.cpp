// A C++ host of the installed library, linked through Quorvane::Quorvane:
// derives a known code and moves a file.
#include <quorvane.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

int failures = 0;

void Check(bool ok, std::string_view what) {
    std::cout << (ok ? "ok: " : "FAIL: ") << what << '\n';
    if (!ok) ++failures;
}

}  // namespace

int main() {
    const std::string_view code = Quorvane("123456789012345", 15, "654321", 0);
    Check(code == "654321792703274", "Quorvane(\"123456789012345\", 15, \"654321\", 0)");

    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and it holds the real directory name only after the call.
    std::string pattern = (fs::temp_directory_path() / "quorvane-cxx-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path source = dir / "source", dest = dir / "dest";
    const std::string content = "moved by a C++ host\n";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before ChangFileName moves it.
    std::ofstream(source, std::ios::binary) << content;

    Check(ChangFileName(source.c_str(), dest.c_str()) == 0, "ChangFileName returns 0");
    std::ifstream in(dest, std::ios::binary);
    // If dest could not be opened, the iterator starts at its end and moved is empty, so the
    // comparison below fails without an exception.
    const std::string moved{std::istreambuf_iterator<char>(in), {}};
    Check(moved == content, "the destination holds the source's content");
    Check(!fs::exists(source), "the source is gone");

    // Takes the directory with whatever is left inside, so it cleans up equally well when the move
    // failed and source remains.
    fs::remove_all(dir);
    return failures ? 1 : 0;
}
