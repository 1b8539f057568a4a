// The reference digest for differential tests: MD5 through OpenSSL's EVP
// interface, independent of the library's own implementation.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quorvane::test {

using Digest = std::array<unsigned char, 16>;

Digest OpenSslMd5(const void* data, std::size_t size);

// Lower-case hexadecimal text of bytes, as RFC 1321 prints digests.
std::string Hex(const unsigned char* bytes, std::size_t size);
inline std::string Hex(const Digest& d) { return Hex(d.data(), d.size()); }

}  // namespace quorvane::test
