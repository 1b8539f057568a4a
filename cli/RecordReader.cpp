/*
 * Cuts input into blocks of whole records in a caller's buffer, and codes a record too long for
 * that buffer piece by piece. RecordReader goes through a source once, in order, and keeps the
 * start of a cut-off record in carry_ for the next call of Next. RangeReader reads a range by its
 * index and keeps nothing between calls, so the range's own bytes must show which records belong
 * to it. Both hand an oversized record to StreamRecord, which feeds a PieceCode whose outcome goes
 * into block.streamed.
 */
#include "RecordReader.h"

namespace cli {
namespace {

constexpr std::size_t kNoTerminator = SIZE_MAX;

// The code of one record fed in pieces, refused once its length passes
// maxLength (at most kMaxRecordLength).
class PieceCode {
public:
    PieceCode(const char* prefix, std::uint64_t maxLength)
        : stream_(prefix ? quorvane::CodeStream(prefix) : quorvane::CodeStream()),
          maxLength_(maxLength) {}

    // The length counts on past maxLength_, so that Finish reports the real one: with a limit of
    // 10, pieces of 6 and 6 give kTooLong and length 12, and the second piece is not coded.
    void Absorb(const char* data, std::size_t size) {
        length_ += size;
        if (length_ <= maxLength_) stream_.Update(data, size);
    }

    // Into block.streamed.
    void Finish(RecordBlock& block) const {
        StreamedRecord& record = block.streamed;
        block.hasStreamed = true;
        record.length = length_;
        record.result = length_ > maxLength_ ? quorvane::CodeStream::Result::kTooLong
                                             : stream_.Finish(record.code);
    }

private:
    quorvane::CodeStream stream_;
    std::uint64_t maxLength_;
    std::uint64_t length_ = 0;
};

// Codes the record whose first size bytes fill piece (room bytes) and the
// rest of it, read into piece by more(buffer, size, error) as Read reads,
// up to its terminator or the end of the input. Returns where the bytes
// after the terminator start in piece, size then counting the bytes in
// piece; or kNoTerminator at the end of the input or on failure, when
// error is set.
template <class More>
std::size_t StreamRecord(char* piece, std::size_t& size, std::size_t room,
                         const RecordFormat& format, PieceCode& code, More&& more,
                         platform::ErrorCode& error) {
    // Needs size at least 1 on entry and no terminator among those bytes, as only newly read ones
    // are searched.
    for (;;) {
        // A '\r' at the end of a piece waits: the next byte may show it to
        // be part of the terminator.
        const std::size_t keep = format.stripCr && piece[size - 1] == '\r' ? 1 : 0;
        code.Absorb(piece, size - keep);
        if (keep) piece[0] = '\r';
        size = keep;
        const std::size_t n = more(piece + size, room - size, error);
        if (n == 0) {
            // At the end of the input no terminator can follow, so a '\r' held back is part of the
            // record.
            if (error == 0) code.Absorb(piece, size);
            return kNoTerminator;
        }
        const std::size_t from = size;
        size += n;
        if (const auto* end = static_cast<const char*>(
                std::memchr(piece + from, format.terminator, size - from))) {
            // Measured from the start of piece, so a held '\r' counts: "\r" held and then "\nB\n"
            // read gives length 1, stripped to 0, and 2 is returned, where B stands.
            auto length = static_cast<std::size_t>(end - piece);
            if (format.stripCr && length > 0 && piece[length - 1] == '\r') --length;
            code.Absorb(piece, length);
            return static_cast<std::size_t>(end - piece) + 1;
        }
    }
}

}  // namespace

RecordReader::RecordReader(ByteSource& source, const RecordFormat& format, std::size_t capacity,
                           const char* prefix)
    : source_(source),
      format_(format),
      capacity_(capacity),
      prefix_(prefix),
      carry_(new char[capacity]) {}

bool RecordReader::Next(char* buffer, RecordBlock& block) {
    block = {};
    if (ended_) return false;
    std::size_t size = std::exchange(carried_, 0);
    std::memcpy(buffer, carry_.get(), size);
    for (;;) {
        // A full buffer here holds no terminator, since Deliver would have returned it: its one
        // record does not fit.
        if (size == capacity_) return Stream(buffer, size, block);
        platform::ErrorCode error = 0;
        const std::size_t n = source_.Read(buffer + size, capacity_ - size, error);
        if (n == 0) {
            ended_ = true;
            // What is left has no terminator. At a plain end it is the last record; after a
            // failure it may be incomplete and is dropped, and true is still returned so that the
            // caller sees readError.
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
    PieceCode code(prefix_, format_.maxLength);
    platform::ErrorCode error = 0;
    const std::size_t rest = StreamRecord(
        buffer, size, capacity_, format_, code,
        [&](char* to, std::size_t room, platform::ErrorCode& e) {
            return source_.Read(to, room, e);
        },
        error);
    if (rest == kNoTerminator) {
        ended_ = true;
        if (error != 0) {
            block.readError = error;
            return true;
        }
    }
    code.Finish(block);
    // Whole records after the streamed one go into the same block, and Deliver then sets the carry
    // itself; with none, the bytes left over are carried here.
    if (rest != kNoTerminator && !Deliver(buffer, rest, rest, size, block)) {
        carried_ = size - rest;
        std::memcpy(carry_.get(), buffer + rest, carried_);
    }
    return true;
}

bool RecordReader::Deliver(char* buffer, std::size_t begin, std::size_t from, std::size_t size,
                           RecordBlock& block) {
    // Bytes from begin up to from are known to hold no terminator, so the backward search stops
    // there. "ab\ncd" with begin and from 0 gives the block "ab\n" and carries "cd".
    std::size_t end = size;
    while (end > from && buffer[end - 1] != format_.terminator) --end;
    if (end == from) return false;
    block.bytes = buffer + begin;
    block.size = end - begin;
    carried_ = size - end;
    std::memcpy(carry_.get(), buffer + end, carried_);
    return true;
}

RangeReader::RangeReader(PositionalSource& source, const RecordFormat& format, std::uint64_t start,
                         std::uint64_t end, std::size_t rangeBytes, std::size_t capacity,
                         const char* prefix)
    : source_(&source),
      format_(format),
      start_(start),
      end_(std::max(start, end)),
      rangeBytes_(rangeBytes),
      capacity_(capacity),
      prefix_(prefix) {}

// A record belongs to the range it starts in. With ranges of 4 bytes over "ab\ncd\nef\n", range 0
// reads past its end to give "ab\ncd\n", and range 1 skips the rest of "cd\n" and gives "ef\n".
void RangeReader::Read(std::uint64_t index, char* buffer, RecordBlock& block) const {
    // The first read past the range's end: most records end soon after it.
    constexpr std::size_t kPeek = 4096;
    block = {};
    const std::uint64_t from = start_ + index * rangeBytes_, to = RangeEnd(index);
    // The byte before the range shows whether a record starts right at it: if that byte is a
    // terminator, begin becomes 1 and nothing of the range is skipped.
    const std::size_t lead = index > 0 ? 1 : 0;
    const std::size_t full = lead + static_cast<std::size_t>(to - from);
    platform::ErrorCode error = 0;
    std::size_t size = ReadFully(from - lead, buffer, full, error);
    if (error != 0) {
        block.readError = error;
        return;
    }
    std::size_t begin = 0;
    if (lead) {
        const auto* first = static_cast<const char*>(std::memchr(buffer, format_.terminator, size));
        // The range lies wholly inside a record that began earlier, so it has none of its own.
        if (!first) return;
        begin = static_cast<std::size_t>(first - buffer) + 1;
    }
    if (begin >= size) return;
    block.bytes = buffer + begin;
    // A range cut short by the end of the file ends its last record.
    std::size_t tail = size;
    while (tail > begin && buffer[tail - 1] != format_.terminator) --tail;
    if (tail == size || size < full) {
        block.size = size - begin;
        return;
    }
    for (std::uint64_t at = to;;) {
        // The whole records up to tail stay in the block; only the unfinished one is streamed.
        if (size == capacity_) {
            block.size = tail - begin;
            return Stream(buffer, tail, at, block);
        }
        // size equals full only on the first pass; a record that outlasts the peek is then read in
        // pieces as large as fit.
        const std::size_t room = std::min(capacity_ - size, size == full ? kPeek : SIZE_MAX);
        const std::size_t n =
            at < end_
                ? source_->ReadAt(
                      at, buffer + size,
                      static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - at)), error)
                : 0;
        if (error != 0) {
            // Drops the range's whole records too, leaving the error alone.
            block = {};
            block.readError = error;
            return;
        }
        const auto* end =
            static_cast<const char*>(std::memchr(buffer + size, format_.terminator, n));
        size += n;
        at += n;
        if (n == 0 || end) {
            // Bytes read beyond the terminator are left out; the range they lie in reads them
            // again.
            block.size = (end ? static_cast<std::size_t>(end - buffer) + 1 : size) - begin;
            return;
        }
    }
}

void RangeReader::Stream(char* buffer, std::size_t begin, std::uint64_t at,
                         RecordBlock& block) const {
    PieceCode code(prefix_, format_.maxLength);
    platform::ErrorCode error = 0;
    std::size_t size = capacity_ - begin;
    StreamRecord(
        buffer + begin, size, capacity_ - begin, format_, code,
        [&](char* to, std::size_t room, platform::ErrorCode& e) -> std::size_t {
            if (at >= end_) return 0;
            const std::size_t n = source_->ReadAt(
                at, to, static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - at)), e);
            at += n;
            return n;
        },
        error);
    if (error != 0) {
        block = {};
        block.readError = error;
        return;
    }
    code.Finish(block);
    // Here the streamed record comes after those in block.bytes; in RecordReader it comes before
    // them.
    block.streamedLast = true;
}

std::size_t RangeReader::ReadFully(std::uint64_t at, char* buffer, std::size_t size,
                                   platform::ErrorCode& error) const {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = source_->ReadAt(at + got, buffer + got, size - got, error);
        // Either the end of the file or a failure; the caller tells them apart by error and by a
        // count short of size.
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace cli
