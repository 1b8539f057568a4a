/*
 * Turns the arguments of "quorvane code" into one call of RunFiles, RunCheck or RunBatch. A single
 * pass over argv records flags and pointers to the option values. Conflicts between options, the
 * prefix length and the job count are judged after that pass, so these checks do not depend on the
 * order of the options. A usage error returns before any input is opened, and the defaults for
 * inputs and jobs are settled just before the call.
 */
#include <cstring>
#include <string_view>
#include <vector>

#include "Batch.h"
#include "Cli.h"
#include "Files.h"

namespace cli {
namespace {

// Nothing ties this text to the code: the range 1-1024 repeats kMaxJobs and the six bytes repeat
// the length test in RunCode, so a change there needs one here.
constexpr const char kCodeHelp[] =
    "Usage: quorvane code [-z] [-j N] [-p PREFIX] [DATA ...]\n"
    "  or:  quorvane code -f [-z] [-j N] [-p PREFIX] [FILE ...]\n"
    "  or:  quorvane code -c [--quiet | --status] [--strict] [-z] [-j N] [FILE ...]\n"
    "Print the 15-character code of each DATA, one per line, in order.\n"
    "With no DATA, or where DATA is -, the inputs are the lines of standard\n"
    "input, without their line terminator (\"\\n\" or \"\\r\\n\").\n"
    "\n"
    "  -p, --prefix PREFIX  use the six bytes PREFIX as every code's head;\n"
    "                       without it each input's own first six bytes are\n"
    "                       its head, and shorter inputs are errors\n"
    "  -z, --zero           inputs and outputs end with NUL, not newline\n"
    "  -j, --jobs N         derive codes on N threads (1-1024; default: the\n"
    "                       processors this process may run on); the output\n"
    "                       order stays the input order\n"
    "  -f, --files          each FILE's whole contents is one input (- is\n"
    "                       standard input, also when there is no FILE);\n"
    "                       print \"CODE  FILE\" for each\n"
    "  -c, --check          read lines \"CODE  NAME\" as --files prints them from\n"
    "                       each FILE (standard input when none), recompute the\n"
    "                       code of each file NAME with the head of CODE, and\n"
    "                       print \"NAME: OK\" or \"NAME: FAILED\"\n"
    "      --quiet          with --check: do not print the OK lines\n"
    "      --status         with --check: print nothing; the exit status tells\n"
    "      --strict         with --check: improperly formatted lines fail\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if any input failed, a check failed, or a\n"
    "read or write failed, 2 on a usage error.\n";

constexpr unsigned kMaxJobs = 1024;

// Parses a job count 1..kMaxJobs; 0 if text is none.
unsigned ParseJobs(const char* text) {
    // The limit is tested after each digit, so n is at most 1024 before the next step and cannot
    // overflow however long the text is. "2000" goes 2, 20, 200, 2000 and is refused. Leading
    // zeros are accepted: "08" gives 8.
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
    bool zero = false, files = false, check = false;
    CheckOptions checkOptions{};
    const char* checkOnly = nullptr;  // the first option that needs --check
    const char* jobsText = nullptr;
    std::vector<const char*> inputs;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" and an empty argument are inputs, and after "--" everything is. The test for
        // empty must come before arg[0] is read.
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.push_back(argv[i]);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            return PrintStdout(kCodeHelp);
        } else if (arg == "-z" || arg == "--zero") {
            zero = true;
        } else if (arg == "-f" || arg == "--files") {
            files = true;
        } else if (arg == "-c" || arg == "--check") {
            check = true;
        } else if (arg == "--quiet" || arg == "--status" || arg == "--strict") {
            (arg == "--quiet" ? checkOptions.quiet
                              : arg == "--status" ? checkOptions.status : checkOptions.strict) = true;
            // Keeps the first such option as it was typed, for the error message if --check never
            // follows.
            if (!checkOnly) checkOnly = argv[i];
        } else if (arg == "-p" || arg == "--prefix") {
            // The next argument is the value whatever it looks like, so "-p -z" takes "-z" as the
            // prefix. When there is none, argv[i - 1] is the option itself.
            if (++i == argc) return UsageError("option '%s' needs a value", argv[i - 1]);
            prefix = argv[i];
        } else if (arg == "-j" || arg == "--jobs") {
            if (++i == argc) return UsageError("option '%s' needs a value", argv[i - 1]);
            jobsText = argv[i];
        } else if (arg.starts_with("--jobs=")) {
            // 7 is the length of "--jobs=", as 9 is that of "--prefix=" below.
            jobsText = argv[i] + 7;
        } else if (arg.starts_with("-j")) {
            // An attached value, as in "-j8". The bare "-j" was matched earlier and took the next
            // argument. Flags cannot be joined: "-zf" matches no branch and is an unknown option.
            jobsText = argv[i] + 2;
        } else if (arg.starts_with("--prefix=")) {
            prefix = argv[i] + 9;
        } else if (arg.starts_with("-p")) {
            prefix = argv[i] + 2;
        } else {
            return UsageError("unknown option '%s'", argv[i]);
        }
    }
    // An empty prefix, as from "--prefix=", is not null and is refused here with length 0.
    if (prefix && std::strlen(prefix) != 6)
        // %lu: MinGW checks formats against the Microsoft printf, which has no %zu.
        return UsageError("the prefix must be exactly six bytes, not %lu",
                          static_cast<unsigned long>(std::strlen(prefix)));
    if (files && check) return UsageError("--files and --check do not go together");
    if (check && prefix) return UsageError("--check takes each head from the list, not --prefix");
    if (checkOnly && !check) return UsageError("option '%s' works only with --check", checkOnly);
    if (inputs.empty()) inputs.push_back("-");

    unsigned jobs = platform::UsableProcessors();
    // Only the last job count is parsed, so "-j x -j 4" runs with 4. ParseJobs gives 0 for "0" as
    // well as for text that is no number, and both are refused.
    if (jobsText && (jobs = ParseJobs(jobsText)) == 0)
        return UsageError("the number of jobs must be a whole number from 1 to %u, not '%s'",
                          kMaxJobs, jobsText);

    const char terminator = zero ? '\0' : '\n';
    if (files) return RunFiles(inputs, prefix, terminator, jobs);
    if (check) return RunCheck(inputs, checkOptions, terminator, jobs);
    return RunBatch(inputs, {prefix, {terminator, !zero}, jobs});
}

}  // namespace cli
