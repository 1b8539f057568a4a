#include <cstdint>

#include "ThreadCode.h"

// The buffer lives in the module's implicit thread-local storage, which the
// loader sets up for every thread, including the threads that were running
// before a LoadLibrary call (Windows Vista on). The alternatives fall short:
// a heap block per thread needs allocation on the first call and can fail,
// a TlsAlloc slot can run out, and the compiler's thread_local on MinGW
// (emulated TLS) allocates on each thread's first use.
//
// The TLS directory comes from the MinGW runtime library: the loader
// copies the template from _tls_start to the runtime's end marker into a
// fresh block for every thread and records the block in the thread's TLS
// array at slot _tls_index. The linker puts .tls$ sections between the
// markers.
extern "C" unsigned long _tls_index;
extern "C" char _tls_start;

namespace {

[[gnu::section(".tls$QRV")]] char resultCodeTemplate[16];

// The calling thread's TLS array, from its thread environment block.
char** TlsArray() noexcept {
    char** blocks;
#ifdef __x86_64__
    __asm__("movq %%gs:0x58, %0" : "=r"(blocks));
#else
    __asm__("movl %%fs:0x2C, %0" : "=r"(blocks));
#endif
    return blocks;
}

}  // namespace

char* quorvane::module::ThreadResultCode() noexcept {
    char** const blocks = TlsArray();
    const auto offset = reinterpret_cast<std::uintptr_t>(resultCodeTemplate) -
                        reinterpret_cast<std::uintptr_t>(&_tls_start);
    return blocks[_tls_index] + offset;
}
