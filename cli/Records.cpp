/*
 * Cuts a descriptor's bytes into records, one per call. A record that lies whole in the read
 * buffer is returned as a view into it, without copying; one that crosses a refill is gathered in
 * a string first. Either view is overwritten by later calls.
 */
#include "Records.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cli {
namespace {
constexpr std::size_t kBufferSize = 1 << 18;
}

RecordReader::RecordReader(int fd, char terminator, bool stripCr)
    : fd_(fd), terminator_(terminator), stripCr_(stripCr), buffer_(new char[kBufferSize]) {}

bool RecordReader::Refill() {
    begin_ = end_ = 0;
    while (!eof_) {
        const ssize_t n = ::read(fd_, buffer_.get(), kBufferSize);
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        // An interrupted read is simply tried again.
        if (n == 0) eof_ = true;
        else if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
    return false;
}

RecordReader::Result RecordReader::Next(std::string_view& record) {
    auto finish = [&](std::string_view r, bool terminated = true) {
        if (terminated && stripCr_ && !r.empty() && r.back() == '\r') r.remove_suffix(1);
        // Must be worked out before the next line clears overflow_.
        const bool tooLong = overflow_ || r.size() > kMaxRecord;
        pendingStarted_ = overflow_ = false;
        record = r;
        return tooLong ? kTooLong : kRecord;
    };
    for (;;) {
        if (begin_ == end_ && !Refill()) {
            if (error_ != 0) {
                errno = error_;
                return kError;
            }
            // The flag, not an empty pending_, decides: an overflowed record has emptied pending_
            // but must still be reported as too long.
            if (!pendingStarted_) return kEnd;
            return finish(pending_, false);
        }
        const char* start = buffer_.get() + begin_;
        const std::size_t avail = end_ - begin_;
        const auto* hit = static_cast<const char*>(std::memchr(start, terminator_, avail));
        const std::size_t take = hit ? static_cast<std::size_t>(hit - start) : avail;
        begin_ += hit ? take + 1 : take;
        if (hit && !pendingStarted_) return finish({start, take});
        // Cleared here and not in finish, whose returned view may point into pending_.
        if (!pendingStarted_) pending_.clear();
        pendingStarted_ = true;
        if (!overflow_) {
            // The extra byte leaves room for a '\r' that finish may strip, so a record of exactly
            // kMaxRecord bytes plus '\r' still passes.
            if (pending_.size() + take > kMaxRecord + 1) {
                overflow_ = true;
                std::string().swap(pending_);
            } else {
                pending_.append(start, take);
            }
        }
        if (hit) return finish(pending_);
    }
}

}  // namespace cli
