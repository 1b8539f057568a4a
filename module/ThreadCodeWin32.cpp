#include <cstdint>

#include "ThreadCode.h"

// The module's implicit thread-local storage, described by the TLS
// directory that the MinGW runtime library provides: the loader copies the
// template from _tls_start to the runtime's end marker into a fresh block
// for every thread and records the block in the thread's TLS array at
// slot _tls_index. The linker puts .tls$ sections between the markers.
extern "C" unsigned long _tls_index;
extern "C" char _tls_start;

namespace {

[[gnu::section(".tls$QRV")]] char resultCodeTemplate[16];

}  // namespace

char* quorvane::module::ThreadResultCode() noexcept {
    // The TLS array pointer of the thread environment block, at fs:0x2C on x86.
    char** blocks;
    __asm__("movl %%fs:0x2C, %0" : "=r"(blocks));
    const auto offset = reinterpret_cast<std::uintptr_t>(resultCodeTemplate) -
                        reinterpret_cast<std::uintptr_t>(&_tls_start);
    return blocks[_tls_index] + offset;
}
