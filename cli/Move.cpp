/*
 * Runs the move command: the two operands go to CopyThenDelete, and its MoveResult becomes
 * messages on stderr and an exit status. Wording is kept apart from the work: MoveMessages and its
 * helpers build strings from the result alone, and RunMove prints them. The failed step picks the
 * sentence and the reason ends it. A widened copy adds a warning of its own, even after a success,
 * without changing the status.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "Cli.h"
#include "Options.h"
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
// Opens with a newline to set the options off by a blank line, as the promises already end in one.
constexpr const char kMoveHelpTail[] =
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the library version and exit\n"
    "\n"
    "Exit status: 0 when moved; 1 when the copy failed (nothing changed) or\n"
    "SOURCE was not removed after the copy (both files remain); 2 on a\n"
    "usage error.\n";

// Words for what the move found itself, else the system's.
std::string ReasonText(const MoveResult& result) {
    // kSystem, like a value without a case, leaves the switch and is worded from result.error; the
    // other reasons ignore that number.
    switch (result.reason) {
        case MoveReason::kSystem: break;
        case MoveReason::kSameFile: return "they are the same file";
        case MoveReason::kNotRegular: return "not a regular file";
        case MoveReason::kSourceDirectory: return "the source is a directory";
        case MoveReason::kDestDirectory: return "the destination is a directory";
        case MoveReason::kDestReadOnly: return "the file at the destination is read-only";
        case MoveReason::kSourceChanged: return "the source changed while it was being copied";
        case MoveReason::kSourceNotCopied: return "it is no longer the file that was copied";
    }
    return platform::ErrorText(result.error);
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
}

// The mask keeps the permission, set-ID and sticky bits, so at most four digits come out: 0100644
// gives "0644", 04755 gives "4755".
std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// The words after "could not remove SOURCE: REASON" when the claimed source
// could not be put back.
std::string SetAsideText(const char* source, const MoveResult& result) {
    // setAside is taken as a bare name in the source's own folder, so the folder part, slash
    // included, goes in front: "a/b" with setAside "x" gives 'a/x', and a source without a slash
    // gives 'x'.
    const char* slash = std::strrchr(source, '/');
    const std::string kept =
        Quoted(std::string(source, slash ? static_cast<std::size_t>(slash - source + 1) : 0) +
               result.setAside);
    if (result.setAsideError == EEXIST)
        return "; another file took its name meanwhile, so it is kept as " + kept;
    return "; it could not be put back (" + platform::ErrorText(result.setAsideError) +
           "), so it is kept as " + kept;
}

// The warning for a copy that grants more than the source did.
std::string WidenedText(const char* source, const char* dest, const MoveResult& result) {
    std::string text = "WARNING: " + Quoted(dest) + " grants more access than " + Quoted(source) +
                       " did: its file system keeps it as mode " + Octal(result.copyMode) +
                       ", not " + Octal(result.sourceMode);
    // Listed in the order the warning names them. A bit of notKept without an entry here goes
    // unmentioned.
    constexpr std::pair<unsigned, const char*> kPieces[] = {
        {quorvane::fileops::kMetadataOwner, "the owner"},
        {quorvane::fileops::kMetadataGroup, "the group"},
        {quorvane::fileops::kMetadataAttributes, "extended attributes"},
        {quorvane::fileops::kMetadataAcl, "the ACL"},
        {quorvane::fileops::kMetadataTimes, "the times"},
        {quorvane::fileops::kMetadataHoles, "holes"},
    };
    // Doubles as the sign that a piece was written: it becomes a comma after the first, and only
    // then is the parenthesis closed. Group and ACL give " (not kept either: the group, the ACL)";
    // no bits add nothing.
    const char* separator = " (not kept either: ";
    for (const auto& [piece, words] : kPieces) {
        if (!(result.notKept & piece)) continue;
        text += separator;
        text += words;
        separator = ", ";
    }
    if (*separator == ',') text += ")";
    return text;
}

}  // namespace

std::string MoveMessages(const char* source, const char* dest, const MoveResult& result) {
    const std::string s = Quoted(source), d = Quoted(dest);
    std::string text;
    switch (result.failed) {
        case MoveStep::kNone: break;
        case MoveStep::kCopy:
            text = "cannot move " + s + " to " + d + ": " + ReasonText(result);
            break;
        case MoveStep::kFlush:
            text = "copied " + s + " to " + d + " but could not flush its folder to disk, so " + s +
                   " was kept: " + ReasonText(result);
            break;
        case MoveStep::kDelete:
            text = "copied " + s + " to " + d + " but could not remove " + s + ": " +
                   ReasonText(result);
            if (*result.setAside) text += SetAsideText(source, result);
            break;
    }
    std::string lines;
    if (!text.empty()) lines = "quorvane: " + text + "\n";
    // The warning speaks of the finished copy, so a failed copy gets none; after a later failure
    // it follows as a second line.
    if (result.widened && result.failed != MoveStep::kCopy)
        lines += "quorvane: " + WidenedText(source, dest, result) + "\n";
    return lines;
}

int RunMove(int argc, char** argv) {
    // Each val is kLong plus the short letter, and Next takes kLong off again, so --help (0x168)
    // and -h (0x68) reach the same case.
    static constexpr option kMoveOptions[] = {
        {"help", no_argument, nullptr, kLong + 'h'},
        {"version", no_argument, nullptr, kLong + 'V'},
        {},
    };
    Options options(argc, argv, "hV", kMoveOptions);
    // One call is enough: either option ends the command, and on kBad the error has already been
    // printed.
    switch (options.Next()) {
        case 'h':
            return PrintStdout(std::string(kMoveHelpHead) + platform::kMovePromises +
                               kMoveHelpTail);
        case 'V': return PrintVersion();
        case Options::kEnd: break;
        default: return kUsage;
    }
    char** const operands = options.operands();
    const int count = options.operandCount();
    if (count == 0) return UsageError("missing file operands");
    if (count == 1) return UsageError("missing destination after '%s'", operands[0]);
    if (count > 2) return UsageError("extra operand '%s'", operands[2]);

    const MoveResult result = quorvane::fileops::CopyThenDelete(operands[0], operands[1]);
    // Printed as a plain string, not as a format, since file names may hold a '%'. An uneventful
    // success gives an empty string.
    std::fputs(MoveMessages(operands[0], operands[1], result).c_str(), stderr);
    return result.failed == MoveStep::kNone ? kOk : kFailure;
}

}  // namespace cli
