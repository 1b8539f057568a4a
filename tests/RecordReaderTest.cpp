// The tool's record reader on small buffers and small length limits: the
// framing, records streamed through the digest piece by piece, the limit,
// and read errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RecordReader.h"
#include "support/OpenSslMd5.h"

namespace {

using cli::RecordBlock;
using cli::RecordFormat;
using cli::RecordReader;
using quorvane::test::OpenSslMd5;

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

// What the reader delivered for one record.
struct Seen {
    bool streamed;
    std::string bytes;   // a record in a block
    std::string digest;  // a streamed one: its digest (hex), head, length
    std::string head;
    std::uint64_t length = 0;
    bool tooLong = false;
};

std::vector<Seen> ReadAll(cli::ByteSource& source, const RecordFormat& format, std::size_t capacity,
                          int* readError = nullptr) {
    RecordReader reader(source, format, capacity);
    std::vector<char> buffer(capacity);
    RecordBlock block;
    std::vector<Seen> seen;
    while (reader.Next(buffer.data(), block)) {
        EXPECT_LE(block.size, capacity);
        if (block.hasStreamed) {
            const cli::StreamedRecord& r = block.streamed;
            seen.push_back({true, "", r.tooLong ? "" : quorvane::test::Hex(r.digest, 16),
                            std::string(r.head, 6), r.length, r.tooLong});
        }
        RecordReader::ForEach(block.bytes, block.size, format, [&](std::string_view record) {
            seen.push_back({false, std::string(record), "", "", 0, false});
        });
        if (readError) *readError = block.readError;
    }
    return seen;
}

// Checks seen against the records as they are, each either delivered in
// a block or streamed (when it does not fit in capacity): its digest from
// OpenSSL, refused when longer than maxLength.
void ExpectRecords(const std::vector<Seen>& seen, const std::vector<std::string>& records,
                   const RecordFormat& format) {
    ASSERT_EQ(seen.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " of length " + std::to_string(records[i].size()));
        if (!seen[i].streamed) {
            EXPECT_EQ(seen[i].bytes, records[i]);
            continue;
        }
        EXPECT_EQ(seen[i].length, records[i].size());
        EXPECT_EQ(seen[i].head, records[i].substr(0, 6));
        EXPECT_EQ(seen[i].tooLong, records[i].size() > format.maxLength);
        if (!seen[i].tooLong) {
            EXPECT_EQ(seen[i].digest, quorvane::test::Hex(OpenSslMd5(records[i].data(), records[i].size())));
        }
    }
}

struct Case {
    const char* name;
    RecordFormat format;
    std::size_t capacity;
    std::vector<std::size_t> steps;
};

const Case kCases[] = {
    {"LinesWholeReads", {'\n', true, 40}, 16, {1 << 20}},
    {"LinesByteByByte", {'\n', true, 40}, 16, {1}},
    {"LinesOddReads", {'\n', true, 40}, 16, {3, 7, 1, 16, 5}},
    {"LinesLargerBuffer", {'\n', true, 100}, 33, {13, 64}},
    {"ZeroTerminated", {'\0', false, 40}, 16, {5, 2, 11}},
};

class RecordReaderCase : public ::testing::TestWithParam<Case> {};

// Records of every length around the buffer size and the limit, with
// carriage returns inside, at the end and before the terminator, the last
// one without a terminator.
TEST_P(RecordReaderCase, DeliversEveryRecordInOrder) {
    const Case& c = GetParam();
    std::mt19937 random(7);
    std::string text;
    std::vector<std::string> records;
    for (std::size_t length = 0; length <= 2 * c.format.maxLength + 3; ++length) {
        for (int variant = 0; variant < 3; ++variant) {
            std::string record(length, 'x');
            for (char& b : record) {
                b = static_cast<char>('a' + random() % 26);
                if (random() % 9 == 0) b = '\r';
            }
            if (variant == 1 && length > 0) record.back() = '\r';
            text += record;
            if (c.format.stripCr && variant == 2) {
                text += "\r\n";
            } else {
                text += c.format.terminator;
            }
            // One '\r' before the newline belongs to the terminator.
            if (c.format.stripCr && variant != 2 && !record.empty() && record.back() == '\r')
                record.pop_back();
            records.push_back(record);
        }
    }
    const std::string last = "final\rrecord without terminator\r";
    text += last;
    records.push_back(last);
    TextSource source(text, c.steps);
    ExpectRecords(ReadAll(source, c.format, c.capacity), records, c.format);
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
        ExpectRecords(ReadAll(source, format, 16, &readError), c.records, format);
        EXPECT_EQ(readError, EIO);
    }
}

TEST(RecordReader, EmptyInputHasNoRecords) {
    TextSource source("", {1});
    EXPECT_TRUE(ReadAll(source, {'\n', true}, 16).empty());
}

// The digest of a long input fed in pieces, with the default limit: what
// the tool codes for a record or file too long for its buffer.
TEST(StreamDigest, PiecesGiveTheWholeDigest) {
    std::string text(100000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    cli::StreamDigest digest;
    for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 % 4099 + 1)
        digest.Absorb(text.data() + at, std::min(piece, text.size() - at));
    EXPECT_FALSE(digest.tooLong());
    EXPECT_EQ(digest.length(), text.size());
    EXPECT_EQ(std::string(digest.head(), 6), text.substr(0, 6));
    unsigned char md5[16];
    digest.Final(md5);
    EXPECT_EQ(quorvane::test::Hex(md5, 16), quorvane::test::Hex(OpenSslMd5(text.data(), text.size())));
}

}  // namespace
