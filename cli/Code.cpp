#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Cli.h"
#include "Records.h"
#include "quorvane.h"

namespace cli {
namespace {

constexpr const char kCodeHelp[] =
    "Usage: quorvane code [-z] [-p PREFIX] [DATA ...]\n"
    "Print the 15-character code of each DATA, one per line, in order.\n"
    "With no DATA, or where DATA is -, the inputs are the lines of standard\n"
    "input, without their line terminator (\"\\n\" or \"\\r\\n\").\n"
    "\n"
    "  -p, --prefix PREFIX  use the six bytes PREFIX as every code's head;\n"
    "                       without it each input's own first six bytes are\n"
    "                       its head, and shorter inputs are errors\n"
    "  -z, --zero           inputs and outputs end with NUL, not newline\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if any input failed or a read or write\n"
    "failed, 2 on a usage error.\n";

class CodeWriter {
public:
    CodeWriter(const char* prefix, char terminator) : prefix_(prefix), terminator_(terminator) {}

    // Writes the code of one input, or an empty record and a message.
    void Emit(std::string_view input, bool tooLong = false) {
        ++number_;
        if (tooLong) {
            Fail("is longer than 4294967295 bytes");
        } else if (!prefix_ && input.size() < 6) {
            Fail("is shorter than six bytes; give a head with --prefix");
        } else {
            const char* head = prefix_ ? prefix_ : input.data();
            const char* code =
                Quorvane(input.data(), static_cast<std::uint32_t>(input.size()), head, 0);
            out_.Write({code, 15});
        }
        out_.Put(terminator_);
    }

    bool Finish() { return out_.Flush(); }
    bool writeFailed() const { return out_.failed(); }
    bool anyFailed() const { return failed_; }

private:
    void Fail(const char* why) {
        Error("input %" PRIu64 " %s", number_, why);
        failed_ = true;
    }

    const char* prefix_;
    char terminator_;
    std::uint64_t number_ = 0;
    bool failed_ = false;
    Output out_{STDOUT_FILENO};
};

}  // namespace

int RunCode(int argc, char** argv) {
    const char* prefix = nullptr;
    bool zero = false;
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

    const char terminator = zero ? '\0' : '\n';
    CodeWriter writer(prefix, terminator);
    for (const char* input : inputs) {
        if (std::string_view(input) != "-") {
            writer.Emit(input);
        } else {
            RecordReader reader(STDIN_FILENO, terminator, !zero);
            std::string_view record;
            for (;;) {
                const auto result = reader.Next(record);
                if (result == RecordReader::kEnd) break;
                if (result == RecordReader::kError) {
                    const int error = errno;
                    writer.Finish();
                    Error("error reading standard input: %s", std::strerror(error));
                    return kFailure;
                }
                writer.Emit(record, result == RecordReader::kTooLong);
                if (writer.writeFailed()) break;
            }
        }
        if (writer.writeFailed()) break;
    }
    if (!writer.Finish()) {
        Error("error writing standard output: %s", std::strerror(errno));
        return kFailure;
    }
    return writer.anyFailed() ? kFailure : kOk;
}

}  // namespace cli
