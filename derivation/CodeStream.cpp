#include "CodeStream.h"

#include <cstring>

#include "MixCode.h"

namespace quorvane {

CodeStream::CodeStream(const void* prefix) noexcept : prefixed_(true) {
    std::memcpy(head_, prefix, sizeof head_);
}

void CodeStream::Update(const void* data, std::size_t size) noexcept {
    if (size == 0) return;
    if (length_ <= kMaxCodeInput && size <= kMaxCodeInput - length_) {
        if (!prefixed_ && length_ < sizeof head_) {
            const auto have = static_cast<std::size_t>(length_);
            const std::size_t n = size < sizeof head_ - have ? size : sizeof head_ - have;
            std::memcpy(head_ + have, data, n);
        }
        md5_.Update(data, static_cast<std::uint32_t>(size));
    }
    length_ = size > UINT64_MAX - length_ ? UINT64_MAX : length_ + size;
}

CodeStream::Result CodeStream::Finish(char out[16]) const noexcept {
    if (tooLong()) return Result::kTooLong;
    if (!prefixed_ && length_ < sizeof head_) return Result::kTooShort;
    Md5Context md5 = md5_;
    unsigned char digest[16];
    md5.Final(digest);
    MixDigest(digest, head_, out);
    return Result::kCoded;
}

}  // namespace quorvane
