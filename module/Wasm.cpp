// The WebAssembly module's entry: the exports that js/ calls. Addresses are
// offsets into the module's own memory, which the caller fills and reads
// through the buffers quorvane_alloc hands out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "derivation/Derive.h"

namespace {

constexpr std::uint32_t kCode = 15;  // a code without its NUL
constexpr std::size_t kChunk = 256;  // records per DeriveCodes call

void CodeChunk(const quorvane::CodeInput* inputs, std::size_t n, const void* head,
               char* out) noexcept {
    char slots[16 * kChunk];
    quorvane::DeriveCodes(inputs, n, head, slots);
    for (std::size_t j = 0; j < n; ++j) std::memcpy(out + kCode * j, slots + 16 * j, kCode);
}

}  // namespace

extern "C" {

// size bytes of the module's memory for the caller, or 0 when the memory
// cannot grow so far; given back with quorvane_free.
[[clang::export_name("quorvane_alloc")]] void* quorvane_alloc(std::uint32_t size) noexcept {
    return std::malloc(size ? size : 1);
}

[[clang::export_name("quorvane_free")]] void quorvane_free(void* block) noexcept {
    std::free(block);
}

// 1 when this module codes many records in the SIMD128 lanes, else 0.
[[clang::export_name("quorvane_lanes")]] std::uint32_t quorvane_lanes() noexcept {
    return quorvane::FastestCodeEngine() == quorvane::CodeEngine::kSimd128Lanes;
}

// Writes the 15-byte code of the length bytes at data to out, with the six
// bytes at prefix as head, or, when prefix is 0, the data's own first six.
// Returns 0, or 1 (out untouched) when there is no prefix and the data
// holds fewer than six bytes.
[[clang::export_name("quorvane_code")]] std::uint32_t quorvane_code(const void* data,
                                                                    std::uint32_t length,
                                                                    const void* prefix,
                                                                    char* out) noexcept {
    if (!prefix && length < 6) return 1;
    char code[16];
    quorvane::DeriveCode(data, length, prefix ? prefix : data, code);
    std::memcpy(out, code, kCode);
    return 0;
}

// Writes the codes of count records laid out as a column, 15 bytes each,
// to out: record i is the bytes offsets[i] .. offsets[i + 1] - 1 of the
// size bytes at data; the head as for quorvane_code. Returns 0, or 1 + i
// (out then partly written) for the first index i at which the offsets
// fail: offsets[0] beyond size, offsets[i] below offsets[i - 1] or beyond
// size, or record i - 1 shorter than six bytes without a prefix.
[[clang::export_name("quorvane_column_codes")]] std::uint32_t quorvane_column_codes(
    const unsigned char* data, std::uint32_t size, const std::uint32_t* offsets,
    std::uint32_t count, const void* prefix, char* out) noexcept {
    if (offsets[0] > size) return 1;
    quorvane::CodeInput inputs[kChunk];
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t n = count - done < kChunk ? count - done : kChunk;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t i = done + j, start = offsets[i], end = offsets[i + 1];
            if (end < start || end > size || (!prefix && end - start < 6)) return i + 2;
            inputs[j] = {data + start, end - start};
        }
        CodeChunk(inputs, n, prefix, out + std::size_t{kCode} * done);
        done += n;
    }
    return 0;
}

}  // extern "C"
