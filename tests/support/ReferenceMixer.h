// The plain model of the code derivation that the tests take as their
// oracle: the mixer written out step by step from its description, after
// OpenSSL's MD5. Independent of the library's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::test {

// Every stage of the mixer on a body of nine characters (taken as they
// are, not upper-cased).
struct MixTrace {
    std::uint32_t w[80];
    std::uint32_t after[4][5];  // A..E after steps 19, 39, 59, 79
    std::uint32_t h[5];
    std::uint32_t x, y;
    std::string text;    // "%05lx%05lx" of x and y
    unsigned d;          // the fold's value of the two top digits
    std::string folded;  // the body before decimalising
    std::string body;    // the nine decimal digits
};

MixTrace ReferenceMix(const std::string& body);

// The nine body characters that formatting, folding and decimalising make
// of x and y.
std::string ReferenceDigits(std::uint32_t x, std::uint32_t y);

// The first nine hexadecimal digits of digest, upper case.
std::string UpperHexBody(const unsigned char* digest);

// The code of length bytes at data with head's six bytes as head, NUL
// included (16 bytes).
std::string ReferenceCode(const void* data, std::size_t length, const void* head);

}  // namespace quorvane::test
