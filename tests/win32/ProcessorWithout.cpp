// The dispatch as on a processor that lacks some of what this one has: the
// bits QUORVANE_HIDDEN_LEAF7_EBX of cpuid leaf 7 (AVX2, AVX-512 F) read as
// clear. Linked into a build of the tool of its own, ahead of the core's
// dispatch, it makes the tool take the engines such a processor gets, the
// splitter with them.
#include <cpuid.h>

namespace {

int CpuidWithout(unsigned leaf, unsigned subleaf, unsigned* eax, unsigned* ebx, unsigned* ecx,
                 unsigned* edx) {
    const int known = __get_cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
    if (leaf == 7) *ebx &= ~unsigned{QUORVANE_HIDDEN_LEAF7_EBX};
    return known;
}

}  // namespace

#define __get_cpuid_count CpuidWithout
#include "derivation/Dispatch.cpp"
