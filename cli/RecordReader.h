// Input records: standard input or a file split at a terminator byte, read
// in blocks of bounded size, one after another (RecordReader) or, from a
// regular file, as byte ranges that threads read at once (RangeReader). A
// record that does not fit in a block is coded piece by piece as it is
// read (quorvane::CodeStream), so memory stays bounded whatever the record
// lengths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "Platform.h"
#include "derivation/CodeStream.h"

namespace cli {

inline constexpr std::uint64_t kMaxRecordLength = quorvane::kMaxCodeInput;

// Where a reader's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes into buffer; returns how many, at least one,
    // or 0 at the end of the input or on failure, when error is set.
    virtual std::size_t Read(char* buffer, std::size_t size, platform::ErrorCode& error) = 0;
};

// Where a range reader's bytes come from: a file read at any offset.
class PositionalSource {
public:
    virtual ~PositionalSource() = default;
    // Reads up to size bytes at offset into buffer; returns how many, or 0
    // at the end of the input or on failure, when error is set. Called by
    // several threads at once.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                               platform::ErrorCode& error) = 0;
};

class FileSource final : public ByteSource, public PositionalSource {
public:
    explicit FileSource(platform::File file) : file_(file) {}
    std::size_t Read(char* buffer, std::size_t size, platform::ErrorCode& error) override {
        return platform::Read(file_, buffer, size, error);
    }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                       platform::ErrorCode& error) override {
        return platform::ReadAt(file_, buffer, size, offset, error);
    }
    platform::File file() const { return file_; }

private:
    platform::File file_;
};

struct RecordFormat {
    char terminator;  // ends every record; a last record at the end of the input may lack it
    bool stripCr;     // a '\r' just before the terminator is part of the terminator
    std::uint64_t maxLength = kMaxRecordLength;  // longer records are refused
};

// A record too long for a block, coded as it was read: kTooLong when
// longer than the format's maxLength.
struct StreamedRecord {
    quorvane::CodeStream::Result result;
    char code[16];         // when kCoded, with its NUL
    std::uint64_t length;  // also when refused
};

// What RecordReader::Next and RangeReader::Read deliver: records in input
// order, those in bytes and the streamed one if any, first unless
// streamedLast.
struct RecordBlock {
    bool hasStreamed = false;
    bool streamedLast = false;
    StreamedRecord streamed;
    // Whole records back to back, each with its terminator, except a last
    // one at the end of the input. Points into the caller's buffer.
    const char* bytes = nullptr;
    std::size_t size = 0;
    // Reading failed after these records (RangeReader: a block that fails
    // has none); a record it cut off is dropped and the input ends here.
    platform::ErrorCode readError = 0;
};

class RecordReader {
public:
    // capacity: the size of every block buffer given to Next, at least 16.
    // prefix: the head of streamed records' codes (six bytes), or null for
    // their own first six bytes.
    RecordReader(ByteSource& source, const RecordFormat& format, std::size_t capacity,
                 const char* prefix = nullptr);

    // Reads the next block into buffer (capacity bytes). Returns false,
    // with no records, once the input has ended. Waits for the source only
    // until the block holds a whole record, so records reach the caller as
    // soon as they are complete.
    bool Next(char* buffer, RecordBlock& block);

    // Calls fn(record) for every record of the bytes of a block, without
    // its terminator.
    template <class Fn>
    static void ForEach(const char* bytes, std::size_t size, const RecordFormat& format, Fn&& fn) {
        for (const char *p = bytes, *end = bytes + size; p < end;) {
            const auto* q = static_cast<const char*>(std::memchr(p, format.terminator, end - p));
            std::string_view record(p, (q ? q : end) - p);
            if (q && format.stripCr && !record.empty() && record.back() == '\r')
                record.remove_suffix(1);
            fn(record);
            p = q ? q + 1 : end;
        }
    }

private:
    // Codes the record that fills buffer[0, size) and the rest of it as it
    // comes, into block.streamed; then delivers the records after it.
    bool Stream(char* buffer, std::size_t size, RecordBlock& block);
    // Delivers the records of buffer[begin, size) up to its last
    // terminator and keeps the rest for the next block; false, delivering
    // nothing, when buffer[from, size) holds no terminator.
    bool Deliver(char* buffer, std::size_t begin, std::size_t from, std::size_t size,
                 RecordBlock& block);

    ByteSource& source_;
    const RecordFormat format_;
    const std::size_t capacity_;
    const char* const prefix_;
    std::unique_ptr<char[]> carry_;  // the start of a record a block cut off
    std::size_t carried_ = 0;
    bool ended_ = false;
};

// The records of a regular file between two offsets, as blocks that
// threads read at once: block i holds the records that start in its byte
// range [start + i * rangeBytes, start + (i + 1) * rangeBytes), read
// through their terminators also past the range's end. Its reader also
// reads the byte before the range to see whether a record starts at the
// range's first byte. A block whose range holds no record start is empty;
// a record that crosses the range's end and does not fit in the buffer is
// streamed, last in the block. The records are those RecordReader gives
// for the same bytes.
class RangeReader {
public:
    // capacity: the size of every buffer given to Read, more than
    // rangeBytes + 1, the rest for the end of a record that crosses the
    // range's end. prefix: as for RecordReader.
    RangeReader(PositionalSource& source, const RecordFormat& format, std::uint64_t start,
                std::uint64_t end, std::size_t rangeBytes, std::size_t capacity,
                const char* prefix = nullptr);

    std::uint64_t blocks() const { return (end_ - start_ + rangeBytes_ - 1) / rangeBytes_; }
    // Where the range of block index ends.
    std::uint64_t RangeEnd(std::uint64_t index) const {
        return std::min(end_, start_ + (index + 1) * rangeBytes_);
    }

    // Reads block index (below blocks()) into buffer (capacity bytes). On a
    // read error block has no records and readError. Any thread, any order.
    void Read(std::uint64_t index, char* buffer, RecordBlock& block) const;

private:
    // Streams the record at buffer[begin, capacity_) and its rest from at.
    void Stream(char* buffer, std::size_t begin, std::uint64_t at, RecordBlock& block) const;
    // Reads [at, at + size) into buffer, cut short only at the end.
    std::size_t ReadFully(std::uint64_t at, char* buffer, std::size_t size,
                          platform::ErrorCode& error) const;

    PositionalSource* source_;
    RecordFormat format_;
    std::uint64_t start_, end_;
    std::size_t rangeBytes_, capacity_;
    const char* prefix_;
};

}  // namespace cli
