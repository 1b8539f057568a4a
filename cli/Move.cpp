#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "Platform.h"
#include "fileops/Move.h"

namespace cli {
namespace {

using quorvane::fileops::MoveReason;
using quorvane::fileops::MoveResult;
using quorvane::fileops::MoveStep;

// The help, around what the platform's move promises (platform::kMovePromises).
constexpr const char kMoveHelpHead[] =
    "Usage: quorvane move SOURCE DEST\n"
    "Move the file SOURCE to DEST: copy it there, replacing any file DEST,\n"
    "then remove SOURCE. DEST names the new file itself, never a directory\n"
    "to move into.\n";
constexpr const char kMoveHelpTail[] =
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when moved; 1 when the copy failed (nothing changed) or\n"
    "SOURCE was not removed after the copy (both files remain); 2 on a\n"
    "usage error.\n";

// Words for what the move found itself, else the system's.
std::string ReasonText(const MoveResult& result) {
    switch (result.reason) {
    case MoveReason::kSystem: break;
    case MoveReason::kSameFile: return "they are the same file";
    case MoveReason::kNotRegular: return "not a regular file";
    case MoveReason::kSourceDirectory: return "the source is a directory";
    case MoveReason::kDestDirectory: return "the destination is a directory";
    case MoveReason::kDestReadOnly: return "the file at the destination is read-only";
    case MoveReason::kSourceChanged:
        // On Windows a change is found at the delete: it may have come after the copy.
        return result.failed == MoveStep::kDelete ? "it changed while it was being moved"
                                                  : "the source changed while it was being copied";
    case MoveReason::kSourceNotCopied: return "it is no longer the file that was copied";
    }
    return platform::ErrorText(result.error);
}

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
            return PrintStdout(std::string(kMoveHelpHead) + platform::kMovePromises + kMoveHelpTail);
        } else {
            return UsageError("unknown option '%s'", argv[i]);
        }
    }
    if (operands.empty()) return UsageError("missing file operands");
    if (operands.size() == 1) return UsageError("missing destination after '%s'", operands[0]);
    if (operands.size() > 2) return UsageError("extra operand '%s'", operands[2]);
    const char* source = operands[0];
    const char* dest = operands[1];

    const MoveResult result = quorvane::fileops::CopyThenDelete(source, dest);
    switch (result.failed) {
    case MoveStep::kNone: return kOk;
    case MoveStep::kCopy:
        Error("cannot move '%s' to '%s': %s", source, dest, ReasonText(result).c_str());
        break;
    case MoveStep::kFlush:
        Error("copied '%s' to '%s' but could not flush its folder to disk, so '%s' was kept: %s",
              source, dest, source, ReasonText(result).c_str());
        break;
    case MoveStep::kDelete:
        if (*result.setAside) {
            const char* slash = std::strrchr(source, '/');
            const int dirLength = slash ? static_cast<int>(slash - source + 1) : 0;
            Error("copied '%s' to '%s' but could not remove '%s': %s; another file took its name "
                  "meanwhile, so it is kept as '%.*s%s'",
                  source, dest, source, ReasonText(result).c_str(), dirLength, source, result.setAside);
        } else {
            Error("copied '%s' to '%s' but could not remove '%s': %s", source, dest, source,
                  ReasonText(result).c_str());
        }
        break;
    }
    return kFailure;
}

}  // namespace cli
