#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Batch.h"
#include "Cli.h"

namespace cli {
namespace {

constexpr const char kCodeHelp[] =
    "Usage: quorvane code [-z] [-j N] [-p PREFIX] [DATA ...]\n"
    "Print the 15-character code of each DATA, one per line, in order.\n"
    "With no DATA, or where DATA is -, the inputs are the lines of standard\n"
    "input, without their line terminator (\"\\n\" or \"\\r\\n\").\n"
    "\n"
    "  -p, --prefix PREFIX  use the six bytes PREFIX as every code's head;\n"
    "                       without it each input's own first six bytes are\n"
    "                       its head, and shorter inputs are errors\n"
    "  -z, --zero           inputs and outputs end with NUL, not newline\n"
    "  -j, --jobs N         derive codes on N threads (1-1024; default: the\n"
    "                       number of online processors); the output order\n"
    "                       stays the input order\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if any input failed or a read or write\n"
    "failed, 2 on a usage error.\n";

// The number of online processors, at least 1.
unsigned DefaultJobs() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

constexpr unsigned kMaxJobs = 1024;

// Parses a job count 1..kMaxJobs; 0 if text is none.
unsigned ParseJobs(const char* text) {
    unsigned n = 0;
    if (!*text) return 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > kMaxJobs) return 0;
    }
    return n;
}

}  // namespace

int RunCode(int argc, char** argv) {
    const char* prefix = nullptr;
    bool zero = false;
    const char* jobsText = nullptr;
    std::vector<const char*> inputs;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.push_back(argv[i]);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            return PrintStdout(kCodeHelp);
        } else if (arg == "-z" || arg == "--zero") {
            zero = true;
        } else if (arg == "-p" || arg == "--prefix") {
            if (++i == argc) return UsageError("option '%s' needs a value", argv[i - 1]);
            prefix = argv[i];
        } else if (arg == "-j" || arg == "--jobs") {
            if (++i == argc) return UsageError("option '%s' needs a value", argv[i - 1]);
            jobsText = argv[i];
        } else if (arg.starts_with("--jobs=")) {
            jobsText = argv[i] + 7;
        } else if (arg.starts_with("-j")) {
            jobsText = argv[i] + 2;
        } else if (arg.starts_with("--prefix=")) {
            prefix = argv[i] + 9;
        } else if (arg.starts_with("-p")) {
            prefix = argv[i] + 2;
        } else {
            return UsageError("unknown option '%s'", argv[i]);
        }
    }
    if (prefix && std::strlen(prefix) != 6)
        return UsageError("the prefix must be exactly six bytes, not %zu", std::strlen(prefix));
    if (inputs.empty()) inputs.push_back("-");

    unsigned jobs = DefaultJobs();
    if (jobsText && (jobs = ParseJobs(jobsText)) == 0)
        return UsageError("the number of jobs must be a whole number from 1 to %u, not '%s'",
                          kMaxJobs, jobsText);

    return RunBatch(inputs, {prefix, zero ? '\0' : '\n', !zero, jobs});
}

}  // namespace cli
