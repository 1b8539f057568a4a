// The records of a block's bytes, found 64 bytes at a time: the terminator
// bytes of each 64 bytes as a bit mask, from vector compares where the
// processor has them, and a carriage return looked for only before each
// terminator. The records go straight to quorvane::DeriveCodes as its
// inputs.
#pragma once

#include <cstddef>

#include "derivation/Derive.h"

namespace cli {

// Writes the records of [from, end) in order to records, at most capacity
// of them, each as RecordReader::ForEach gives it: the bytes before its
// terminator, without a '\r' just before the terminator when stripCr; after
// the last terminator, the bytes up to end are a last record if there are
// any. Returns how many it wrote and moves from past them: to end once
// every record is written. Reads only [from, end); fewer than 4 GiB.
std::size_t SplitRecords(const char*& from, const char* end, char terminator, bool stripCr,
                         quorvane::CodeInput* records, std::size_t capacity) noexcept;

// The ways SplitRecords can run; all give the same records.
enum class SplitEngine {
    kPortable,  // 8-byte words, on any processor
    kAvx2,      // where the AVX2 lanes engines are built and run
    kAvx512,    // where the AVX-512 lanes engines are built and run (AVX-512 F and BW)
};

bool SplitEngineAvailable(SplitEngine engine) noexcept;
// The engine SplitRecords takes: the widest available.
SplitEngine FastestSplitEngine() noexcept;
// SplitRecords on the given engine, which must be available.
std::size_t SplitRecordsWith(SplitEngine engine, const char*& from, const char* end,
                             char terminator, bool stripCr, quorvane::CodeInput* records,
                             std::size_t capacity) noexcept;

}  // namespace cli
