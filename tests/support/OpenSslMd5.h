// The reference digest for differential tests: MD5 through OpenSSL's EVP
// interface, independent of the library's own implementation.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quorvane::test {

using Digest = std::array<unsigned char, 16>;

Digest OpenSslMd5(const void* data, std::size_t size);

// The same for a message fed in pieces, for messages too large to hold.
class OpenSslMd5Stream {
public:
    OpenSslMd5Stream();
    ~OpenSslMd5Stream();
    OpenSslMd5Stream(const OpenSslMd5Stream&) = delete;
    OpenSslMd5Stream& operator=(const OpenSslMd5Stream&) = delete;
    void Update(const void* data, std::size_t size);
    Digest Final();

private:
    void* ctx_;
};

// Lower-case hexadecimal text of bytes, as RFC 1321 prints digests.
std::string Hex(const unsigned char* bytes, std::size_t size);
inline std::string Hex(const Digest& d) { return Hex(d.data(), d.size()); }

}  // namespace quorvane::test
