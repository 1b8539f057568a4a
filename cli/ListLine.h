// The lines of a check list, "CODE  NAME", as code --files writes them and
// code --check reads them back. A line whose code or name holds a byte the
// list cannot carry as it is (a backslash, newline or carriage return; in
// a list of NUL-terminated lines also NUL) starts with a backslash, and in
// the rest of it those bytes are written "\\", "\n", "\r" and "\0". The
// names in the report of --check are escaped the same way.
#pragma once

#include <string>
#include <string_view>

#include "Cli.h"

namespace cli {

// Writes the line of code (15 bytes) and name, and terminator.
void WriteListLine(Output& out, const char* code, std::string_view name, char terminator);

// Writes name as a line of the report of --check begins: after a
// backslash and escaped when it holds a byte to escape.
void WriteListedName(Output& out, std::string_view name, char terminator);

struct ListedFile {
    std::string code;  // 15 bytes: the head and the nine digits
    std::string name;
};

// Reads a line without its terminator: "CODE  NAME" or "CODE *NAME" (the
// same file), escaped or not; the escapes of every kind of list are
// undone in either kind. False when the line is improperly formatted: an
// escaped line with another escape or a backslash at its end, a code whose
// last nine bytes are not all digits, no name, or a NUL in the name.
bool ParseListLine(std::string_view line, ListedFile& listed);

}  // namespace cli
