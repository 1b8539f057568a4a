// MD5 message digest (RFC 1321), incremental.
#pragma once

#include <cstdint>

namespace quorvane {

// Computes the RFC 1321 digest of a message fed in any number of pieces:
//   Md5Context ctx; ctx.Update(p, n); ...; ctx.Final(digest);
// The context is plain data on the stack and never allocates. Its byte
// views point into the object itself; a copy takes the message so far and
// points into the copy, and the two carry on independently.
// The message length is counted in 32 bits: messages must stay below 4 GiB.
class Md5Context {
public:
    Md5Context() noexcept;
    Md5Context(const Md5Context& other) noexcept;
    Md5Context& operator=(const Md5Context& other) noexcept;

    // Starts a new message. May be called at any time, also after Final.
    void Init() noexcept;

    // Absorbs length bytes at data (data may be null when length is 0).
    void Update(const void* data, std::uint32_t length) noexcept;

    // Pads the message and writes its 16-byte digest to out, state word A
    // first, each word least significant byte first. The context is not
    // reset: call Init before digesting another message.
    void Final(unsigned char out[16]) noexcept;

    // The digest of the length bytes at data, as Init, Update and Final
    // give it; faster for a message that fits in one block.
    static void Digest(const void* data, std::uint32_t length, unsigned char out[16]) noexcept;

    // The same digest as its four words: digest byte 4k + j is byte j of
    // word[k], counted from the least significant. Returned in registers
    // where the calling convention allows.
    struct Words {
        std::uint32_t word[4];
    };
    static Words DigestWords(const void* data, std::uint32_t length) noexcept;

private:
    // Compresses block into state.
    void Transform() noexcept;
    // Compresses block into the chaining values ha..hd (state, or copies
    // of it kept in registers); the final working words are left in work.
    void Compress(std::uint32_t& ha, std::uint32_t& hb, std::uint32_t& hc,
                  std::uint32_t& hd) noexcept;
    // The 64 steps on the message words x, from and to the working words
    // a..d.
    static void Steps(const std::uint32_t* x, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                      std::uint32_t& d) noexcept;
    // Step i of 64 on the message words x: the new value of the word in
    // the a position.
    template <int i>
    static std::uint32_t Step(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              const std::uint32_t* x) noexcept;

    std::uint32_t block[16];
    std::uint32_t state[4];
    std::uint32_t work[4];
    std::uint32_t count;
    unsigned char* blockBytes;
    unsigned char* digestBytes;
};

}  // namespace quorvane
