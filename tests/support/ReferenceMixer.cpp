/*
 * Models the code derivation in plain steps. ReferenceCode takes the MD5 of the data, turns its
 * first nine hex digits into a body, runs that through ReferenceMix and puts the head in front.
 * The mixer is an 80-step variant of SHA-1 whose five result words are reduced to two 18-bit
 * numbers, which Format turns into nine digits. Intermediate stages are kept in the trace, so that
 * a mismatch can be located.
 */
#include "support/ReferenceMixer.h"

#include <cstdio>

#include "support/OpenSslMd5.h"

namespace quorvane::test {

namespace {
constexpr std::uint32_t kIv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// s must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined. The mixer uses 5
// and 30.
std::uint32_t Rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
}  // namespace

namespace {

// Steps 7-9 of the mixer: "%05lx%05lx", the fold and the decimalising.
struct Formatted {
    std::string text;
    unsigned d;
    std::string folded, body;
};

// Expects x and y of at most 0x3FFFF, so that each prints as exactly five digits with a top digit
// of 0 to 3. For x = 0x2ABCD and y = 0x1F00E the text is "2abcd1f00e", d is 2 + 1 * 4 = 6, folded
// is "abcdf00e6", and with a to f turned into 0 to 5 the body is "012350046".
Formatted Format(std::uint32_t x, std::uint32_t y) {
    Formatted f;
    char text[24];
    std::snprintf(text, sizeof text, "%05lx%05lx", static_cast<unsigned long>(x),
                  static_cast<unsigned long>(y));
    f.text = text;
    f.d = unsigned(text[0] - '0') | unsigned(text[5] - '0') << 2;
    char folded[24];
    std::snprintf(folded, sizeof folded, "%.4s%.4s%x", text + 1, text + 6, f.d);
    f.folded = f.body = folded;
    for (char& c : f.body)
        if (c >= 'a') c = static_cast<char>(c - 49);
    return f;
}

}  // namespace

std::string ReferenceDigits(std::uint32_t x, std::uint32_t y) { return Format(x, y).body; }

MixTrace ReferenceMix(const std::string& body) {
    MixTrace t{};
    for (int j = 0; j < 9; ++j) {
        const std::uint32_t c = static_cast<unsigned char>(body[j]);
        // '7' gives 7 and 'A' gives 10, but 'a' gives 42, so letter case changes the result. The
        // body needs at least nine characters.
        t.w[j] = c >= 0x41 ? c - 55 : c - 48;
    }
    // Unlike SHA-1, the schedule starts from nine words and has no rotation: w[9] is w[8] ^ w[5] ^
    // w[3] ^ w[0].
    for (int i = 9; i < 80; ++i) t.w[i] = t.w[i - 1] ^ t.w[i - 4] ^ t.w[i - 6] ^ t.w[i - 9];
    std::uint32_t a = kIv[0], b = kIv[1], c = kIv[2], d = kIv[3], e = kIv[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        // The second group is the majority of b, ~c and d, where SHA-1 has a parity. The other
        // three groups use SHA-1's functions.
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = (b & ~c) | (b & d) | (~c & d), k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const std::uint32_t next = Rotl(a, 5) + f + e + t.w[i] + k;
        // Assigned from the back, so each word takes its neighbour's old value; the other order
        // would spread a through all of them.
        e = d, d = c, c = Rotl(b, 30), b = a, a = next;
        if (i % 20 == 19) {
            std::uint32_t* s = t.after[i / 20];
            s[0] = a, s[1] = b, s[2] = c, s[3] = d, s[4] = e;
        }
    }
    for (int i = 0; i < 5; ++i) t.h[i] = t.after[3][i] + kIv[i];
    // h[2] goes into both sums. They wrap at 32 bits before the mask keeps the low 18, the range
    // Format needs.
    t.x = (t.h[0] + t.h[1] + t.h[2]) & 0x3FFFF;
    t.y = (t.h[2] + t.h[3] + t.h[4]) & 0x3FFFF;
    const Formatted f = Format(t.x, t.y);
    t.text = f.text, t.d = f.d, t.folded = f.folded, t.body = f.body;
    return t;
}

std::string UpperHexBody(const unsigned char* digest) {
    std::string body;
    // Even positions take the high half of a byte, odd ones the low half; the ninth digit is the
    // high half of digest[4].
    for (int i = 0; i < 9; ++i)
        body += "0123456789ABCDEF"[(i % 2 ? digest[i / 2] : digest[i / 2] >> 4) & 15];
    return body;
}

std::string ReferenceCode(const void* data, std::size_t length, const void* head) {
    const Digest digest = OpenSslMd5(data, length);
    return std::string(static_cast<const char*>(head), 6) + ReferenceMix(UpperHexBody(digest.data())).body +
           '\0';
}

}  // namespace quorvane::test
