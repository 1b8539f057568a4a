// Throughput of the digest, the mixer and the whole derivation beside
// OpenSSL's MD5 on the same bytes, followed by a table of ratios.
//
//   quorvane_bench [benchmark options]   run the benchmarks
//   quorvane_bench --loop FILE           derive the code of every line of
//                                        FILE in one in-process loop and
//                                        print lines per second
#include <benchmark/benchmark.h>
// MD5() is deprecated in OpenSSL 3 but is the plain one-shot call that the
// short-input target is measured against.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "derivation/Derive.h"
#include "derivation/MixCode.h"
#include "digest/Hash.h"
#include "quorvane.h"

namespace {

// Every benchmark builds its input before the timed loop and hands each result to the benchmark
// library as a value in use, so that the work is neither diluted by setup nor optimised away.
// Names tie the parts together: main registers a benchmark under a name, the library appends the
// argument, and RatioReporter stores the time under the resulting string, which PrintRatios looks
// up once the runs are over. Renaming a benchmark or changing its sizes therefore means changing
// the table too. The line loop is a separate mode that bypasses the benchmark library's runner.
constexpr char kPrefix[] = "654321";

// Pseudo-random but identical on every run, since the seed is fixed, so that timings compare like
// with like. The multiplication wraps modulo 2^32, and the top byte is taken because the low bits
// of such a generator repeat with short periods. The first byte comes out as 0x75.
std::vector<unsigned char> Input(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t x = 0x12345678;
    for (auto& b : bytes) {
        x = x * 1664525 + 1013904223;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

using DigestFunction = void (*)(const unsigned char* data, std::size_t size, unsigned char* digest);

// A fresh context for every message, so its setup is part of the time measured. The length is
// narrowed to 32 bits, which the sizes registered in main, at most 1 MiB, fit easily.
void OurMd5(const unsigned char* data, std::size_t size, unsigned char* digest) {
    quorvane::Md5Context md5;
    md5.Update(data, static_cast<std::uint32_t>(size));
    md5.Final(digest);
}

// Sets up and frees a context inside the call each time, the overhead that Md5EvpReused avoids.
void EvpOneShot(const unsigned char* data, std::size_t size, unsigned char* digest) {
    EVP_Digest(data, size, digest, nullptr, EVP_md5(), nullptr);
}

void Md5Call(const unsigned char* data, std::size_t size, unsigned char* digest) {
    MD5(data, size, digest);
}

// One message of range(0) bytes digested per iteration.
template <DigestFunction digestOf>
void Md5Digest(benchmark::State& state) {
    // Made outside the loop, so that generating the bytes is not timed.
    const auto input = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[16];
    for (auto _ : state) {
        digestOf(input.data(), input.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The cheapest way through EVP: the algorithm fetched once, one context
// reused for every message.
void Md5EvpReused(benchmark::State& state) {
    const auto input = Input(static_cast<std::size_t>(state.range(0)));
    // Fetching returns a reference this function owns, hence the EVP_MD_free after the loop. The
    // null arguments select the default library context and no property query.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[16];
    for (auto _ : state) {
        // Finalising ends the digest but leaves the context allocated; initialising it again is
        // what starts the next message.
        EVP_DigestInit_ex(ctx, md5, nullptr);
        EVP_DigestUpdate(ctx, input.data(), input.size());
        EVP_DigestFinal_ex(ctx, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md5);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void QuorvaneCode(benchmark::State& state) {
    const auto input = Input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const char* code =
            Quorvane(input.data(), static_cast<std::uint32_t>(input.size()), kPrefix, 0);
        benchmark::DoNotOptimize(code);
        // DoNotOptimize above keeps only the pointer alive. This makes the compiler treat the
        // characters behind it as read, so that storing them cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The mixer alone on the digest of the worked example, on the given engine.
void Mixer(benchmark::State& state, quorvane::MixEngine engine) {
    // The run is marked as failed instead of executing instructions the processor lacks.
    // RatioReporter passes over failed runs, so the matching row is simply absent from the table.
    if (!quorvane::MixEngineAvailable(engine)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    unsigned char digest[16] = {0x58, 0xB9, 0xB9, 0x26, 0x8D, 0x6C, 0x1E, 0x5B,
                                0x90, 0x43, 0x67, 0x31, 0x0A, 0xC2, 0x7F, 0xE4};
    char out[16];
    for (auto _ : state) {
        // Makes the compiler assume that the digest may have changed, so that it can neither
        // compute the code once ahead of the loop nor fold it into a constant.
        benchmark::DoNotOptimize(digest);
        quorvane::MixDigestWith(engine, digest, kPrefix, out);
        benchmark::DoNotOptimize(out);
    }
}

// Many records of range(0) bytes each, as the tool codes a chunk of lines:
// through the exported Quorvane one call a record, or in one DeriveCodes
// call on the given engine.
constexpr std::size_t kRecords = 4800;

// The records only point into bytes, which must outlive them and hold at least kRecords * length
// bytes. With a length of 55, record 2 starts at byte 110 and the whole set spans 264000 bytes.
std::vector<quorvane::CodeInput> Records(const std::vector<unsigned char>& bytes,
                                         std::size_t length) {
    std::vector<quorvane::CodeInput> records;
    for (std::size_t i = 0; i < kRecords; ++i)
        records.push_back({bytes.data() + i * length, static_cast<std::uint32_t>(length)});
    return records;
}

void CodesPerCall(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto bytes = Input(kRecords * length);
    const auto records = Records(bytes, length);
    std::vector<char> out(16 * kRecords);
    for (auto _ : state) {
        char* to = out.data();
        for (const auto& r : records) {
            // Copies each code into a 16-byte slot before the next call, giving the same output
            // layout as CodesInOneCall, so that the two can be compared.
            std::memcpy(to, Quorvane(r.data, r.length, kPrefix, 0), 16);
            to += 16;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One iteration codes all 4800 records, so the item rate is records per second, while the
    // reported time is for the whole set.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}

// Does the work of CodesPerCall on the same bytes, but passes the whole array at once, which is
// what lets a lane engine work on several records together.
void CodesInOneCall(benchmark::State& state, quorvane::CodeEngine engine) {
    if (!quorvane::CodeEngineAvailable(engine)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto bytes = Input(kRecords * length);
    const auto records = Records(bytes, length);
    std::vector<char> out(16 * kRecords);
    for (auto _ : state) {
        quorvane::DeriveCodesWith(engine, records.data(), records.size(), kPrefix, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}

// Keeps the median (or, without repetitions, the only) CPU time per
// iteration of every benchmark, in nanoseconds.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Other aggregates, such as the mean or the standard deviation, would otherwise
            // overwrite the time under the same name.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The run name carries no aggregate suffix, so a median lands on the same key as the
            // single runs it summarises.
            const std::string name = run.run_name.str();
            // The adjusted time is per iteration in the run's own unit. A time of 2 us becomes 2 *
            // 1e9 / 1e6 = 2000 ns.
            const double ns = run.GetAdjustedCPUTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            // Single runs replace one another until a median arrives, which then stays. Runs of
            // 100, 104 and 130 ns leave 130, and the median sets it to 104. For medians_ only the
            // presence of a key counts.
            if (median || !medians_.contains(name)) times_[name] = ns;
            if (median) medians_[name] = true;
        }
    }

    void PrintRatios() const {
        std::printf("\n%-58s %12s %12s %8s\n", "comparison", "ours ns", "ref ns", "ratio");
        for (const char* size : {"64", "1024", "65536", "1048576"}) {
            Speed("md5 " + std::string(size) + " B, throughput vs EVP reused", "md5/ours/",
                  "md5/evp-reused/", size);
            Speed("md5 " + std::string(size) + " B, throughput vs EVP one-shot", "md5/ours/",
                  "md5/evp-oneshot/", size);
        }
        Speed("[1] Quorvane 1 MiB, throughput vs EVP reused", "quorvane/", "md5/evp-reused/",
              "1048576");
        Cost("[2] Quorvane 15 B, cost vs MD5()", "quorvane/15", "md5/md5-call/15");
        Cost("    Quorvane 15 B, cost vs EVP reused", "quorvane/15", "md5/evp-reused/15");
        Cost("    Quorvane 15 B, cost vs EVP one-shot", "quorvane/15", "md5/evp-oneshot/15");
        Cost("    Quorvane 15 B, cost vs our MD5", "quorvane/15", "md5/ours/15");
        Cost("    our MD5 15 B, cost vs MD5()", "md5/ours/15", "md5/md5-call/15");
        Cost("    mixer, portable, cost vs our MD5 of 15 B", "mixer/portable", "md5/ours/15");
        Cost("    mixer, SHA instructions, cost vs our MD5", "mixer/sha-instructions",
             "md5/ours/15");
        for (const char* size : {"15", "55", "100", "200", "1000"}) {
            Speed("[3] " + std::string(size) + " B records, AVX2 lanes vs Quorvane per record",
                  "codes/avx2-lanes/", "codes/quorvane-per-record/", size);
            Speed("[4] " + std::string(size) + " B records, AVX-512 lanes vs Quorvane per record",
                  "codes/avx512-lanes/", "codes/quorvane-per-record/", size);
            Speed("    " + std::string(size) + " B records, DeriveCodes per record vs Quorvane",
                  "codes/per-record/", "codes/quorvane-per-record/", size);
        }
    }

private:
    // ratio = reference time / our time: above 1 means faster than the reference.
    void Speed(const std::string& label, const std::string& ours, const std::string& ref,
               const char* size) const {
        Line(label, ours + size, ref + size, false);
    }
    // ratio = our time / reference time.
    void Cost(const std::string& label, const std::string& ours, const std::string& ref) const {
        Line(label, ours, ref, true);
    }
    void Line(const std::string& label, const std::string& ours, const std::string& ref,
              bool cost) const {
        const auto o = times_.find(ours), r = times_.find(ref);
        // A benchmark that was filtered out or skipped has no time, and its row is left out.
        if (o == times_.end() || r == times_.end()) return;
        // With ours at 200 ns and the reference at 100 ns, cost gives 2.0 and speed gives 0.5.
        const double ratio = cost ? o->second / r->second : r->second / o->second;
        std::printf("%-58s %12.1f %12.1f %8.3f\n", label.c_str(), o->second, r->second, ratio);
    }

    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

int Loop(const char* path) {
    // Binary mode keeps the bytes as they are, so a carriage return before a newline counts as
    // part of the line.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "quorvane_bench: cannot open %s\n", path);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    std::vector<char> codes;
    // Each line yields 16 bytes of output, so this is enough when lines have at least 15
    // characters; with shorter ones the vector may grow while the clock runs.
    codes.reserve(text.size() + 16);
    const auto start = std::chrono::steady_clock::now();
    std::size_t lines = 0;
    // Stops at the end of the text, so a final newline adds no empty line: "a\nb\n" gives two
    // lines. Empty lines in between are coded and counted.
    for (std::size_t begin = 0; begin < text.size(); ++lines) {
        std::size_t end = text.find('\n', begin);
        // A last line without a newline runs to the end of the text; begin then moves past the end
        // and the loop finishes.
        if (end == std::string::npos) end = text.size();
        const char* code =
            Quorvane(text.data() + begin, static_cast<std::uint32_t>(end - begin), kPrefix, 0);
        codes.insert(codes.end(), code, code + 15);
        codes.push_back('\n');
        begin = end + 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%zu lines in %.3f s: %.0f lines/s\n", lines, took.count(),
                static_cast<double>(lines) / took.count());
    // Each line appends 15 characters and a newline, which this checks. It also makes use of the
    // collected codes.
    return codes.size() == 16 * lines ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--loop") == 0) return Loop(argv[2]);

    for (const long size : {15L, 64L, 1024L, 65536L, 1048576L}) {
        benchmark::RegisterBenchmark("md5/ours", Md5Digest<OurMd5>)->Arg(size);
        benchmark::RegisterBenchmark("md5/evp-reused", Md5EvpReused)->Arg(size);
        benchmark::RegisterBenchmark("md5/evp-oneshot", Md5Digest<EvpOneShot>)->Arg(size);
    }
    benchmark::RegisterBenchmark("md5/md5-call", Md5Digest<Md5Call>)->Arg(15);
    benchmark::RegisterBenchmark("quorvane", QuorvaneCode)->Arg(15)->Arg(1048576);
    for (const long length : {15L, 55L, 100L, 200L, 1000L}) {
        benchmark::RegisterBenchmark("codes/quorvane-per-record", CodesPerCall)->Arg(length);
        benchmark::RegisterBenchmark("codes/per-record", CodesInOneCall,
                                     quorvane::CodeEngine::kPerRecord)
            ->Arg(length);
        benchmark::RegisterBenchmark("codes/avx2-lanes", CodesInOneCall,
                                     quorvane::CodeEngine::kAvx2Lanes)
            ->Arg(length);
        benchmark::RegisterBenchmark("codes/avx512-lanes", CodesInOneCall,
                                     quorvane::CodeEngine::kAvx512Lanes)
            ->Arg(length);
    }
    benchmark::RegisterBenchmark("mixer/portable", Mixer, quorvane::MixEngine::kPortable);
    benchmark::RegisterBenchmark("mixer/sha-instructions", Mixer,
                                 quorvane::MixEngine::kShaExtensions);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
