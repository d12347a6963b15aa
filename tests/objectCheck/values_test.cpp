// What registers and frame slots hold along each function's flow (its cold parts with it), walked
// by the stack's family: an address of code or constants is refused at a store through it and at
// a call that writes through it, whatever route it took there; a callee-saved register must hold
// the caller's value wherever the flow leaves the function.
#include <string>
#include <vector>

#include "tests/objectCheck/objects.h"
#include "tools/objectCheck/allowed.h"

namespace objcheck::testing {
namespace {

// The body of kzF, in .text (with kzF.cold in .text.unlikely when there is one), beside variables
// in .data (kzD, kzW, and kzWritableTable, which points to kzR) and constants in .rodata (kzR;
// kzTable, as a table of structures: pointers to kzD and to kzR, then a number; kzPointers, a
// table of pointers to constants: to kzR and to kzTable).
std::string withData(const std::string& body, const std::string& cold = "") {
    return " .data\n .globl kzD\n .type kzD, @object\n kzD: .quad 0\n .size kzD, 8\n"
           " .globl kzW\n .type kzW, @object\n kzW: .quad 0\n .size kzW, 8\n"
           " .globl kzWritableTable\n .type kzWritableTable, @object\n kzWritableTable: .quad kzR\n"
           " .size kzWritableTable, 8\n"
           " .section .rodata\n .globl kzR\n .type kzR, @object\n kzR: .quad 0\n .size kzR, 8\n"
           " .globl kzTable\n .type kzTable, @object\n kzTable: .quad kzD, kzR, 7\n .size kzTable, 24\n"
           " .globl kzPointers\n .type kzPointers, @object\n kzPointers: .quad kzR, kzTable\n .size kzPointers, 16\n" +
           function("kzF", body) + (cold.empty() ? "" : function("kzF.cold", cold, ".text.unlikely"));
}

struct Case {
    const char* what;
    std::string source;
    Details expected;  // the findings of the kind; none: the form passes
};

// Each case assembled and judged by the stack's family (without figures, which the frame check
// names): exactly the expected findings of the kind, and none of the other kind of the walk.
void expectFindings(Kind kind, const std::vector<Case>& cases) {
    Objects objects;
    const Kind other = kind == Kind::kReference ? Kind::kStackPointer : Kind::kReference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Judged judged = judge(objects.build(c.source), {checkStack});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(judged.of(kind), c.expected) << judged.all();
        EXPECT_EQ(judged.of(other), Details{}) << judged.all();
    }
}

// An address of constants or code reaches a store however it travels: each route, refused, beside
// its harmless twin (the same route with an address of writable data, or the address gone), which
// passes.
TEST(Values, AnAddressOfCodeOrConstantsReachesAStoreByEveryRoute) {
    expectFindings(Kind::kReference, {
        {"a register loaded", withData("lea kzR(%rip), %rax\n movq %rdx, 8(%rax)\n ret"),
         {"a store into read-only .rodata (kzR+0x8) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at "
          "kzF+0x7 (mov %rdx, 0x8(%rax))"}},
        {"copied and moved on", withData("movq $kzR, %rax\n mov %rax, %rcx\n addq $4, %rcx\n incl (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR+0x4) through %rcx, which kzF+0x0 (mov $kzR, %rax) loaded, at kzF+0xe "
          "(inc (%rcx))"}},
        {"an address of the code itself", withData("lea kzF(%rip), %rsi\n movb $0x5a, 2(%rsi)\n ret"),
         {"a store into the driver's code (.text, kzF+0x2) through %rsi, which kzF+0x0 (lea kzF(%rip), %rsi) loaded, "
          "at kzF+0x7 (movb $0x5a, 0x2(%rsi))"}},
        {"by %rip alone, into the code's own section", withData("movl $0, 0x10(%rip)\n ret"),
         {"a store into the driver's code (.text) at kzF+0x0 (movl $0x0, 0x10(%rip))"}},
        {"a writable variable's address", withData("lea kzD(%rip), %rax\n movq %rdx, 8(%rax)\n ret"), {}},
        {"replaced by a load, changed by a call, only read through",
         withData("lea kzR(%rip), %rax\n mov (%rdi), %rax\n movq %rdx, (%rax)\n lea kzR(%rip), %rax\n call kzG\n"
                  " movq %rdx, (%rax)\n lea kzR(%rip), %rax\n mov (%rax), %rdx\n cmpl $0, 4(%rax)\n ret"),
         {}},
        // Spilled to a frame slot and loaded back (GCC -O2 writes it, as a constant stored to the
        // slot itself too).
        {"spilled to a frame slot", withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n call kzG\n"
                                             " mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x1a "
          "(movl $0x1, (%rcx))"}},
        {"stored to a frame slot as a constant", withData("push %rbx\n sub $16, %rsp\n movq $kzR, 8(%rsp)\n"
                                                          " mov 8(%rsp), %rax\n mov %ebx, (%rax)\n add $16, %rsp\n"
                                                          " pop %rbx\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x5 (movq $kzR, 0x8(%rsp)) loaded, at kzF+0x13 "
          "(mov %ebx, (%rax))"}},
        {"a writable variable's address spilled", withData("sub $24, %rsp\n lea kzD(%rip), %rax\n mov %rax, 8(%rsp)\n"
                                                           " call kzG\n mov 8(%rsp), %rcx\n movl $1, (%rcx)\n"
                                                           " add $24, %rsp\n ret"),
         {}},
        {"the slot written over before it is loaded", withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n"
                                                               " movl $0, 12(%rsp)\n mov 8(%rsp), %rcx\n"
                                                               " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {}},
        {"pushed and popped into another register",
         withData("lea kzR(%rip), %rax\n push %rax\n pop %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x9 "
          "(movl $0x1, (%rcx))"}},
        // A string instruction's store into a frame slot: stos of a register, movs from a constant
        // table of pointers.
        {"stored into a frame slot by stos", withData("sub $24, %rsp\n lea kzR(%rip), %rax\n lea 8(%rsp), %rdi\n stosq\n"
                                                      " mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x17 "
          "(movl $0x1, (%rcx))"}},
        {"copied into a frame slot by movs from a constant table",
         withData("sub $24, %rsp\n lea kzPointers(%rip), %rsi\n lea 8(%rsp), %rdi\n movsq\n mov 8(%rsp), %rcx\n"
                  " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x10 (movsq) loaded, at kzF+0x17 (movl $0x1, "
          "(%rcx))"}},
        {"a writable variable's address stored by stos, and copied by movs from a constant table",
         withData("sub $24, %rsp\n lea kzD(%rip), %rax\n lea 8(%rsp), %rdi\n stosq\n mov 8(%rsp), %rcx\n"
                  " movl $1, (%rcx)\n lea kzTable(%rip), %rsi\n lea 8(%rsp), %rdi\n movsq\n mov 8(%rsp), %rcx\n"
                  " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {}},
        // A local array's entry: stored or loaded through an index from the array's start, which may
        // reach any slot up to where the next local object starts.
        {"loaded from a local array through an index",
         withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n mov 8(%rsp,%rdx,8), %rcx\n"
                  " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x15 "
          "(movl $0x1, (%rcx))"}},
        {"stored into a local array through an index",
         withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp,%rdx,8)\n mov 16(%rsp), %rcx\n"
                  " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x15 "
          "(movl $0x1, (%rcx))"}},
        {"copied into a local array by rep movs from a constant table",
         withData("sub $24, %rsp\n lea kzPointers(%rip), %rsi\n mov %rsp, %rdi\n mov $2, %ecx\n rep movsq\n"
                  " mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x13 (rep movsq) loaded, at kzF+0x1b "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address in a local array; a constant's in the array above it",
         withData("sub $40, %rsp\n lea kzD(%rip), %rax\n mov %rax, (%rsp,%rdx,8)\n lea kzR(%rip), %rax\n"
                  " mov %rax, 16(%rsp,%rdx,8)\n mov (%rsp,%rsi,8), %rcx\n movl $1, (%rcx)\n mov 8(%rsp), %rcx\n"
                  " movl $1, (%rcx)\n add $40, %rsp\n ret"),
         {}},
        {"a writable variable's address pushed and popped",
         withData("lea kzD(%rip), %rax\n push %rax\n pop %rcx\n movl $1, (%rcx)\n ret"), {}},
        {"exchanged", withData("lea kzR(%rip), %rax\n xchg %rax, %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x9 "
          "(movl $0x1, (%rcx))"}},
        {"exchanged with memory", withData("lea kzR(%rip), %rax\n xchg %rdx, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x7 "
          "(xchg %rdx, (%rax))"}},
        {"exchanged twice", withData("lea kzR(%rip), %rax\n xchg %rax, %rcx\n xchg %rax, %rcx\n movl $1, (%rcx)\n ret"),
         {}},
        // A conditional move keeps both candidates; so does a join of paths.
        {"chosen by a conditional move", withData("lea kzD(%rip), %rax\n lea kzR(%rip), %rcx\n test %edi, %edi\n"
                                                  " cmovne %rcx, %rax\n movl $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x7 (lea kzR(%rip), %rcx) loaded, at kzF+0x14 "
          "(movl $0x1, (%rax))"}},
        {"a conditional move between two writable variables",
         withData("lea kzD(%rip), %rax\n lea kzW(%rip), %rcx\n test %edi, %edi\n cmovne %rcx, %rax\n movl $1, (%rax)\n"
                  " ret"),
         {}},
        {"taken on one path of two", withData("test %edi, %edi\n jz 1f\n lea kzR(%rip), %rax\n jmp 2f\n"
                                              " 1: lea kzD(%rip), %rax\n 2: movq %rdx, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x14 "
          "(mov %rdx, (%rax))"}},
        {"moved on one path of two", withData("lea kzR(%rip), %rax\n test %edi, %edi\n jz 1f\n add $4, %rax\n"
                                              " 1: movl $0, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0xf "
          "(movl $0x0, (%rax))"}},
        {"moved along a loop", withData("lea kzR(%rip), %rax\n 1: movb $0, (%rax)\n add $1, %rax\n dec %ecx\n jnz 1b\n"
                                        " ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x7 "
          "(movb $0x0, (%rax))"}},
        {"a register added", withData("lea kzR(%rip), %rax\n add %rdx, %rax\n movb $0, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0xa "
          "(movb $0x0, (%rax))"}},
        {"an index added by lea", withData("lea kzR(%rip), %rax\n lea (%rdx,%rax), %rcx\n movb $0, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0xb "
          "(movb $0x0, (%rcx))"}},
        // A store's index added whole is as much its address as its base.
        {"the store's index", withData("lea kzR(%rip), %rax\n movl $1, (%rdi,%rax,1)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x7 "
          "(movl $0x1, (%rdi,%rax,1))"}},
        {"a writable variable's address as the store's index",
         withData("lea kzD(%rip), %rax\n movl $1, (%rdi,%rax,1)\n lea kzR(%rip), %rax\n movl $1, (%rdi,%rax,4)\n ret"),
         {}},
        // Realigned, bits set or flipped, moved by one: near the address still.
        {"realigned", withData("lea kzR+6(%rip), %rax\n and $-8, %rax\n movl $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR+0x6(%rip), %rax) loaded, at kzF+0xb "
          "(movl $0x1, (%rax))"}},
        {"bits set, flipped, moved by one",
         withData("lea kzR(%rip), %rax\n or $1, %rax\n xor $1, %rax\n inc %rax\n dec %rax\n movb $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x15 "
          "(movb $0x1, (%rax))"}},
        {"a writable variable's address realigned, a number's bits of an address",
         withData("lea kzD+6(%rip), %rax\n and $-8, %rax\n movl $1, (%rax)\n lea kzR(%rip), %rax\n and $0xff, %eax\n"
                  " movl $1, (%rax)\n ret"),
         {}},
        // An entry of a constant table of pointers: by its offset, by an index, through a register.
        {"a constant table's entry", withData("lea kzTable(%rip), %rax\n mov 8(%rax), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (mov 0x8(%rax), %rcx) loaded, at kzF+0xb "
          "(movl $0x1, (%rcx))"}},
        {"a constant table's entry by its address", withData("mov kzTable+8(%rip), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzTable+0x8(%rip), %rcx) loaded, at "
          "kzF+0x7 (movl $0x1, (%rcx))"}},
        {"a constant table's entry by an index", withData("mov kzPointers(,%rdi,8), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzPointers(,%rdi,8), %rcx) loaded, at "
          "kzF+0x8 (movl $0x1, (%rcx))"}},
        {"a constant table's entry by an index through a register",
         withData("lea kzPointers(%rip), %rax\n mov (%rax,%rdi,8), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (mov (%rax,%rdi,8), %rcx) loaded, at kzF+0xb "
          "(movl $0x1, (%rcx))"}},
        // By its offset, an entry that points to writable data or is none; by an index, an entry of
        // a table of structures (which field is not known); a writable table's entry.
        {"a constant table's entries that point to writable data or are none, and a writable table's",
         withData("lea kzTable(%rip), %rax\n mov (%rax), %rcx\n movl $1, (%rcx)\n mov 16(%rax), %rcx\n movl $1, (%rcx)\n"
                  " mov kzTable(,%rdi,8), %rcx\n movl $1, (%rcx)\n mov kzWritableTable(%rip), %rcx\n movl $1, (%rcx)\n"
                  " ret"),
         {}},
        // The string instructions, a locked operation.
        {"a string instruction's destination", withData("lea kzR(%rip), %rdi\n lea kzD(%rip), %rsi\n mov $8, %ecx\n"
                                                        " rep movsb\n ret"),
         {"a store into read-only .rodata (kzR) through %rdi, which kzF+0x0 (lea kzR(%rip), %rdi) loaded, at kzF+0x13 "
          "(rep movsb)"}},
        {"a string instruction's filled destination", withData("lea kzR(%rip), %rdi\n mov $8, %ecx\n xor %eax, %eax\n"
                                                               " rep stosb\n ret"),
         {"a store into read-only .rodata (kzR) through %rdi, which kzF+0x0 (lea kzR(%rip), %rdi) loaded, at kzF+0xe "
          "(rep stosb)"}},
        {"a string instruction's source", withData("lea kzD(%rip), %rdi\n lea kzR(%rip), %rsi\n mov $8, %ecx\n"
                                                   " rep movsb\n ret"),
         {}},
        {"a locked operation", withData("lea kzR(%rip), %rax\n lock incl 4(%rax)\n ret"),
         {"a store into read-only .rodata (kzR+0x4) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at "
          "kzF+0x7 (lock inc 0x4(%rax))"}},
        // A call of a function that writes through its first argument.
        {"memset's destination", withData("lea kzR(%rip), %rdi\n xor %esi, %esi\n mov $8, %edx\n call memset\n ret"),
         {"a store into read-only .rodata (kzR) by a call of memset through %rdi, which kzF+0x0 (lea kzR(%rip), %rdi) "
          "loaded, at kzF+0xe (call memset)"}},
        {"memcpy's destination, in a tail call",
         withData("lea kzR(%rip), %rdi\n lea kzD(%rip), %rsi\n mov $8, %edx\n jmp memcpy"),
         {"a store into read-only .rodata (kzR) by a call of memcpy through %rdi, which kzF+0x0 (lea kzR(%rip), %rdi) "
          "loaded, at kzF+0x13 (jmp memcpy)"}},
        {"the kernel layer's memory move's destination",
         withData("lea kzR(%rip), %rdi\n lea kzD(%rip), %rsi\n mov $8, %edx\n call nKZKAL180_memMove\n ret"),
         {"a store into read-only .rodata (kzR) by a call of nKZKAL180_memMove through %rdi, which kzF+0x0 "
          "(lea kzR(%rip), %rdi) loaded, at kzF+0x13 (call nKZKAL180_memMove)"}},
        {"memcpy from constants", withData("lea kzD(%rip), %rdi\n lea kzR(%rip), %rsi\n mov $8, %edx\n call memcpy\n ret"),
         {}},
        // A function's cold part is followed with it, from the jump into it.
        {"a store in the cold part", withData("lea kzR(%rip), %rax\n test %edi, %edi\n jne kzF.cold\n ret",
                                              "movl $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at "
          "kzF.cold+0x0 (movl $0x1, (%rax))"}},
        {"an address taken in the cold part", withData("test %edi, %edi\n jne kzF.cold\n ret",
                                                       "lea kzTable(%rip), %rax\n mov 8(%rax), %rax\n movl $1, (%rax)\n"
                                                       " ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF.cold+0x7 (mov 0x8(%rax), %rax) loaded, at "
          "kzF.cold+0xb (movl $0x1, (%rax))"}},
        {"a cold part that only reads constants", withData("lea kzR(%rip), %rax\n test %edi, %edi\n jne kzF.cold\n ret",
                                                           "mov (%rax), %rdx\n add kzTable+16(%rip), %rdx\n"
                                                           " mov %rdx, kzD(%rip)\n ret"),
         {}},
    });
}

// At each return (through the return thunk too) and tail call, each callee-saved register holds
// the caller's value on every path: refused with the register, the place that set it and where
// the flow leaves; each beside a twin that gives it back.
TEST(Values, CalleeSavedRegistersAsTheCallerLeftThem) {
    auto source = [](const std::string& body) { return function("kzF", body); };
    expectFindings(Kind::kStackPointer, {
        {"another register's value pushed and popped", source("push %rdx\n xor %eax, %eax\n pop %rbp\n ret"),
         {"a return with %rbp holding the caller's %rdx in kzF, set at kzF+0x3 (pop %rbp): kzF+0x4 (ret)"}},
        {"pushed and popped", source("push %rbx\n mov %rdi, %rbx\n call kzG\n pop %rbx\n ret"), {}},
        {"written on one path and never saved", source("test %edi, %edi\n je 1f\n mov %rdi, %rbx\n 1: ret"),
         {"a return with %rbx holding the caller's %rdi in kzF, set at kzF+0x4 (mov %rdi, %rbx): kzF+0x7 (ret)"}},
        {"written from memory", source("mov (%rdi), %r13\n ret"),
         {"a return with %r13 not holding the caller's value in kzF, set at kzF+0x0 (mov (%rdi), %r13): kzF+0x3 (ret)"}},
        // The stack pointer's walk names the saves that do not match, the values' walk what the
        // registers then hold.
        {"popped in the wrong order", source("push %rbx\n push %rbp\n pop %rbx\n pop %rbp\n ret"),
         {"a return with %rbx not restored and %rbp not restored in kzF: kzF+0x4 (ret)",
          "a return with %rbx holding the caller's %rbp in kzF, set at kzF+0x2 (pop %rbx): kzF+0x4 (ret)"}},
        {"saved in a frame slot, loaded from another",
         source("sub $16, %rsp\n mov %rbx, 8(%rsp)\n mov %rdi, %rbx\n mov (%rsp), %rbx\n add $16, %rsp\n ret"),
         {"a return with %rbx not restored in kzF: kzF+0x14 (ret)",
          "a return with %rbx not holding the caller's value in kzF, set at kzF+0xc (mov (%rsp), %rbx): kzF+0x14 (ret)"}},
        {"saved in a frame slot and loaded back",
         source("sub $16, %rsp\n mov %rbx, 8(%rsp)\n mov %rdi, %rbx\n mov 8(%rsp), %rbx\n add $16, %rsp\n ret"), {}},
        {"saved in another register and given back from it, with no call between",
         source("mov %rbx, %rax\n mov %rdi, %rbx\n add %rbx, %rsi\n mov %rax, %rbx\n push %r12\n mov %rbx, %r12\n"
                " mov %rdi, %rbx\n call kzG\n mov %r12, %rbx\n pop %r12\n ret"),
         {}},
        {"saved in a register a call changes", source("sub $8, %rsp\n mov %rbx, %r10\n mov %rdi, %rbx\n call kzG\n"
                                                      " mov %r10, %rbx\n add $8, %rsp\n ret"),
         {"a return with %rbx not holding the caller's value in kzF, set at kzF+0xf (mov %r10, %rbx): kzF+0x16 (ret)"}},
        {"given back by a load from its slot, the slot then dropped",
         source("push %rbx\n mov %rdi, %rbx\n call kzG\n mov (%rsp), %rbx\n add $8, %rsp\n ret"), {}},
        {"a frame pointer given back by leave", source("push %rbp\n mov %rsp, %rbp\n push %r12\n mov %rdi, %r12\n"
                                                       " call kzG\n mov -8(%rbp), %r12\n leave\n ret"),
         {}},
        {"written in a loop back to the function's start",
         source("1: test %esi, %esi\n jne 2f\n ret\n 2: mov %rdi, %rbx\n dec %esi\n jmp 1b"),
         {"a return with %rbx holding the caller's %rdi in kzF, set at kzF+0x5 (mov %rdi, %rbx): kzF+0x4 (ret)"}},
        {"given back in a loop back to the function's start",
         source("1: test %esi, %esi\n jne 2f\n ret\n 2: push %rbx\n mov %rdi, %rbx\n call kzG\n pop %rbx\n"
                " dec %esi\n jmp 1b"),
         {}},
        {"exchanged", source("xchg %rdi, %rbx\n ret"),
         {"a return with %rbx holding the caller's %rdi in kzF, set at kzF+0x0 (xchg %rdi, %rbx): kzF+0x3 (ret)"}},
        {"exchanged back, and the kernel's full barrier over its saved value",
         source("xchg %rdi, %rbx\n xchg %rdi, %rbx\n push %r13\n lock orq $0, (%rsp)\n pop %r13\n ret"), {}},
        {"moved conditionally", source("test %edi, %edi\n cmovne %rsi, %r15\n ret"),
         {"a return with %r15 holding the caller's %rsi in kzF, set at kzF+0x2 (cmovnz %rsi, %r15): kzF+0x6 (ret)"}},
        {"before a tail call", source("mov %rdi, %r12\n jmp kzG"),
         {"a tail call with %r12 holding the caller's %rdi in kzF, set at kzF+0x0 (mov %rdi, %r12): kzF+0x3 (jmp kzG)"}},
        {"given back before a tail call", source("push %r12\n mov %rdi, %r12\n call kzG\n pop %r12\n jmp kzG"), {}},
        // The kernel's flags have the compiler return through the return thunk.
        {"before a return through the return thunk", source("mov %rdi, %r12\n jmp __x86_return_thunk"),
         {"a return with %r12 holding the caller's %rdi in kzF, set at kzF+0x0 (mov %rdi, %r12): kzF+0x3 "
          "(jmp __x86_return_thunk)"}},
        {"a return through the return thunk with bytes still on the stack", source("push %rax\n jmp __x86_return_thunk"),
         {"a return with 8 bytes still on the stack in kzF: kzF+0x1 (jmp __x86_return_thunk)"}},
        // Where the stack is not back where the function was entered, the stack pointer's walk
        // alone names the return.
        {"a return with bytes on the stack", source("push %rbx\n mov %rdi, %rbx\n ret"),
         {"a return with 8 bytes still on the stack and %rbx not restored in kzF: kzF+0x4 (ret)"}},
    });
}

// Values moved along a chain of registers in a loop: each turn takes each value one register
// further, the loop walked once more for each. Walked again at most a bounded number of times: a
// function beyond the bound is named, not followed on (the stack pointer's walk, which no copy of
// it changes, follows it).
TEST(Values, TheWalkIsBounded) {
    std::string chain;
    for (const char* pair : {"%r14, %r15", "%r13, %r14", "%r12, %r13", "%r11, %r12", "%r10, %r11", "%r9, %r10",
                             "%r8, %r9", "%rdi, %r8", "%rsi, %rdi", "%rbp, %rsi", "%rbx, %rbp", "%rdx, %rbx",
                             "%rcx, %rdx", "%rax, %rcx"})
        chain += std::string(" mov ") + pair + "\n";
    Objects objects;
    const Judged judged =
        judge(objects.build(function("kzChained", "1:" + chain + " dec %eax\n jnz 1b\n ret")), {checkStack});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.of(Kind::kStackPointer),
              Details{"the registers' values not followed in kzChained (17 instructions walked more than " +
                      grouped(kVisitsPerInstruction) + " times each on average)"});
}

// More frame slots holding addresses of code or constants than the walk keeps (kKeptSlots): one let
// go is summed up with the others let go, which a load of a slot near them may read; not lost, so
// a store through it is refused still; a slot written again since holds what was written.
TEST(Values, SlotsBeyondThoseKeptAreNotLost) {
    // kzR's address spilled to the slot at 8(%rsp), then one more slot than are kept given addresses
    // of constants, then `then`, then the slot at 8(%rsp) loaded and stored through.
    auto spilled = [](const std::string& then) {
        std::string body = "sub $" + std::to_string(8 * (kKeptSlots + 3)) + ", %rsp\n lea kzR(%rip), %rax\n"
                           " mov %rax, 8(%rsp)\n";
        for (size_t k = 2; k < kKeptSlots + 3; ++k)
            body += " lea kzTable+" + std::to_string(k) + "(%rip), %rdx\n mov %rdx, " + std::to_string(8 * k) + "(%rsp)\n";
        return withData(body + then + " mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $" +
                        std::to_string(8 * (kKeptSlots + 3)) + ", %rsp\n ret");
    };
    Objects objects;
    const Judged judged = judge(objects.build(spilled("")), {checkStack});
    ASSERT_EQ(judged.why, "");
    const Details found = judged.of(Kind::kReference);
    ASSERT_EQ(found.size(), 1u) << judged.all();
    EXPECT_EQ(found[0].rfind("a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (lea kzR(%rip), %rax) "
                             "loaded, at kzF+0x",
                             0),
              0u)
        << judged.all();
    // Written again with a writable variable's address before it is loaded.
    const Judged again = judge(objects.build(spilled(" lea kzD(%rip), %rax\n mov %rax, 8(%rsp)\n")), {checkStack});
    ASSERT_EQ(again.why, "");
    EXPECT_EQ(again.of(Kind::kReference), Details{}) << again.all();
    EXPECT_EQ(again.of(Kind::kStackPointer), Details{}) << again.all();
}

// Compiled by GCC and by clang as the driver's kernel code: the slips (a pointer the compiler
// cannot see through, made so by an empty asm, since a store into a const object is undefined and
// the compilers drop it) refused in each function; the harmless forms beside them pass.
TEST(Values, CompiledSlipsAndHarmlessForms) {
    const char* source = R"code(
#include <stddef.h>
extern "C" const int kzConstant[4] = {1, 2, 3, 4};
extern "C" int kzWritable[4];
extern "C" int kzOther[4];
extern "C" void kzOpaque();
extern "C" __attribute__((cold, noinline)) void kzReport(int);
template <typename T>
T* hidden(const T* pointer) {
    T* seen = const_cast<T*>(pointer);
    asm("" : "+r"(seen));
    return seen;
}
// Kept in a frame slot across a call.
extern "C" void kzSlipSpilled(int value) {
    int* volatile kept = hidden(kzConstant);
    kzOpaque();
    *kept = value;
}
// An entry of a constant table of pointers to constants.
extern "C" const int* const kzPointers[2] = {kzConstant, kzConstant + 2};
extern "C" void kzSlipThroughTable(unsigned index, int value) { *hidden(kzPointers[index & 1]) = value; }
// memset's destination.
extern "C" void kzSlipCleared(size_t bytes) { __builtin_memset(hidden(kzConstant), 0, bytes); }
// Chosen on one path.
extern "C" void kzSlipChosen(int which, int value) {
    int* target = which != 0 ? hidden(kzConstant) : kzWritable;
    *target = value;
}
// Exchanged into another register, and pushed and popped into another, by inline assembly.
extern "C" void kzSlipExchanged(int value) {
    int* target;
    asm("xchg %1, %0" : "=&r"(target) : "r"(kzConstant));
    *target = value;
}
extern "C" void kzSlipPopped(int value) {
    int* target;
    asm("push %1\n\tpop %0" : "=&r"(target) : "r"(kzConstant));
    *target = value;
}
// An entry of a local array of pointers to constants, chosen by an index.
extern "C" void kzSlipLocalTable(unsigned index, int value) {
    int* local[2] = {hidden(kzConstant), hidden(kzConstant + 2)};
    asm("" : : "r"(local) : "memory");
    *local[index & 1] = value;
}
// A callee-saved register popped from another's value, behind the compiler's back.
extern "C" void kzSlipSwapped() { asm volatile("push %%rdx\n\tpop %%rbp" ::: "memory"); }
// The harmless forms: a writable variable's address kept across a call, chosen, copied; a constant
// table's pointers to writable data; copies from constants; callee-saved registers given back.
extern "C" void kzSpilled(int value) {
    int* volatile kept = kzWritable;
    kzOpaque();
    *kept = value;
}
extern "C" int* const kzWritablePointers[2] = {kzWritable, kzOther};
extern "C" void kzThroughTable(unsigned index, int value) { *kzWritablePointers[index & 1] = value; }
extern "C" void kzChosen(int which, int value) {
    int* target = which != 0 ? kzOther : kzWritable;
    *target = value + kzConstant[which & 3];
}
// Local arrays side by side: one of names, one of writable variables' addresses, each chosen from
// by an index (more names than the walk keeps slots).
extern "C" void kzLocalTables(int n, int value) {
    const char* names[20];
    for (int k = 0; k < 20; ++k) names[k] = (n >> k) & 1 ? "x" : "y";
    int* writable[2] = {kzWritable, kzOther};
    asm("" : : "r"(writable), "r"(names) : "memory");
    kzReport(names[n & 15][0]);
    *writable[n & 1] = value;
}
extern "C" void kzCopied(int* into, size_t count) { __builtin_memcpy(into, kzConstant, count * sizeof(int)); }
extern "C" int kzKept(int a, int b) {
    int sum = 0;
    for (int i = 0; i < a; ++i) {
        kzOpaque();
        sum += kzConstant[(i + b) & 3];
    }
    if (__builtin_expect(sum > 1000, 0)) kzReport(sum + a * b);
    return sum;
}
)code";
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        const bool gcc = tool == Tool::kGcc;
        SCOPED_TRACE(gcc ? "gcc" : "clang");
        const Judged judged = judge(objects.build(source, tool, gcc ? "gcc" : "clang"), {checkStack},
                                    objects.path(gcc ? "gcc.ci" : "clang.su"));
        ASSERT_EQ(judged.why, "");
        for (const char* slip : {"kzSlipSpilled", "kzSlipThroughTable", "kzSlipCleared", "kzSlipChosen",
                                 "kzSlipExchanged", "kzSlipPopped", "kzSlipLocalTable"})
            EXPECT_TRUE(judged.has(Kind::kReference, std::string(", at ") + slip + "+0x")) << slip << "\n" << judged.all();
        EXPECT_TRUE(judged.has(Kind::kStackPointer, "a return with %rbp holding the caller's %rdx in kzSlipSwapped, set at "
                                                    "kzSlipSwapped+0x1 (pop %rbp): kzSlipSwapped+0x2 ("))
            << judged.all();
        // Each slip once; nothing else.
        EXPECT_EQ(judged.of(Kind::kReference).size(), 7u) << judged.all();
        EXPECT_EQ(judged.of(Kind::kStackPointer).size(), 1u) << judged.all();
    }
}

}  // namespace
}  // namespace objcheck::testing
