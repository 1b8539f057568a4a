// The mixer's engines in the Windows builds: each one the processor
// has reproduces the worked examples and agrees with the plain MixCode on
// many digests; DeriveCodes takes the per-record path. Prints a line for
// every failed check and a summary; exits 1 on any failure.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// DeriveCodes in the Windows builds: only the per-record path, which gives
// the worked examples whether the head is given or taken from the inputs.
void TestDeriveCodes() {
    using quorvane::CodeEngine;
    Check(quorvane::FastestCodeEngine() == CodeEngine::kPerRecord, "DeriveCodes",
          "a lanes engine is chosen in a Windows build");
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

}  // namespace

int main() {
    TestDeriveCodes();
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
