#include "Options.h"

#include <cstring>
#include <string>
#include <string_view>

#include "Cli.h"

namespace cli {

Options::Options(int argc, char** argv, const char* shortOptions, const option* longOptions)
    : argc_(argc), argv_(argv), shortOptions_(shortOptions), longOptions_(longOptions) {
    optind = 0;  // starts afresh, also after an earlier parse (glibc and the BSD-style one alike)
    opterr = 0;  // the messages are ours
}

const option* Options::Find(int val) const {
    for (const option* o = longOptions_; o->name; ++o)
        if (o->val == val) return o;
    return nullptr;
}

const char* Options::LongName(int id) const {
    const option* o = Find(kLong + id);
    return o ? o->name : "";
}

int Options::Next() {
    const int c = getopt_long(argc_, argv_, shortOptions_, longOptions_, nullptr);
    if (c == -1) return kEnd;
    if (c >= kLong) return c - kLong;
    if (c != '?' && c != ':') return c;
    Complain();
    return kBad;
}

void Options::Complain() const {
    // getopt_long leaves in optopt the val of a long option whose value is
    // wrong, the letter of a short option that is unknown or lacks its
    // value, and 0 for an unknown or ambiguous long option, which is then
    // the argument before optind.
    if (const option* wrong = optopt >= kLong ? Find(optopt) : nullptr) {
        UsageError(wrong->has_arg == no_argument ? "option '--%s' takes no value"
                                                 : "option '--%s' needs a value",
                   wrong->name);
        return;
    }
    if (optopt != 0) {
        const char* letter =
            optopt == ':' || optopt == '+' ? nullptr : std::strchr(shortOptions_, optopt);
        UsageError(
            letter && letter[1] == ':' ? "option '-%c' needs a value" : "unknown option '-%c'",
            optopt);
        return;
    }
    const char* arg = argv_[optind - 1];
    if (std::strncmp(arg, "--", 2) == 0) arg += 2;
    const std::string_view name(arg, std::strcspn(arg, "="));
    std::string candidates;
    int count = 0;
    for (const option* o = longOptions_; o->name && !name.empty(); ++o) {
        if (!std::string_view(o->name).starts_with(name)) continue;
        candidates += std::string(count++ ? ", --" : "--") + o->name;
    }
    // One candidate alone would have been taken.
    if (count > 1)
        UsageError("option '--%.*s' is ambiguous: it could be %s", static_cast<int>(name.size()),
                   name.data(), candidates.c_str());
    else
        UsageError("unknown option '--%.*s'", static_cast<int>(name.size()), name.data());
}

}  // namespace cli
