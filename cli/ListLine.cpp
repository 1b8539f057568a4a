/*
 * Writes and parses the lines of code lists and escapes the bytes that would break a line. A
 * backslash at the start marks a line as escaped, so the writers look for such bytes before they
 * put out anything. ParseListLine undoes the escapes first and checks the fixed layout after that.
 */
#include "ListLine.h"

#include <algorithm>

namespace cli {
namespace {

// The bytes a list may have to escape and the letters that stand for them.
constexpr char kEscaped[] = {'\\', '\n', '\r', '\0'};
// Runs parallel to kEscaped: a byte and its letter have the same position, so the two must change
// together.
constexpr char kLetters[] = {'\\', 'n', 'r', '0'};

bool MustEscape(char c, char terminator) {
    return c == '\\' || c == '\n' || c == '\r' || (c == '\0' && terminator == '\0');
}

bool NeedsEscapes(std::string_view bytes, char terminator) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [&](char c) { return MustEscape(c, terminator); });
}

void WriteEscaped(Output& out, std::string_view bytes, char terminator) {
    std::size_t plain = 0;  // where the bytes not yet written start
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!MustEscape(bytes[i], terminator)) continue;
        // Plain bytes go out in one piece: "a", newline, "b" is written as a, \, n and b.
        out.Write(bytes.substr(plain, i - plain));
        out.Put('\\');
        out.Put(kLetters[std::find(kEscaped, std::end(kEscaped), bytes[i]) - kEscaped]);
        plain = i + 1;
    }
    out.Write(bytes.substr(plain));
}

bool Unescape(std::string_view escaped, std::string& bytes) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            bytes += escaped[i];
            continue;
        }
        const char* letter = ++i < escaped.size()
                                 ? std::find(kLetters, std::end(kLetters), escaped[i])
                                 : std::end(kLetters);
        // Reached with a lone backslash at the end as well as with an unknown letter; bytes then
        // holds only a part.
        if (letter == std::end(kLetters)) return false;
        bytes += kEscaped[letter - kLetters];
    }
    return true;
}

}  // namespace

void WriteListLine(Output& out, const char* code, std::string_view name, char terminator) {
    const std::string_view head(code, 6);
    if (NeedsEscapes(head, terminator) || NeedsEscapes(name, terminator)) out.Put('\\');
    WriteEscaped(out, head, terminator);
    out.Write({code + 6, 9});
    out.Write("  ");
    WriteEscaped(out, name, terminator);
    out.Put(terminator);
}

void WriteListedName(Output& out, std::string_view name, char terminator) {
    if (NeedsEscapes(name, terminator)) out.Put('\\');
    WriteEscaped(out, name, terminator);
}

bool ParseListLine(std::string_view line, ListedFile& listed) {
    std::string unescaped;
    if (line.starts_with('\\')) {
        if (!Unescape(line.substr(1), unescaped)) return false;
        // line now views unescaped, which is why that is declared outside the if.
        line = unescaped;
    }
    // 18 is 15 for the code, 2 for the separator and at least 1 for the name; testing it first
    // keeps line[15] and line[16] in range.
    if (line.size() < 18 || line[15] != ' ' || (line[16] != ' ' && line[16] != '*')) return false;
    for (std::size_t i = 6; i < 15; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    const std::string_view name = line.substr(17);
    // The name is later passed on as a C string, which would end at the NUL and could name another
    // file.
    if (name.find('\0') != std::string_view::npos) return false;
    listed.code = line.substr(0, 15);
    listed.name = name;
    return true;
}

}  // namespace cli
