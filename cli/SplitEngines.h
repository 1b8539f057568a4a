// The engines of SplitRecords (Split.h), one file each, with its contract;
// Split.cpp chooses among them.
#pragma once

#include <cstddef>

#include "derivation/Derive.h"

namespace cli {

// SplitPortable.cpp: any processor.
std::size_t SplitPortable(const char*& from, const char* end, char terminator, bool stripCr,
                          quorvane::CodeInput* records, std::size_t capacity) noexcept;
// SplitAvx2.cpp, SplitAvx512.cpp: built with the lanes engines, for
// processors with AVX2, or with AVX-512 F and BW.
std::size_t SplitAvx2(const char*& from, const char* end, char terminator, bool stripCr,
                      quorvane::CodeInput* records, std::size_t capacity) noexcept;
std::size_t SplitAvx512(const char*& from, const char* end, char terminator, bool stripCr,
                        quorvane::CodeInput* records, std::size_t capacity) noexcept;

}  // namespace cli
