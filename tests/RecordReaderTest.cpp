// The tool's record readers on small buffers, small file ranges and small
// length limits: the framing, records coded piece by piece as they are
// read, the limit, and read errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RecordReader.h"
#include "support/ReferenceMixer.h"

namespace {

using cli::RecordBlock;
using cli::RecordFormat;
using cli::RecordReader;
using quorvane::test::ReferenceCode;
using Result = quorvane::CodeStream::Result;

// Hands out text in reads of the sizes steps gives in turn, then fails
// with error if it is not 0.
class TextSource final : public cli::ByteSource {
public:
    TextSource(std::string text, std::vector<std::size_t> steps, int error = 0)
        : text_(std::move(text)), steps_(std::move(steps)), error_(error) {}
    std::size_t Read(char* buffer, std::size_t size, cli::platform::ErrorCode& error) override {
        if (at_ == text_.size()) {
            error = error_;
            return 0;
        }
        const std::size_t n = std::min({size, text_.size() - at_, steps_[step_++ % steps_.size()]});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string text_;
    std::vector<std::size_t> steps_;
    int error_;
    std::size_t at_ = 0, step_ = 0;
};

// A file read at offsets: text, of which reads that reach failAt fail
// with EIO from there on.
class FileText final : public cli::PositionalSource {
public:
    explicit FileText(std::string text, std::size_t failAt = SIZE_MAX)
        : text_(std::move(text)), failAt_(failAt) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                       cli::platform::ErrorCode& error) override {
        if (offset >= failAt_) {
            error = EIO;
            return 0;
        }
        if (offset >= text_.size()) return 0;
        const auto at = static_cast<std::size_t>(offset);  // below text_.size()
        const std::size_t n = std::min({size, text_.size() - at, failAt_ - at});
        std::memcpy(buffer, text_.data() + at, n);
        return n;
    }
    std::size_t size() const { return text_.size(); }

private:
    std::string text_;
    std::size_t failAt_;
};

// What the reader delivered for one record.
struct Seen {
    bool streamed;
    std::string bytes;  // a record in a block
    Result result = Result::kCoded;  // a streamed one: its code, length
    std::string code;
    std::uint64_t length = 0;
};

Seen SeenStreamed(const cli::StreamedRecord& r) {
    const bool coded = r.result == Result::kCoded;
    return {true, "", r.result, coded ? std::string(r.code, 16) : "", r.length};
}

void SeeBlock(const RecordBlock& block, const RecordFormat& format, std::vector<Seen>& seen) {
    if (block.hasStreamed && !block.streamedLast) seen.push_back(SeenStreamed(block.streamed));
    RecordReader::ForEach(block.bytes, block.size, format, [&](std::string_view record) {
        seen.push_back({false, std::string(record), Result::kCoded, "", 0});
    });
    if (block.hasStreamed && block.streamedLast) seen.push_back(SeenStreamed(block.streamed));
}

std::vector<Seen> ReadAll(cli::ByteSource& source, const RecordFormat& format, std::size_t capacity,
                          const char* prefix = nullptr, int* readError = nullptr) {
    RecordReader reader(source, format, capacity, prefix);
    std::vector<char> buffer(capacity);
    RecordBlock block;
    std::vector<Seen> seen;
    while (reader.Next(buffer.data(), block)) {
        EXPECT_LE(block.size, capacity);
        SeeBlock(block, format, seen);
        if (readError) *readError = block.readError;
    }
    return seen;
}

// Every block of the file from start, in order, up to the first that
// fails.
std::vector<Seen> ReadRanges(FileText& file, const RecordFormat& format, std::size_t start,
                             std::size_t rangeBytes, std::size_t capacity,
                             const char* prefix = nullptr, int* readError = nullptr) {
    const cli::RangeReader reader(file, format, start, file.size(), rangeBytes, capacity, prefix);
    std::vector<char> buffer(capacity);
    std::vector<Seen> seen;
    for (std::uint64_t i = 0; i < reader.blocks(); ++i) {
        RecordBlock block;
        reader.Read(i, buffer.data(), block);
        if (block.size > 0) {
            EXPECT_GE(block.bytes, buffer.data());
            EXPECT_LE(block.bytes + block.size, buffer.data() + capacity);
        }
        SeeBlock(block, format, seen);
        if (block.readError != 0) {
            if (readError) *readError = block.readError;
            break;
        }
    }
    return seen;
}

// Checks seen against the records as they are, each either delivered in
// a block or streamed (when it does not fit in capacity): its code from
// OpenSSL's digest and the mixer model, with prefix or its own head as
// head, refused when longer than maxLength or, without prefix, shorter
// than a head.
void ExpectRecords(const std::vector<Seen>& seen, const std::vector<std::string>& records,
                   const RecordFormat& format, const char* prefix = nullptr) {
    ASSERT_EQ(seen.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " of length " + std::to_string(records[i].size()));
        if (!seen[i].streamed) {
            EXPECT_EQ(seen[i].bytes, records[i]);
            continue;
        }
        EXPECT_EQ(seen[i].length, records[i].size());
        if (records[i].size() > format.maxLength) {
            EXPECT_EQ(seen[i].result, Result::kTooLong);
        } else if (!prefix && records[i].size() < 6) {
            EXPECT_EQ(seen[i].result, Result::kTooShort);
        } else {
            EXPECT_EQ(seen[i].result, Result::kCoded);
            EXPECT_EQ(seen[i].code, ReferenceCode(records[i].data(), records[i].size(),
                                                  prefix ? prefix : records[i].data()));
        }
    }
}

struct Case {
    const char* name;
    RecordFormat format;
    std::size_t capacity;
    std::vector<std::size_t> steps;
    const char* prefix = nullptr;  // the head of streamed records' codes
};

const Case kCases[] = {
    {"LinesWholeReads", {'\n', true, 40}, 16, {1 << 20}},
    {"LinesByteByByte", {'\n', true, 40}, 16, {1}},
    {"LinesOddReads", {'\n', true, 40}, 16, {3, 7, 1, 16, 5}},
    {"LinesLargerBuffer", {'\n', true, 100}, 33, {13, 64}},
    {"LinesWithPrefix", {'\n', true, 40}, 16, {3, 7, 1, 16, 5}, "\x00" "65\xff" "21"},
    {"ZeroTerminated", {'\0', false, 40}, 16, {5, 2, 11}},
};

class RecordReaderCase : public ::testing::TestWithParam<Case> {};

// Records of every length around the buffer size and the limit, with
// carriage returns inside, at the end and before the terminator, the last
// one without a terminator.
void MakeRecords(const RecordFormat& format, std::string& text, std::vector<std::string>& records) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 2 * format.maxLength + 3; ++length) {
        for (int variant = 0; variant < 3; ++variant) {
            std::string record(length, 'x');
            for (char& b : record) {
                b = static_cast<char>('a' + random() % 26);
                if (random() % 9 == 0) b = '\r';
            }
            if (variant == 1 && length > 0) record.back() = '\r';
            text += record;
            if (format.stripCr && variant == 2) {
                text += "\r\n";
            } else {
                text += format.terminator;
            }
            // One '\r' before the newline belongs to the terminator.
            if (format.stripCr && variant != 2 && !record.empty() && record.back() == '\r')
                record.pop_back();
            records.push_back(record);
        }
    }
    const std::string last = "final\rrecord without terminator\r";
    text += last;
    records.push_back(last);
}

TEST_P(RecordReaderCase, DeliversEveryRecordInOrder) {
    const Case& c = GetParam();
    std::string text;
    std::vector<std::string> records;
    MakeRecords(c.format, text, records);
    TextSource source(text, c.steps);
    ExpectRecords(ReadAll(source, c.format, c.capacity, c.prefix), records, c.format, c.prefix);
}

// The same records from a file in ranges of every size up to beyond the
// longest, so that ranges start and end inside records, at their first
// and last bytes, between '\r' and '\n' and on empty records, with room
// past a range's end for one byte to more than the longest record; the
// file's first bytes, before the start, are no records.
TEST_P(RecordReaderCase, RangesDeliverTheSameRecords) {
    const Case& c = GetParam();
    for (const char* before : {"", "ab\ncd", "\r"}) {
        std::string text = before;
        std::vector<std::string> records;
        MakeRecords(c.format, text, records);
        FileText file(text);
        const auto longest = static_cast<std::size_t>(c.format.maxLength);
        for (std::size_t rangeBytes = 1; rangeBytes <= 2 * longest + 10; rangeBytes += 1 + rangeBytes / 4) {
            for (const std::size_t spare : {std::size_t{1}, std::size_t{3}, 3 * longest}) {
                SCOPED_TRACE("start " + std::to_string(std::strlen(before)) + ", ranges of " +
                             std::to_string(rangeBytes) + " bytes, spare " + std::to_string(spare));
                ExpectRecords(ReadRanges(file, c.format, std::strlen(before), rangeBytes,
                                         rangeBytes + 1 + spare, c.prefix),
                              records, c.format, c.prefix);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordReaderCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// A read error ends the input: the records before it come first, a record
// it cuts off is dropped, whether it sat in a block or was being streamed.
TEST(RecordReader, ReadErrorEndsTheInputAfterTheWholeRecords) {
    const RecordFormat format{'\n', true, 40};
    struct {
        std::string text;
        std::vector<std::string> records;
    } const cases[] = {
        {"abcdefgh\nijkl", {"abcdefgh"}},
        {"abcdefgh\n" + std::string(30, 'y'), {"abcdefgh"}},
        {"abcdefgh\n" + std::string(30, 'y') + "\n", {"abcdefgh", std::string(30, 'y')}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextSource source(c.text, {4}, EIO);
        int readError = 0;
        ExpectRecords(ReadAll(source, format, 16, nullptr, &readError), c.records, format);
        EXPECT_EQ(readError, EIO);
    }
}

// A failed read fails its block, which has no records, whether the range
// itself, its byte before, or the rest of a record past its end failed;
// the blocks before it keep theirs.
TEST(RangeReader, ReadErrorFailsTheBlockThatReadsThere) {
    const RecordFormat format{'\n', true, 40};
    const std::string text = "abcdefgh\nijklmnop\nqrst\n";  // terminators at 8, 17, 22
    struct {
        std::size_t rangeBytes, spare, failAt;
        std::vector<std::string> records;
    } const cases[] = {
        {9, 9, 0, {}},
        {9, 9, 20, {"abcdefgh", "ijklmnop"}},             // within the third range
        {9, 9, 17, {"abcdefgh"}},                         // the second range's last byte
        {8, 9, 8, {}},                                    // the rest past the first range
        {4, 1, 7, {}},                                    // the same, streamed
        {9, 20, 9, {"abcdefgh"}},                         // the second range's first byte
        {10, 20, 9, {}},                                  // the byte before the second range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("ranges of " + std::to_string(c.rangeBytes) + ", failing at " +
                     std::to_string(c.failAt));
        FileText file(text, c.failAt);
        int readError = 0;
        ExpectRecords(
            ReadRanges(file, format, 0, c.rangeBytes, c.rangeBytes + 1 + c.spare, nullptr, &readError),
            c.records, format);
        EXPECT_EQ(readError, EIO);
    }
}

TEST(RecordReader, EmptyInputHasNoRecords) {
    TextSource source("", {1});
    EXPECT_TRUE(ReadAll(source, {'\n', true}, 16).empty());
}

// A record far longer than the buffer, with the default limit, read in
// pieces of many sizes across the digest's blocks: coded as a whole, as
// the tool codes a long line.
TEST(RecordReader, LongRecordReadInPiecesIsCodedWhole) {
    std::string text(100000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    for (char& b : text) if (b == '\n') b = 'n';
    TextSource source(text + "\n", {1, 4099, 7, 64, 55, 1000, 3});
    const RecordFormat format{'\n', true};
    ExpectRecords(ReadAll(source, format, 4096), {text}, format);
}

}  // namespace
