// The options of a command, parsed with the C library's getopt_long:
// bundled short options (-zf), values joined or apart (-j4, -j 4,
// --jobs=4, --jobs 4), unambiguous abbreviations of long options (--stat),
// operands among the options, and "--" ending the options. Errors reach
// the user as usage errors in the tool's own words.
#pragma once

#include <getopt.h>

namespace cli {

// An option's id: its short letter, if it has one. A long option's val
// in the getopt table is kLong + its id, so that the errors of long
// options can be told from those of short ones.
inline constexpr int kLong = 0x100;

class Options {
public:
    static constexpr int kEnd = -1;  // the options have ended
    static constexpr int kBad = 0;   // a usage error, already printed

    // shortOptions as getopt takes them (a ':' after a letter that takes a
    // value); longOptions ends with a zeroed entry. A leading '+' in
    // shortOptions ends the options at the first operand.
    Options(int argc, char** argv, const char* shortOptions, const option* longOptions);
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // The id of the next option, with value() set for one that takes a
    // value; or kEnd, or kBad.
    int Next();
    // NOLINTNEXTLINE(readability-convert-member-functions-to-static): the parser's own value
    const char* value() const { return optarg; }
    // After kEnd: the operands in order.
    int operandCount() const { return argc_ - optind; }
    char** operands() const { return argv_ + optind; }

    // The name (without "--") of the long option with id, for messages.
    const char* LongName(int id) const;

private:
    const option* Find(int val) const;
    // Prints the usage error of the option getopt_long refused.
    void Complain() const;

    int argc_;
    char** argv_;
    const char* shortOptions_;
    const option* longOptions_;
};

}  // namespace cli
