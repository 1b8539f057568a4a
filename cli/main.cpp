/*
 * Picks the command from the first argument and returns the chosen handler's result as the exit
 * status. Help and version are recognised here just in that first position; later options are left
 * to the command.
 */
#include <string_view>

#include "Cli.h"
#include "quorvane.h"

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

}  // namespace

int main(int argc, char** argv) {
    cli::platform::Start();
    // Guards the read of argv[1] below.
    if (argc < 2) return cli::UsageError("missing command");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help") return cli::PrintStdout(kHelp);
    if (command == "-V" || command == "--version")
        return cli::PrintStdout("quorvane " QUORVANE_VERSION_STRING "\n");
    // Shifting by one makes the command's name its argv[0], so its own arguments start at index 1.
    if (command == "code") return cli::RunCode(argc - 1, argv + 1);
    if (command == "move") return cli::RunMove(argc - 1, argv + 1);
    // Passes argv[1] because %s takes a C string, not a string_view.
    return cli::UsageError("unknown command '%s'", argv[1]);
}
