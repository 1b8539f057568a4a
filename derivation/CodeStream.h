// The code of an input that arrives in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/Hash.h"

namespace quorvane {

// The longest input a code is defined for: the digest counts its length
// in 32 bits.
inline constexpr std::uint64_t kMaxCodeInput = UINT32_MAX;

// Computes what DeriveCode gives for the whole of an input fed in any
// number of pieces of any sizes:
//   CodeStream stream(prefix);  // or CodeStream stream; for the input's own head
//   stream.Update(p, n); ...
//   if (stream.Finish(out) == CodeStream::Result::kCoded) ...
// Plain data on the stack, never allocates. A copy carries on from the same
// point independently of its original.
class CodeStream {
public:
    enum class Result {
        kCoded,     // out holds the code
        kTooLong,   // more than kMaxCodeInput bytes were given
        kTooShort,  // no prefix, and fewer than six bytes were given
    };

    // The head is the input's own first six bytes.
    CodeStream() noexcept = default;
    // The head is prefix[0..5], copied here.
    explicit CodeStream(const void* prefix) noexcept;

    // Adds size bytes at data (data may be null when size is 0). A piece
    // that takes the input past kMaxCodeInput bytes, and every piece after
    // it, is only counted: its bytes are not read.
    void Update(const void* data, std::size_t size) noexcept;

    // The number of bytes given so far (saturating at UINT64_MAX).
    std::uint64_t length() const noexcept { return length_; }
    bool tooLong() const noexcept { return length_ > kMaxCodeInput; }

    // Writes the code of everything given so far, and its NUL, to out, as
    // DeriveCode gives it for the same bytes in one piece with the same
    // head; or, for kTooLong and kTooShort, leaves out as it was. The
    // stream itself is unchanged: more pieces may follow.
    Result Finish(char out[16]) const noexcept;

private:
    Md5Context md5_;
    std::uint64_t length_ = 0;
    char head_[6] = {};
    bool prefixed_ = false;
};

}  // namespace quorvane
