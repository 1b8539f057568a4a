#include <cstring>

#include "Cli.h"
#include "Options.h"

namespace {

constexpr const char kHelp[] =
    "Usage: quorvane COMMAND [OPTION ...] [ARGUMENT ...]\n"
    "Derive 15-character codes and move files with the Quorvane library.\n"
    "\n"
    "Commands:\n"
    "  code [-z] [-j N] [-p PREFIX] [DATA ...]  print the code of each input\n"
    "  code -f|--files [OPTION ...] [FILE ...]  print the code of each file\n"
    "  code -c|--check [OPTION ...] [FILE ...]  check the codes listed in files\n"
    "  move SOURCE DEST                         move the file SOURCE to DEST\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the library version and exit\n"
    "\n"
    "'quorvane COMMAND --help' describes a command.\n";

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, cli::kLong + 'h'},
    {"version", no_argument, nullptr, cli::kLong + 'V'},
    {},
};

}  // namespace

int main(int argc, char** argv) {
    cli::platform::Start();
    // Options of quorvane itself end at the command.
    cli::Options options(argc, argv, "+hV", kOptions);
    switch (options.Next()) {
        case 'h': return cli::PrintStdout(kHelp);
        case 'V': return cli::PrintVersion();
        case cli::Options::kEnd: break;
        default: return cli::kUsage;
    }
    if (options.operandCount() == 0) return cli::UsageError("missing command");
    char** const command = options.operands();
    const int count = options.operandCount();
    if (std::strcmp(command[0], "code") == 0) return cli::RunCode(count, command);
    if (std::strcmp(command[0], "move") == 0) return cli::RunMove(count, command);
    return cli::UsageError("unknown command '%s'", command[0]);
}
