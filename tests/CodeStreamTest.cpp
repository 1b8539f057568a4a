// Codes of inputs fed in pieces, against OpenSSL's MD5 and the model of the
// mixer on the whole input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "derivation/CodeStream.h"
#include "support/ReferenceMixer.h"
#include "support/WorkedExamples.h"

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace {

using quorvane::CodeStream;
using quorvane::test::ReferenceCode;
using Result = CodeStream::Result;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string Finished(const CodeStream& stream) {
    char out[17];
    out[16] = 'x';
    EXPECT_EQ(stream.Finish(out), Result::kCoded);
    EXPECT_EQ(out[16], 'x');
    return std::string(out, 16);
}

constexpr char kPrefix[] = "\x00QRV\xff\x01";

// The block and head boundaries and a few blocks beyond.
const std::vector<std::size_t> kLengths = {0, 1, 5, 6, 7, 55, 56, 63, 64, 65, 127, 128, 129, 200};

// Every split into three pieces, empty ones included.
TEST(CodeStream, EverySplitGivesTheCodeOfTheWhole) {
    for (const std::size_t length : kLengths) {
        const std::string data = RandomBytes(length, static_cast<unsigned>(length));
        const std::string prefixed = ReferenceCode(data.data(), length, kPrefix);
        const std::string own = length >= 6 ? ReferenceCode(data.data(), length, data.data()) : "";
        for (std::size_t i = 0; i <= length; ++i) {
            for (std::size_t j = i; j <= length; ++j) {
                SCOPED_TRACE(std::to_string(length) + " bytes split at " + std::to_string(i) +
                             " and " + std::to_string(j));
                CodeStream withPrefix(kPrefix), withoutPrefix;
                for (CodeStream* stream : {&withPrefix, &withoutPrefix}) {
                    stream->Update(data.data(), i);
                    stream->Update(data.data() + i, j - i);
                    stream->Update(data.data() + j, length - j);
                    EXPECT_EQ(stream->length(), length);
                }
                EXPECT_EQ(Finished(withPrefix), prefixed);
                if (length >= 6) {
                    EXPECT_EQ(Finished(withoutPrefix), own);
                } else {
                    char out[16] = "untouched";
                    EXPECT_EQ(withoutPrefix.Finish(out), Result::kTooShort);
                    EXPECT_STREQ(out, "untouched");
                }
            }
        }
    }
}

TEST(CodeStream, WorkedExamplesByteByByte) {
    for (const QuorvaneWorkedExample& e : kQuorvaneWorkedExamples) {
        SCOPED_TRACE(e.code);
        const std::string data = quorvane::test::ExampleInput(e);
        CodeStream stream(e.prefix);
        for (const char& b : data) stream.Update(&b, 1);
        EXPECT_EQ(Finished(stream), std::string(e.code) + '\0');
    }
}

// Finish leaves the stream as it was; a copy carries on from where its
// original stood, each without disturbing the other, also once the
// original is gone.
TEST(CodeStream, FinishAndCopiesLeaveEachOtherAlone) {
    const std::string data = RandomBytes(300, 1);
    CodeStream stream;
    stream.Update(data.data(), 100);
    const std::string at100 = ReferenceCode(data.data(), 100, data.data());
    EXPECT_EQ(Finished(stream), at100);
    EXPECT_EQ(Finished(stream), at100);

    auto* original = new CodeStream(stream);
    CodeStream copy = *original;
    original->Update(data.data() + 100, 100);
    EXPECT_EQ(Finished(*original), ReferenceCode(data.data(), 200, data.data()));
    delete original;
    EXPECT_EQ(Finished(copy), at100);
    const std::string other = RandomBytes(50, 2);
    copy.Update(other.data(), other.size());
    EXPECT_EQ(Finished(copy), ReferenceCode((data.substr(0, 100) + other).data(), 150, data.data()));

    CodeStream assigned(kPrefix);
    assigned = stream;
    stream.Update(data.data() + 100, 200);
    assigned.Update(data.data() + 100, 7);
    EXPECT_EQ(Finished(stream), ReferenceCode(data.data(), 300, data.data()));
    EXPECT_EQ(Finished(assigned), ReferenceCode(data.data(), 107, data.data()));
}

#if defined(__unix__) && UINTPTR_MAX > UINT32_MAX
// A piece that takes the input past 4 GiB - 1 bytes is counted, not read:
// the mapping's pages allow no access at all.
TEST(CodeStream, AnInputOf4GiBIsTooLongAndNotRead) {
    const std::size_t size = std::size_t{1} << 32;
    void* const region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                              -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const char* const bytes = static_cast<const char*>(region);

    CodeStream whole(kPrefix);
    whole.Update(bytes, size);
    EXPECT_TRUE(whole.tooLong());
    EXPECT_EQ(whole.length(), size);

    CodeStream after(kPrefix);
    after.Update("0123456789", 10);
    EXPECT_FALSE(after.tooLong());
    after.Update(bytes, size - 10);
    EXPECT_TRUE(after.tooLong());
    after.Update(bytes, size);
    EXPECT_EQ(after.length(), 2 * size);

    char out[16] = "untouched";
    for (const CodeStream* stream : {&whole, &after}) EXPECT_EQ(stream->Finish(out), Result::kTooLong);
    EXPECT_STREQ(out, "untouched");
    munmap(region, size);
}
#endif

}  // namespace
