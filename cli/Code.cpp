/*
 * Reads the arguments of the code command, refuses combinations that contradict each other and
 * hands the operands to RunFiles, RunCheck or RunBatch, whose result becomes the exit status. The
 * option loop mostly records what was given and the checks come after it, so the order of the
 * options does not matter to them. Help, version and a bad option end the command from within the
 * loop.
 */
#include <cstring>
#include <vector>

#include "Batch.h"
#include "Cli.h"
#include "Files.h"
#include "Options.h"

namespace cli {
namespace {

// Nothing ties this text to the code: the range 1-1024 repeats kMaxJobs, the six bytes repeat the
// length test in RunCode and the names repeat kCodeOptions, so a change there needs one here too.
constexpr const char kCodeHelp[] =
    "Usage: quorvane code [-z] [-j N] [-p PREFIX] [DATA ...]\n"
    "  or:  quorvane code -f [-z] [-j N] [-p PREFIX] [FILE ...]\n"
    "  or:  quorvane code -c [-z] [-j N] [CHECK OPTION ...] [FILE ...]\n"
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
    "  -c, --check          read lines \"CODE  NAME\" or \"CODE *NAME\" from each\n"
    "                       FILE (standard input when none), recompute the\n"
    "                       code of each file NAME with the head of CODE, and\n"
    "                       print \"NAME: OK\" or \"NAME: FAILED\"\n"
    "      --ignore-missing\n"
    "                       with --check: pass over listed files that do not\n"
    "                       exist; fail if none was checked\n"
    "      --quiet          with --check: do not print the OK lines\n"
    "      --status         with --check: print nothing; the exit status tells\n"
    "      --strict         with --check: improperly formatted lines fail\n"
    "      --warn           with --check: warn of each improperly formatted\n"
    "                       line, with its number\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the library version and exit\n"
    "\n"
    "A line of a list whose code or name holds a backslash, newline or\n"
    "carriage return (with -z: or NUL) starts with a backslash, and those\n"
    "bytes are written \\\\, \\n, \\r (and \\0); --check undoes this, and\n"
    "escapes the names it prints the same way.\n"
    "\n"
    "Exit status: 0 on success, 1 if any input failed, a check failed, or a\n"
    "read or write failed, 2 on a usage error.\n";

// The ids of the long options without a short form.
enum : int { kIgnoreMissing = 'I', kQuiet = 'Q', kStatus = 'S', kStrict = 'T', kWarn = 'W' };

// The switch in RunCode knows only the bare ids, so a long option and its short form share one
// case. A new id must differ from every letter in the short option string. The empty entry ends
// the table.
constexpr option kCodeOptions[] = {
    {"prefix", required_argument, nullptr, kLong + 'p'},
    {"zero", no_argument, nullptr, kLong + 'z'},
    {"jobs", required_argument, nullptr, kLong + 'j'},
    {"files", no_argument, nullptr, kLong + 'f'},
    {"check", no_argument, nullptr, kLong + 'c'},
    {"ignore-missing", no_argument, nullptr, kLong + kIgnoreMissing},
    {"quiet", no_argument, nullptr, kLong + kQuiet},
    {"status", no_argument, nullptr, kLong + kStatus},
    {"strict", no_argument, nullptr, kLong + kStrict},
    {"warn", no_argument, nullptr, kLong + kWarn},
    {"help", no_argument, nullptr, kLong + 'h'},
    {"version", no_argument, nullptr, kLong + 'V'},
    {},
};

constexpr unsigned kMaxJobs = 1024;

// Parses a job count 1..kMaxJobs; 0 if text is none.
unsigned ParseJobs(const char* text) {
    unsigned n = 0;
    if (!*text) return 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        // n is at most 1024 before this step, so it is at most 10249 after it and cannot overflow,
        // however long the text is. "1025" goes 1, 10, 102, 1025 and is refused; "008" is 8.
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
    int checkOnly = 0;  // the first option that needs --check
    const char* jobsText = nullptr;
    Options options(argc, argv, "p:zj:fchV", kCodeOptions);
    for (int id; (id = options.Next()) != Options::kEnd;) {
        // Stays null except for an option that only refines --check; the code after the switch
        // then sets the flag and keeps the first such id for the error message. --quiet --warn
        // without --check is reported as --quiet.
        bool* checkFlag = nullptr;
        switch (id) {
            case 'p': prefix = options.value(); break;
            case 'z': zero = true; break;
            case 'j': jobsText = options.value(); break;
            case 'f': files = true; break;
            case 'c': check = true; break;
            case kIgnoreMissing: checkFlag = &checkOptions.ignoreMissing; break;
            case kQuiet: checkFlag = &checkOptions.quiet; break;
            case kStatus: checkFlag = &checkOptions.status; break;
            case kStrict: checkFlag = &checkOptions.strict; break;
            case kWarn: checkFlag = &checkOptions.warn; break;
            // -p abc -h still shows the help, since the length of the prefix is looked at only
            // after the loop.
            case 'h': return PrintStdout(kCodeHelp);
            case 'V': return PrintVersion();
            default: return kUsage;
        }
        if (checkFlag) {
            *checkFlag = true;
            if (!checkOnly) checkOnly = id;
        }
    }
    std::vector<const char*> inputs(options.operands(),
                                    options.operands() + options.operandCount());
    // Bytes count here, not characters: four ASCII letters and an "é" of two bytes in UTF-8 make
    // six. An empty PREFIX is not null, so it is refused with length 0.
    if (prefix && std::strlen(prefix) != 6)
        // %lu: MinGW checks formats against the Microsoft printf, which has no %zu.
        return UsageError("the prefix must be exactly six bytes, not %lu",
                          static_cast<unsigned long>(std::strlen(prefix)));
    if (files && check) return UsageError("--files and --check do not go together");
    if (check && prefix) return UsageError("--check takes each head from the list, not --prefix");
    if (checkOnly && !check)
        return UsageError("option '--%s' works only with --check", options.LongName(checkOnly));
    if (inputs.empty()) inputs.push_back("-");

    unsigned jobs = platform::UsableProcessors();
    // Only the last -j is parsed, so -j x -j 4 runs with 4. Without -j, ParseJobs is not called
    // and the default stays.
    if (jobsText && (jobs = ParseJobs(jobsText)) == 0)
        return UsageError("the number of jobs must be a whole number from 1 to %u, not '%s'",
                          kMaxJobs, jobsText);

    const char terminator = zero ? '\0' : '\n';
    if (files) return RunFiles(inputs, prefix, terminator, jobs);
    if (check) return RunCheck(inputs, checkOptions, terminator, jobs);
    // The flag beside the terminator is true only for newline-ended input, where the help promises
    // to drop "\r\n" as well as "\n".
    return RunBatch(inputs, {prefix, {terminator, !zero}, jobs});
}

}  // namespace cli
