/* The x64 calling convention: the callee keeps RBX, RBP, RDI, RSI, R12 to
 * R15, XMM6 to XMM15 and RSP as it found them. */
#include <stddef.h>

#include "CallCheck.h"

/* Calls fn with args[0] to args[3] in RCX, RDX, R8 and R9 and 32 bytes of
 * shadow space on a 16-byte aligned stack, with a marker in each register
 * the callee must keep, and stores in *changed the bit mask of the
 * registers that lost their marker (bit i for kRegisters[i]). Returns RAX.
 * Uses static storage: one thread at a time. */
uint64_t CallPreserving(const void* fn, const uint64_t* args, uint32_t* changed);

/* The order ties this table to the assembly: entry i is bit i of the changed mask, and the macros
   take k = i + 1. RBX has k 1 and bit 0, R15 has k 8 and bit 7, XMM6 has k 10 and bit 9. RSP, bit
   8, gets no marker, so k 9 is not used. Moving a name here needs the same change in the k
   arguments below. */
static const char* const kRegisters[] = {"RBX", "RBP", "RDI", "RSI", "R12", "R13", "R14",
                                         "R15", "RSP", "XMM6", "XMM7", "XMM8", "XMM9",
                                         "XMM10", "XMM11", "XMM12", "XMM13", "XMM14", "XMM15"};

/* A register's marker is this base plus its own k, so two registers that swapped their values are
   noticed as well as overwritten ones. */
#define MARKER "0x5A5A5A5A00000000"
/* CallPreserving keeps fn, the mask address and RSP in static storage, because during the call the
   callee-saved registers hold markers and RSP itself is under test. The arguments are loaded
   before the markers, since SETXMM overwrites RAX, which holds the args pointer. The checks use
   R10, R11 and RCX as scratch and leave the result in RAX. A changed RSP is reloaded before the
   restores, which would otherwise read the wrong slots. The XMM saves start at offset 32, above
   the shadow space, because the callee may write there. */
__asm__(
    ".macro SETGPR reg, k\n"
    "    movabsq $(" MARKER " + \\k), %\\reg\n"
    ".endm\n"
    ".macro SETXMM n, k\n"
    "    movabsq $(" MARKER " + \\k), %rax\n"
    "    movq %rax, %xmm\\n\n"
    "    punpcklqdq %xmm\\n, %xmm\\n\n"
    ".endm\n"
    ".macro CHECKGPR reg, k\n"
    "    movabsq $(" MARKER " + \\k), %r11\n"
    "    cmpq %r11, %\\reg\n"
    "    je 1f\n"
    "    orl $(1 << (\\k - 1)), %r10d\n"
    "1:\n"
    ".endm\n"
    ".macro CHECKXMM n, k\n"
    "    movabsq $(" MARKER " + \\k), %r11\n"
    "    movq %xmm\\n, %rcx\n"
    "    cmpq %r11, %rcx\n"
    "    jne 2f\n"
    "    punpckhqdq %xmm\\n, %xmm\\n\n"
    "    movq %xmm\\n, %rcx\n"
    "    cmpq %r11, %rcx\n"
    "    je 1f\n"
    "2:  orl $(1 << (\\k - 1)), %r10d\n"
    "1:\n"
    ".endm\n"
    ".lcomm callFn, 8, 8\n"
    ".lcomm callChanged, 8, 8\n"
    ".lcomm callRsp, 8, 8\n"
    ".text\n"
    ".globl CallPreserving\n"
    "CallPreserving:\n"
    "    pushq %rbx\n"
    "    pushq %rbp\n"
    "    pushq %rdi\n"
    "    pushq %rsi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    /* 8 return + 64 pushed + 200: aligned; shadow space, then the XMM saves. */
    "    subq $200, %rsp\n"
    "    movdqu %xmm6, 32(%rsp)\n"
    "    movdqu %xmm7, 48(%rsp)\n"
    "    movdqu %xmm8, 64(%rsp)\n"
    "    movdqu %xmm9, 80(%rsp)\n"
    "    movdqu %xmm10, 96(%rsp)\n"
    "    movdqu %xmm11, 112(%rsp)\n"
    "    movdqu %xmm12, 128(%rsp)\n"
    "    movdqu %xmm13, 144(%rsp)\n"
    "    movdqu %xmm14, 160(%rsp)\n"
    "    movdqu %xmm15, 176(%rsp)\n"
    "    movq %rcx, callFn(%rip)\n"
    "    movq %r8, callChanged(%rip)\n"
    "    movq %rsp, callRsp(%rip)\n"
    "    movq %rdx, %rax\n"
    "    movq (%rax), %rcx\n"
    "    movq 8(%rax), %rdx\n"
    "    movq 16(%rax), %r8\n"
    "    movq 24(%rax), %r9\n"
    "    SETGPR rbx, 1\n"
    "    SETGPR rbp, 2\n"
    "    SETGPR rdi, 3\n"
    "    SETGPR rsi, 4\n"
    "    SETGPR r12, 5\n"
    "    SETGPR r13, 6\n"
    "    SETGPR r14, 7\n"
    "    SETGPR r15, 8\n"
    "    SETXMM 6, 10\n"
    "    SETXMM 7, 11\n"
    "    SETXMM 8, 12\n"
    "    SETXMM 9, 13\n"
    "    SETXMM 10, 14\n"
    "    SETXMM 11, 15\n"
    "    SETXMM 12, 16\n"
    "    SETXMM 13, 17\n"
    "    SETXMM 14, 18\n"
    "    SETXMM 15, 19\n"
    "    call *callFn(%rip)\n"
    "    xorl %r10d, %r10d\n"
    "    cmpq callRsp(%rip), %rsp\n"
    "    je 3f\n"
    "    orl $(1 << 8), %r10d\n"
    "    movq callRsp(%rip), %rsp\n"
    "3:\n"
    "    CHECKGPR rbx, 1\n"
    "    CHECKGPR rbp, 2\n"
    "    CHECKGPR rdi, 3\n"
    "    CHECKGPR rsi, 4\n"
    "    CHECKGPR r12, 5\n"
    "    CHECKGPR r13, 6\n"
    "    CHECKGPR r14, 7\n"
    "    CHECKGPR r15, 8\n"
    "    CHECKXMM 6, 10\n"
    "    CHECKXMM 7, 11\n"
    "    CHECKXMM 8, 12\n"
    "    CHECKXMM 9, 13\n"
    "    CHECKXMM 10, 14\n"
    "    CHECKXMM 11, 15\n"
    "    CHECKXMM 12, 16\n"
    "    CHECKXMM 13, 17\n"
    "    CHECKXMM 14, 18\n"
    "    CHECKXMM 15, 19\n"
    "    movq callChanged(%rip), %rcx\n"
    "    movl %r10d, (%rcx)\n"
    "    movdqu 32(%rsp), %xmm6\n"
    "    movdqu 48(%rsp), %xmm7\n"
    "    movdqu 64(%rsp), %xmm8\n"
    "    movdqu 80(%rsp), %xmm9\n"
    "    movdqu 96(%rsp), %xmm10\n"
    "    movdqu 112(%rsp), %xmm11\n"
    "    movdqu 128(%rsp), %xmm12\n"
    "    movdqu 144(%rsp), %xmm13\n"
    "    movdqu 160(%rsp), %xmm14\n"
    "    movdqu 176(%rsp), %xmm15\n"
    "    addq $200, %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rsi\n"
    "    popq %rdi\n"
    "    popq %rbp\n"
    "    popq %rbx\n"
    "    ret\n"
    /* Breaks the convention: overwrites RBX, R15 and the upper half of XMM6. */
    ".globl Clobber\n"
    "Clobber:\n"
    "    xorl %ebx, %ebx\n"
    "    leaq 1(%rcx), %r15\n"
    "    pxor %xmm0, %xmm0\n"
    "    movlhps %xmm0, %xmm6\n"
    "    movq %rcx, %rax\n"
    "    ret\n");

/* Defined in the assembly block above. The low half of XMM6 keeps its marker there, so the change
   shows only in CHECKXMM's second comparison. */
uint64_t Clobber(uint64_t);

/* Makes one Check per register, so a call through CallChecked adds 19 to the count whether or not
   a register was lost. */
static void CheckKept(const char* name, uint32_t changed) {
    size_t i;
    /* The shift binds tighter than the mask. With changed = 0x281, bits 0, 7 and 9 are set, and
       RBX, R15 and XMM6 are reported. */
    for (i = 0; i < sizeof kRegisters / sizeof *kRegisters; ++i)
        Check(!(changed >> i & 1), "%s did not preserve %s", name, kRegisters[i]);
}

uintptr_t CallChecked(const char* name, const void* fn, const uintptr_t* args, unsigned count) {
    /* CallPreserving loads four argument registers whatever count is, so the unused ones must be
       defined; they are passed as 0. */
    uint64_t registers[4] = {0, 0, 0, 0};
    uint32_t changed;
    uint64_t result;
    unsigned i;
    /* A count above 4 would write past registers. */
    for (i = 0; i < count; ++i) registers[i] = args[i];
    result = CallPreserving(fn, registers, &changed);
    CheckKept(name, changed);
    return result;
}

/* The weights differ so that a misplaced argument changes the result: 1, 10, 100, 1000 give 1 + 20
   + 300 + 4000 = 4321, but with the first two swapped 4312. */
static uint64_t Sum(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a + 2 * b + 3 * c + 4 * d; }

void CheckCallChecker(void) {
    const uint64_t args[4] = {1, 10, 100, 1000};
    uint32_t changed;
    const uint64_t sum = CallPreserving((const void*)(uintptr_t)Sum, args, &changed);
    Check(sum == 4321 && changed == 0, "register check: a plain callee gave %llu and changed %#x",
          (unsigned long long)sum, changed);
    /* The result is ignored here; only the mask matters. */
    CallPreserving((const void*)(uintptr_t)Clobber, args, &changed);
    /* The mask must match exactly: a missing bit means a lost register went unnoticed, an extra
       one means a false alarm. */
    Check(changed == (1u << 0 | 1u << 7 | 1u << 9),
          "register check: a callee that overwrites RBX, R15 and XMM6 changed %#x", changed);
}
