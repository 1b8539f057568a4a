#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "quorvane.h"

namespace cli {
namespace {

constexpr const char kMoveHelp[] =
    "Usage: quorvane move SOURCE DEST\n"
    "Move the file SOURCE to DEST: copy it there, replacing any file DEST,\n"
    "then remove SOURCE. The copy is whole and on disk before SOURCE is\n"
    "removed, and a failed copy changes nothing. DEST names the new file\n"
    "itself, never a directory to move into.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when moved; 1 when the copy failed (nothing changed) or\n"
    "SOURCE could not be removed after the copy (both files remain); 2 on a\n"
    "usage error.\n";

}  // namespace

int RunMove(int argc, char** argv) {
    std::vector<const char*> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(argv[i]);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            return PrintStdout(kMoveHelp);
        } else {
            return UsageError("unknown option '%s'", argv[i]);
        }
    }
    if (operands.empty()) return UsageError("missing file operands");
    if (operands.size() == 1) return UsageError("missing destination after '%s'", operands[0]);
    if (operands.size() > 2) return UsageError("extra operand '%s'", operands[2]);
    const char* source = operands[0];
    const char* dest = operands[1];

    // The outcome shows on disk: a good copy is renamed into place, so DEST
    // then names a file it did not name before, while a failed copy leaves
    // DEST as it was; after a good copy SOURCE is gone unless the delete
    // failed. errno holds the reason for a failure.
    struct stat before, after;
    const bool existed = ::lstat(dest, &before) == 0;
    ChangFileName(source, dest);
    const int error = errno;
    const bool replaced = ::lstat(dest, &after) == 0 &&
                          (!existed || after.st_dev != before.st_dev || after.st_ino != before.st_ino);
    if (!replaced) {
        Error("cannot move '%s' to '%s': %s", source, dest, std::strerror(error));
    } else if (::lstat(source, &after) == 0) {
        Error("copied '%s' to '%s' but could not remove '%s': %s", source, dest, source,
              std::strerror(error));
    } else {
        return kOk;
    }
    return kFailure;
}

}  // namespace cli
