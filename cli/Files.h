// quorvane code --files and --check: whole files as inputs.
#pragma once

#include <vector>

namespace cli {

// Prints the line "CODE  FILE" (ListLine.h) for each of files in order,
// coding them on up to jobs threads: each file's whole contents is one
// input ("-" is standard input), with prefix (six bytes) as head or else
// the file's first six bytes. A file that cannot be read or coded gets
// "quorvane: FILE: REASON" on standard error instead, and the others are
// still coded. Returns the exit status of the code command.
int RunFiles(const std::vector<const char*>& files, const char* prefix, char terminator,
             unsigned jobs);

struct CheckOptions {
    bool quiet;          // no "NAME: OK" lines
    bool status;         // no output at all: only the exit status tells
    bool strict;         // improperly formatted lines make the check fail
    bool ignoreMissing;  // a file that does not exist is passed over in silence
    bool warn;           // a warning with the line number of each improperly formatted line
};

// Reads the lines "CODE  NAME" (ListLine.h, ending with terminator) of each
// of lists ("-" is standard input), recomputes the code of each file NAME
// with the six head bytes of CODE as head, and prints "NAME: OK", "NAME:
// FAILED" or "NAME: FAILED open or read" (NAME escaped as in the lists);
// at the end warnings with the counts of mismatches, unreadable files and
// improperly formatted lines. A list without a single well-formed line is
// a failure, and so, with ignoreMissing, is one of which no file was
// there to check. Returns 0 only when every listed file was read and
// matched (and, with strict, every line was well formed).
int RunCheck(const std::vector<const char*>& lists, const CheckOptions& options, char terminator,
             unsigned jobs);

}  // namespace cli
