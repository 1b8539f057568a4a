// The mixer's entry points and the choice of engine.
#include "MixCode.h"

#include "MixEngines.h"
#include "MixSteps.h"
#include "Processor.h"

namespace quorvane {
namespace {

struct Engine {
    void (*code)(const std::uint32_t first[9], const std::int16_t sources[9], const void* head,
                 char output[16]) noexcept;
    void (*digest)(const std::uint32_t first[9], const std::uint8_t sources[5], const void* head,
                   char output[16]) noexcept;
};

Engine EngineOf(MixEngine engine) noexcept {
#if QUORVANE_SHA_ENGINE
    if (engine == MixEngine::kShaExtensions) return {mixer::ShaCode, mixer::ShaDigest};
#endif
    (void)engine;
    return {mixer::PortableCode, mixer::PortableDigest};
}

MixEngine Fastest() noexcept {
    return MixEngineAvailable(MixEngine::kShaExtensions) ? MixEngine::kShaExtensions
                                                          : MixEngine::kPortable;
}

}  // namespace

bool MixEngineAvailable(MixEngine engine) noexcept {
    switch (engine) {
        case MixEngine::kPortable:
            return true;
        case MixEngine::kShaExtensions:
            return QUORVANE_SHA_ENGINE && Processor().sha;
    }
    return false;
}

void MixCodeWith(MixEngine engine, char input[16], char output[16]) noexcept {
    for (int j = 6; j < 15; ++j) {
        const unsigned char ch = static_cast<unsigned char>(input[j]);
        input[j] = static_cast<char>(ch - 32 * unsigned{unsigned{ch} - 'a' < 26});
    }
    std::uint32_t first[9];
    mixer::Digits(input, first);
    // The digit values lie between -48 and 200: sixteen bits hold them.
    std::int16_t sources[9];
    for (int j = 0; j < 9; ++j) sources[j] = static_cast<std::int16_t>(first[j]);
    EngineOf(engine).code(first, sources, input, output);
}

void MixDigestWith(MixEngine engine, const unsigned char digest[16], const void* head,
                   char output[16]) noexcept {
    std::uint32_t first[9];
    for (int i = 0; i < 4; ++i) {
        first[2 * i] = digest[i] >> 4;
        first[2 * i + 1] = digest[i] & 15u;
    }
    first[8] = digest[4] >> 4;
    // The same digits two a byte: the digest bytes, without the low nibble
    // of byte 4.
    const std::uint8_t sources[5] = {digest[0], digest[1], digest[2], digest[3],
                                     static_cast<std::uint8_t>(digest[4] & 0xF0)};
    EngineOf(engine).digest(first, sources, head, output);
}

void MixCode(char input[16], char output[16]) noexcept { MixCodeWith(Fastest(), input, output); }

void MixDigest(const unsigned char digest[16], const void* head, char output[16]) noexcept {
    MixDigestWith(Fastest(), digest, head, output);
}

}  // namespace quorvane
