#include "RecordReader.h"

namespace cli {

RecordReader::RecordReader(ByteSource& source, const RecordFormat& format, std::size_t capacity)
    : source_(source), format_(format), capacity_(capacity), carry_(new char[capacity]) {}

bool RecordReader::Next(char* buffer, RecordBlock& block) {
    block = {};
    if (ended_) return false;
    std::size_t size = std::exchange(carried_, 0);
    std::memcpy(buffer, carry_.get(), size);
    for (;;) {
        if (size == capacity_) return Stream(buffer, size, block);
        platform::ErrorCode error = 0;
        const std::size_t n = source_.Read(buffer + size, capacity_ - size, error);
        if (n == 0) {
            ended_ = true;
            if (error != 0) {
                block.readError = error;
                while (size > 0 && buffer[size - 1] != format_.terminator) --size;
            }
            block.bytes = buffer;
            block.size = size;
            return size > 0 || error != 0;
        }
        const std::size_t from = size;
        size += n;
        if (Deliver(buffer, 0, from, size, block)) return true;
    }
}

bool RecordReader::Stream(char* buffer, std::size_t size, RecordBlock& block) {
    StreamDigest digest(format_.maxLength);
    const char* end = nullptr;
    for (;;) {
        // A '\r' at the end of a piece waits: the next byte may show it to
        // be part of the terminator.
        const std::size_t keep = format_.stripCr && buffer[size - 1] == '\r' ? 1 : 0;
        digest.Absorb(buffer, size - keep);
        if (keep) buffer[0] = '\r';
        size = keep;
        platform::ErrorCode error = 0;
        const std::size_t n = source_.Read(buffer + size, capacity_ - size, error);
        if (n == 0) {
            ended_ = true;
            if (error != 0) {
                block.readError = error;
                return true;
            }
            digest.Absorb(buffer, size);
            break;
        }
        const std::size_t from = size;
        size += n;
        end = static_cast<const char*>(std::memchr(buffer + from, format_.terminator, size - from));
        if (end) {
            std::size_t length = static_cast<std::size_t>(end - buffer);
            if (format_.stripCr && length > 0 && buffer[length - 1] == '\r') --length;
            digest.Absorb(buffer, length);
            break;
        }
    }
    block.hasStreamed = true;
    StreamedRecord& record = block.streamed;
    record.length = digest.length();
    record.tooLong = digest.tooLong();
    std::memcpy(record.head, digest.head(), sizeof record.head);
    if (!record.tooLong) digest.Final(record.digest);
    if (end) {
        const std::size_t rest = static_cast<std::size_t>(end - buffer) + 1;
        if (!Deliver(buffer, rest, rest, size, block)) {
            carried_ = size - rest;
            std::memcpy(carry_.get(), buffer + rest, carried_);
        }
    }
    return true;
}

bool RecordReader::Deliver(char* buffer, std::size_t begin, std::size_t from, std::size_t size,
                           RecordBlock& block) {
    std::size_t end = size;
    while (end > from && buffer[end - 1] != format_.terminator) --end;
    if (end == from) return false;
    block.bytes = buffer + begin;
    block.size = end - begin;
    carried_ = size - end;
    std::memcpy(carry_.get(), buffer + end, carried_);
    return true;
}

}  // namespace cli
