// Splits a byte stream into terminator-delimited records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cli {

// Reads records from a file descriptor. A record is the bytes up to the
// terminator; with stripCr, a '\r' just before the terminator is dropped
// too. A last record without a terminator still counts, '\r' and all. Memory stays
// bounded by the buffer plus the longest record, and a record longer than
// the 32-bit limit is skipped rather than stored.
class RecordReader {
public:
    enum Result { kRecord, kTooLong, kEnd, kError };

    static constexpr std::uint64_t kMaxRecord = UINT32_MAX;

    RecordReader(int fd, char terminator, bool stripCr);

    // kRecord: record holds the next record, valid until the next call.
    // kTooLong: the next record exceeded kMaxRecord bytes and was skipped.
    // kError: reading failed, errno tells why.
    Result Next(std::string_view& record);

private:
    bool Refill();  // false at end of input or on error (error_ set)

    int fd_;
    char terminator_;
    bool stripCr_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    int error_ = 0;
    std::string pending_;
    bool pendingStarted_ = false;
    bool overflow_ = false;
};

}  // namespace cli
