// The engines in the Windows builds: each mixer engine the processor has
// reproduces the worked examples and agrees with the plain MixCode on many
// digests; each DeriveCodes engine it has (the lanes in the 64-bit build)
// gives the per-record codes, also when called from frames at every 16-byte
// offset within 64 bytes. Prints a line for every failed check and a
// summary; exits 1 on any failure.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "derivation/Derive.h"
#include "derivation/MixCode.h"
#include "digest/Hash.h"
#include "support/WorkedExamples.h"

namespace {

using quorvane::MixEngine;

long checks, failures;

void Check(bool ok, const char* what, const std::string& detail) {
    ++checks;
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s: %s\n", what, detail.c_str());
}

std::string Code(const char out[16]) { return std::string(out, 16); }

void TestEngine(MixEngine engine, const char* name) {
    for (const QuorvaneWorkedExample& e : kQuorvaneWorkedExamples) {
        const std::string data = quorvane::test::ExampleInput(e);
        unsigned char digest[16];
        quorvane::Md5Context::Digest(data.data(), e.length, digest);
        char out[16];
        quorvane::MixDigestWith(engine, digest, e.prefix, out);
        Check(Code(out) == std::string(e.code) + '\0', name, "digest of " + data + " gives " + Code(out));
    }
}

// Bytes from a fixed linear congruential sequence.
struct Bytes {
    std::uint32_t x = 0x9E3779B9;
    unsigned char operator()() { return static_cast<unsigned char>((x = x * 1664525 + 1013904223) >> 24); }
};

void TestAgreement(MixEngine engine, const char* name) {
    Bytes next;
    for (int i = 0; i < 20000; ++i) {
        unsigned char digest[16];
        char code[16], want[16], got[16];
        for (auto& b : digest) b = next();
        for (int j = 0; j < 6; ++j) code[j] = static_cast<char>(next());
        for (int j = 0; j < 9; ++j)
            code[6 + j] = "0123456789ABCDEF"[(j % 2 ? digest[j / 2] : digest[j / 2] >> 4) & 15];
        code[15] = '\0';
        quorvane::MixCode(code, want);
        quorvane::MixDigestWith(engine, digest, code, got);
        Check(Code(got) == Code(want), name, "a digest gives " + Code(got) + ", not " + Code(want));
    }
}

// DeriveCodes in the Windows builds: the lanes engines in the 64-bit build
// exactly where the compiler's runtime finds their instructions usable (it
// asks the processor and the system on its own), the per-record path
// otherwise; the worked examples whether the head is given or taken from
// the inputs.
void TestDeriveCodes() {
    using quorvane::CodeEngine;
#if defined(__x86_64__)
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
#else
    const bool avx2 = false, avx512 = false;
#endif
    Check(quorvane::CodeEngineAvailable(CodeEngine::kAvx2Lanes) == avx2, "DeriveCodes",
          avx2 ? "no AVX2 lanes where the processor and the system have AVX2"
               : "AVX2 lanes where they cannot run");
    Check(quorvane::CodeEngineAvailable(CodeEngine::kAvx512Lanes) == avx512, "DeriveCodes",
          avx512 ? "no AVX-512 lanes where the processor and the system have AVX-512"
                 : "AVX-512 lanes where they cannot run");
    const CodeEngine fastest = avx512 ? CodeEngine::kAvx512Lanes
                               : avx2 ? CodeEngine::kAvx2Lanes
                                      : CodeEngine::kPerRecord;
    Check(quorvane::FastestCodeEngine() == fastest, "DeriveCodes", "takes another engine");
    std::string data[kQuorvaneWorkedExampleCount];
    quorvane::CodeInput inputs[kQuorvaneWorkedExampleCount];
    for (int i = 0; i < kQuorvaneWorkedExampleCount; ++i) {
        data[i] = quorvane::test::ExampleInput(kQuorvaneWorkedExamples[i]);
        inputs[i] = {data[i].empty() ? nullptr : data[i].data(), kQuorvaneWorkedExamples[i].length};
    }
    char out[16 * kQuorvaneWorkedExampleCount];
    for (int i = 0; i < kQuorvaneWorkedExampleCount; ++i) {
        quorvane::DeriveCodes(inputs + i, 1, kQuorvaneWorkedExamples[i].prefix, out + 16 * i);
        Check(Code(out + 16 * i) == std::string(kQuorvaneWorkedExamples[i].code) + '\0',
              "DeriveCodes", "gives " + Code(out + 16 * i));
    }
    // The first example with its own first six bytes as head.
    quorvane::DeriveCodes(inputs, 1, nullptr, out);
    Check(Code(out) == std::string("123456792703274\0", 16), "DeriveCodes",
          "without a head gives " + Code(out));
}

// The codes engine gives the records in one call, with head or (when head
// is null) each record's own first six bytes, against DeriveCode's one by
// one; and nothing written beyond the last code.
void ExpectPerRecordCodes(quorvane::CodeEngine engine, const char* name,
                          const std::vector<quorvane::CodeInput>& records, const char* head) {
    std::vector<char> got(16 * records.size() + 16, '\x5A');
    quorvane::DeriveCodesWith(engine, records.data(), records.size(), head, got.data());
    for (std::size_t i = 0; i < records.size(); ++i) {
        char want[16];
        const quorvane::CodeInput& r = records[i];
        quorvane::DeriveCode(r.data, r.length, head ? head : r.data, want);
        if (std::memcmp(got.data() + 16 * i, want, 16) != 0) {
            Check(false, name,
                  "record " + std::to_string(i) + " of " + std::to_string(records.size()) + ", " +
                      std::to_string(r.length) + " bytes: " + Code(got.data() + 16 * i) +
                      ", not " + Code(want));
            return;
        }
    }
    Check(std::string(got.end() - 16, got.end()) == std::string(16, '\x5A'), name,
          "writes beyond the last code");
}

// Random bytes enough for 49 records of up to 4200 bytes.
const std::string& RecordBytes() {
    static const std::string bytes = [] {
        std::string b(49 * 4200, '\0');
        Bytes next;
        for (char& c : b) c = static_cast<char>(next());
        return b;
    }();
    return bytes;
}

std::vector<quorvane::CodeInput> SameLength(std::size_t count, std::uint32_t length) {
    std::vector<quorvane::CodeInput> records;
    for (std::size_t i = 0; i < count; ++i)
        records.push_back({RecordBytes().data() + 4200 * i, length});
    return records;
}

// Every length on both sides of every block edge the lanes know of (where
// the padding leaves a block, where a block ends), up to the longest record
// they take and past it, in calls of 1 to 3 groups of lanes and one more;
// lengths of every class mixed in one call.
void TestCodeEngine(quorvane::CodeEngine engine, const char* name) {
    std::vector<std::uint32_t> lengths = {0, 1, 6, 15, 16, 31, 32, 47, 48};
    for (std::uint32_t end = 64; end <= 4096 + 64; end += 64)
        for (const std::uint32_t length : {end - 9, end - 8, end - 1, end, end + 1})
            lengths.push_back(length);
    const std::size_t counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 25, 32, 33, 48, 49};
    for (const std::uint32_t length : lengths)
        for (std::size_t k = 0; k < std::size(counts); ++k) {
            // Beyond the first blocks, a third of the counts in turn.
            if (length > 520 && k % 3 != length % 3) continue;
            const auto records = SameLength(counts[k], length);
            ExpectPerRecordCodes(engine, name, records, "654321");
            if (length >= 6 && k % 4 == 0) ExpectPerRecordCodes(engine, name, records, nullptr);
        }
    Bytes next;
    std::vector<quorvane::CodeInput> mixed;
    for (int i = 0; i < 400; ++i) {
        const auto length = static_cast<std::uint32_t>((next() << 8 | next()) % 4200);
        mixed.push_back({RecordBytes().data() + 4200 * static_cast<std::size_t>(i % 49), length});
    }
    ExpectPerRecordCodes(engine, name, mixed, "\xff\x00" "ab\x80z");
}

// The lanes engines spill 32- and 64-byte registers to a stack that 64-bit
// Windows aligns to 16 bytes only: called from frames at each 16-byte
// offset within 64 bytes (the alloca moves the next frame down by 16 bytes
// a step), they must still run and give the per-record codes.
[[gnu::noinline]] void CodeInFrame(quorvane::CodeEngine engine, const char* name,
                                   std::set<std::uintptr_t>& offsets) {
    offsets.insert(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) % 64);
    for (const std::uint32_t length : {15u, 55u, 56u, 100u, 1000u})
        ExpectPerRecordCodes(engine, name, SameLength(49, length), "654321");
}

[[gnu::noinline]] void CodeBelow(std::size_t pad, quorvane::CodeEngine engine, const char* name,
                                 std::set<std::uintptr_t>& offsets) {
    volatile char* gap = static_cast<volatile char*>(__builtin_alloca(pad));
    gap[0] = 0;
    CodeInFrame(engine, name, offsets);
    gap[0] = 1;
}

void TestUnalignedFrames(quorvane::CodeEngine engine, const char* name) {
    std::set<std::uintptr_t> offsets;
    for (const std::size_t pad : {16, 32, 48, 64}) CodeBelow(pad, engine, name, offsets);
    Check(offsets.size() == 4, name, "the frames did not fall at four offsets within 64 bytes");
}

}  // namespace

int main() {
    TestDeriveCodes();
    const struct {
        quorvane::CodeEngine engine;
        const char* name;
    } codeEngines[] = {{quorvane::CodeEngine::kAvx2Lanes, "AVX2 lanes"},
                       {quorvane::CodeEngine::kAvx512Lanes, "AVX-512 lanes"}};
    for (const auto& e : codeEngines) {
        if (!quorvane::CodeEngineAvailable(e.engine)) {
            std::printf("engine %s: not available on this processor\n", e.name);
            continue;
        }
        TestUnalignedFrames(e.engine, e.name);
        TestCodeEngine(e.engine, e.name);
        std::printf("engine %s: tested\n", e.name);
    }
    const struct {
        MixEngine engine;
        const char* name;
    } engines[] = {{MixEngine::kPortable, "portable"}, {MixEngine::kShaExtensions, "SHA extensions"}};
    for (const auto& e : engines) {
        if (!quorvane::MixEngineAvailable(e.engine)) {
            std::printf("engine %s: not available on this processor\n", e.name);
            continue;
        }
        TestEngine(e.engine, e.name);
        TestAgreement(e.engine, e.name);
        std::printf("engine %s: tested\n", e.name);
    }
    std::printf("%ld checks, %ld failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
