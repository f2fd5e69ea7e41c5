#include "host/testhost/entry_call.h"

namespace drovel::testhost {

namespace {
int stackOffset = 0;
}

#if defined(_WIN32) && defined(__i386__)

// cdecl: drovelCallWithStackOffset(fn, args, count, offset). Moves the stack
// to a 16-byte boundary less offset, copies the arguments there, calls fn and
// restores the stack. EAX (the entry's result) passes through untouched.
extern "C" std::uint32_t drovelCallWithStackOffset(void* fn, const std::uint32_t* args, int count,
                                                   int offset);
asm(R"(
    .text
    .globl _drovelCallWithStackOffset
_drovelCallWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    subl $16, %edx
    andl $-16, %edx
    subl 20(%ebp), %edx
    movl %edx, %esp
    xorl %edi, %edi
1:  cmpl %ecx, %edi
    jge 2f
    movl (%esi,%edi,4), %eax
    movl %eax, (%esp,%edi,4)
    incl %edi
    jmp 1b
2:  call *8(%ebp)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

// Returns how far below a 16-byte boundary the stack pointer stood at the
// call that entered it: what callEntry gives an entry.
extern "C" std::uint32_t drovelStackOffsetAtEntry(void);
asm(R"(
    .text
    .globl _drovelStackOffsetAtEntry
_drovelStackOffsetAtEntry:
    leal 4(%esp), %eax
    negl %eax
    andl $15, %eax
    ret
)");

int observedEntryStackOffset() {
    return static_cast<int>(callEntry("the stack probe", drovelStackOffsetAtEntry));
}

bool setEntryStackOffset(int offset) {
    if (offset < 0 || offset > 12 || offset % 4 != 0) {
        return false;
    }
    stackOffset = offset;
    return true;
}

namespace detail {
std::uint32_t callWithStackOffset(void* fn, const std::uint32_t* args, int count) {
    return drovelCallWithStackOffset(fn, args, count, stackOffset);
}
bool offsetCalls() {
    return stackOffset != 0;
}
} // namespace detail

#else

int observedEntryStackOffset() {
    return 0;
}

bool setEntryStackOffset(int offset) {
    return offset == 0;
}

#endif

int entryStackOffset() {
    return stackOffset;
}

} // namespace drovel::testhost
