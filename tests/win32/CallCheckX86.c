/* The stdcall convention on x86: the callee removes its arguments and
 * keeps ESI (standing for the callee-saved registers). */
#include "CallCheck.h"

/* Pushes args[count - 1] ... args[0] (so args[0] ends on top) onto a stack
 * that sits misalign bytes below a 16-byte boundary, calls fn with ESI set to
 * a marker, and reports how far ESP moved across the call: 0 for a callee
 * that removes its arguments, -4 * count for one that leaves them to the
 * caller. esiKept tells whether the callee preserved ESI. Returns EAX. */
uint32_t __cdecl CallOnStack(const void* fn, const uint32_t* args, uint32_t count,
                             uint32_t misalign, int32_t* espShift, uint32_t* esiKept);
__asm__(
    ".text\n"
    ".globl _CallOnStack\n"
    "_CallOnStack:\n"
    "    pushl %ebp\n"
    "    movl  %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl  %esp, %ebx\n"
    "    andl  $-16, %esp\n"
    "    subl  20(%ebp), %esp\n"
    "    movl  %esp, %edi\n"
    "    movl  12(%ebp), %esi\n"
    "    movl  16(%ebp), %ecx\n"
    "1:  testl %ecx, %ecx\n"
    "    jz    2f\n"
    "    decl  %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp   1b\n"
    "2:  movl  $0x5A5A5A5A, %esi\n"
    "    call  *8(%ebp)\n"
    "    movl  %esp, %ecx\n"
    "    subl  %edi, %ecx\n"
    "    movl  24(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n"
    "    xorl  %ecx, %ecx\n"
    "    cmpl  $0x5A5A5A5A, %esi\n"
    "    sete  %cl\n"
    "    movl  28(%ebp), %edx\n"
    "    movl  %ecx, (%edx)\n"
    "    movl  %ebx, %esp\n"
    "    popl  %edi\n"
    "    popl  %esi\n"
    "    popl  %ebx\n"
    "    popl  %ebp\n"
    "    ret\n");

uintptr_t CallChecked(const char* name, const void* fn, const uintptr_t* args, unsigned count) {
    static uint32_t calls;
    int32_t shift;
    uint32_t kept;
    const uint32_t result = CallOnStack(fn, args, count, 4 * (calls++ % 4), &shift, &kept);
    Check(shift == 0, "%s moved ESP by %ld bytes across the call", name, (long)shift);
    Check(kept == 1, "%s did not preserve ESI", name);
    return result;
}

static int32_t __cdecl CallerCleans(int32_t a, int32_t b) { return a + b; }

void CheckCallChecker(void) {
    const uint32_t args[2] = {2, 3};
    int32_t shift;
    uint32_t kept;
    CallOnStack((const void*)(uintptr_t)CallerCleans, args, 2, 0, &shift, &kept);
    Check(shift == -8, "stack check: a caller-cleans callee moved ESP by %ld, want -8", (long)shift);
}
