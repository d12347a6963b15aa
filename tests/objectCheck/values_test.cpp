// What registers and frame slots hold along each function's flow (its cold parts with it), walked
// by the stack's family: an address of code or constants is refused at a store through it and at
// a call that writes through it, whatever route it took there; a callee-saved register must hold
// the caller's value wherever the flow leaves the function.
#include <string>
#include <tuple>
#include <vector>

#include "tests/objectCheck/objects.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/flow.h"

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

// kzTable's first bytes copied into a local array by rep movsl, %rcx as `count` leaves it; the
// array's entry at `loaded` loaded and stored through.
std::string repeatedCopy(const std::string& count, const std::string& loaded = "(%rsp)") {
    return withData("sub $24, %rsp\n lea kzTable(%rip), %rsi\n mov %rsp, %rdi\n " + count + "\n rep movsl\n mov " + loaded +
                    ", %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret");
}

// A writable variable's address stored into a local array of two entries at (%rsp), a constant's
// at `constantAt`, the index bounded by `bound`; the first array read by a masked index and at its
// second entry, each stored through.
std::string twoArrays(const std::string& bound, const std::string& constantAt) {
    return withData("sub $40, %rsp\n " + bound + "\n and $1, %rsi\n lea kzD(%rip), %rax\n mov %rax, (%rsp,%rdx,8)\n"
                    " lea kzR(%rip), %rax\n mov %rax, " + constantAt + "\n mov (%rsp,%rsi,8), %rcx\n movl $1, (%rcx)\n"
                    " mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $40, %rsp\n ret");
}

struct Case {
    const char* what;
    std::string source;
    Details expected;  // the findings of the kind; none: the form passes
    // The findings of the other classes the walks of registers and of the stack pointer report,
    // as "KEY: DETAIL"; none by default.
    Details others = {};
};

// Each case assembled and judged by the stack's family (without figures, which the frame check
// names): exactly the expected findings of the kind, and of the other classes of the walks.
void expectFindings(Kind kind, const std::vector<Case>& cases) {
    Objects objects;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Judged judged = judge(objects.build(c.source), {checkStack});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(judged.of(kind), c.expected) << judged.all();
        Details others;
        for (const Kind other : {Kind::kStore, Kind::kStackPointer, Kind::kCalleeSaved})
            if (other != kind)
                for (const std::string& detail : judged.of(other))
                    others.push_back(std::string(findingClass(other).key) + ": " + detail);
        EXPECT_EQ(others, c.others) << judged.all();
    }
}

// An address of constants or code reaches a store however it travels: each route, refused, beside
// its harmless twin (the same route with an address of writable data, or the address gone), which
// passes.
TEST(Values, AnAddressOfCodeOrConstantsReachesAStoreByEveryRoute) {
    expectFindings(Kind::kStore, {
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
        // GCC keeps a value across a call of a function of the object in a caller-saved register
        // the callee does not change (its interprocedural register allocation).
        {"kept across a call in a register the callee does not change",
         withData("lea kzR(%rip), %rcx\n call kzKeeps\n movl $1, (%rcx)\n ret") + function("kzKeeps", "mov $1, %eax\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rcx) loaded, at kzF+0xc "
          "(movl $0x1, (%rcx))"}},
        {"in a register the callee changes, or a function it calls may",
         withData("lea kzR(%rip), %rcx\n call kzChanges\n movl $1, (%rcx)\n lea kzR(%rip), %rcx\n call kzCalls\n"
                  " movl $1, (%rcx)\n ret") +
             function("kzChanges", "xor %ecx, %ecx\n ret") + function("kzCalls", "jmp kzOutside"),
         {}},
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
        // Half of it written over, the slot holds the other half of the address still, which a
        // load of the slot gives as one (changed); written over whole, none.
        {"half of the slot written over", withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n"
                                                   " movl $0, 12(%rsp)\n mov 8(%rsp), %rcx\n"
                                                   " movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x1d "
          "(movl $0x1, (%rcx))"}},
        {"the slot written over whole before it is loaded",
         withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n movq $0, 8(%rsp)\n mov 8(%rsp), %rcx\n"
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
         {"a store into read-only .rodata (kzTable) through %rcx, which kzF+0x13 (rep movsq) loaded, at kzF+0x1b "
          "(movl $0x1, (%rcx))"}},
        // (GCC's -Os copies a local array's initialiser so: mov $8, %ecx; mov $.rodata, %rsi; rep
        // movsl. A count known writes each slot it covers whole with what the source holds there, a
        // count not known any slot from the destination up with what any of the source holds.)
        {"copied by rep movs of a count known, over a constant table's writable entry",
         repeatedCopy("mov $2, %ecx"), {}},
        {"copied by rep movs of a count known, the writable entry loaded", repeatedCopy("mov $4, %ecx"), {}},
        {"copied by rep movs of a count known, the entry past the writable one loaded",
         repeatedCopy("mov $4, %ecx", "8(%rsp)"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x13 (rep movsd) loaded, at kzF+0x1a "
          "(movl $0x1, (%rcx))"}},
        {"copied by rep movs of a count not known", repeatedCopy("mov %edx, %ecx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x10 (rep movsd) loaded, at kzF+0x16 "
          "(movl $0x1, (%rcx))"}},
        {"copied by rep movs of a count known on one path",
         repeatedCopy("mov $2, %ecx\n test %edi, %edi\n jz 1f\n mov $4, %ecx\n 1:"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x1c (rep movsd) loaded, at kzF+0x22 "
          "(movl $0x1, (%rcx))"}},
        // Two local arrays of two entries, each indexed within them (an index masked), or the
        // second's index reaching into the first; an index not known counts up from where the
        // displacement starts it.
        {"a writable variable's address in a local array; a constant's in the array above it",
         twoArrays("and $1, %rdx", "16(%rsp,%rdx,8)"), {}},
        {"the constant's stored by an index that reaches into the first array", twoArrays("and $1, %rdx", "8(%rsp,%rdx,8)"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x17 (lea kzR(%rip), %rax) loaded, at kzF+0x27 "
          "(movl $0x1, (%rcx))",
          "a store into read-only .rodata (kzR) through %rcx, which kzF+0x17 (lea kzR(%rip), %rax) loaded, at kzF+0x32 "
          "(movl $0x1, (%rcx))"}},
        {"the constant's stored by an index not known, above the first array", twoArrays("", "16(%rsp,%rdx,8)"), {}},
        {"the constant's stored by an index not known, from within the first array", twoArrays("", "8(%rsp,%rdx,8)"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x13 (lea kzR(%rip), %rax) loaded, at kzF+0x23 "
          "(movl $0x1, (%rcx))",
          "a store into read-only .rodata (kzR) through %rcx, which kzF+0x13 (lea kzR(%rip), %rax) loaded, at kzF+0x2e "
          "(movl $0x1, (%rcx))"}},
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
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x7 (lea kzR(%rip), %rcx) loaded on one path (another path gives another"
          " value), at kzF+0x14 "
          "(movl $0x1, (%rax))"}},
        {"a conditional move between two writable variables",
         withData("lea kzD(%rip), %rax\n lea kzW(%rip), %rcx\n test %edi, %edi\n cmovne %rcx, %rax\n movl $1, (%rax)\n"
                  " ret"),
         {}},
        {"taken on one path of two", withData("test %edi, %edi\n jz 1f\n lea kzR(%rip), %rax\n jmp 2f\n"
                                              " 1: lea kzD(%rip), %rax\n 2: movq %rdx, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x4 (lea kzR(%rip), %rax) loaded on one path (another path gives another"
          " value), at kzF+0x14 "
          "(mov %rdx, (%rax))"}},
        {"moved on one path of two", withData("lea kzR(%rip), %rax\n test %edi, %edi\n jz 1f\n add $4, %rax\n"
                                              " 1: movl $0, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded on one path (another path gives another"
          " value), at kzF+0xf "
          "(movl $0x0, (%rax))"}},
        {"moved along a loop", withData("lea kzR(%rip), %rax\n 1: movb $0, (%rax)\n add $1, %rax\n dec %ecx\n jnz 1b\n"
                                        " ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded on one path (another path gives another"
          " value), at kzF+0x7 "
          "(movb $0x0, (%rax))"}},
        {"a register added", withData("lea kzR(%rip), %rax\n add %rdx, %rax\n movb $0, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0xa "
          "(movb $0x0, (%rax))"}},
        {"an index added by lea", withData("lea kzR(%rip), %rax\n lea (%rdx,%rax), %rcx\n movb $0, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0xb "
          "(movb $0x0, (%rcx))"}},
        {"added as an immediate", withData("xor %eax, %eax\n add $kzR, %rax\n movl $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x2 (add $kzR, %rax) loaded, at kzF+0x8 "
          "(movl $0x1, (%rax))"}},
        {"a writable variable's address added as an immediate",
         withData("xor %eax, %eax\n add $kzD, %rax\n movl $1, (%rax)\n ret"), {}},
        // A store's index added whole is as much its address as its base.
        {"the store's index", withData("lea kzR(%rip), %rax\n movl $1, (%rdi,%rax,1)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x7 "
          "(movl $0x1, (%rdi,%rax,1))"}},
        {"the store's index, its base a writable variable's address",
         withData("lea kzD(%rip), %rcx\n lea kzR(%rip), %rax\n movl $1, (%rcx,%rax,1)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x7 (lea kzR(%rip), %rax) loaded, at kzF+0xe "
          "(movl $0x1, (%rcx,%rax,1))"}},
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
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzPointers(,%rdi,8), %rcx) loaded, or "
          "into read-only .rodata (kzTable), at kzF+0x8 (movl $0x1, (%rcx))"}},
        {"a constant table's entry by an index through a register",
         withData("lea kzPointers(%rip), %rax\n mov (%rax,%rdi,8), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (mov (%rax,%rdi,8), %rcx) loaded, or into "
          "read-only .rodata (kzTable), at kzF+0xb (movl $0x1, (%rcx))"}},
        // By its offset, an entry that points to writable data or is none.
        {"a constant table's entries that point to writable data or are none",
         withData("lea kzTable(%rip), %rax\n mov (%rax), %rcx\n movl $1, (%rcx)\n mov 16(%rax), %rcx\n movl $1, (%rcx)\n"
                  " ret"),
         {}},
        // By an index, an entry of a table of structures: any pointer at an offset it reaches,
        // whatever lies between them.
        {"a table of structures' entry by an index", withData("mov kzTable(,%rdi,8), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzTable(,%rdi,8), %rcx) loaded, at "
          "kzF+0x8 (movl $0x1, (%rcx))"}},
        // A writable object holds what it was given in data and every store into it.
        {"a writable table's entry, as the data gives it", withData("mov kzWritableTable(%rip), %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzWritableTable(%rip), %rcx) loaded, "
          "at kzF+0x7 (movl $0x1, (%rcx))"}},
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

// A store into a local array through a form of frame address: `make` and `store` storing the address
// in %rax into it; `anywhere` where the address may point to any slot of the frame.
struct FrameForm {
    const char* what;
    std::string make, store;
    bool anywhere = false;
};

// Each form in a frame of 56 bytes (after `prefix`), refused where it stores kzR's address and the
// entry at `entry`(%rsp), which the store reaches, is loaded and stored through; passed where it
// stores kzD's, and (but where it may point anywhere) where the local object at `apart`(%rsp) (its
// address taken), which it does not reach, is loaded.
void expectFrameForms(const std::vector<FrameForm>& forms, const std::string& prefix, int entry, int apart) {
    auto local = [&](const FrameForm& form, const std::string& stored, const std::string& other, int loaded) {
        return withData("sub $56, %rsp\n " + prefix + other + "lea " + stored + "(%rip), %rax\n " + form.make + "\n " +
                        form.store + "\n mov " + std::to_string(loaded) +
                        "(%rsp), %rcx\n movl $1, (%rcx)\n add $56, %rsp\n ret");
    };
    const std::string taken = "lea " + std::to_string(apart) + "(%rsp), %r10\n ";
    Objects objects;
    for (const FrameForm& form : forms) {
        SCOPED_TRACE(form.what);
        const Judged refused = judge(objects.build(local(form, "kzR", "", entry)), {checkStack});
        ASSERT_EQ(refused.why, "");
        EXPECT_TRUE(refused.has(Kind::kStore, "a store into read-only .rodata (kzR) through %rcx, which kzF+0x")) << refused.all();
        EXPECT_EQ(refused.of(Kind::kStore).size(), 1u) << refused.all();
        for (const auto& [stored, other, loaded] :
             {std::tuple<const char*, std::string, int>{"kzD", "", entry}, {"kzR", taken, apart}}) {
            if (form.anywhere && loaded == apart) continue;
            const Judged passed = judge(objects.build(local(form, stored, other, loaded)), {checkStack});
            ASSERT_EQ(passed.why, "");
            EXPECT_EQ(passed.of(Kind::kStore), Details{}) << stored << " " << loaded << "\n" << passed.all();
        }
    }
}

// kzR's (or kzD's) address at 8(%rsp), then `then`; the entry through %rcx loaded and stored through.
std::string loadedThrough(const std::string& stored, const std::string& then) {
    return withData("sub $40, %rsp\n lea " + stored + "(%rip), %rax\n mov %rax, 8(%rsp)\n " + then +
                    "\n movl $1, (%rcx)\n add $40, %rsp\n ret");
}

// A register added to the stack pointer or to a copy of it (lea with an index, add of a register;
// the copy moved, copied or spilled first, or the sum moved after) makes an address at an offset
// not known from there up (a number the walk does not know counts up: an index): a store through it
// reaches any slot from there up to the frame's top, a load through it reads any, a string
// instruction's too; given to a call, the callee writes anywhere from there up, a fill clears no
// slot surely. Each refused beside its twins: a writable variable's address stored, or a local
// object below where it starts loaded.
TEST(Values, AFrameAddressWithARegisterAdded) {
    // A local array from 16(%rsp), below it at 8(%rsp) another local object; `make` leaving in %rcx
    // an address into the array; another entry, at 32(%rsp), loaded.
    expectFrameForms({
        {"lea with an index", "lea 16(%rsp,%rdx,8), %rcx", "mov %rax, (%rcx)"},
        {"a register added to a copy", "lea 16(%rsp), %rcx\n add %rdx, %rcx", "mov %rax, (%rcx)"},
        {"a copy moved and copied, then a register added", "lea 24(%rsp), %rsi\n mov %rsi, %rcx\n add %rdx, %rcx",
         "mov %rax, (%rcx)"},
        {"an index added, then moved by a number", "lea 16(%rsp,%rdx,8), %rcx\n add $24, %rcx", "mov %rax, -24(%rcx)"},
        {"an index added, then moved along a loop (joined with itself)", "lea 16(%rsp,%rdx,8), %rcx\n 1:",
         "mov %rax, (%rcx)\n add $8, %rcx\n cmp %rdi, %rcx\n jne 1b"},
        {"a register added along a loop (joined with the copy it was added to)", "lea 16(%rsp), %rcx\n 1:",
         "mov %rax, (%rcx)\n add %rdx, %rcx\n dec %edi\n jnz 1b"},
        {"spilled and loaded back",
         "lea 16(%rsp,%rdx,8), %rsi\n mov %rsi, 48(%rsp)\n xor %esi, %esi\n mov 48(%rsp), %rcx", "mov %rax, (%rcx)"},
        {"the store's index added whole to a copy", "lea 16(%rsp), %rcx", "mov %rax, (%rdx,%rcx)"},
        {"a number from memory added to a copy", "lea 16(%rsp), %rcx\n add (%rsi), %rcx", "mov %rax, (%rcx)"},
        {"a string instruction's destination", "lea 16(%rsp,%rdx,8), %rdi", "stosq"},
    }, "", 32, 8);
    // An address into the array at (%rsp) made on one path, the other object's at 24(%rsp) on the
    // other: a load reads either's.
    const std::string joined = "test %edi, %edi\n jz 1f\n lea (%rsp,%rdx,8), %rcx\n jmp 2f\n 1: lea 24(%rsp), %rcx\n"
                               " 2: mov (%rcx), %rcx";
    // A function of the object that writes kzR's address (or kzD's) through its first argument.
    auto writer = [](const std::string& stored) {
        return function("kzPut", "lea " + stored + "(%rip), %rax\n mov %rax, (%rdi)\n ret");
    };
    auto given = [](const std::string& call) {
        return withData("sub $40, %rsp\n lea (%rsp,%rdx,8), %rdi\n call " + call +
                        "\n mov 16(%rsp), %rcx\n movl $1, (%rcx)\n add $40, %rsp\n ret");
    };
    // An address into the array from 16(%rsp) given to a function of the object that gives it back,
    // STORED's address stored through what it gives; the entry at `loaded`(%rsp) loaded and stored
    // through (at 8(%rsp), another local object).
    auto givenBack = [](const std::string& stored, int loaded) {
        return withData("sub $56, %rsp\n lea 8(%rsp), %r10\n lea 16(%rsp,%rdx,8), %rdi\n call kzSame\n lea " + stored +
                        "(%rip), %rcx\n mov %rcx, (%rax)\n mov " + std::to_string(loaded) +
                        "(%rsp), %rcx\n movl $1, (%rcx)\n add $56, %rsp\n ret") +
               function("kzSame", "mov %rdi, %rax\n ret");
    };
    // kzR's address at (%rsp), the array's start, then a fill of 8 bytes through `destination`; the
    // entry loaded and stored through.
    auto filled = [](const std::string& destination) {
        return withData("sub $40, %rsp\n lea kzR(%rip), %rax\n mov %rax, (%rsp)\n " + destination +
                        "\n xor %esi, %esi\n mov $8, %edx\n call memset\n mov (%rsp), %rcx\n movl $1, (%rcx)\n"
                        " add $40, %rsp\n ret");
    };
    expectFindings(Kind::kStore, {
        {"loaded through lea with an index", loadedThrough("kzR", "lea (%rsp,%rdx,8), %rcx\n mov (%rcx), %rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x17 "
          "(movl $0x1, (%rcx))"}},
        {"loaded through a register added to a copy",
         loadedThrough("kzR", "mov %rsp, %rcx\n add %rdx, %rcx\n mov 8(%rcx), %rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x1a "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address loaded through lea with an index",
         loadedThrough("kzD", "lea (%rsp,%rdx,8), %rcx\n mov (%rcx), %rcx"), {}},
        {"loaded through the array's address or another object's", loadedThrough("kzR", joined),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x22 "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address loaded through either", loadedThrough("kzD", joined), {}},
        {"written anywhere in the array by a callee", given("kzPut") + writer("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzPut+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x12 "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address written by a callee", given("kzPut") + writer("kzD"), {}},
        {"given back by a callee, stored through", givenBack("kzR", 32),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x13 (lea kzR(%rip), %rcx) loaded, at kzF+0x22 "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address stored through what a callee gave back", givenBack("kzD", 32), {}},
        {"another local object than the one given", givenBack("kzR", 8), {}},
        {"a fill at an offset not known", filled("lea (%rsp,%rdx,8), %rdi"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x23 "
          "(movl $0x1, (%rcx))"}},
        {"a fill of the entry", filled("mov %rsp, %rdi"), {}},
    });
}

// A register taken off a frame address (subtracted from a copy of the stack pointer, or an index
// that holds a number taken off: negated) makes an address at an offset not known from there down:
// a store through it reaches any slot from there down to the frame's lowest, a load reads any, and
// a callee given it writes anywhere from its lowest up. Copied, spilled or moved by a number, it
// stays so. What may be negative as well as positive taken off or added (a difference of
// registers, an int negated and sign-extended, an index negated on one path alone, a register
// added back) makes an address anywhere in the frame. Each refused beside its twins: a writable
// variable's address stored, or a local object above where it points loaded.
TEST(Values, AFrameAddressWithARegisterTakenOff) {
    // A local array from 8(%rsp) to 32(%rsp), its start's address taken, above it from 40(%rsp)
    // another local object; `make` and `store` storing below 32(%rsp) by an amount in %rdx; the
    // array's first entry loaded.
    expectFrameForms({
        {"a register subtracted from a copy", "lea 32(%rsp), %rcx\n sub %rdx, %rcx", "mov %rax, -8(%rcx)"},
        {"a copy copied, then a register subtracted", "lea 32(%rsp), %rsi\n mov %rsi, %rcx\n sub %rdx, %rcx",
         "mov %rax, -8(%rcx)"},
        {"a register subtracted from the stack pointer's copy, then moved by a number",
         "mov %rsp, %rcx\n sub %rdx, %rcx\n add $24, %rcx", "mov %rax, (%rcx)"},
        {"spilled and loaded back", "lea 32(%rsp), %rcx\n sub %rdx, %rcx\n mov %rcx, 48(%rsp)\n xor %ecx, %ecx\n mov 48(%rsp), %rcx",
         "mov %rax, -8(%rcx)"},
        {"a number from a slot subtracted from a copy", "mov %rdx, 48(%rsp)\n lea 32(%rsp), %rcx\n sub 48(%rsp), %rcx",
         "mov %rax, -8(%rcx)"},
        {"a register subtracted, then an index", "lea 32(%rsp), %rcx\n sub %rdx, %rcx", "mov %rax, -8(%rcx,%rdi,8)", true},
        {"a register subtracted, then one added", "lea 32(%rsp), %rcx\n sub %rdx, %rcx\n add %rdi, %rcx",
         "mov %rax, -8(%rcx)", true},
        {"walked up along a loop to where it pointed", "lea 32(%rsp), %rsi\n mov %rsi, %rcx\n sub %rdx, %rcx\n lea -8(%rcx), %rcx\n 1:",
         "mov %rax, (%rcx)\n add $8, %rcx\n cmp %rsi, %rcx\n jne 1b", true},
        {"walked down along a loop", "lea 32(%rsp), %rcx\n sub %rdx, %rcx\n 1:",
         "sub $8, %rcx\n mov %rax, (%rcx)\n dec %edi\n jnz 1b"},
        {"a negated index", "neg %rdx", "mov %rax, 24(%rsp,%rdx,8)"},
        {"an index scaled, then negated", "shl $3, %rdx\n neg %rdx", "mov %rax, 24(%rsp,%rdx,1)"},
        {"an index negated, then scaled", "neg %rdx\n shl $3, %rdx", "mov %rax, 24(%rsp,%rdx,1)"},
        {"an index taken off a number", "mov $-8, %rcx\n sub %rdx, %rcx", "mov %rax, 32(%rsp,%rcx,1)"},
        {"a difference of registers as an index", "sub %rdx, %rdi", "mov %rax, 24(%rsp,%rdi,8)", true},
        {"an int negated, then sign-extended", "neg %edx\n movslq %edx, %rdx", "mov %rax, 32(%rsp,%rdx,8)", true},
        {"an int difference sign-extended by cltq",
         "mov %rax, %rsi\n mov %edx, %eax\n sub %edi, %eax\n cltq\n mov %rax, %rdx\n mov %rsi, %rax",
         "mov %rax, 32(%rsp,%rdx,8)", true},
        {"a negated index spilled and loaded back", "neg %rdx\n mov %rdx, 48(%rsp)\n xor %edx, %edx\n mov 48(%rsp), %rdx",
         "mov %rax, 24(%rsp,%rdx,8)"},
        {"an index negated on one path", "test %edi, %edi\n jz 1f\n neg %rdx\n 1:", "mov %rax, 24(%rsp,%rdx,8)", true},
        {"an index negated by a choice", "mov %rdx, %rcx\n neg %rcx\n test %edi, %edi\n cmovnz %rcx, %rdx",
         "mov %rax, 24(%rsp,%rdx,8)", true},
        {"a negated index in a lea", "neg %rdx\n lea 24(%rsp,%rdx,8), %rcx", "mov %rax, (%rcx)"},
        {"a negated register added to the stack pointer, then moved by a number", "neg %rdx\n add %rsp, %rdx\n add $24, %rdx",
         "mov %rax, (%rdx)"},
        {"a negated register with a copy added whole", "neg %rdx\n lea 24(%rsp), %rcx", "mov %rax, (%rdx,%rcx)"},
    }, "lea 8(%rsp), %r11\n ", 8, 40);
    // An address below 32(%rsp) given to a function of the object that writes STORED's address
    // through its first argument; the entry at 8(%rsp) loaded and stored through.
    auto given = [](const std::string& stored) {
        return withData("sub $40, %rsp\n lea 32(%rsp), %rdi\n sub %rdx, %rdi\n call kzPut\n mov 8(%rsp), %rcx\n"
                        " movl $1, (%rcx)\n add $40, %rsp\n ret") +
               function("kzPut", "lea " + stored + "(%rip), %rax\n mov %rax, -8(%rdi)\n ret");
    };
    // kzR's address stored through an index from 8(%rsp), after `negated` through a negated index
    // there; 24(%rsp) loaded and stored through.
    auto past = [](const std::string& negated) {
        return withData("sub $40, %rsp\n lea kzR(%rip), %rax\n neg %rdx\n " + negated + "\n mov %rax, 8(%rsp,%rdi,8)\n"
                        " mov 24(%rsp), %rcx\n movl $1, (%rcx)\n add $40, %rsp\n ret");
    };
    expectFindings(Kind::kStore, {
        {"loaded through a register subtracted", loadedThrough("kzR", "lea 32(%rsp), %rcx\n sub %rdx, %rcx\n mov -8(%rcx), %rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x1c "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address loaded through a register subtracted",
         loadedThrough("kzD", "lea 32(%rsp), %rcx\n sub %rdx, %rcx\n mov -8(%rcx), %rcx"), {}},
        {"loaded through a negated index", loadedThrough("kzR", "neg %rdx\n mov 24(%rsp,%rdx,8), %rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x18 "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address loaded through a negated index",
         loadedThrough("kzD", "neg %rdx\n mov 24(%rsp,%rdx,8), %rcx"), {}},
        // (Where a negated index lies without it starts no local object: an index from the array's
        // start reaches past it.)
        {"stored through an index past a lea of a negated index", past("lea 24(%rsp,%rdx,8), %rsi"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x1d "
          "(movl $0x1, (%rcx))"}},
        {"stored through an index past a store through a negated index", past("movq $0, 24(%rsp,%rdx,8)"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x21 "
          "(movl $0x1, (%rcx))"}},
        {"written below it by a callee", given("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzPut+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x16 "
          "(movl $0x1, (%rcx))"}},
        {"a writable variable's address written below it by a callee", given("kzD"), {}},
    });
    // kzR's address stored into a local array from 16(%rsp) by an index in %rcx that `index` makes
    // of a number less another masked; the local object below it, at 8(%rsp), loaded and stored
    // through. Where the difference cannot go below zero (clang's unrolled loop over an array's tail:
    // mov $4, %ecx; sub %rax, %rcx) it counts up from the array's start; where it can, below it (in
    // 32 bits, it wraps far above it).
    auto counted = [](const std::string& index) {
        return withData("sub $56, %rsp\n lea 8(%rsp), %r11\n lea 16(%rsp), %r10\n lea kzR(%rip), %rax\n " + index +
                        "\n mov %rax, 16(%rsp,%rcx,8)\n mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $56, %rsp\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a number less an index masked within it", counted("and $3, %edx\n mov $3, %ecx\n sub %rdx, %rcx"), {}},
        {"in 32 bits", counted("and $3, %edx\n mov $3, %ecx\n sub %edx, %ecx"), {}},
        {"in 64 bits", counted("and $3, %rdx\n mov $3, %rcx\n sub %rdx, %rcx"), {}},
        {"copies of each", counted("and $3, %edx\n mov %edx, %esi\n mov $3, %r8d\n mov %r8, %rcx\n sub %rsi, %rcx"), {}},
        {"a number less an index masked past it", counted("and $3, %edx\n mov $2, %ecx\n sub %rdx, %rcx"), 
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0xe (lea kzR(%rip), %rax) loaded, at kzF+0x2a "
          "(movl $0x1, (%rcx))"}},
        // (In 32 bits it wraps: a number far above the array, which no slot below it meets.)
        {"past it in 32 bits", counted("and $3, %edx\n mov $2, %ecx\n sub %edx, %ecx"), {}},
        {"an index masked on one path", counted("mov $3, %ecx\n test %edi, %edi\n jz 1f\n and $3, %edx\n 1: sub %rdx, %rcx"), 
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0xe (lea kzR(%rip), %rax) loaded, at kzF+0x2e "
          "(movl $0x1, (%rcx))"}},
        {"the low half of a number past 32 bits less an index masked",
         counted("and $3, %edx\n movabs $0x100000002, %rsi\n mov %esi, %ecx\n sub %rdx, %rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0xe (lea kzR(%rip), %rax) loaded, at kzF+0x31 "
          "(movl $0x1, (%rcx))"}},
        {"a number relocated less an index masked", counted("and $3, %edx\n mov $kzR, %ecx\n sub %rdx, %rcx"), 
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0xe (lea kzR(%rip), %rax) loaded, at kzF+0x2a "
          "(movl $0x1, (%rcx))"}},
    });
}

// A local array of structures written along a loop, its entries from a masked index to the last: by
// a pointer moved by the entry's size (GCC -O2: shl $4; add %rsp; movq $name, -0x8(%rax)), or by an
// index scaled to it (GCC -Os: movq $name, (%rsp,%rcx) beside mov %esi, 0x8(%rsp,%rcx)); then the
// last entry's name and one chosen by the first entry's id written through. A constant's address
// written there is refused at both, a writable variable's passes. And records filled by a loop
// through a pointer walked by 24 bytes from the stack pointer, one record's fields read by its
// masked index: its buffer (where the loop wrote writable data alone) passes, its label (a constant)
// is refused: each field is what was written at its offsets, not what any slot of the array holds.
TEST(Values, LocalArraysOfStructuresByStride) {
    // Entries of 16 bytes at (%rsp), writable names first; the loop storing STORED's address.
    auto moved = [](const std::string& stored) {
        return withData("sub $0x48, %rsp\n mov %rdi, %rdx\n and $3, %edx\n lea 0x40(%rsp), %rcx\n lea kzW(%rip), %r8\n"
                        " mov %r8, 0x8(%rsp)\n mov %r8, 0x18(%rsp)\n mov %r8, 0x28(%rsp)\n mov %r8, 0x38(%rsp)\n"
                        " mov %rdx, %rax\n shl $4, %rax\n add %rsp, %rax\n 1: mov %edx, (%rax)\n add $0x10, %rax\n lea " +
                        stored + "(%rip), %r9\n mov %r9, -0x8(%rax)\n add $1, %edx\n cmp %rcx, %rax\n jne 1b\n"
                        " mov 0x38(%rsp), %rax\n movb $1, (%rax)\n mov (%rsp), %eax\n and $3, %eax\n shl $4, %rax\n"
                        " mov 0x8(%rsp,%rax,1), %rax\n movb $1, (%rax)\n add $0x48, %rsp\n ret");
    };
    auto indexed = [](const std::string& stored) {
        return withData("sub $0x48, %rsp\n lea kzW(%rip), %r8\n mov %r8, (%rsp)\n mov %r8, 0x10(%rsp)\n mov %r8, 0x20(%rsp)\n"
                        " mov %r8, 0x30(%rsp)\n mov %rdi, %rdx\n and $3, %edx\n 1: mov %rdx, %rcx\n shl $4, %rcx\n movq $" +
                        stored + ", (%rsp,%rcx,1)\n mov %esi, 0x8(%rsp,%rcx,1)\n inc %rdx\n cmp $4, %rdx\n jne 1b\n"
                        " mov 0x30(%rsp), %rax\n movb $1, (%rax)\n mov 0x8(%rsp), %eax\n and $3, %eax\n shl $4, %rax\n"
                        " mov (%rsp,%rax,1), %rax\n movb $1, (%rax)\n add $0x48, %rsp\n ret");
    };
    // Four records of { label, buffer, count } cleared by rep stos, filled by GCC -O2's loop, then
    // written through `field` of one of them at its count.
    auto records = [](const std::string& field) {
        return withData("sub $0x68, %rsp\n mov %rdi, %r8\n mov $0xc, %ecx\n xor %eax, %eax\n mov %rsp, %rdx\n mov %rdx, %rdi\n"
                        " rep stosq\n mov %rdx, %rdi\n 1: lea kzW(%rip), %rdx\n mov %rax, 0x10(%rdi)\n add $1, %rax\n"
                        " add $0x18, %rdi\n lea kzR(%rip), %r9\n mov %r9, -0x18(%rdi)\n mov %rdx, -0x10(%rdi)\n cmp $4, %rax\n"
                        " jne 1b\n mov %r8, %rdi\n and $3, %edi\n lea (%rdi,%rdi,2), %rax\n shl $3, %rax\n mov " + field +
                        "(%rsp,%rax,1), %rcx\n mov 0x10(%rsp,%rax,1), %rdx\n mov %sil, (%rcx,%rdx,1)\n add $0x68, %rsp\n"
                        " ret");
    };
    // Six records of { tag, data, name } cleared by rep stos, filled as GCC's -Os writes it: a pointer
    // stepped by their size beside a counter of 32 bits compared with their count; a field at
    // `field` then written through (an entry's, or a local's above them holding a writable
    // variable's address).
    auto counted = [](const std::string& field) {
        return withData("sub $0xb8, %rsp\n lea kzW(%rip), %rax\n mov %rax, 0xa8(%rsp)\n mov %rdi, %r8\n mov $0x24, %ecx\n"
                        " xor %eax, %eax\n lea 0x8(%rsp), %rdx\n mov %rdx, %rdi\n rep stosl\n mov %rdx, %rdi\n"
                        " 1: lea kzW(%rip), %rdx\n mov %eax, (%rdi)\n inc %eax\n add $0x18, %rdi\n movq $kzR, -0x8(%rdi)\n"
                        " mov %rdx, -0x10(%rdi)\n cmp $0x6, %eax\n jne 1b\n mov " + field + "(%rsp), %rax\n"
                        " and $7, %r8d\n mov %sil, (%rax,%r8,1)\n add $0xb8, %rsp\n ret");
    };
    // Eight records of { label, buffer } filled, then the first n (at most 8) written through `field`
    // along a loop that ends where its counter equals n (GCC's -Os: the pointer stepped beside it).
    auto unequal = [](const std::string& field) {
        return withData("sub $0x88, %rsp\n cmp $8, %rdi\n ja 3f\n mov %rsp, %rdx\n mov %rdi, %r8\n mov %rdx, %rdi\n"
                        " xor %eax, %eax\n 1: lea kzW(%rip), %rcx\n inc %rax\n movq $kzR, (%rdx)\n add $0x10, %rdx\n"
                        " mov %rcx, -0x8(%rdx)\n cmp $8, %rax\n jne 1b\n xor %eax, %eax\n 2: add $0x10, %rdi\n"
                        " cmp %r8, %rax\n je 3f\n mov " + field + "(%rdi), %rdx\n inc %rax\n mov %sil, (%rdx)\n"
                        " jmp 2b\n 3: add $0x88, %rsp\n ret");
    };
    auto refused = [](const std::string& from, const std::string& what, const std::vector<std::string>& at) {
        Details details;
        for (const std::string& store : at)
            details.push_back("a store into read-only .rodata (kzR) through %rax, which kzF+" + from + " (" + what +
                              ") loaded on one path (another path gives another value), at kzF+" + store +
                              " (movb $0x1, (%rax))");
        return details;
    };
    expectFindings(Kind::kStore, {
        {"a pointer moved by the entry's size", moved("kzR"), refused("0x3a", "lea kzR(%rip), %r9", {"0x52", "0x64"})},
        {"a pointer moved by the entry's size, a writable variable's address", moved("kzD"), {}},
        {"an index scaled to the entry", indexed("kzR"), refused("0x2b", "movq $kzR, (%rsp,%rcx,1)", {"0x45", "0x57"})},
        {"an index scaled to the entry, a writable variable's address", indexed("kzD"), {}},
        {"records walked by their size, a buffer written", records("0x8"), {}},
        {"records filled by a pointer stepped with a 32-bit counter, a buffer written", counted("0x70"), {}},
        {"records filled by a pointer stepped with a 32-bit counter, a name written", counted("0x78"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x3c (movq $kzR, -0x8(%rdi)) loaded, at "
          "kzF+0x56 (mov %sil, (%rax,%r8,1))"}},
        // (The counter bounds the pointer stepping with it: the local above the records, at the names'
        // stride, keeps its writable address.)
        {"a local above records filled by a pointer stepped with a 32-bit counter", counted("0xa8"), {}},
        {"the first n of records written along a loop closed by n's equality, a buffer", unequal("-0x8"), {}},
        {"the first n of records written along a loop closed by n's equality, a label", unequal("-0x10"),
         {"a store into read-only .rodata (kzR) through %rdx, which kzF+0x22 (movq $kzR, (%rdx)) loaded, at kzF+0x49 "
          "(mov %sil, (%rdx))"}},
        {"records walked by their size, a label written", records("0x0"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x2d (lea kzR(%rip), %r9) loaded, at kzF+0x59 "
          "(mov %sil, (%rcx,%rdx,1))"}},
    });
}

// A pointer walked through a constant table of pointers (to string literals, or to writable buffers:
// `pointed`) from an object beside it: down from one past its end, named by the object after it
// (kzAfter) or by the section's offset there (.Lend); up from the end of the object before it
// (kzBefore) past it. Each entry read is written through: the walk's first turn and every later one
// reach the table, whichever object the address was taken of.
TEST(Values, AddressesMovedOutOfTheirObject) {
    auto walked = [](const std::string& pointed, const std::string& from, const std::string& step,
                     const std::string& until) {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n .Ls1: .string \"b\"\n"
               " .Ls2: .string \"c\"\n .Ls3: .string \"d\"\n"
               " .data\n .globl kzBuffers\n .type kzBuffers, @object\n kzBuffers: .zero 32\n .size kzBuffers, 32\n"
               " .section .rodata\n .globl kzBefore\n .type kzBefore, @object\n kzBefore: .quad 0\n .size kzBefore, 8\n"
               " .globl kzTable\n .type kzTable, @object\n kzTable: .quad " + pointed +
               "\n .size kzTable, 32\n .Lend:\n .globl kzAfter\n .type kzAfter, @object\n kzAfter: .quad 0\n"
               " .size kzAfter, 8\n" +
               function("kzF", "lea " + from + "(%rip), %rax\n lea " + until + "(%rip), %rdx\n 1: " + step +
                                   " %rax\n mov (%rax), %rcx\n mov %sil, (%rcx)\n cmp %rdx, %rax\n jne 1b\n ret");
    };
    const std::string literals = ".Ls0, .Ls1, .Ls2, .Ls3";
    const std::string buffers = "kzBuffers, kzBuffers+8, kzBuffers+16, kzBuffers+24";
    auto refused = [](const std::vector<int>& literals) {
        std::string places;
        for (const int literal : literals)
            places += std::string(places.empty() ? "a store into" : ", or into") + " read-only .rodata.str1.1+0x" +
                      std::to_string(2 * literal) + " \"" + char('a' + literal) + "\"" +
                      (places.empty() ? " through %rcx, which kzF+0x12 (mov (%rax), %rcx) loaded" : "");
        return Details{places + ", at kzF+0x15 (mov %sil, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"down from the object after the table", walked(literals, "kzAfter", "sub $8,", "kzTable"), refused({3, 2, 1, 0})},
        {"down from the object after a table of writable buffers", walked(buffers, "kzAfter", "sub $8,", "kzTable"), {}},
        {"down from the section's offset after the table", walked(literals, ".Lend", "sub $8,", "kzTable"), refused({3, 2, 1, 0})},
        {"down from the section's offset after a table of writable buffers",
         walked(buffers, ".Lend", "sub $8,", "kzTable"), {}},
        {"up past the end of the object before the table", walked(literals, "kzBefore", "add $8,", "kzTable+24"),
         refused({0, 1, 2, 3})},
        {"up past the end of the object before a table of writable buffers",
         walked(buffers, "kzBefore", "add $8,", "kzTable+24"), {}},
    });
    // GCC's -Os: an index counting down from 0, added to the address of the object after the table.
    auto counted = [&](const std::string& pointed) {
        std::string source = walked(pointed, "kzAfter", "sub $8,", "kzTable");
        source = source.substr(0, source.find("\t.section .text"));
        return source + function("kzF", "xor %edx, %edx\n 1: sub $8, %rdx\n cmp $-0x28, %rdx\n je 2f\n"
                                        " mov kzAfter(%rdx), %rcx\n mov %sil, (%rcx)\n jmp 1b\n 2: ret");
    };
    // An index the walk bounds neither way (a difference of two caller's values, or one negated)
    // added to the address of the object after the table: it may lie anywhere below too.
    auto unbounded = [&](const std::string& pointed, const std::string& index) {
        std::string source = walked(pointed, "kzAfter", "sub $8,", "kzTable");
        source = source.substr(0, source.find("\t.section .text"));
        return source + function("kzF", index + "\n mov kzAfter(,%rdx,8), %rcx\n mov %sil, (%rcx)\n ret");
    };
    const Details everyLiteral = {
        "a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+0x6 (mov kzAfter(,%rdx,8), %rcx) "
        "loaded, or into read-only .rodata.str1.1+0x2 \"b\", or into read-only .rodata.str1.1+0x4 \"c\", or into "
        "read-only .rodata.str1.1+0x6 \"d\", at kzF+0xe (mov %sil, (%rcx))"};
    // An object of two writable buffers' addresses before a table of two (string literals', or
    // buffers'), walked up from its start by a pointer read through on each turn, then moved on
    // and compared with `end` by `compare` (its end, or the table's): the pointer joined on its
    // turns is of their places alone (two points of one place, a stride apart, from the first to
    // the last), and moved, where it moves; a comparison with its end narrows it there.
    auto pairs = [](const std::string& table, const std::string& compare, const std::string& walk = "add $8, %rax") {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n .Ls1: .string \"b\"\n"
               " .data\n .globl kzBuffers\n .type kzBuffers, @object\n kzBuffers: .zero 32\n .size kzBuffers, 32\n"
               " .section .rodata\n .globl kzBefore\n .type kzBefore, @object\n kzBefore: .quad kzBuffers, kzBuffers+8\n"
               " .size kzBefore, 16\n .globl kzTable\n .type kzTable, @object\n kzTable: .quad " + table +
               "\n .size kzTable, 16\n" +
               function("kzF", "lea kzBefore(%rip), %rax\n lea kzTable+16(%rip), %rdx\n lea kzBefore+16(%rip), %rdi\n"
                               " 1: mov (%rax), %rcx\n mov %sil, (%rcx)\n " + walk + "\n " + compare + " 1b\n ret");
    };
    const std::string pairOfLiterals = ".Ls0, .Ls1", pairOfBuffers = "kzBuffers+16, kzBuffers+24";
    const Details intoPair = {"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+0x15 (mov (%rax), %rcx) "
                              "loaded, or into read-only .rodata.str1.1+0x2 \"b\", at kzF+0x18 (mov %sil, (%rcx))"};
    expectFindings(Kind::kStore, {
        {"up past the end of an object of two entries into the table", pairs(pairOfLiterals, "cmp %rdx, %rax\n jne"), intoPair},
        {"up past the end of an object of two entries into a table of writable buffers",
         pairs(pairOfBuffers, "cmp %rdx, %rax\n jne"), {}},
        {"up to the end of an object of two entries", pairs(pairOfLiterals, "cmp %rdi, %rax\n jne"), {}},
        {"up to its end, compared in an order", pairs(pairOfLiterals, "cmp %rdi, %rax\n jb"), {}},
        {"up to its end, compared with its address", pairs(pairOfLiterals, "cmp $kzBefore+16, %rax\n jne"), {}},
        // (By 24 bytes: the second literal's entry alone lies on its way.)
        {"up past its end, never equal to the end it is compared with",
         pairs(pairOfLiterals, "cmp %rdi, %rax\n jne", "add $24, %rax"),
         {"a store into read-only .rodata.str1.1+0x2 \"b\" through %rcx, which kzF+0x15 (mov (%rax), %rcx) loaded, at kzF+0x18 "
          "(mov %sil, (%rcx))"}},
    });
    // A pointer anywhere in the object before the table (an index added), moved by a number.
    auto loose = [](const std::string& moved) {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n"
               " .data\n .globl kzBuffers\n .type kzBuffers, @object\n kzBuffers: .zero 16\n .size kzBuffers, 16\n"
               " .section .rodata\n .globl kzBefore\n .type kzBefore, @object\n kzBefore: .quad kzBuffers, kzBuffers+8\n"
               " .size kzBefore, 16\n .globl kzTable\n .type kzTable, @object\n kzTable: .quad .Ls0\n .size kzTable, 8\n" +
               function("kzF", "lea kzBefore(%rip), %rax\n and $8, %rdi\n add %rdi, %rax\n " + moved +
                               "\n mov (%rax), %rcx\n mov %sil, (%rcx)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"anywhere in its object", loose(""), {}},
        {"anywhere in its object, moved down", loose("sub $8, %rax"), {}},
        {"anywhere in its object, moved up past its end",
         loose("add $16, %rax"),
         {"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+0x12 (mov (%rax), %rcx) loaded, at kzF+0x15 "
          "(mov %sil, (%rcx))"}},
    });
    // kzBefore, of two writable buffers' addresses, then kzTable, of two literals' (or of two more
    // buffers'), in `section`; `code` reads pointers from them and writes through each.
    auto before = [](const std::string& section, const std::string& table, const std::string& code) {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n .Ls1: .string \"b\"\n"
               " .data\n .globl kzBuffers\n .type kzBuffers, @object\n kzBuffers: .zero 32\n .size kzBuffers, 32\n"
               " .section " + section + "\n .globl kzBefore\n .type kzBefore, @object\n kzBefore: .quad kzBuffers, kzBuffers+8\n"
               " .size kzBefore, 16\n .globl kzTable\n .type kzTable, @object\n kzTable: .quad " + table +
               "\n .size kzTable, 16\n" + function("kzF", code + "\n ret");
    };
    // Walked up from kzBefore's start by a pointer, or by an index from its address, to `end`.
    auto walkedUp = [](const std::string& end) {
        return "lea kzBefore(%rip), %rax\n 1: mov (%rax), %rcx\n mov %sil, (%rcx)\n add $8, %rax\n cmp $" + end +
               ", %rax\n jne 1b";
    };
    auto indexedUp = [](const std::string& end) {
        return "xor %eax, %eax\n 1: mov kzBefore(%rax), %rcx\n mov %sil, (%rcx)\n add $8, %rax\n cmp $" + end +
               ", %rax\n jne 1b";
    };
    // kzBefore's address kept in a frame slot, moved there by `by`, loaded back and read through.
    auto slotMoved = [](const std::string& by) {
        return "sub $8, %rsp\n lea kzBefore(%rip), %rax\n mov %rax, (%rsp)\n addq $" + by + ", (%rsp)\n mov (%rsp), %rax\n"
               " add $8, %rsp\n mov (%rax), %rcx\n mov %sil, (%rcx)";
    };
    // Anywhere in kzBefore (an index of 0 or 8 added), read at `at`.
    auto looseAt = [](const std::string& at) {
        return "lea kzBefore(%rip), %rax\n and $8, %rdi\n add %rdi, %rax\n mov " + at + "(%rax), %rcx\n mov %sil, (%rcx)";
    };
    auto intoFirst = [](const std::string& load, const std::string& at) {
        return Details{"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+" + load + " loaded, at kzF+" +
                       at + " (mov %sil, (%rcx))"};
    };
    auto intoBoth = [](const std::string& load, const std::string& at) {
        return Details{"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+" + load +
                       " (mov (%rax), %rcx) loaded, or into read-only .rodata.str1.1+0x2 \"b\", at kzF+" + at +
                       " (mov %sil, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"a writable object walked up past its end into the table", before(".data", pairOfLiterals, walkedUp("kzTable+16")),
         intoBoth("0x7", "0xa")},
        {"a writable object walked up to its end", before(".data", pairOfLiterals, walkedUp("kzBefore+16")), {}},
        {"a writable object walked past its end into writable buffers' addresses",
         before(".data", pairOfBuffers, walkedUp("kzTable+16")), {}},
        {"read by an index counting past its end", before(".rodata", pairOfLiterals, indexedUp("0x18")),
         intoFirst("0x2 (mov kzBefore(%rax), %rcx)", "0x9")},
        {"read by an index counting to its end", before(".rodata", pairOfLiterals, indexedUp("0x10")), {}},
        {"its address moved past its end in a frame slot", before(".rodata", pairOfLiterals, slotMoved("16")),
         intoFirst("0x1c (mov (%rax), %rcx)", "0x1f")},
        {"its address moved within it in a frame slot", before(".rodata", pairOfLiterals, slotMoved("8")), {}},
        {"anywhere in it, read one entry on", before(".rodata", pairOfLiterals, looseAt("8")),
         intoFirst("0xe (mov 0x8(%rax), %rcx)", "0x12")},
        {"anywhere in it, read there", before(".rodata", pairOfLiterals, looseAt("0")), {}},
    });
    // GCC's -O2 fill of `records` local records of { tag, name, at } from kzNames, a table of four
    // writable buffers' addresses followed by kzAfter, which holds a constant's: a cursor over
    // kzNames walked in step with a pointer to the records compared with their end; the last
    // record's name written through.
    auto filled = [](int records) {
        const std::string end = std::to_string(24 * records), last = std::to_string(24 * records - 16);
        return " .data\n .globl kzBuffers\n .type kzBuffers, @object\n kzBuffers: .zero 32\n .size kzBuffers, 32\n"
               " .globl kzNames\n .type kzNames, @object\n kzNames: .quad kzBuffers, kzBuffers+8, kzBuffers+16, kzBuffers+24\n"
               " .size kzNames, 32\n .globl kzAfter\n .type kzAfter, @object\n kzAfter: .quad kzConstant\n .size kzAfter, 8\n"
               " .section .rodata\n .globl kzConstant\n .type kzConstant, @object\n kzConstant: .quad 0\n"
               " .size kzConstant, 8\n" +
               function("kzF", "sub $0x88, %rsp\n mov %rsp, %rax\n lea " + end + "(%rsp), %r10\n lea kzNames(%rip), %rcx\n"
                               " 1: mov (%rcx), %rdi\n mov %rdi, 8(%rax)\n add $0x18, %rax\n add $8, %rcx\n cmp %r10, %rax\n"
                               " jne 1b\n mov " + last + "(%rsp), %rax\n movb $0, (%rax)\n add $0x88, %rsp\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a cursor walked in step with a count of the table's entries", filled(4), {}},
        {"a cursor walked in step with a count past the table's end", filled(5),
         {"a store into read-only .rodata (kzConstant) through %rax, which kzF+0x16 (mov (%rcx), %rdi) loaded, at kzF+0x2f "
          "(movb $0x0, (%rax))"}},
    });
    expectFindings(Kind::kStore, {
        {"an index counting down added to the object after the table", counted(literals),
         {"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+0xc (mov kzAfter(%rdx), %rcx) loaded, "
          "or into read-only .rodata.str1.1+0x2 \"b\", or into read-only .rodata.str1.1+0x4 \"c\", or into read-only "
          ".rodata.str1.1+0x6 \"d\", at kzF+0x13 (mov %sil, (%rcx))"}},
        {"an index counting down added to the object after a table of writable buffers", counted(buffers), {}},
        {"a difference added to the object after the table", unbounded(literals, "mov %rdi, %rdx\n sub %r8, %rdx"),
         everyLiteral},
        {"a difference added to the object after a table of writable buffers",
         unbounded(buffers, "mov %rdi, %rdx\n sub %r8, %rdx"), {}},
        {"a number negated added to the object after the table", unbounded(literals, "mov %rdi, %rdx\n neg %rdx"),
         everyLiteral},
        {"a number negated added to the object after a table of writable buffers",
         unbounded(buffers, "mov %rdi, %rdx\n neg %rdx"), {}},
    });
}

// Tables of structures read by entry: a table of tables' entry moved by a number or added to (a
// field read from each entry there, or anywhere in it, or at the stride of what was added where
// that is a multiple known on every path), and a table read by an index multiplied before the
// scale, at the stride that makes (where the multiplier is known on every path; else at the
// scale). Each beside its twin.
TEST(Values, TablesReadByEntry) {
    // In .rodata: kzSets, a table of two tables of { id, name }, kzSetA's second name kzR; kzSafe,
    // of kzSetB alone, whose names are writable; kzCounts, of two tables of { label, count } (16
    // bytes), kzCounts3 of a table of { label, count, word } (24 bytes), each label kzR; kzOps, two
    // entries of { label, fire, tally } (24 bytes), kzWide, of 32 bytes (a word after the tally),
    // kzBig of 56 bytes and kzEleven of 88 bytes ({ label, tally } and words).
    auto tables = [](const std::string& body) {
        auto object = [](const std::string& name, const std::string& data) {
            return " .globl " + name + "\n .type " + name + ", @object\n " + name + ": " + data + "\n .size " + name + ", .-" +
                   name + "\n";
        };
        return withData(body) + " .section .rodata\n" + object("kzSetA", ".quad 1, kzD, 2, kzR") +
               object("kzSetB", ".quad 3, kzW, 4, kzD") + object("kzSets", ".quad kzSetA, kzSetB") +
               object("kzSafe", ".quad kzSetB, kzSetB") + object("kzCountsA", ".quad kzR, kzD, kzR, kzW") +
               object("kzCountsB", ".quad kzR, kzW") + object("kzCounts", ".quad kzCountsA, kzCountsB") +
               object("kzCounts3A", ".quad kzR, kzD, 0, kzR, kzW, 0") + object("kzCounts3", ".quad kzCounts3A, kzCounts3A") +
               object("kzOps", ".quad kzR, kzF, kzD, kzR, kzF, kzW") +
               object("kzWide", ".quad kzR, kzF, kzD, 0, kzR, kzF, kzW, 0") +
               object("kzBig", ".quad kzR, kzD\n .fill 5, 8, 0\n .quad kzR, kzW\n .fill 5, 8, 0") +
               object("kzEleven", ".quad kzR, kzD\n .fill 9, 8, 0\n .quad kzR, kzW\n .fill 9, 8, 0");
    };
    auto name = [](const std::string& setsAt, const std::string& at, const std::string& store) {
        return Details{"a store into read-only .rodata (kzR) through %rdx, which kzF+" + setsAt + " (" + at +
                       ") loaded, at kzF+" + store + " (movb $0x0, (%rdx))"};
    };
    // `body`, then a store through %rdx.
    auto counted = [&](const std::string& body) { return tables(body + "\n movb $0, (%rdx)\n ret"); };
    expectFindings(Kind::kStore, {
        // (Moved by a number not known, an entry's address reaches every object after it: kzSets,
        // which holds kzSetA's address, among them.)
        {"a field of a table of tables' entry added to", tables("mov kzSets(,%rdi,8), %rax\n add %rsi, %rax\n"
                                                                " mov 8(%rax), %rdx\n movb $0, (%rdx)\n ret"),
         {"a store into read-only .rodata (kzSetA) through %rdx, which kzF+0xb (mov 0x8(%rax), %rdx) loaded, or into "
          "read-only .rodata (kzR), at kzF+0xf (movb $0x0, (%rdx))"}},
        {"added to from memory", tables("shl $4, %rsi\n add kzSets(,%rdi,8), %rsi\n mov 8(%rsi), %rdx\n"
                                        " movb $0, (%rdx)\n ret"),
         name("0xc", "mov 0x8(%rsi), %rdx", "0x10")},
        {"moved to its second entry", tables("mov kzSets(,%rdi,8), %rax\n add $16, %rax\n mov 8(%rax), %rdx\n"
                                             " movb $0, (%rdx)\n ret"),
         name("0xc", "mov 0x8(%rax), %rdx", "0x10")},
        {"a table of tables whose names are writable, added to",
         tables("mov kzSafe(,%rdi,8), %rax\n add %rsi, %rax\n mov 8(%rax), %rdx\n movb $0, (%rdx)\n ret"),
         {"a store into read-only .rodata (kzSetA) through %rdx, which kzF+0xb (mov 0x8(%rax), %rdx) loaded, at kzF+0xf "
          "(movb $0x0, (%rdx))"}},
        {"a table of tables whose names are writable, added to an index shifted by 4",
         tables("mov kzSafe(,%rdi,8), %rax\n shl $4, %rsi\n add %rsi, %rax\n mov 8(%rax), %rdx\n movb $0, (%rdx)\n ret"), {}},
        // A cursor stored back moved: its points, moved on each turn, loosened past their object.
        {"a cursor moved and stored back", tables("mov kzWritableTable(%rip), %rdx\n add $8, %rdx\n"
                                                  " mov %rdx, kzWritableTable(%rip)\n movb $0, (%rdx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rdx, which kzF+0x0 (mov kzWritableTable(%rip), %rdx) "
          "loaded, at kzF+0x12 (movb $0x0, (%rdx))"}},
        {"moved to its second entry's number, or its first's name",
         tables("mov kzSets(,%rdi,8), %rax\n add $16, %rax\n mov (%rax), %rdx\n movb $0, (%rdx)\n"
                " mov kzSets(,%rdi,8), %rax\n mov 8(%rax), %rdx\n movb $0, (%rdx)\n ret"),
         {}},
        // Added to an index multiplied by the entry's size: each table's entries at that stride.
        // GCC -O2 adds the table from memory or by lea, -Os after imul; clang loads through both.
        {"added from memory to an index shifted by 4", counted("shl $4, %rsi\n add kzCounts(,%rdi,8), %rsi\n mov 8(%rsi), %rdx"),
         {}},
        {"added to an index tripled, scaled by 8", counted("lea (%rsi,%rsi,2), %rax\n mov kzCounts3(,%rdi,8), %rdx\n"
                                                          " lea (%rdx,%rax,8), %rax\n mov 8(%rax), %rdx"),
         {}},
        {"added from memory to an index multiplied by 24",
         counted("imul $24, %rsi, %rsi\n add kzCounts3(,%rdi,8), %rsi\n mov 8(%rsi), %rdx"), {}},
        {"an index shifted by 4 added to it", counted("shl $4, %rsi\n mov kzCounts(,%rdi,8), %rax\n add %rsi, %rax\n"
                                                     " mov 8(%rax), %rdx"),
         {}},
        {"the label's field, at the stride", counted("shl $4, %rsi\n add kzCounts(,%rdi,8), %rsi\n mov (%rsi), %rdx"),
         name("0xc", "mov (%rsi), %rdx", "0xf")},
        {"the index shifted on one path", counted("test %ecx, %ecx\n je 1f\n shl $4, %rsi\n 1: add kzCounts(,%rdi,8), %rsi\n"
                                                 " mov 8(%rsi), %rdx"),
         {"a store into read-only .rodata (kzCountsA) through %rdx, which kzF+0x10 (mov 0x8(%rsi), %rdx) loaded, or into "
          "read-only .rodata (kzR), at kzF+0x14 (movb $0x0, (%rdx))"}},
    });
    auto tally = [&](const std::string& body) { return tables(body + "\n incq (%rax)\n ret"); };
    // `also`: the other places the load may give, where it reads the table at its scale.
    auto through = [](const std::string& at, const std::string& load, const std::string& store, const std::string& named,
                      const std::string& also = "") {
        return Details{"a store into " + named + " through %rax, which kzF+" + at + " (" + load + ") loaded" + also +
                       ", at kzF+" + store + " (inc (%rax))"};
    };
    const std::string kzR = "read-only .rodata (kzR)", code = "the driver's code (.text, kzF)", orCode = ", or into " + code;
    expectFindings(Kind::kStore, {
        {"an index tripled, scaled by 8", tally("lea (%rdi,%rdi,2), %rax\n mov kzOps+16(,%rax,8), %rax"), {}},
        {"the label's field", tally("lea (%rdi,%rdi,2), %rax\n mov kzOps(,%rax,8), %rax"),
         through("0x4", "mov kzOps(,%rax,8), %rax", "0xc", kzR)},
        {"an index multiplied by 24", tally("imul $24, %rdi, %rax\n mov kzOps+16(%rax), %rax"), {}},
        {"the function's field", tally("imul $24, %rdi, %rax\n mov kzOps+8(%rax), %rax"),
         through("0x4", "mov kzOps+0x8(%rax), %rax", "0xb", code)},
        {"an index shifted, through the table's address", tally("lea kzWide(%rip), %rdx\n shl $2, %rdi\n"
                                                                " mov 16(%rdx,%rdi,8), %rax"),
         {}},
        {"an index scaled by 8 by lea, then by 4", tally("lea 0(,%rdi,8), %rax\n mov kzWide+16(,%rax,4), %rax"), {}},
        {"shifted by less than the stride", tally("shl $1, %rdi\n mov kzWide+16(,%rdi,8), %rax"),
         through("0x3", "mov kzWide+0x10(,%rdi,8), %rax", "0xb", kzR)},
        // A multiple carried through the instructions that make it: a product of a product (GCC
        // -O2's 24), the base added to itself as the index (clang's 24), a register taken off or
        // added to a product of its own value (GCC -O2's 56 and 88), the table's address added to a
        // multiple (GCC -Os's lea kzOps(%rdi) after imul, -O2's lea kzOps(,%rax,8)).
        {"an index tripled, then shifted by 3", tally("lea (%rdi,%rdi,2), %rax\n shl $3, %rax\n mov kzOps+16(%rax), %rax"), {}},
        {"the label's field of the index tripled, then shifted", tally("lea (%rdi,%rdi,2), %rax\n shl $3, %rax\n"
                                                                      " mov kzOps(%rax), %rax"),
         through("0x8", "mov kzOps(%rax), %rax", "0xf", kzR)},
        {"an index shifted by 3, added to itself twice", tally("shl $3, %rdi\n mov kzOps+16(%rdi,%rdi,2), %rax"), {}},
        {"the label's field of the index added to itself", tally("shl $3, %rdi\n mov kzOps(%rdi,%rdi,2), %rax"),
         through("0x4", "mov kzOps(%rdi,%rdi,2), %rax", "0xc", kzR)},
        {"an index times 8 less itself, scaled by 8", tally("lea 0(,%rdi,8), %rax\n sub %rdi, %rax\n"
                                                           " mov kzBig+8(,%rax,8), %rax"),
         {}},
        {"an index times 5, twice added to itself, scaled by 8", tally("lea (%rdi,%rdi,4), %rax\n lea (%rdi,%rax,2), %rax\n"
                                                                      " mov kzEleven+8(,%rax,8), %rax"),
         {}},
        // (A difference, of either sign: from the section's start.)
        {"an index times 8 less another register", tally("lea 0(,%rdi,8), %rax\n sub %rsi, %rax\n mov kzBig+8(,%rax,8), %rax"),
         through("0xb", "mov kzBig+0x8(,%rax,8), %rax", "0x13", kzR,
                 ", or into read-only .rodata (kzTable), or into read-only .rodata (kzSetA), or into read-only .rodata "
                 "(kzSetB), or into read-only .rodata (kzCountsA), or into read-only .rodata (kzCountsB), or into "
                 "read-only .rodata (kzCounts3A)" + orCode)},
        {"an index times 8 less the index moved since", tally("lea 0(,%rdi,8), %rax\n add $1, %rdi\n sub %rdi, %rax\n"
                                                             " mov kzBig+8(,%rax,8), %rax"),
         through("0xf", "mov kzBig+0x8(,%rax,8), %rax", "0x17", kzR)},
        {"the table's address added to an index multiplied by 24", tally("imul $24, %rdi, %rdi\n lea kzOps(%rdi), %rdx\n"
                                                                        " mov 16(%rdx), %rax"),
         {}},
        {"the table's address added to an index tripled, scaled by 8", tally("lea (%rdi,%rdi,2), %rax\n"
                                                                            " lea kzOps(,%rax,8), %rdx\n mov 16(%rdx), %rax"),
         {}},
        {"the label's field of the table's address added to an index", tally("imul $24, %rdi, %rdi\n lea kzOps(%rdi), %rdx\n"
                                                                            " mov (%rdx), %rax"),
         through("0xb", "mov (%rdx), %rax", "0xe", kzR)},
        // Not known exactly: another number added besides, multiplied on one path of two, or in 32
        // bits (which wraps).
        {"a number added besides", tally("imul $24, %rdi, %rax\n mov kzOps+16(%rsi,%rax,1), %rax"),
         through("0x4", "mov kzOps+0x10(%rsi,%rax,1), %rax", "0xc", kzR, orCode)},
        {"multiplied on one path", tally("test %esi, %esi\n je 1f\n lea (%rdi,%rdi,2), %rdi\n"
                                         " 1: mov kzOps+16(,%rdi,8), %rax"),
         through("0x8", "mov kzOps+0x10(,%rdi,8), %rax", "0x10", kzR, orCode)},
        {"multiplied in 32 bits", tally("lea (%rdi,%rdi,2), %eax\n mov kzOps+16(,%rax,8), %rax"),
         through("0x3", "mov kzOps+0x10(,%rax,8), %rax", "0xb", kzR, orCode)},
    });
}

// A table of structures among the constants, by an index the stack pointer's walk bounds past the
// table's end (a value of 32 bits, a byte, a mask, a comparison with a larger count, a remainder
// of 32 bits): read at the index's places alone, from its least to its greatest at its stride
// times the scale, so the field beside the one read is not. kzT's entries are { label, counter }
// and padding to `entry` bytes (from 24, a function's address first), each counter a writable
// one's address (kzC's); the twin's last counter a string literal's. kzAfter, after the table where
// there is one, holds a literal's address where a third entry's counter would lie past it.
TEST(Values, TablesOfStructuresByAnIndexTheWalkBounds) {
    auto table = [](int entry, bool twin, const std::string& body, bool after = false) {
        const std::string pad = entry >= 24 ? "\n .quad kzF" + (entry > 24 ? "\n .zero " + std::to_string(entry - 24) : "")
                                : entry > 16 ? "\n .zero " + std::to_string(entry - 16)
                                             : "";
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n .Ls1: .string \"b\"\n"
               " .bss\n .globl kzC\n .type kzC, @object\n kzC: .zero 16\n .size kzC, 16\n"
               " .section .rodata\n .globl kzT\n .type kzT, @object\n kzT: .quad .Ls0, kzC" + pad + "\n .quad .Ls1, " +
               (twin ? ".Ls1" : "kzC+8") + pad + "\n .size kzT, .-kzT\n" +
               (after ? " .globl kzAfter\n .type kzAfter, @object\n kzAfter: .zero " + std::to_string(8 + entry) +
                            "\n .quad .Ls0\n .size kzAfter, " + std::to_string(16 + entry) + "\n"
                      : "") +
               function("kzF", body + "\n ret");
    };
    // The counter read at `load` by `at`, incremented at `store`: into the twin's literal.
    auto twinFinding = [](const std::string& load, const std::string& at, const std::string& store) {
        return Details{"a store into read-only .rodata.str1.1+0x2 \"b\" through %rax, which kzF+" + load + " (" + at +
                       ") loaded, at kzF+" + store + " (addq $0x1, (%rax))"};
    };
    struct Form {
        const char* what;
        int entry;
        std::string body, load, at, store;
    };
    const std::string tally = "\n addq $1, (%rax)";
    const std::vector<Form> forms = {
        {"an unsigned of 32 bits", 16, "mov %edi, %eax\n shl $4, %rax\n mov kzT+8(%rax), %rax" + tally, "0x6",
         "mov kzT+0x8(%rax), %rax", "0xd"},
        {"a byte zero-extended", 16, "movzbl %dil, %eax\n shl $4, %rax\n mov kzT+8(%rax), %rax" + tally, "0x8",
         "mov kzT+0x8(%rax), %rax", "0xf"},
        {"a byte masked", 16, "and $0xff, %edi\n shl $4, %rdi\n mov kzT+8(%rdi), %rax" + tally, "0xa",
         "mov kzT+0x8(%rdi), %rax", "0x11"},
        {"compared with a count past the table's", 16,
         "cmp $7, %rdi\n ja 1f\n shl $4, %rdi\n mov kzT+8(%rdi), %rax\n addq $1, (%rax)\n 1:", "0xa",
         "mov kzT+0x8(%rdi), %rax", "0x11"},
        {"a remainder by 3 of 32 bits", 16,
         "mov %edi, %eax\n mov $0xaaaaaaab, %edx\n imul %rdx, %rax\n shr $0x21, %rax\n lea (%rax,%rax,2), %eax\n"
         " sub %eax, %edi\n shl $4, %rdi\n mov kzT+8(%rdi), %rax" + tally,
         "0x18", "mov kzT+0x8(%rdi), %rax", "0x1f"},
        {"scaled by the addressing", 16, "mov %edi, %eax\n add %rax, %rax\n mov kzT+8(,%rax,8), %rax" + tally, "0x5",
         "mov kzT+0x8(,%rax,8), %rax", "0xd"},
        {"scaled by lea", 16, "mov %edi, %eax\n lea 0(,%rax,8), %rax\n add %rax, %rax\n mov kzT+8(%rax), %rax" + tally,
         "0xd", "mov kzT+0x8(%rax), %rax", "0x14"},
        {"entries of 20 bytes, packed", 20, "mov %edi, %eax\n lea (%rax,%rax,4), %rax\n mov kzT+8(,%rax,4), %rax" + tally,
         "0x6", "mov kzT+0x8(,%rax,4), %rax", "0xe"},
        {"entries of 24 bytes", 24, "mov %edi, %eax\n lea (%rax,%rax,2), %rax\n mov kzT+8(,%rax,8), %rax" + tally, "0x6",
         "mov kzT+0x8(,%rax,8), %rax", "0xe"},
        {"entries of 40 bytes", 40, "mov %edi, %eax\n lea (%rax,%rax,4), %rax\n mov kzT+8(,%rax,8), %rax" + tally, "0x6",
         "mov kzT+0x8(,%rax,8), %rax", "0xe"},
        // One register as base and index adds its value 1 + scale times: clang's record of 24 bytes
        // by an index shifted by 3 (an unsigned, or its remainder by 3), the table's address added
        // by lea, and a register added to itself of 64 bits.
        {"one register as base and index", 24, "mov %edi, %ecx\n shl $3, %rcx\n mov kzT+8(%rcx,%rcx,2), %rax" + tally, "0x6",
         "mov kzT+0x8(%rcx,%rcx,2), %rax", "0xe"},
        {"one register as base and index, a remainder by 3", 24,
         "mov %edi, %eax\n mov $0xaaaaaaab, %ecx\n imul %rax, %rcx\n shr $0x21, %rcx\n lea (%rcx,%rcx,2), %eax\n"
         " sub %eax, %edi\n shl $3, %rdi\n mov kzT+8(%rdi,%rdi,2), %rax" + tally,
         "0x18", "mov kzT+0x8(%rdi,%rdi,2), %rax", "0x20"},
        {"the table's address added to one register as base and index", 24,
         "mov %edi, %ecx\n shl $3, %rcx\n lea kzT(%rcx,%rcx,2), %rdx\n mov 8(%rdx), %rax" + tally, "0xe", "mov 0x8(%rdx), %rax",
         "0x12"},
        {"the table's address added to one register as base and index, of 64 bits", 24,
         "shl $3, %rdi\n lea kzT(%rdi,%rdi,2), %rdx\n mov 8(%rdx), %rax" + tally, "0xc", "mov 0x8(%rdx), %rax", "0x10"},
        {"a register of 64 bits added to itself", 16, "shl $3, %rdi\n add %rdi, %rdi\n mov kzT+8(%rdi), %rax" + tally, "0x7",
         "mov kzT+0x8(%rdi), %rax", "0xe"},
    };
    std::vector<Case> cases;
    for (const Form& form : forms) {
        cases.push_back({form.what, table(form.entry, false, form.body), {}});
        cases.push_back({form.what, table(form.entry, true, form.body), twinFinding(form.load, form.at, form.store)});
    }
    // Of 16-byte entries, an index up to `most` past the table's two: kzAfter's literal lies at the
    // index's places from 3 on.
    auto bounded = [&](int most) {
        return table(16, false, "cmp $" + std::to_string(most) + ", %rdi\n ja 1f\n shl $4, %rdi\n mov kzT+8(%rdi), %rax\n"
                                " addq $1, (%rax)\n 1:",
                     true);
    };
    cases.push_back({"bounded short of the literal after the table", bounded(2), {}});
    cases.push_back({"bounded at the literal after the table", bounded(3),
                     {"a store into read-only .rodata.str1.1+0x0 \"a\" through %rax, which kzF+0xa (mov kzT+0x8(%rdi), %rax) "
                      "loaded, at kzF+0x11 (addq $0x1, (%rax))"}});
    // So of 24-byte entries by one register as base and index: past the table at its places.
    auto sameRegister = [&](const std::string& compare) {
        return table(24, false, compare + "mov %edi, %ecx\n shl $3, %rcx\n mov kzT+8(%rcx,%rcx,2), %rax\n addq $1, (%rax)\n 1:",
                     true);
    };
    auto pastTheTable = [](const std::string& load, const std::string& store) {
        return Details{"a store into read-only .rodata.str1.1+0x0 \"a\" through %rax, which kzF+" + load +
                       " (mov kzT+0x8(%rcx,%rcx,2), %rax) loaded, at kzF+" + store + " (addq $0x1, (%rax))"};
    };
    cases.push_back({"one register as base and index, bounded short of the literal", sameRegister("cmp $2, %edi\n ja 1f\n "), {}});
    cases.push_back({"one register as base and index, bounded at the literal", sameRegister("cmp $3, %edi\n ja 1f\n "),
                     pastTheTable("0xb", "0x13")});
    cases.push_back({"one register as base and index, not bounded", sameRegister(""), pastTheTable("0x6", "0xe")});
    // Compared at the width of its low bits, whatever the high ones: a zero extension of those bits
    // is bounded so; wider bits are not, nor are they by a signed order, nor once the register is written.
    auto lowBits = [&](const std::string& compare, const std::string& extend) {
        return table(16, false, compare + " 1f\n " + extend + " shl $4, %rax\n mov kzT+8(%rax), %rax\n addq $1, (%rax)\n 1:",
                     true);
    };
    auto pastBy = [](const std::string& load, const std::string& store) {
        return Details{"a store into read-only .rodata.str1.1+0x0 \"a\" through %rax, which kzF+" + load +
                       " (mov kzT+0x8(%rax), %rax) loaded, at kzF+" + store + " (addq $0x1, (%rax))"};
    };
    cases.push_back({"compared in 32 bits, zero-extended", lowBits("cmp $2, %edi\n ja", "mov %edi, %eax\n"), {}});
    cases.push_back({"compared in 32 bits, zero-extended in place", lowBits("cmp $2, %edi\n ja", "mov %edi, %edi\n mov %rdi, %rax\n"), {}});
    cases.push_back({"compared in 8 bits, a byte zero-extended", lowBits("cmp $2, %dil\n ja", "movzbl %dil, %eax\n"), {}});
    cases.push_back({"compared in 16 bits, zero-extended", lowBits("cmp $2, %di\n ja", "movzwl %di, %eax\n"), {}});
    cases.push_back({"compared in 32 bits, sign-extended", lowBits("cmp $2, %edi\n ja", "movslq %edi, %rax\n"), {}});
    cases.push_back({"compared in 32 bits, a byte zero-extended", lowBits("cmp $2, %edi\n ja", "movzbl %dil, %eax\n"), {}});
    cases.push_back({"compared in 32 bits, past the table", lowBits("cmp $3, %edi\n ja", "mov %edi, %eax\n"), pastBy("0xb", "0x12")});
    cases.push_back({"compared in 32 bits, past the table, sign-extended", lowBits("cmp $3, %edi\n ja", "movslq %edi, %rax\n"),
                     pastBy("0xc", "0x13")});
    cases.push_back({"compared in 8 bits, 32 zero-extended", lowBits("cmp $2, %dil\n ja", "mov %edi, %eax\n"), pastBy("0xc", "0x13")});
    cases.push_back({"compared in a signed order", lowBits("cmp $2, %edi\n jg", "mov %edi, %eax\n"), pastBy("0xb", "0x12")});
    cases.push_back({"written after it was compared", lowBits("cmp $2, %edi\n ja", "mov %esi, %edi\n mov %edi, %eax\n"), pastBy("0xd", "0x14")});
    // (Bounded on one path into the extension alone: not where the paths join.)
    cases.push_back({"compared on one path of two",
                     table(16, false,
                           "test %rsi, %rsi\n je 2f\n cmp $2, %edi\n ja 1f\n 2: mov %edi, %eax\n shl $4, %rax\n"
                           " mov kzT+8(%rax), %rax\n addq $1, (%rax)\n 1:",
                           true),
                     pastBy("0x10", "0x17")});
    expectFindings(Kind::kStore, cases);
}

// Kernel lists in writable data: a head (kzHead) that points to itself, after a writable structure
// of a string literal's and a function's addresses (kzOps); an entry { id, name, link }, its link at
// 0x10, found from the link (lea -0x10). Compared with the head, the entry is a next one the list
// holds, not the head's own container (kzOps, whose name field is the function's address): its
// name written through passes; not compared, it is refused. A store at a displacement past a
// pointer anywhere in an object writes where the displacement takes it.
TEST(Values, KernelListsInWritableData) {
    auto lists = [](const std::string& body) {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Ls0: .string \"a\"\n"
               " .data\n .globl kzOps\n .type kzOps, @object\n kzOps: .quad .Ls0, kzG\n .size kzOps, 16\n"
               " .globl kzHead\n .type kzHead, @object\n kzHead: .quad kzHead, kzHead\n .size kzHead, 16\n"
               " .globl kzA\n .type kzA, @object\n kzA: .quad 0, 0\n .size kzA, 16\n"
               " .globl kzB\n .type kzB, @object\n kzB: .quad 0, 0\n .size kzB, 16\n" +
               function("kzG", "ret") +
               // An entry the caller gives added after the head.
               function("kzAdd", "mov kzHead(%rip), %rax\n mov %rdi, 8(%rax)\n mov %rax, (%rdi)\n"
                                 " movq $kzHead, 8(%rdi)\n mov %rdi, kzHead(%rip)\n ret") +
               function("kzF", body + "\n ret");
    };
    const std::string first = "mov kzHead(%rip), %rax\n lea -0x10(%rax), %rdx\n";
    const std::string write = "mov 8(%rdx), %rcx\n movb %sil, (%rcx)\n";
    const std::string next = "mov 0x10(%rdx), %rax\n lea -0x10(%rax), %rdx\n";
    auto intoTheFunction = [](const std::string& load, const std::string& store) {
        return Details{"a store into the driver's code (.text, kzG) through %rcx, which kzF+" + load +
                       " (mov 0x8(%rdx), %rcx) loaded, at kzF+" + store + " (mov %sil, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"the first entry, its link compared with the head", lists(first + "cmp $kzHead, %rax\n je 2f\n" + write + "2:"), {}},
        {"the first entry, not compared", lists(first + write), intoTheFunction("0xb", "0xf")},
        {"the first entry, its link compared with another object", lists(first + "cmp $kzA, %rax\n je 2f\n" + write + "2:"),
         intoTheFunction("0x13", "0x17")},
        {"each entry, each link compared with the head",
         lists(first + "cmp $kzHead, %rax\n je 2f\n 1: " + write + next + "cmp $kzHead, %rax\n jne 1b\n 2:"), {}},
        // (kzA anywhere in it, a literal's address stored 16 bytes on: into kzB, read there.)
        {"stored past an object at a displacement",
         lists("lea kzA(%rip), %rax\n and $8, %rdi\n add %rdi, %rax\n movq $.Ls0, 16(%rax)\n mov kzB+8(%rip), %rcx\n"
               " movb %sil, (%rcx)"),
         {"a store into read-only .rodata.str1.1+0x0 \"a\" through %rcx, which kzF+0x16 (mov kzB+0x8(%rip), %rcx) loaded, "
          "at kzF+0x1d (mov %sil, (%rcx))"}},
        {"stored within the object", lists("lea kzA(%rip), %rax\n and $8, %rdi\n add %rdi, %rax\n movq $.Ls0, (%rax)\n"
                                           " mov kzB+8(%rip), %rcx\n movb %sil, (%rcx)"),
         {}},
    });
}

// An instruction the walk does not follow writes, to what it writes, a loosened address of every
// address it reads (kernel code rebuilds an address from its halves, or shifts it there and back),
// into a register or a frame slot: each family beside a twin that writes no address.
TEST(Values, InstructionsNotFollowedLoosenWhatTheyRead) {
    // kzR's address in %rax, `then`, and a store through `through`.
    auto after = [](const std::string& then, const std::string& through = "%rax") {
        return withData("lea kzR(%rip), %rax\n" + then + " movl $1, (" + through + ")\n ret");
    };
    auto refused = [](const std::string& at, const std::string& through = "%rax") {
        return Details{"a store into read-only .rodata (kzR) through " + through +
                       ", which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+" + at + " (movl $0x1, (" + through + "))"};
    };
    expectFindings(Kind::kStore, {
        {"its low half sign-extended", after(" movslq %eax, %rcx\n", "%rcx"), refused("0xa", "%rcx")},
        {"its low half, by cltq", after(" mov %eax, %eax\n cltq\n"), refused("0xb")},
        {"shifted there and back", after(" shl $12, %rax\n shr $12, %rax\n"), refused("0xf")},
        {"rotated there and back", after(" rol $13, %rax\n ror $13, %rax\n"), refused("0xf")},
        {"its bytes swapped twice", after(" bswap %rax\n bswap %rax\n"), refused("0xd")},
        {"multiplied by one", after(" imul $1, %rax, %rax\n"), refused("0xb")},
        {"added with carry, subtracted with borrow", after(" adc $0, %rax\n sbb $0, %rax\n"), refused("0xf")},
        {"inverted twice", after(" not %rax\n not %rax\n"), refused("0xd")},
        {"or and xor over zero", after(" xor %ecx, %ecx\n or %rax, %rcx\n xor %edx, %edx\n xor %rcx, %rdx\n", "%rdx"),
         refused("0x11", "%rdx")},
        {"compared and exchanged, exchanged and added",
         after(" mov %rax, %rcx\n lock cmpxchg %rdx, (%rdi)\n lock xadd %rcx, (%rsi)\n", "%rcx"), refused("0x14", "%rcx")},
        {"split into halves and joined",
         after(" mov %eax, %edx\n shr $32, %rax\n shl $32, %rax\n or %rdx, %rax\n"), refused("0x14")},
        {"pushed as a constant and popped", withData("push $kzR\n pop %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (push $kzR) loaded, at kzF+0x6 "
          "(movl $0x1, (%rcx))"}},
        {"loaded by a string instruction", withData("lea kzPointers(%rip), %rsi\n lodsq\n movl $1, (%rax)\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x7 (lodsq) loaded, at kzF+0x9 "
          "(movl $0x1, (%rax))"}},
        // Into a frame slot: a non-temporal store, an exchange and an addition, the slot loaded back.
        {"stored into a slot by movnti, cmpxchg and xadd",
         withData("sub $24, %rsp\n lea kzR(%rip), %rax\n movnti %rax, 8(%rsp)\n mov 8(%rsp), %rcx\n movl $1, (%rcx)\n"
                  " movq $0, 16(%rsp)\n lock xadd %rax, 16(%rsp)\n mov 16(%rsp), %rcx\n movl $2, (%rcx)\n add $24, %rsp\n"
                  " ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x16 "
          "(movl $0x1, (%rcx))",
          "a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x31 "
          "(movl $0x2, (%rcx))"}},
        // The twins: the same instructions over a number, or a writable variable's address.
        {"the same over a number or a writable variable's address",
         withData("mov %edi, %eax\n movslq %eax, %rcx\n shl $12, %rcx\n bswap %rcx\n movl $1, (%rdi,%rcx,8)\n"
                  " lea kzD(%rip), %rax\n rol $13, %rax\n ror $13, %rax\n movl $1, (%rax)\n ret"),
         {}},
    });
}

// Where correct code makes a number of an address (kNumberRules): a page's number, an offset in a
// page or an alignment's low bits, a hash, a bit's index, a distance between two places, an address
// taken off a number (until taken off again); each passes, and beside it the nearest form that
// keeps the address is refused.
TEST(Values, NumbersMadeOfAddresses) {
    auto after = [](const std::string& then, const std::string& through) {
        return withData("lea kzR(%rip), %rax\n" + then + " movl $1, (%rdi," + through + ",1)\n ret");
    };
    // `also`: the other object the address may be in, named with what loaded it.
    auto refused = [](const std::string& at, const std::string& through, const std::string& also = "") {
        return Details{"a store into read-only .rodata (kzR) through " + through +
                       ", which kzF+0x0 (lea kzR(%rip), %rax) loaded" + also + ", at kzF+" + at + " (movl $0x1, (%rdi," +
                       through + ",1))"};
    };
    // Four paths, each an address of kzR, the last `last`, joined; less kzR, the index of a store.
    auto fourPoints = [](const std::string& last) {
        return withData("lea kzR(%rip), %rax\n cmp $1, %esi\n je 1f\n cmp $2, %esi\n je 2f\n cmp $3, %esi\n jne 3f\n"
                        " lea " + last + "(%rip), %rax\n jmp 3f\n 1: lea kzR+1(%rip), %rax\n jmp 3f\n"
                        " 2: lea kzR+2(%rip), %rax\n 3: sub $kzR, %rax\n movl $1, (%rdi,%rax,1)\n ret");
    };
    // An end: a number plus `start`'s address, in %rdx; `less` makes of it an index of kzD in %rcx.
    auto fromTheEnd = [](const std::string& start, const std::string& less) {
        return withData("mov %esi, %edx\n add $" + start + ", %rdx\n " + less + "\n movl $1, kzD(%rcx)\n ret");
    };
    const std::string lessFromTheEnd = "mov $kzR+7, %rcx\n sub %rdx, %rcx", lessTheStart = "mov %rdx, %rcx\n sub $kzR, %rcx";
    expectFindings(Kind::kStore, {
        {"a page's number", after(" shr $12, %rax\n", "%rax"), {}},
        {"shifted by less than a page", after(" shr $11, %rax\n", "%rax"), refused("0xb", "%rax")},
        {"shifted left first, then down by a page", after(" shl $12, %rax\n shr $12, %rax\n", "%rax"),
         refused("0xf", "%rax")},
        {"a page's number shifted back up", after(" shr $12, %rax\n shl $12, %rax\n", "%rax"), refused("0xf", "%rax")},
        {"a page's number multiplied", after(" shr $12, %rax\n imul $4096, %rax, %rax\n", "%rax"), refused("0x12", "%rax")},
        {"an offset in a page", after(" and $0xfff, %eax\n", "%rax"), {}},
        {"an offset in 8 KiB", after(" and $0x1fff, %eax\n", "%rax"), refused("0xc", "%rax")},
        {"the low byte", after(" movzbl %al, %ecx\n", "%rcx"), {}},
        {"a hash", after(" imul $0x61c88647, %rax, %rcx\n", "%rcx"), {}},
        {"a bit's index", after(" bsf %rax, %rcx\n", "%rcx"), {}},
        {"the distance between two places", after(" lea kzR+8(%rip), %rcx\n sub %rax, %rcx\n", "%rcx"), {}},
        {"the distance from another object", after(" lea kzTable(%rip), %rcx\n sub %rcx, %rax\n", "%rax"),
         refused("0x11", "%rax", ", or into read-only .rodata (kzTable), which kzF+0x7 (lea kzTable(%rip), %rcx) loaded")},
        {"the distance from a symbol's address", after(" sub $kzR, %rax\n sar $2, %rax\n", "%rax"), {}},
        {"the distance from another symbol's address", after(" sub $kzTable, %rax\n sar $2, %rax\n", "%rax"),
         refused("0x11", "%rax", ", or into read-only .rodata (kzTable), which kzF+0x7 (sub $kzTable, %rax) loaded")},
        {"a number less an address", after(" mov %rdi, %rcx\n sub %rax, %rcx\n", "%rcx"), {}},
        // Points of one object joined past kKeptAddresses stay of that object (clang's unrolled
        // search, each path a point of it): the distance from its start.
        {"four points of one object joined, less its start", fourPoints("kzR+3"), {}},
        {"three points of one object and another's joined, less the first's start", fourPoints("kzTable"),
         {"a store into read-only .rodata (kzTable) through %rax, which kzF+0x16 (lea kzTable(%rip), %rax) loaded on one "
          "path (another path gives another value), or into read-only .rodata (kzR), which kzF+0x2f (sub $kzR, %rax) "
          "loaded, at kzF+0x35 (movl $0x1, (%rdi,%rax,1))"}},
        // An address negated, then a symbol's address added: their distance where it lies in the
        // symbol's object; an index from the start negated (clang's p - kzSeen as kzSeen's address
        // negated, added by the store); an end taken as a symbol's address plus a number (GCC's add
        // $key), less from the end.
        {"negated, a place in its object added", after(" neg %rax\n add $kzR+7, %rax\n", "%rax"), {}},
        {"a place in its object less it negated: their sum",
         after(" neg %rax\n lea kzR+2(%rip), %rcx\n sub %rax, %rcx\n", "%rcx"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0xa (lea kzR+0x2(%rip), %rcx) loaded, at kzF+0x14 "
          "(movl $0x1, (%rdi,%rcx,1))"}},
        {"negated, another object's address added", after(" neg %rax\n add $kzTable, %rax\n", "%rax"),
         {"a store into read-only .rodata (kzTable) through %rax, which kzF+0xa (add $kzTable, %rax) loaded, or into "
          "read-only .rodata (kzR), which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x10 (movl $0x1, (%rdi,%rax,1))"}},
        {"the start negated, added by the store to a place in it",
         withData("lea kzR+2(%rip), %rcx\n mov $kzR, %rax\n neg %rax\n movl $1, kzD(%rcx,%rax,1)\n ret"), {}},
        {"the start negated, added by the store to another object's",
         withData("lea kzTable(%rip), %rcx\n mov $kzR, %rax\n neg %rax\n movl $1, kzD(%rcx,%rax,1)\n ret"),
         {"a store into read-only .rodata (kzTable) through %rcx, which kzF+0x0 (lea kzTable(%rip), %rcx) loaded, or "
          "into read-only .rodata (kzR), which kzF+0x7 (mov $kzR, %rax) loaded, at kzF+0x11 (movl $0x1, kzD(%rcx,%rax,1))"}},
        {"an end made of a number and the start, less from the end", fromTheEnd("kzR", lessFromTheEnd), {}},
        {"an end made of a number and the start, less the start", fromTheEnd("kzR", lessTheStart), {}},
        {"an end made of a number and another object's start", fromTheEnd("kzTable", lessFromTheEnd),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x9 (mov $kzR+0x7, %rcx) loaded, or into "
          "read-only .rodata (kzTable), which kzF+0x2 (add $kzTable, %rdx) loaded, at kzF+0x13 (movl $0x1, kzD(%rcx))"}},
        {"negated twice", after(" neg %rax\n neg %rax\n", "%rax"), refused("0xd", "%rax")},
        {"taken off a number, then off another", after(" mov %rdi, %rcx\n sub %rax, %rcx\n mov %rsi, %rdx\n sub %rcx, %rdx\n", "%rdx"),
         refused("0x13", "%rdx")},
    });
}

// A value a path compared with an object's start and its end (unsigned, at 64 bits: with a
// relocated immediate, or with a register holding exactly the address, either way round) is an
// address within it there: less from the object's end (or less its start, taken off the last
// byte's offset; negated, the end added), a distance, an index of a writable buffer; a buffer less
// it, with the end as the store's relocated displacement (GCC's kzR+7(%rsi)), a store through the
// buffer; stored through, a store into the object. Beside each, the twin that keeps the address:
// compared with one end, with another object's end, in signed orders, with an address chosen of
// two, on one path of two, changed between; not compared.
TEST(Values, AValueComparedWithAnObjectsEnds) {
    // `guard` on %rdi (each comparison's jump leaving for the return), then `then`.
    auto guarded = [](const std::string& guard, const std::string& then) { return withData(guard + then + "\n 1: ret"); };
    const std::string both = "cmp $kzR, %rdi\n jb 1f\n cmp $kzR+8, %rdi\n jae 1f\n";
    const std::string fromTheEnd = " mov $kzR+7, %rax\n sub %rdi, %rax\n movb $1, kzD(%rax)";
    // The end kept, %rax loaded at `at` and stored through at `store`.
    auto kept = [](const std::string& at, const std::string& store) {
        return Details{"a store into read-only .rodata (kzR) through %rax, which kzF+" + at +
                       " (mov $kzR+0x7, %rax) loaded, at kzF+" + store + " (movb $0x1, kzD(%rax))"};
    };
    const std::string intoABuffer = " sub %rdi, %rsi\n movb $1, kzR+7(%rsi)";
    const std::string offsetLessIt = " sub $kzR, %rdi\n mov $7, %eax\n sub %rdi, %rax\n movb $1, kzD(%rax)";
    const std::string startLessIt = " mov $kzR, %rax\n neg %rax\n add %rdi, %rax\n neg %rax\n movb $1, kzD(%rax)";
    auto intoTheEnd = [](const std::string& store, const std::string& through) {
        return Details{"a store into read-only .rodata at kzF+" + store + " (movb $0x1, kzR" + through + ")"};
    };
    expectFindings(Kind::kStore, {
        {"compared with its start and end, less from the end", guarded(both, fromTheEnd), {}},
        {"compared with its start only", guarded("cmp $kzR, %rdi\n jb 1f\n", fromTheEnd), kept("0x9", "0x13")},
        {"compared with its end only", guarded("cmp $kzR+8, %rdi\n jae 1f\n", fromTheEnd), kept("0x9", "0x13")},
        {"compared with its start and another object's end",
         guarded("cmp $kzR, %rdi\n jb 1f\n cmp $kzTable+24, %rdi\n jae 1f\n", fromTheEnd), kept("0x12", "0x1c")},
        {"compared in signed orders", guarded("cmp $kzR, %rdi\n jl 1f\n cmp $kzR+8, %rdi\n jge 1f\n", fromTheEnd),
         kept("0x12", "0x1c")},
        {"compared with registers holding its ends, either way round",
         guarded("mov $kzR, %rax\n cmp %rax, %rdi\n jb 1f\n mov $kzR+8, %rax\n cmp %rdi, %rax\n jbe 1f\n", fromTheEnd), {}},
        {"compared with a register holding an address chosen of two",
         guarded("mov $kzR, %rax\n test %esi, %esi\n je 2f\n mov $kzTable, %rax\n 2: cmp %rax, %rdi\n jb 1f\n"
                 " cmp $kzR+8, %rdi\n jae 1f\n", fromTheEnd),
         kept("0x20", "0x2a")},
        {"negated, its end added", guarded(both, " neg %rdi\n add $kzR+7, %rdi\n movb $1, kzD(%rdi)"), {}},
        {"less its start, taken off the last byte's offset", guarded(both, offsetLessIt), {}},
        {"less its start, taken off the last byte's offset, not compared", withData(offsetLessIt + "\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (sub $kzR, %rdi) loaded, at kzF+0xf (movb $0x1, "
          "kzD(%rax))"}},
        {"its start negated, added to it, negated again", guarded(both, startLessIt), {}},
        {"its start negated, added to it, negated again, not compared", withData(startLessIt + "\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (mov $kzR, %rax) loaded, at kzF+0x10 (movb $0x1, "
          "kzD(%rax))"}},
        {"changed between the comparisons and the distance", guarded(both, " add %rsi, %rdi\n" + fromTheEnd),
         kept("0x15", "0x1f")},
        // (The path that compared reaches the join first, the other after.)
        {"compared on one path of two that joined",
         withData("test %esi, %esi\n jne 3f\n" + both + "2:" + fromTheEnd + "\n 1: ret\n 3: jmp 2b"), kept("0x16", "0x20")},
        // A buffer less the value, the end the store's relocated displacement; the end with a number
        // or a buffer less another object added: a store into it, the relocation's finding.
        {"a buffer less it, the end the store's displacement", guarded(both, intoABuffer), {}},
        {"a buffer less it compared with its start only, the end the store's displacement",
         guarded("cmp $kzR, %rdi\n jb 1f\n", intoABuffer), intoTheEnd("0xc", "+0x7(%rsi)")},
        {"a number taken off the end, the store's displacement",
         withData("mov $7, %eax\n sub %rdi, %rax\n movb $1, kzR(%rax)\n ret"), intoTheEnd("0x8", "(%rax)")},
        {"a buffer less another object's address, the end the store's displacement",
         withData("lea kzTable(%rip), %rax\n sub %rax, %rsi\n movb $1, kzR+7(%rsi)\n ret"), intoTheEnd("0xa", "+0x7(%rsi)")},
        {"stored through", guarded(both, " movb $1, (%rdi)"),
         {"a store into read-only .rodata (kzR) through %rdi, which kzF+0x9 (cmp $kzR+0x8, %rdi) loaded, at kzF+0x12 (movb "
          "$0x1, (%rdi))"}},
        {"within writable data, stored through",
         guarded("cmp $kzD, %rdi\n jb 1f\n cmp $kzD+8, %rdi\n jae 1f\n", " movb $1, (%rdi)"), {}},
        // (A callee-saved register compared holds the caller's value still.)
        {"a callee-saved register compared, less from the end",
         guarded("cmp $kzR, %rbx\n jb 1f\n cmp $kzR+8, %rbx\n jae 1f\n", " mov $kzR+7, %rax\n sub %rbx, %rax\n movb $1, kzD(%rax)"),
         {}},
        // A function the walk does not follow: the relocation's finding all the same.
        {"a number added to the end, in a function not followed",
         withData(".rept " + std::to_string(kFollowedInstructions) + "\n nop\n .endr\n movb $1, kzR(%rax)\n ret"),
         intoTheEnd("0x10000", "(%rax)"),
         {"stack-pointer: the stack pointer not followed in kzF (" + grouped(kFollowedInstructions + 2) + " instructions, above the " +
          grouped(kFollowedInstructions) + " a function may hold)"}},
    });
}

// A slot whose address escapes: given to a call, what the callee writes through it (exactly the
// bytes where a fill or a copy of a known size writes them, over a saved register's slot too);
// through the frame's own address the stack pointer's walk lost, what the store writes.
TEST(Values, EscapedSlots) {
    // kzR's address written through the slot by kzG (kzF's callee), which kzF then loads.
    const std::string writer = function("kzG", "lea kzR(%rip), %rax\n mov %rax, (%rdi)\n ret");
    expectFindings(Kind::kStore, {
        {"written by a callee through the slot's address",
         withData("sub $24, %rsp\n mov %rsp, %rdi\n call kzG\n mov (%rsp), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret") +
             writer,
         {"a store into read-only .rodata (kzR) through %rcx, which kzG+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x10 "
          "(movl $0x1, (%rcx))"}},
        {"a slot the callee is not given",
         withData("sub $24, %rsp\n lea 8(%rsp), %rdi\n call kzG\n movq $0, (%rsp)\n mov (%rsp), %rcx\n"
                  " movl $1, (%rcx)\n add $24, %rsp\n ret") +
             writer,
         {}},
        {"through the frame's address loaded back from where the function stored it",
         withData("sub $24, %rsp\n lea kzD(%rip), %rax\n mov %rax, (%rsp)\n mov %rsp, kzW(%rip)\n call kzH\n"
                  " mov kzW(%rip), %rdx\n lea kzR(%rip), %rax\n mov %rax, (%rdx)\n mov (%rsp), %rcx\n movl $1, (%rcx)\n"
                  " add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x22 (lea kzR(%rip), %rax) loaded, at kzF+0x30 "
          "(movl $0x1, (%rcx))"}},
    });
    // A local pointer (to kzD, at 8(%rsp)) whose address is put in a local structure (at (%rsp));
    // `given` made an argument of `call`, kzR's address stored through what it returns, then the
    // local written through. A callee given the frame's address may return one its summary does
    // not name: one it loaded through a pointer, or any of a function outside's.
    auto givenBack = [](const std::string& given, const std::string& call) {
        return withData("sub $24, %rsp\n lea kzD(%rip), %rax\n mov %rax, 8(%rsp)\n lea 8(%rsp), %rax\n mov %rax, (%rsp)\n " +
                        given + "\n call " + call + "\n lea kzR(%rip), %rcx\n mov %rcx, (%rax)\n mov 8(%rsp), %rax\n"
                        " movl $1, (%rax)\n add $24, %rsp\n ret") +
               function("kzLoadFirst", "mov (%rdi), %rax\n ret") + function("kzWritable", "lea kzW(%rip), %rax\n ret");
    };
    const Details givenBackRefused = {"a store into read-only .rodata (kzR) through %rax, which kzF+0x21 (lea kzR(%rip), "
                                      "%rcx) loaded, at kzF+0x30 (movl $0x1, (%rax))"};
    expectFindings(Kind::kStore, {
        {"a frame address given back by a callee that loads it", givenBack("mov %rsp, %rdi", "kzLoadFirst"),
         givenBackRefused},
        {"a callee given no frame address", givenBack("lea kzW(%rip), %rdi", "kzLoadFirst"), {}},
        {"a callee given the frame address that returns what it did not load", givenBack("mov %rsp, %rdi", "kzWritable"),
         {}},
        {"a frame address given to a function outside", givenBack("mov %rsp, %rdi", "nKZKAL220_tPageList_mapToKernel"),
         givenBackRefused},
        {"a function outside given no frame address",
         givenBack("lea kzW(%rip), %rdi", "nKZKAL220_tPageList_mapToKernel"), {}},
    });
    // A callee that writes more fields than a summary keeps at their offsets, its pointer last (as a
    // constructor fills its object): the numbers give their fields to the pointer, so a load of a
    // number's field is no address of constants, and the pointer's field is.
    std::string numbers;
    for (int field = 0; field < 17; ++field) numbers += "movq $0, " + std::to_string(8 * field) + "(%rdi)\n ";
    const std::string filler = function("kzG", numbers + "lea kzR(%rip), %rax\n mov %rax, 0x88(%rdi)\n ret");
    auto filledBy = [&](const std::string& field) {
        return withData("sub $0xa8, %rsp\n mov %rsp, %rdi\n call kzG\n mov " + field +
                        "(%rsp), %rcx\n movl $1, (%rcx)\n add $0xa8, %rsp\n ret") +
               filler;
    };
    // A spill slot written among the entries of a local table of 24 constants' addresses (as GCC's
    // -O3 spills beside one): read back as it was written, not as the table's.
    auto entries = [](int first, int last) {
        std::string written;
        for (int entry = first; entry <= last; ++entry) written += "mov %rax, " + std::to_string(8 * entry) + "(%rsp)\n ";
        return written;
    };
    auto beside = [&](const std::string& slot) {
        return withData("sub $0xd8, %rsp\n lea kzR(%rip), %rax\n " + entries(1, 8) + "lea kzD(%rip), %rcx\n mov %rcx, (%rsp)\n " +
                        entries(9, 24) + "mov " + slot + "(%rsp), %rcx\n movl $1, (%rcx)\n add $0xd8, %rsp\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a number's field of a callee that fills many", filledBy("0x10"), {}},
        {"the pointer's field of a callee that fills many", filledBy("0x88"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzG+0x8a (lea kzR(%rip), %rax) loaded, at kzF+0x17 "
          "(movl $0x1, (%rcx))"}},
        {"a slot beside a local table of constants", beside(""), {}},
        {"an entry of the local table", beside("0x10"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (lea kzR(%rip), %rax) loaded, at kzF+0xb1 "
          "(movl $0x1, (%rcx))"}},
    });
    // A copy into a local array of four entries at (%rsp): kzD's address in each, and in those of the
    // array at 40(%rsp), the copy's source, kzR's then stored at `constant`(%rsp) (32: a local below
    // the source); `copy` setting the destination, the source and the count (by a count not known,
    // the caller's %rdx), then `call`; the entry at `loaded`(%rsp) stored through. By a count not
    // known, the destination takes what any slot from the source's start up holds, the compiler's
    // copies and the kernel layer's alike; by a count known, what its bytes hold; from a writable
    // object, what the object holds.
    auto copied = [](int constant, const std::string& copy, const std::string& call, int loaded) {
        std::string body = "sub $72, %rsp\n lea kzD(%rip), %rax\n";
        for (const int entry : {0, 8, 16, 24, 40, 48, 56, 64}) body += " mov %rax, " + std::to_string(entry) + "(%rsp)\n";
        return withData(body + " lea kzR(%rip), %rax\n mov %rax, " + std::to_string(constant) + "(%rsp)\n " + copy +
                        "\n call " + call + "\n mov " + std::to_string(loaded) +
                        "(%rsp), %rcx\n movl $1, (%rcx)\n add $72, %rsp\n ret");
    };
    const std::string within = "lea 48(%rsp), %rdi\n lea 40(%rsp), %rsi", across = "mov %rsp, %rdi\n lea 40(%rsp), %rsi";
    auto copiedRefused = [](const std::string& from, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+" + from + " loaded, at kzF+" + at +
                       " (movl $0x1, (%rcx))"};
    };
    const std::string stored = "0x32 (lea kzR(%rip), %rax)";
    expectFindings(Kind::kStore, {
        {"moved within a local array by a count not known", copied(40, within, "memmove", 48), copiedRefused(stored, "0x52")},
        {"moved within it, a local below the source", copied(32, within, "memmove", 48), {}},
        {"copied into another local array by a count not known", copied(64, across, "memcpy", 0), copiedRefused(stored, "0x4f")},
        {"copied into it, a local below the source", copied(32, across, "memcpy", 0), {}},
        {"copied by the kernel layer's copy by a count not known", copied(64, across, "nKZKAL180_memCpy", 0),
         copiedRefused(stored, "0x4f")},
        {"copied by it, a local below the source", copied(32, across, "nKZKAL180_memCpy", 0), {}},
        {"copied by a count known, the entry it covers", copied(40, across + "\n mov $8, %edx", "memcpy", 0),
         copiedRefused(stored, "0x54")},
        {"copied by a count known, an entry past it", copied(48, across + "\n mov $8, %edx", "memcpy", 0), {}},
        {"copied from a writable object that holds a constant's address by a count not known",
         copied(32, "mov %rsp, %rdi\n lea kzWritableTable(%rip), %rsi", "memcpy", 0),
         copiedRefused("0x48 (call memcpy)", "0x51")},
        {"copied from one that holds none", copied(32, "mov %rsp, %rdi\n lea kzD(%rip), %rsi", "memcpy", 0), {}},
    });
    // A fill of a known size over the saved %rbx: the caller's value lost; within the local, kept.
    auto filled = [](const std::string& size) {
        return function("kzF", "push %rbx\n sub $16, %rsp\n mov %rdi, %rbx\n mov %rsp, %rdi\n xor %esi, %esi\n mov $" +
                                   size + ", %edx\n call memset\n add $16, %rsp\n pop %rbx\n ret");
    };
    expectFindings(Kind::kCalleeSaved, {
        {"a fill over the saved register's slot", filled("24"),
         {"a return with %rbx not holding the caller's value in kzF, its saved slot written over by kzF+0x12 (call "
          "memset), set at kzF+0x1b (pop %rbx): kzF+0x1c (ret)"}},
        {"a fill of the local alone", filled("16"), {}},
    });
}

// Writes the walks do not follow exactly let go of what the place held: it holds every value that
// may come there. A number kept in a slot whose address a callee was given is any number after the
// call: an entry of a local array of writable variables' addresses (at 0x10(%rsp)) indexed by it and
// given STORED's address reaches every entry from there up, the next one loaded and written
// through. The slot at (%rsp) holds 0 first; `given` is what the callee kzBump (add %rsi, (%rdi))
// is given. An arithmetic instruction on a slot holding a frame address leaves there the address
// it makes.
TEST(Values, WritesNotFollowedLetGo) {
    auto indexedAfter = [](const std::string& between, const std::string& stored) {
        return withData("sub $56, %rsp\n lea kzD(%rip), %rax\n mov %rax, 0x10(%rsp)\n mov %rax, 0x18(%rsp)\n"
                        " mov %rax, 0x20(%rsp)\n mov %rax, 0x28(%rsp)\n xor %ecx, %ecx\n mov %rcx, (%rsp)\n " +
                        between + "\n mov (%rsp), %rax\n movq $" + stored +
                        ", 0x10(%rsp,%rax,8)\n mov 0x18(%rsp), %rcx\n movl $1, (%rcx)\n add $56, %rsp\n ret") +
               function("kzBump", "add %rsi, (%rdi)\n ret");
    };
    auto bumped = [&](const std::string& given, const std::string& stored) {
        return indexedAfter(given + "\n call kzBump", stored);
    };
    // A local pointer at (%rsp) to a local array of eight writable variables' addresses (at
    // 0x10(%rsp)), changed in its slot by `change`, STORED's address stored through it, the last
    // entry loaded and written through.
    auto changedInPlace = [](const std::string& change, const std::string& stored) {
        std::string entries;
        for (int entry = 0; entry < 8; ++entry) entries += "mov %rax, " + std::to_string(0x10 + 8 * entry) + "(%rsp)\n ";
        return withData("sub $0x58, %rsp\n lea kzD(%rip), %rax\n " + entries + "lea 0x10(%rsp), %rax\n mov %rax, (%rsp)\n"
                        " mov %rax, 8(%rsp)\n " + change + "\n mov (%rsp), %rcx\n lea " + stored +
                        "(%rip), %rax\n mov %rax, (%rcx)\n mov 0x48(%rsp), %rax\n movl $1, (%rax)\n add $0x58, %rsp\n ret");
    };
    const Details changedRefused = {"a store into read-only .rodata (kzR) through %rax, which kzF+0x4a (lea kzR(%rip), "
                                    "%rax) loaded, at kzF+0x59 (movl $0x1, (%rax))"};
    expectFindings(Kind::kStore, {
        {"a pointer in a slot moved by a number", changedInPlace("addq $0x38, (%rsp)", "kzR"), changedRefused},
        {"a pointer in a slot moved by a number, a writable variable's address", changedInPlace("addq $0x38, (%rsp)", "kzD"),
         {}},
        {"a pointer in a slot moved short of the entry written through", changedInPlace("addq $0x30, (%rsp)", "kzR"), {}},
        {"a pointer in a slot moved by a register taken off", changedInPlace("mov $-0x38, %rdx\n sub %rdx, (%rsp)", "kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x50 (lea kzR(%rip), %rax) loaded, at kzF+0x5f "
          "(movl $0x1, (%rax))"}},
        {"a pointer in a slot chosen by an index, moved by a number not known",
         changedInPlace("and $1, %edi\n and $7, %esi\n shl $3, %rsi\n add %rsi, (%rsp,%rdi,8)", "kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x53 (lea kzR(%rip), %rax) loaded, at kzF+0x62 "
          "(movl $0x1, (%rax))"}},
        {"a pointer in a slot chosen by an index, moved by a number not known, a writable variable's address",
         changedInPlace("and $1, %edi\n and $7, %esi\n shl $3, %rsi\n add %rsi, (%rsp,%rdi,8)", "kzD"), {}},
    });
    // A local pointer at (%rsp) to a local array of eight writable variables' addresses (at
    // 0x8(%rsp)), given to `callee` (with what `given` puts in the other arguments) that may move
    // it, STORED's address stored through it, the fourth entry loaded and written through.
    auto sought = [](const std::string& given, const std::string& callee, const std::string& stored) {
        std::string entries;
        for (int entry = 0; entry < 8; ++entry) entries += "mov %rax, " + std::to_string(8 + 8 * entry) + "(%rsp)\n ";
        return withData("sub $0x58, %rsp\n lea kzD(%rip), %rax\n " + entries + "lea 8(%rsp), %rax\n mov %rax, (%rsp)\n"
                        " mov %rsp, %rdi\n " + given + "\n call " + callee + "\n mov (%rsp), %rdx\n lea " + stored +
                        "(%rip), %rax\n mov %rax, (%rdx)\n mov 0x20(%rsp), %rax\n movl $1, (%rax)\n add $0x58, %rsp\n"
                        " ret") +
               function("kzSeek", "and $7, %esi\n shl $3, %rsi\n add %rsi, (%rdi)\n ret") +
               function("kzSeekFrom", "and $7, %edx\n lea (%rsi,%rdx,8), %rax\n mov %rax, (%rdi)\n ret") +
               function("kzPointElsewhere", "lea kzW(%rip), %rax\n mov %rax, (%rdi)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a local pointer moved by a callee", sought("", "kzSeek", "kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x48 (lea kzR(%rip), %rax) loaded, at kzF+0x57 "
          "(movl $0x1, (%rax))"}},
        {"a local pointer moved by a callee, a writable variable's address", sought("", "kzSeek", "kzD"), {}},
        {"a local pointer set by a callee from a frame address it is given", sought("lea 8(%rsp), %rsi", "kzSeekFrom", "kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x4d (lea kzR(%rip), %rax) loaded, at kzF+0x5c "
          "(movl $0x1, (%rax))"}},
        {"a local pointer set by a callee from a frame address it is given, a writable variable's address",
         sought("lea 8(%rsp), %rsi", "kzSeekFrom", "kzD"), {}},
        {"a local pointer set by a callee to a writable variable", sought("", "kzPointElsewhere", "kzR"), {}},
    });
    expectFindings(Kind::kStore, {
        {"an index in a slot a callee was given", bumped("mov %rsp, %rdi", "kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x31 (movq $kzR, 0x10(%rsp,%rax,8)) loaded, at "
          "kzF+0x3f (movl $0x1, (%rcx))"}},
        {"an index in a slot a callee was given, a writable variable's address", bumped("mov %rsp, %rdi", "kzD"), {}},
        {"an index in a slot the callee was not given", bumped("lea 8(%rsp), %rdi", "kzR"), {}},
        // (Written through a pointer loaded from where the slot's address was stored away.)
        {"an index in a slot whose address was stored away, a store through a pointer loaded between",
         indexedAfter("mov %rsp, kzW(%rip)\n mov kzW(%rip), %rdx\n movq $1, (%rdx)", "kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x3e (movq $kzR, 0x10(%rsp,%rax,8)) loaded, at "
          "kzF+0x4c (movl $0x1, (%rcx))"}},
        {"an index in a slot whose address no store took, a store through a pointer loaded between",
         indexedAfter("mov kzW(%rip), %rdx\n movq $1, (%rdx)", "kzR"), {}},
        // (A string store's elements, as many as %rcx counts.)
        {"an index in a slot a string store wrote", indexedAfter("mov %rsp, %rdi\n mov $1, %eax\n mov $1, %ecx\n rep stosq", "kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x39 (movq $kzR, 0x10(%rsp,%rax,8)) loaded, at "
          "kzF+0x47 (movl $0x1, (%rcx))"}},
        {"an index in a slot a string store of no element passed",
         indexedAfter("mov %rsp, %rdi\n mov $1, %eax\n xor %ecx, %ecx\n rep stosq", "kzR"), {}},
    });
}

// Arguments on the stack (a seventh, a structure passed by value) are a callee's inputs as its
// argument registers are: the caller's slots from its stack pointer up at the call, the callee's
// above its return address. STORED's address given there (pushed, or stored at the slot), refused
// where the callee writes through it (by itself, through a frame pointer, given on to another in a
// register, or its own stack arguments passed on by a tail call), passes with a writable
// variable's. A callee's store into its stack arguments is the caller's slot's (by an index there
// too: up to the last stack argument a function takes); a frame address given there, what the
// callee writes through it lands in the caller's frame.
TEST(Values, StackArguments) {
    const std::string writers =
        function("kzG", "mov 8(%rsp), %rax\n movl $1, (%rax)\n ret") +
        function("kzSecond", "mov 16(%rsp), %rax\n movl $1, (%rax)\n ret") +
        function("kzFramed", "push %rbp\n mov %rsp, %rbp\n mov 0x10(%rbp), %rax\n movl $1, (%rax)\n pop %rbp\n ret") +
        function("kzGivenOn", "mov 8(%rsp), %rdi\n jmp kzWrite") + function("kzWrite", "movl $1, (%rdi)\n ret") +
        function("kzPassedOn", "jmp kzG");
    auto pushed = [&](const std::string& stored, const std::string& callee) {
        return withData("lea " + stored + "(%rip), %rax\n push %rax\n call " + callee + "\n add $8, %rsp\n ret") + writers;
    };
    auto refused = [](const std::string& callee, const std::string& at, const std::string& call) {
        return Details{"a store into read-only .rodata (kzR) by a call of " + callee + " through the stack argument at " + at +
                       ", which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+" + call + " (call " + callee + ")"};
    };
    expectFindings(Kind::kStore, {
        {"pushed, written through by the callee", pushed("kzR", "kzG"), refused("kzG", "(%rsp)", "0x8")},
        {"pushed, a writable variable's address", pushed("kzD", "kzG"), {}},
        {"read through the callee's frame pointer", pushed("kzR", "kzFramed"), refused("kzFramed", "(%rsp)", "0x8")},
        {"read through the callee's frame pointer, a writable variable's address", pushed("kzD", "kzFramed"), {}},
        {"given on in a register by a tail call", pushed("kzR", "kzGivenOn"), refused("kzGivenOn", "(%rsp)", "0x8")},
        {"given on in a register, a writable variable's address", pushed("kzD", "kzGivenOn"), {}},
        {"passed on as its own by a tail call", pushed("kzR", "kzPassedOn"), refused("kzPassedOn", "(%rsp)", "0x8")},
        {"passed on as its own, a writable variable's address", pushed("kzD", "kzPassedOn"), {}},
        {"stored at the second slot", withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, 8(%rsp)\n call kzSecond\n"
                                               " add $24, %rsp\n ret") + writers,
         {"a store into read-only .rodata (kzR) by a call of kzSecond through the stack argument at 0x8(%rsp), which "
          "kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x10 (call kzSecond)"}},
        {"stored at the first slot, the callee writing through the second",
         withData("sub $24, %rsp\n lea kzR(%rip), %rax\n mov %rax, (%rsp)\n movq $0, 8(%rsp)\n call kzSecond\n"
                  " add $24, %rsp\n ret") + writers,
         {}},
    });
    // A callee that stores STORED's address into its first stack argument, at `where`, its caller
    // loading its slot back and writing through it.
    auto intoCopy = [](const std::string& stored, const std::string& where) {
        return withData("lea kzD(%rip), %rax\n push %rax\n call kzG\n mov (%rsp), %rcx\n movl $1, (%rcx)\n add $8, %rsp\n"
                        " ret") +
               function("kzG", "lea " + stored + "(%rip), %rax\n mov %rax, " + where + "\n ret");
    };
    // A callee that stores STORED's address at an index into a structure passed by value (its
    // stack arguments from 8(%rsp) up), then writes through its second entry.
    auto indexed = [](const std::string& stored) {
        return withData("lea " + stored + "(%rip), %rax\n mov %rax, 8(%rsp,%rdi,8)\n mov 16(%rsp), %rcx\n movl $1, (%rcx)\n"
                        " ret");
    };
    // The same at an index the stack pointer's walk bounds neither way (`index` into %rdx): a
    // difference of two arguments, a remainder by 6 made by multiplying by its reciprocal (GCC's k
    // % 6); the sixth entry written through.
    auto eitherSign = [](const std::string& stored, const std::string& index) {
        return withData(index + "\n lea " + stored + "(%rip), %rax\n mov %rax, 8(%rsp,%rdx,8)\n mov 0x30(%rsp), %rcx\n"
                        " movl $1, (%rcx)\n ret");
    };
    // The same below the sixth entry's slot, the fifth read: at an index computed to be of either
    // sign (a sign, a difference exchanged into %rdx, divided, less a borrow), or found below 0 by
    // a test (the store skipped to 1 where it is not).
    auto below = [](const std::string& stored, const std::string& index) {
        return withData(index + "\n lea " + stored + "(%rip), %rax\n mov %rax, 0x30(%rsp,%rdx,8)\n 1: mov 0x28(%rsp), %rcx\n"
                        " movl $1, (%rcx)\n ret");
    };
    auto intoFifth = [](const std::string& from, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+" + from + " (lea kzR(%rip), %rax) loaded, "
                       "at kzF+" + at + " (movl $0x1, (%rcx))"};
    };
    const std::string difference = "mov %rdi, %rdx\n sub %rsi, %rdx";
    const std::string remainder = "mov %rdi, %rax\n movabs $0xaaaaaaaaaaaaaaab, %rdx\n mul %rdx\n shr $2, %rdx\n"
                                  " lea (%rdx,%rdx,2), %rax\n add %rax, %rax\n mov %rdi, %rdx\n sub %rax, %rdx";
    // A callee that stores STORED's address at a difference of its arguments into its stack
    // arguments (from 8(%rsp) up), the sixth entry's slot below; its caller gives them kzD's
    // address each, and writes through the fifth's slot once it returns.
    auto summarized = [](const std::string& stored) {
        std::string given = "sub $48, %rsp\n lea kzD(%rip), %rax\n";
        for (int k = 0; k < 6; ++k) given += " mov %rax, " + std::to_string(8 * k) + "(%rsp)\n";
        return withData(given + " call kzG\n mov 0x28(%rsp), %rcx\n movl $1, (%rcx)\n add $48, %rsp\n ret") +
               function("kzG", "mov %rdi, %rax\n sub %rsi, %rax\n lea " + stored + "(%rip), %rcx\n mov %rcx, 0x30(%rsp,%rax,8)\n"
                               " ret");
    };
    // A local pointer (at 8(%rsp), to kzD) whose address is pushed as a stack argument; the callee
    // stores STORED's address through it, and the caller writes through the local.
    auto framed = [](const std::string& stored) {
        return withData("sub $16, %rsp\n lea kzD(%rip), %rax\n mov %rax, 8(%rsp)\n lea 8(%rsp), %rax\n push %rax\n"
                        " call kzG\n add $8, %rsp\n mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $16, %rsp\n ret") +
               function("kzG", "mov 8(%rsp), %rax\n lea " + stored + "(%rip), %rcx\n mov %rcx, (%rax)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a callee's store into its stack argument", intoCopy("kzR", "8(%rsp)"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzG+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x11 "
          "(movl $0x1, (%rcx))"}},
        {"a callee's store into its stack argument, a writable variable's address", intoCopy("kzW", "8(%rsp)"), {}},
        {"a callee's store above its stack argument", intoCopy("kzR", "16(%rsp)"), {}},
        {"a store at an index into a structure passed by value", indexed("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (lea kzR(%rip), %rax) loaded, at kzF+0x11 "
          "(movl $0x1, (%rcx))"}},
        {"a store at an index into it, a writable variable's address", indexed("kzD"), {}},
        {"a store at a difference into it", eitherSign("kzR", difference),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x6 (lea kzR(%rip), %rax) loaded, at kzF+0x17 "
          "(movl $0x1, (%rcx))"}},
        {"a store at a difference into it, a writable variable's address", eitherSign("kzD", difference), {}},
        {"a store at a remainder into it", eitherSign("kzR", remainder),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x21 (lea kzR(%rip), %rax) loaded, at kzF+0x32 "
          "(movl $0x1, (%rcx))"}},
        {"a store at a remainder into it, a writable variable's address", eitherSign("kzD", remainder), {}},
        {"a store at a sign into it", below("kzR", "mov %rdi, %rdx\n sar $63, %rdx"), intoFifth("0x7", "0x18")},
        {"a store at a sign into it, a writable variable's address", below("kzD", "mov %rdi, %rdx\n sar $63, %rdx"), {}},
        {"a store where the index was found below 0", below("kzR", "mov %rdi, %rdx\n test %rdx, %rdx\n jns 1f"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x8 (lea kzR(%rip), %rax) loaded on one path (another "
          "path gives another value), at kzF+0x19 (movl $0x1, (%rcx))"}},
        {"a store where the index was found not below 0", below("kzR", "mov %rdi, %rdx\n test %rdx, %rdx\n js 1f"), {}},
        {"a store at a difference exchanged into the register", below("kzR", "mov %rdi, %rcx\n sub %rsi, %rcx\n xchg %rdx, %rcx"),
         intoFifth("0x9", "0x1a")},
        {"a store at a quotient of a difference",
         below("kzR", "mov %rdi, %rax\n sub %rsi, %rax\n cqo\n idivq %rcx\n mov %rax, %rdx"), intoFifth("0xe", "0x1f")},
        {"a store at a difference less a borrow", below("kzR", "mov %rdi, %rdx\n cmp %r8, %rcx\n sbb %rsi, %rdx"),
         intoFifth("0x9", "0x1a")},
        {"a callee's store at a difference into its stack arguments", summarized("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzG+0x6 (lea kzR(%rip), %rcx) loaded, at kzF+0x32 "
          "(movl $0x1, (%rcx))"}},
        {"a callee's store at a difference into them, a writable variable's address", summarized("kzW"), {}},
        {"a frame address given as a stack argument", framed("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzG+0x5 (lea kzR(%rip), %rcx) loaded, at kzF+0x24 "
          "(movl $0x1, (%rcx))"}},
        {"a frame address given as a stack argument, a writable variable's address", framed("kzW"), {}},
    });
    // A local structure { kzR's address, kzD's } copied into the stack arguments by a repeated movs
    // of a count known (GCC's -Os), the callee writing through the field at `field`(%rsp); by a
    // count not known (the caller's %rcx), each slot may hold any of the source's.
    auto copied = [](const std::string& count, const std::string& field) {
        return withData("sub $32, %rsp\n lea kzR(%rip), %rax\n mov %rax, 16(%rsp)\n lea kzD(%rip), %rax\n"
                        " mov %rax, 24(%rsp)\n " + count + "\n lea 16(%rsp), %rsi\n mov %rsp, %rdi\n rep movsl\n"
                        " call kzThrough\n add $32, %rsp\n ret") +
               function("kzThrough", "mov " + field + "(%rsp), %rax\n movl $1, (%rax)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"copied by a count known, written through the buffer", copied("mov $4, %ecx", "16"), {}},
        {"copied by a count known, written through the label", copied("mov $4, %ecx", "8"),
         {"a store into read-only .rodata (kzR) by a call of kzThrough through the stack argument at (%rsp), which kzF+0x4 "
          "(lea kzR(%rip), %rax) loaded, at kzF+0x2b (call kzThrough)"}},
        {"copied by a count not known, written through the buffer", copied("", "16"),
         {"a store into read-only .rodata (kzR) by a call of kzThrough through the stack argument at 0x8(%rsp), which "
          "kzF+0x4 (lea kzR(%rip), %rax) loaded, at kzF+0x26 (call kzThrough)"}},
    });
}

// A local's address kept where a load or a callee gives it back: stored into writable data by the
// function or by a callee that keeps its argument (by %rip, or in a table read by an index without a
// base), or a callee's result that gives it back, stored away. A local pointer (at (%rsp), to kzD)
// whose address is kept so, STORED's address stored through what comes back, the local loaded and
// written through: refused with kzR's address, passes with kzD's. A callee given the address that
// keeps none (it writes through it alone, or lies outside the object) gives no later callee's
// result, loaded through its argument, the address.
TEST(Values, FrameAddressesKept) {
    const std::string callees =
        " .data\n .globl kzKept\n .type kzKept, @object\n kzKept: .quad 0, 0\n .size kzKept, 16\n" +
        function("kzKeep", "mov %rdi, kzW(%rip)\n ret") + function("kzBack", "mov kzW(%rip), %rax\n ret") +
        function("kzKeepAt", "mov %rdi, kzKept(,%rsi,8)\n ret") + function("kzBackAt", "mov kzKept(,%rdi,8), %rax\n ret") +
        function("kzSame", "mov %rdi, %rax\n ret") +
        function("kzFill", "lea kzD(%rip), %rax\n mov %rax, (%rdi)\n ret") +
        function("kzFillKeep", "lea kzD(%rip), %rax\n mov %rax, (%rdi)\n mov %rdi, kzW(%rip)\n ret") +
        function("kzLookup", "mov (%rdi), %rax\n ret");
    // `keep` given the local's address, `back` leaving in %rax what may be it.
    auto kept = [&](const std::string& keep, const std::string& back, const std::string& stored) {
        return withData("sub $24, %rsp\n lea kzD(%rip), %rax\n mov %rax, (%rsp)\n mov %rsp, %rdi\n " + keep + "\n " + back +
                        "\n lea " + stored + "(%rip), %rcx\n mov %rcx, (%rax)\n mov (%rsp), %rax\n movl $1, (%rax)\n"
                        " add $24, %rsp\n ret") +
               callees;
    };
    const std::string byCallee = "call kzKeep", back = "call kzBack";
    const std::string inTable = "xor %esi, %esi\n call kzKeepAt", backFromTable = "xor %edi, %edi\n call kzBackAt";
    const std::string loaded = "lea kzW(%rip), %rdx\n mov (%rdx), %rax";
    const std::string givenBack = "call kzSame\n mov %rax, kzW(%rip)";
    const std::string lookedUp = "lea kzW(%rip), %rdi\n call kzLookup";
    auto refused = [](const std::string& loaded, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rax, which kzF+" + loaded +
                       " (lea kzR(%rip), %rcx) loaded, at kzF+" + at + " (movl $0x1, (%rax))"};
    };
    expectFindings(Kind::kStore, {
        {"kept by a callee in writable data, given back by one that loads it by %rip", kept(byCallee, back, "kzR"),
         refused("0x1c", "0x2a")},
        {"kept by a callee in writable data, a writable variable's address stored", kept(byCallee, back, "kzD"), {}},
        {"kept in a table by a callee, given back by one that reads it by an index without a base",
         kept(inTable, backFromTable, "kzR"), refused("0x20", "0x2e")},
        {"kept in a table, a writable variable's address stored", kept(inTable, backFromTable, "kzD"), {}},
        {"kept by a callee, loaded back through a register", kept(byCallee, loaded, "kzR"), refused("0x21", "0x2f")},
        {"kept by a callee, loaded back, a writable variable's address stored", kept(byCallee, loaded, "kzD"), {}},
        {"given back by a callee and stored away, then loaded back by another", kept(givenBack, back, "kzR"),
         refused("0x23", "0x31")},
        {"given back and stored away, a writable variable's address stored", kept(givenBack, back, "kzD"), {}},
        {"given to a callee that writes through it and keeps it", kept("call kzFillKeep", lookedUp, "kzR"),
         refused("0x23", "0x31")},
        {"given to a callee that writes through it alone", kept("call kzFill", lookedUp, "kzR"), {}},
        {"given to a function outside, a later callee's result loaded through its argument",
         kept("call nKZKAL220_tPageList_mapToKernel", lookedUp, "kzR"), {}},
    });
    // A call after the local's address was stored away writes it through what the callee loads;
    // here STORED's address, the local then written through.
    auto renamed = [](const std::string& stored) {
        return withData("sub $24, %rsp\n lea kzD(%rip), %rax\n mov %rax, (%rsp)\n mov %rsp, kzW(%rip)\n call kzRename\n"
                        " mov (%rsp), %rax\n movl $1, (%rax)\n add $24, %rsp\n ret") +
               function("kzRename", "mov kzW(%rip), %rax\n lea " + stored + "(%rip), %rcx\n mov %rcx, (%rax)\n ret");
    };
    // A local entry ({next, label, name}, name pointing to kzD) a callee puts on a writable list,
    // labelled with kzR's address by another as it walks the list: the entry's name written through
    // passes, its label is refused.
    auto listed = [](const std::string& field) {
        return withData("sub $40, %rsp\n movq $0, (%rsp)\n movq $0, 8(%rsp)\n lea kzD(%rip), %rax\n mov %rax, 16(%rsp)\n"
                        " mov %rsp, %rdi\n call kzEnlist\n call kzLabel\n mov " + field + "(%rsp), %rax\n movl $1, (%rax)\n"
                        " add $40, %rsp\n ret") +
               function("kzEnlist", "mov kzW(%rip), %rax\n mov %rax, (%rdi)\n mov %rdi, kzW(%rip)\n ret") +
               function("kzLabel", "mov kzW(%rip), %rax\n lea kzR(%rip), %rdx\n 1: test %rax, %rax\n je 2f\n"
                                   " mov %rdx, 8(%rax)\n mov (%rax), %rax\n jmp 1b\n 2: ret");
    };
    expectFindings(Kind::kStore, {
        {"a call after the address was stored away, writing through what it loads", renamed("kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzRename+0x7 (lea kzR(%rip), %rcx) loaded, at kzF+0x1f "
          "(movl $0x1, (%rax))"}},
        {"a call after the address was stored away, writing a writable variable's address", renamed("kzD"), {}},
        {"an entry labelled by a callee walking the list, its name written through", listed("16"), {}},
        {"an entry labelled by a callee walking the list, its label written through", listed("8"),
         {"a store into read-only .rodata (kzR) through %rax, which kzLabel+0x7 (lea kzR(%rip), %rdx) loaded, at kzF+0x33 "
          "(movl $0x1, (%rax))"}},
    });
}

// A frame address chosen without a branch (a conditional move, from a register or a slot, or a
// mask mixing two addresses) holds either candidate, as where paths join: a store through it, with
// an index too, reaches the slots of each, and a load of either local object reads what it stored;
// a load through it reads what either holds. Each refused beside its twin, which stores (or finds)
// a writable variable's address.
TEST(Values, FrameAddressesChosenWithoutABranch) {
    // A local at 8(%rsp) that holds kzD's address; `choose` leaves in %rax its address or another's,
    // through which `store` stores STORED's address; the local then loaded back and written through.
    auto chosen = [](const std::string& choose, const std::string& stored, const std::string& store = "(%rax)") {
        return withData("sub $40, %rsp\n lea kzD(%rip), %rcx\n mov %rcx, 8(%rsp)\n mov %rcx, 24(%rsp)\n" + choose +
                        " lea " + stored + "(%rip), %rdx\n mov %rdx, " + store +
                        "\n mov 8(%rsp), %rcx\n movl $1, (%rcx)\n add $40, %rsp\n ret");
    };
    auto refused = [](const std::string& loaded, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+" + loaded +
                       " (lea kzR(%rip), %rdx) loaded, at kzF+" + at + " (movl $0x1, (%rcx))"};
    };
    // The local's address or a writable variable's, by cmove.
    const std::string moved = " lea 8(%rsp), %rax\n lea kzW(%rip), %rcx\n test %edi, %edi\n cmove %rcx, %rax\n";
    // Two locals' addresses, the other one's kept in a slot and moved from there.
    const std::string fromSlot = " lea 24(%rsp), %rax\n mov %rax, 16(%rsp)\n lea 8(%rsp), %rax\n test %edi, %edi\n"
                                 " cmove 16(%rsp), %rax\n";
    // A mask of the carry: and, not, and, or; and the same by xor.
    const std::string masked = " lea 8(%rsp), %rax\n lea kzW(%rip), %rdx\n cmp %esi, %edi\n sbb %rcx, %rcx\n"
                               " and %rcx, %rax\n not %rcx\n and %rcx, %rdx\n or %rdx, %rax\n";
    const std::string mixed = " lea 8(%rsp), %rax\n lea kzW(%rip), %rdx\n cmp %esi, %edi\n sbb %rcx, %rcx\n"
                              " xor %rax, %rdx\n and %rcx, %rdx\n xor %rdx, %rax\n";
    expectFindings(Kind::kStore, {
        {"a conditional move", chosen(moved, "kzR"), refused("0x27", "0x36")},
        {"a conditional move, storing a writable variable's address", chosen(moved, "kzD"), {}},
        {"a conditional move from a slot", chosen(fromSlot, "kzR"), refused("0x2c", "0x3b")},
        {"a conditional move from a slot, storing a writable variable's address", chosen(fromSlot, "kzD"), {}},
        {"a conditional move, stored through with an index", chosen(moved, "kzR", "(%rax,%rsi,8)"),
         refused("0x27", "0x37")},
        {"a conditional move, a writable variable's address stored through with an index",
         chosen(moved, "kzD", "(%rax,%rsi,8)"), {}},
        {"masks of the carry", chosen(masked, "kzR"), refused("0x32", "0x41")},
        {"masks of the carry, storing a writable variable's address", chosen(masked, "kzD"), {}},
        {"masks of the carry by xor", chosen(mixed, "kzR"), refused("0x2f", "0x3e")},
        {"masks of the carry by xor, storing a writable variable's address", chosen(mixed, "kzD"), {}},
        // The local holds a constant's address, read through the choice.
        {"a load through the choice",
         withData("sub $24, %rsp\n lea kzR(%rip), %rcx\n mov %rcx, 8(%rsp)\n" + moved +
                  " mov (%rax), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x4 (lea kzR(%rip), %rcx) loaded, at kzF+0x25 "
          "(movl $0x1, (%rcx))"}},
        {"a load through the choice of a local that holds a writable variable's address",
         withData("sub $24, %rsp\n lea kzD(%rip), %rcx\n mov %rcx, 8(%rsp)\n" + moved +
                  " mov (%rax), %rcx\n movl $1, (%rcx)\n add $24, %rsp\n ret"),
         {}},
    });
    // GCC's -O3 of a local object (a constant's address, then a pointer the caller gave) whose
    // address is chosen where the pointer is not null: a load through the choice reads the field at
    // its offset in the object (or through the null pointer), not every slot of the frame. Beside
    // it the field of the constant's address, and the choice moved round a loop, which reaches the
    // other field too.
    auto object = [](const std::string& read) {
        return withData("sub $24, %rsp\n mov (%rdi), %rdx\n lea kzR(%rip), %rcx\n mov %rcx, (%rsp)\n"
                        " mov %rdx, 8(%rsp)\n lea (%rsp), %rcx\n test %rdx, %rdx\n cmovne %rcx, %rdx\n" +
                        read + " add $24, %rsp\n ret");
    };
    auto loadedKzR = [](const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (lea kzR(%rip), %rcx) loaded, "
                       "at kzF+" + at + " (movl $0x1, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"a load of a local object's field through the choice", object(" mov 8(%rdx), %rcx\n movl $1, (%rcx)\n"), {}},
        {"a load of the local object's constant's address through the choice",
         object(" mov (%rdx), %rcx\n movl $1, (%rcx)\n"), loadedKzR("0x25")},
        {"a load through the choice moved round a loop",
         object(" 1: mov 8(%rdx), %rcx\n movl $1, (%rcx)\n sub $8, %rdx\n dec %esi\n jne 1b\n"),
         loadedKzR("0x26")},
    });
}

// A call that writes through an argument whose address is the slot where a callee-saved register
// was saved, or reaches it: the register given back from it is not the caller's, named with the
// call; beside each, the same call writing the local below it alone.
TEST(Values, ASavedRegistersSlotWrittenByACall) {
    // %rbx saved, 16 bytes of local below it, then `call` with `arguments` set.
    auto saved = [](const std::string& arguments, const std::string& call) {
        return "push %rbx\n sub $16, %rsp\n " + arguments + "\n call " + call + "\n add $16, %rsp\n pop %rbx\n ret";
    };
    auto refused = [](const std::string& call, const std::string& pop, const std::string& ret) {
        return Details{"a return with %rbx not holding the caller's value in kzF, its saved slot written over by kzF+" + call +
                       ", set at kzF+" + pop + " (pop %rbx): kzF+" + ret + " (ret)"};
    };
    // A function of the object that writes through its second argument at offset 0.
    const std::string fillSecond = function("kzFillSecond", "movq $0, (%rsi)\n ret");
    expectFindings(Kind::kCalleeSaved, {
        {"a function of the object given the slot", function("kzF", "push %rbx\n mov %rsp, %rsi\n call kzFillSecond\n"
                                                                    " pop %rbx\n ret") + fillSecond,
         refused("0x4 (call kzFillSecond)", "0x9", "0xa")},
        {"a function of the object given the local", function("kzF", saved("mov %rsp, %rsi", "kzFillSecond")) + fillSecond,
         {}},
        // A pointer to a non-const out-value (uint16_t *value, in %rdx) given the slot, or an address
        // from which its two bytes reach the slot; a void pointer given the slot itself.
        {"a kernel-layer out-value given the slot",
         function("kzF", saved("lea 16(%rsp), %rdx", "nKZKAL100_pciConfigRead16")),
         refused("0xa (call nKZKAL100_pciConfigRead16)", "0x13", "0x14")},
        {"a kernel-layer out-value whose size reaches the slot",
         function("kzF", saved("lea 15(%rsp), %rdx", "nKZKAL100_pciConfigRead16")),
         refused("0xa (call nKZKAL100_pciConfigRead16)", "0x13", "0x14")},
        {"a kernel-layer out-value below the slot", function("kzF", saved("lea 14(%rsp), %rdx", "nKZKAL100_pciConfigRead16")),
         {}},
        {"a kernel-layer void pointer given the slot", function("kzF", saved("lea 16(%rsp), %rdi", "nKZKAL150_acquireMutex")),
         refused("0xa (call nKZKAL150_acquireMutex)", "0x13", "0x14")},
        {"a kernel-layer void pointer given the local", function("kzF", saved("mov %rsp, %rdi", "nKZKAL150_acquireMutex")),
         {}},
        // A writer told its count of bytes: a formatted print (its size in %rsi), a copy in (in %edx).
        {"a formatted print over the slot",
         function("kzF", saved("mov %rsp, %rdi\n mov $24, %esi\n xor %edx, %edx\n xor %ecx, %ecx", "nKZKAL100_vsnPrintf")),
         refused("0x11 (call nKZKAL100_vsnPrintf)", "0x1a", "0x1b")},
        {"a formatted print into the local",
         function("kzF", saved("mov %rsp, %rdi\n mov $16, %esi\n xor %edx, %edx\n xor %ecx, %ecx", "nKZKAL100_vsnPrintf")),
         {}},
        {"a copy in over the slot",
         function("kzF", saved("mov %rsp, %rdi\n mov %rdi, %rsi\n mov $20, %edx",
                               "nKZKAL100_replicateInboundIOControlBuffer")),
         refused("0x10 (call nKZKAL100_replicateInboundIOControlBuffer)", "0x19", "0x1a")},
        {"a copy in of the local",
         function("kzF", saved("mov %rsp, %rdi\n mov %rdi, %rsi\n mov $16, %edx",
                               "nKZKAL100_replicateInboundIOControlBuffer")),
         {}},
    });
}

// At each return (through the return thunk too) and tail call, each callee-saved register holds
// the caller's value on every path: refused with the register, the place that set it and where
// the flow leaves; each beside a twin that gives it back.
TEST(Values, CalleeSavedRegistersAsTheCallerLeftThem) {
    auto source = [](const std::string& body) { return function("kzF", body); };
    expectFindings(Kind::kCalleeSaved, {
        {"another register's value pushed and popped", source("push %rdx\n xor %eax, %eax\n pop %rbp\n ret"),
         {"a return with %rbp holding the caller's %rdx in kzF, set at kzF+0x3 (pop %rbp): kzF+0x4 (ret)"}},
        {"pushed and popped", source("push %rbx\n mov %rdi, %rbx\n call kzG\n pop %rbx\n ret"), {}},
        {"written on one path and never saved", source("test %edi, %edi\n je 1f\n mov %rdi, %rbx\n 1: ret"),
         {"a return with %rbx holding the caller's %rdi in kzF, set at kzF+0x4 (mov %rdi, %rbx): kzF+0x7 (ret)"}},
        {"written from memory", source("mov (%rdi), %r13\n ret"),
         {"a return with %r13 not holding the caller's value in kzF, set at kzF+0x0 (mov (%rdi), %r13): kzF+0x3 (ret)"}},
        // Where the stack pointer's walk names the registers not restored from their slots, the
        // values' walk does not name them again.
        {"popped in the wrong order", source("push %rbx\n push %rbp\n pop %rbx\n pop %rbp\n ret"), {},
         {"stack-pointer: a return with %rbx not restored and %rbp not restored in kzF: kzF+0x4 (ret)"}},
        {"saved in a frame slot, loaded from another",
         source("sub $16, %rsp\n mov %rbx, 8(%rsp)\n mov %rdi, %rbx\n mov (%rsp), %rbx\n add $16, %rsp\n ret"),
         {}, {"stack-pointer: a return with %rbx not restored in kzF: kzF+0x14 (ret)"}},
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
        // Where the stack is not back where the function was entered, the stack pointer's walk
        // alone names the return.
        {"a return through the return thunk with bytes still on the stack", source("push %rax\n jmp __x86_return_thunk"),
         {},
         {"stack-pointer: a return with 8 bytes still on the stack in kzF: kzF+0x1 (jmp __x86_return_thunk)"}},
        {"a return with bytes on the stack", source("push %rbx\n mov %rdi, %rbx\n ret"), {},
         {"stack-pointer: a return with 8 bytes still on the stack and %rbx not restored in kzF: kzF+0x4 (ret)"}},
    });
}

// A store that may reach several places of code or constants names each (up to kNamedPlaces, with
// the place that loaded the address, and how many more), so that fixing what it names fixes the
// fault; one that reaches writable data alone, none.
TEST(Values, AStoreNamesEveryPlaceItMayReach) {
    // An entry of a constant table of five pointers, by an index, stored through (`first` the
    // table's first entry, the others writable variables).
    // A constant table of twenty pointers into a constant array, one a quad: twenty places.
    auto twenty = [] {
        std::string pointers;
        for (int k = 0; k < 20; ++k) pointers += (k == 0 ? "kzMany" : ", kzMany+" + std::to_string(8 * k));
        return " .section .rodata\n .globl kzMany\n .type kzMany, @object\n kzMany: .zero 160\n .size kzMany, 160\n"
               " .globl kzTwenty\n .type kzTwenty, @object\n kzTwenty: .quad " + pointers +
               "\n .size kzTwenty, 160\n" + withData("mov kzTwenty(,%rdi,8), %rcx\n movl $1, (%rcx)\n ret");
    };
    auto twentyNamed = [] {
        std::string named;
        char offset[16];
        for (int k = 1; k < 16; ++k) {
            std::snprintf(offset, sizeof offset, "%x", 8 * k);
            named += std::string(", or into read-only .rodata (kzMany+0x") + offset + ")";
        }
        return named;
    };
    auto table = [](const std::string& first) {
        return " .section .rodata\n .globl kzFive\n .type kzFive, @object\n kzFive: .quad " + first +
               ", kzD, kzW, kzD, kzW\n .size kzFive, 40\n" + withData("mov kzFive(,%rdi,8), %rcx\n movl $1, (%rcx)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"one constant among writable variables", table("kzR"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzFive(,%rdi,8), %rcx) loaded, at kzF+0x8 "
          "(movl $0x1, (%rcx))"}},
        {"writable variables alone", table("kzD"), {}},
        {"three constants", withData("mov kzPointers(,%rdi,8), %rcx\n lea kzF(%rip), %rdx\n test %esi, %esi\n"
                                     " cmovne %rdx, %rcx\n movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzPointers(,%rdi,8), %rcx) loaded on one "
          "path (another path gives another value), or into read-only .rodata (kzTable), or into the driver's code (.text, "
          "kzF), which kzF+0x8 (lea kzF(%rip), %rdx) loaded, at kzF+0x15 (movl $0x1, (%rcx))"}},
        {"five constants", withData("mov kzPointers(,%rdi,8), %rcx\n lea kzF(%rip), %rdx\n test %esi, %esi\n"
                                    " cmovne %rdx, %rcx\n lea kzTable+16(%rip), %rdx\n test %r8d, %r8d\n"
                                    " cmovne %rdx, %rcx\n lea kzR+4(%rip), %rdx\n test %r9d, %r9d\n cmovne %rdx, %rcx\n"
                                    " movl $1, (%rcx)\n ret"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x0 (mov kzPointers(,%rdi,8), %rcx) loaded on one "
          "path (another path gives another value), or into read-only .rodata (kzTable), or into the driver's code (.text, "
          "kzF), which kzF+0x8 (lea kzF(%rip), %rdx) loaded, or into read-only .rodata (kzTable+0x10), which kzF+0x15 "
          "(lea kzTable+0x10(%rip), %rdx) loaded, or into read-only .rodata (kzR+0x4), which kzF+0x23 (lea "
          "kzR+0x4(%rip), %rdx) loaded, at kzF+0x31 (movl $0x1, (%rcx))"}},
        // (The place past the bound that makes the fault would be hidden by the count alone: the
        // bound is wide enough for what a few routes bring.)
        {"more constants than are named", twenty(),
         {"a store into read-only .rodata (kzMany) through %rcx, which kzF+0x0 (mov kzTwenty(,%rdi,8), %rcx) loaded" +
          twentyNamed() + ", or into 4 more places of code or constants, at kzF+0x8 (movl $0x1, (%rcx))"}},
    });
}

// A condition is read from whatever set the flags a branch, a conditional move or a setcc reads:
// a constant's address chosen where a condition holds, then a store where the same condition, read
// again from the value unchanged, does not (passes), beside its twin, stored where it holds
// (refused); and the forms that read another condition, or a value changed since, refused alike.
TEST(Values, ConditionsReadFromWhatSetTheFlags) {
    // kzR in %rax where `chosen` (flags set by `set`) jumps, else kzD; then `again`, and the store
    // skipped where `skip` jumps.
    auto chosen = [](const std::string& set, const std::string& chosen, const std::string& again, const std::string& skip) {
        return withData(set + "\n lea kzR(%rip), %rax\n " + chosen + " 1f\n lea kzD(%rip), %rax\n 1: " + again + "\n " +
                        skip + " 2f\n movl $1, (%rax)\n 2: ret");
    };
    // (Each refused form's finding: the store at `at`, its address loaded at kzF+`from`; narrowed
    // to it where the flow took the way of the condition that chose it.)
    auto refused = [](const std::string& from, const std::string& at, bool narrowed = false) {
        return Details{"a store into read-only .rodata (kzR) through %rax, which kzF+" + from + " (lea kzR(%rip), %rax) loaded" +
                       (narrowed ? "" : " on one path (another path gives another value)") + ", at kzF+" + at +
                       " (movl $0x1, (%rax))"};
    };
    expectFindings(Kind::kStore, {
        // A bit of a mode: and's result, tested again (of a copy of its low half too).
        {"and's result, tested again", chosen("and $8, %edi", "je", "test %edi, %edi", "je"), {}},
        {"and's result, tested again, stored where it is zero", chosen("and $8, %edi", "je", "test %edi, %edi", "jne"),
         refused("0x3", "0x17", true)},
        {"and's result copied, tested again", chosen("and $8, %edi\n mov %edi, %edx", "je", "test %edx, %edx", "je"), {}},
        {"and's result changed before it is tested again",
         chosen("and $8, %edi", "je", "add $1, %edi\n test %edi, %edi", "je"), refused("0x3", "0x1a")},
        // sub, add, inc, dec, or, xor: their result's zero and sign flags as a test's.
        {"dec's result, tested again", chosen("dec %edi", "jne", "test %edi, %edi", "jne"), {}},
        {"sub's result's sign, tested again", chosen("sub $4, %rdi", "js", "test %rdi, %rdi", "js"), {}},
        {"or's result, tested again, stored where it is zero", chosen("or $1, %edi", "je", "test %edi, %edi", "jne"),
         refused("0x3", "0x17", true)},
        // Their carry and overflow are not a test's.
        {"sub's borrow, then a test's sign", chosen("sub $4, %rdi", "jl", "test %rdi, %rdi", "jl"), refused("0x4", "0x19")},
        // Of a test tested again, through moves and pushes between (which set no flags).
        {"a test read past a push and moves", chosen("test $8, %dil\n push %rbx\n mov %rsi, %rbx", "je",
                                                     "pop %rbx\n test $8, %dil", "je"),
         {}},
        {"a test read past a move to the register tested", chosen("test $8, %dil\n mov %rsi, %rdi", "je", "test $8, %dil", "je"),
         refused("0x7", "0x1d")},
        // bt's carry: the zero flag of its mask's test, the other way round.
        {"bt's bit, tested again by its mask", chosen("bt $3, %edi", "jae", "test $8, %edi", "je"), {}},
        {"bt's bit, stored where it is set", chosen("bt $3, %edi", "jae", "test $8, %edi", "jne"), refused("0x4", "0x1c", true)},
        // A bool made of a comparison: tested, it is the comparison (whole where the register was
        // cleared first or zero-extended; else its low byte alone).
        {"setcc's bool tested", chosen("cmp $63, %rdi\n setbe %cl", "jbe", "test %cl, %cl", "jne"), {}},
        {"setcc's bool tested, stored where it is set", chosen("cmp $63, %rdi\n setbe %cl", "jbe", "test %cl, %cl", "je"),
         refused("0x7", "0x1b", true)},
        {"setcc's bool compared with 0", chosen("cmp $63, %rdi\n setbe %cl", "jbe", "cmp $0, %cl", "jne"), {}},
        {"setcc's low byte tested whole", chosen("cmp $63, %rdi\n setbe %cl", "jbe", "test %ecx, %ecx", "jne"),
         refused("0x7", "0x1b")},
        {"setcc's bool tested whole, the register cleared first",
         chosen("xor %ecx, %ecx\n cmp $63, %rdi\n setbe %cl", "jbe", "test %ecx, %ecx", "jne"), {}},
        {"setcc's bool zero-extended", chosen("cmp $63, %rdi\n setbe %cl\n movzbl %cl, %edx", "jbe", "test %edx, %edx", "jne"),
         {}},
        {"sbb's mask of the carry", chosen("cmp $64, %rdi\n sbb %ecx, %ecx\n cmp $64, %rdi", "jb", "test %ecx, %ecx", "jne"),
         {}},
        {"sbb's mask of the carry, stored where it is set",
         chosen("cmp $64, %rdi\n sbb %ecx, %ecx\n cmp $64, %rdi", "jb", "test %ecx, %ecx", "je"),
         refused("0xa", "0x1e", true)},
        // A conditional move keeps its values apart by its condition, as a join does.
        {"chosen by a conditional move, stored where the same comparison says not",
         withData("lea kzD(%rip), %rax\n lea kzR(%rip), %rcx\n cmp $64, %rdi\n cmovb %rcx, %rax\n cmp $64, %rdi\n"
                  " jb 1f\n movl $1, (%rax)\n 1: ret"),
         {}},
        {"chosen by a conditional move, stored where it chose the constant",
         withData("lea kzD(%rip), %rax\n lea kzR(%rip), %rcx\n cmp $64, %rdi\n cmovb %rcx, %rax\n cmp $64, %rdi\n"
                  " jae 1f\n movl $1, (%rax)\n 1: ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x7 (lea kzR(%rip), %rcx) loaded, at kzF+0x1c "
          "(movl $0x1, (%rax))"}},
        // A comparison with a number as what it says of the value: below 17 is at most 16 (clang
        // writes one, then the other, of a copy of the value's low half too), unsigned and signed,
        // below 1 is zero; exactly, at the comparison's width, and but where the number one down
        // leaves the range (below 0 unsigned, below the least signed number: never).
        {"below 17, then at most 16", chosen("cmp $0x11, %edi", "jb", "cmp $0x10, %edi", "jbe"), {}},
        {"below 17, then at most 16, stored where it holds", chosen("cmp $0x11, %edi", "jb", "cmp $0x10, %edi", "ja"),
         refused("0x3", "0x18", true)},
        {"below 17, then a copy at most 16", chosen("cmp $0x11, %edi", "jb", "mov %edi, %ecx\n cmp $0x10, %ecx", "jbe"), {}},
        {"less than 17, then at most 16 signed", chosen("cmp $0x11, %edi", "jl", "cmp $0x10, %edi", "jle"), {}},
        {"less than 17, then at most 16 signed, stored where it holds",
         chosen("cmp $0x11, %edi", "jl", "cmp $0x10, %edi", "jg"), refused("0x3", "0x18", true)},
        {"less than -1, then at most -2", chosen("cmp $-1, %rdi", "jl", "cmp $-2, %rdi", "jle"), {}},
        {"below 1, then zero", chosen("cmp $1, %rdi", "jb", "test %rdi, %rdi", "je"), {}},
        {"below 17, then at most 17", chosen("cmp $0x11, %edi", "jb", "cmp $0x11, %edi", "jbe"), refused("0x3", "0x18")},
        {"below 17 in 32 bits, then at most 16 in 64", chosen("cmp $0x11, %edi", "jb", "cmp $0x10, %rdi", "jbe"),
         refused("0x3", "0x19")},
        // Where the value's high half is 0 (its maker wrote 32 bits, zero-extended, or masked it below
        // 2^32), a test of itself or a comparison with a number that fits, at 32 bits and at 64, is
        // one condition: but for the sign and the signed orders, where bit 31 may be set.
        {"and's result in 32 bits, tested again in 64", chosen("and $4, %edi", "je", "test %rdi, %rdi", "je"), {}},
        {"and's result in 32 bits, tested again in 64, stored where it is zero",
         chosen("and $4, %edi", "je", "test %rdi, %rdi", "jne"), refused("0x3", "0x18", true)},
        {"a mask in 64 bits, tested again in 32", chosen("and $4, %rdi", "je", "test %edi, %edi", "je"), {}},
        {"a copy of a low half below 17, then at most 16 in 64",
         chosen("mov %edi, %ecx\n cmp $0x11, %ecx", "jb", "cmp $0x10, %rcx", "jbe"), {}},
        {"a copy of a low half less than 17, then at most 16 signed in 64",
         chosen("mov %edi, %ecx\n cmp $0x11, %ecx", "jl", "cmp $0x10, %rcx", "jle"), refused("0x5", "0x1b")},
        {"a byte zero-extended less than 17, then at most 16 signed in 64",
         chosen("movzbl %dil, %ecx\n cmp $0x11, %ecx", "jl", "cmp $0x10, %rcx", "jle"), {}},
        {"a copy of a low half equal to -1, then in 64", chosen("mov %edi, %ecx\n cmp $-1, %ecx", "je", "cmp $-1, %rcx", "je"),
         refused("0x5", "0x1b")},
        {"a byte zero-extended above 16 in 8 bits, then in 32",
         chosen("movzbl %dil, %ecx\n cmp $0x10, %cl", "ja", "cmp $0x10, %ecx", "ja"), {}},
        {"a caller's byte above 16 in 8 bits, then in 32", chosen("cmp $0x10, %dil", "ja", "cmp $0x10, %edi", "ja"),
         refused("0x4", "0x19")},
        // A byte or a word compared at its width, its zero extension wider: one condition, but for the
        // signed orders, where the byte's sign bit tells at 8 bits and not at 64.
        {"a byte at most 16, then its zero extension in 64", chosen("movzbl %dil, %ecx\n cmp $0x10, %dil", "jbe", "cmp $0x10, %rcx", "jbe"),
         {}},
        {"a byte at most 16, then its zero extension in 64, stored where it is",
         chosen("movzbl %dil, %ecx\n cmp $0x10, %dil", "jbe", "cmp $0x10, %rcx", "ja"), refused("0x8", "0x1e", true)},
        {"a byte at most 16 signed, then its zero extension in 64",
         chosen("movzbl %dil, %ecx\n cmp $0x10, %dil", "jle", "cmp $0x10, %rcx", "jle"), refused("0x8", "0x1e")},
        {"a word not 300, then its zero extension in 32", chosen("movzwl %di, %ecx\n cmp $0x12c, %di", "jne", "cmp $0x12c, %ecx", "jne"),
         {}},
        // A bit tested by bt (its carry) at any of the register's bits; a shift's zero flag, as a
        // test of what it leaves.
        {"bit 31 by bt, again", chosen("bt $31, %edi", "jae", "bt $31, %edi", "jae"), {}},
        {"bit 31 by bt, stored where it is set", chosen("bt $31, %edi", "jae", "bt $31, %edi", "jb"), refused("0x4", "0x1a", true)},
        {"bit 40 by bt, again", chosen("bt $40, %rdi", "jae", "bt $40, %rdi", "jae"), {}},
        {"shifted down by 32, then its test", chosen("shr $32, %rdi", "je", "test %rdi, %rdi", "je"), {}},
        {"shifted down by 32, then its test, stored where it is zero", chosen("shr $32, %rdi", "je", "test %rdi, %rdi", "jne"),
         refused("0x4", "0x19", true)},
        // Bits 8 to 15 (%ch): none of the value's low byte.
        {"bit 0 tested, then bit 8 by the high byte", chosen("test $1, %edi", "je", "mov %edi, %ecx\n test $1, %ch", "je"),
         refused("0x6", "0x1d")},
        {"below 0, then above the most", chosen("cmp $0, %edi", "jae", "cmp $-1, %edi", "ja"), refused("0x3", "0x18")},
        {"less than the least, then greater than the most",
         chosen("cmp $-128, %dil", "jge", "cmp $127, %dil", "jg"), refused("0x4", "0x1a")},
        // An sbb of a register from itself, its mask of the carry: it passes the carry on, and its
        // zero flag is its mask's.
        {"sbb's carry", chosen("cmp $64, %rdi\n sbb %ecx, %ecx", "jb", "cmp $64, %rdi", "jb"), {}},
        {"sbb's carry, stored where it is set", chosen("cmp $64, %rdi\n sbb %ecx, %ecx", "jb", "cmp $64, %rdi", "jae"),
         refused("0x6", "0x1c", true)},
        {"sbb's zero flag", chosen("cmp $64, %rdi\n sbb %ecx, %ecx", "jne", "cmp $64, %rdi", "jb"), {}},
        {"sbb's zero flag, stored where the carry is set",
         chosen("cmp $64, %rdi\n sbb %ecx, %ecx", "jne", "cmp $64, %rdi", "jae"), refused("0x6", "0x1c", true)},
        {"sbb of another register", chosen("cmp $64, %rdi\n sbb %edx, %ecx", "jb", "cmp $64, %rdi", "jb"), refused("0x6", "0x1c")},
        // A comparison with an address a relocation writes: by its symbol, not the immediate's bytes.
        {"compared with an object's address twice", chosen("cmp $kzD, %rdi", "je", "cmp $kzD, %rdi", "je"), {}},
        {"compared with two objects' addresses", chosen("cmp $kzD, %rdi", "je", "cmp $kzW, %rdi", "je"),
         refused("0x7", "0x20")},
    });
    // Each value by its own name: what a call returns and a register it changed, the registers an
    // exchange swapped, a value loaded again round a loop (what a test of the one before said, or
    // chose, is not of it). Each refused, beside its twin that tests the same value.
    auto twoTests = [](const std::string& set, const std::string& first, const std::string& second) {
        return withData(set + "\n lea kzR(%rip), %rdx\n " + first + "\n jne 1f\n lea kzD(%rip), %rdx\n 1: " + second +
                        "\n jne 2f\n movl $1, (%rdx)\n 2: ret");
    };
    auto twoRefused = [](const std::string& from, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rdx, which kzF+" + from +
                       " (lea kzR(%rip), %rdx) loaded on one path (another path gives another value), at kzF+" + at +
                       " (movl $0x1, (%rdx))"};
    };
    expectFindings(Kind::kStore, {
        {"a call's result tested twice", twoTests("call kzG", "test %rax, %rax", "test %rax, %rax"), {}},
        {"a call's result, then a register it changed", twoTests("call kzG", "test %rax, %rax", "test %rcx, %rcx"),
         twoRefused("0x5", "0x1d")},
        {"exchanged between two tests of one value",
         twoTests("mov (%rdi), %rax\n mov (%rsi), %rcx", "test %rax, %rax", "xchg %rax, %rcx\n test %rcx, %rcx"), {}},
        {"exchanged, then each register tested",
         twoTests("mov (%rdi), %rax\n mov (%rsi), %rcx\n xchg %rax, %rcx", "test %rax, %rax", "test %rcx, %rcx"),
         twoRefused("0x8", "0x20")},
        {"loaded once, tested on each turn of a loop",
         withData("lea kzD(%rip), %rax\n mov (%rsi), %ecx\n 1: test %ecx, %ecx\n je 2f\n movl $1, (%rax)\n 2: test %ecx, %ecx\n"
                  " jne 3f\n lea kzR(%rip), %rax\n jmp 4f\n 3: lea kzD(%rip), %rax\n 4: dec %edx\n jne 1b\n ret"),
         {}},
        {"loaded again on each turn, tested against the last turn's",
         withData("lea kzD(%rip), %rax\n 1: mov (%rsi), %ecx\n test %ecx, %ecx\n je 2f\n movl $1, (%rax)\n 2: test %ecx, %ecx\n"
                  " jne 3f\n lea kzR(%rip), %rax\n jmp 4f\n 3: lea kzD(%rip), %rax\n 4: dec %edx\n jne 1b\n ret"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x17 (lea kzR(%rip), %rax) loaded on one path "
          "(another path gives another value), at kzF+0xd (movl $0x1, (%rax))"}},
    });
    // A bool kept in a frame slot: the bool of `cmp $63, %rdi` (setbe, not zero where it holds)
    // stored by `spill`, kzR in %rbx where the comparison holds, else kzD; then `between`, the bool
    // tested by `test`, and the store skipped where `skip` jumps.
    auto spilled = [](const std::string& spill, const std::string& between, const std::string& test, const std::string& skip) {
        return withData("push %rbx\n sub $16, %rsp\n cmp $63, %rdi\n setbe %cl\n " + spill +
                        "\n lea kzR(%rip), %rbx\n jbe 1f\n lea kzD(%rip), %rbx\n 1: " + between + "\n " + test + "\n " + skip +
                        " 2f\n movl $1, (%rbx)\n 2: add $16, %rsp\n pop %rbx\n ret");
    };
    const std::string spill = "mov %cl, 7(%rsp)", tested = "cmpb $0, 7(%rsp)";
    auto slotRefused = [](const std::string& at, bool narrowed = false, const std::string& from = "0x10") {
        return Details{"a store into read-only .rodata (kzR) through %rbx, which kzF+" + from + " (lea kzR(%rip), %rbx) loaded" +
                       (narrowed ? "" : " on one path (another path gives another value)") + ", at kzF+" + at +
                       " (movl $0x1, (%rbx))"};
    };
    expectFindings(Kind::kStore, {
        // Across a call (what makes the compiler spill it), tested in its slot or loaded back.
        {"a bool tested in its slot", spilled(spill, "call kzG", tested, "jne"), {}},
        {"a bool tested in its slot, stored where it is set", spilled(spill, "call kzG", tested, "je"),
         slotRefused("0x2c", true)},
        {"a bool's low bit tested in its slot", spilled(spill, "call kzG", "testb $1, 7(%rsp)", "jne"), {}},
        {"a bool loaded back zero-extended", spilled(spill, "call kzG", "movzbl 7(%rsp), %eax\n test %eax, %eax", "jne"), {}},
        {"a bool loaded back, stored where it is set",
         spilled(spill, "call kzG", "movzbl 7(%rsp), %eax\n test %eax, %eax", "je"), slotRefused("0x2e", true)},
        {"a whole bool stored whole", spilled("movzbl %cl, %ecx\n mov %ecx, 4(%rsp)", "call kzG", "cmpl $0, 4(%rsp)", "jne"),
         {}},
        // Its bytes alone: as many as the register's held of it, and as the store wrote.
        {"a bool's low byte stored, its slot tested whole", spilled("mov %ecx, 4(%rsp)", "call kzG", "cmpl $0, 4(%rsp)", "jne"),
         slotRefused("0x2c")},
        {"a whole bool's low byte stored, its slot tested whole",
         spilled("movzbl %cl, %ecx\n mov %cl, 4(%rsp)", "call kzG", "cmpl $0, 4(%rsp)", "jne"),
         slotRefused("0x2f", false, "0x13")},
        {"a bool's byte loaded with the bytes above it, tested by its byte",
         spilled("mov %cl, 4(%rsp)", "call kzG", "mov 4(%rsp), %eax\n test %al, %al", "jne"), {}},
        {"a bool's byte loaded with the bytes above it, tested whole",
         spilled("mov %cl, 4(%rsp)", "call kzG", "mov 4(%rsp), %eax\n test %eax, %eax", "jne"),
         slotRefused("0x2d")},
        // Another slot's bytes written beside it; the slot itself, or bytes over it.
        {"a store beside the slot", spilled(spill, "movl $0, 8(%rsp)", tested, "jne"), {}},
        {"the slot written between", spilled(spill, "movb $1, 7(%rsp)", tested, "jne"), slotRefused("0x2c")},
        {"a store over the slot", spilled(spill, "movl $0, 4(%rsp)", tested, "jne"), slotRefused("0x2f")},
        {"the slot written on one path", spilled(spill, "test %esi, %esi\n je 3f\n movb $1, 7(%rsp)\n 3:", tested, "jne"),
         slotRefused("0x30")},
        {"through an index from a local array's start", spilled(spill, "movb $1, (%rsp,%rsi)", tested, "jne"),
         slotRefused("0x2b")},
        // A call given the slot's address, or a local's before it; any escaped slot at a call, and
        // a store through an address loaded where one was stored away.
        {"a call given the slot's address", spilled(spill, "lea 7(%rsp), %rdi\n call kzG", tested, "jne"), slotRefused("0x31")},
        {"a call given a local's address before it", spilled(spill, "mov %rsp, %rdi\n call kzG", tested, "jne"),
         slotRefused("0x2f")},
        {"a call given the address just above it (a callee reaches up from what it is given)",
         spilled(spill, "lea 8(%rsp), %rdi\n call kzG", tested, "jne"), {}},
        {"the slot's address stored away", spilled(spill, "lea 7(%rsp), %rax\n mov %rax, kzW(%rip)", tested, "jne"), {}},
        {"the slot's address stored away, then a call",
         spilled(spill, "lea 7(%rsp), %rax\n mov %rax, kzW(%rip)\n call kzG", tested, "jne"), slotRefused("0x38")},
        {"a store through the address stored away",
         spilled(spill, "lea 7(%rsp), %rax\n mov %rax, kzW(%rip)\n mov kzW(%rip), %rdx\n movb $1, (%rdx)", tested, "jne"),
         slotRefused("0x3d")},
        // Another slot tested; the slot written between the test and the jump (by another bool of
        // the comparison, the other way round).
        {"another slot tested", spilled(spill, "call kzG", "cmpb $0, 6(%rsp)", "jne"), slotRefused("0x2c")},
        {"the slot written after its test",
         spilled(spill, "cmp $63, %rdi\n seta %dl", tested + "\n mov %dl, 7(%rsp)", "je"), slotRefused("0x32", true)},
        {"the slot written after its test, stored where it is clear",
         spilled(spill, "cmp $63, %rdi\n seta %dl", tested + "\n mov %dl, 7(%rsp)", "jne"), {}},
        // Set into its slot (clang's setcc to memory), as a move of it into the slot keeps it.
        {"a bool set into its slot", spilled("setbe 7(%rsp)", "call kzG", tested, "jne"), {}},
        {"a bool set into its slot, stored where it is set", spilled("setbe 7(%rsp)", "call kzG", tested, "je"),
         slotRefused("0x2d", true, "0x11")},
        {"a bool set into its slot, a call given the slot's address",
         spilled("setbe 7(%rsp)", "lea 7(%rsp), %rdi\n call kzG", tested, "jne"), slotRefused("0x32", false, "0x11")},
    });
    // GCC's form: the value tested, its register set to the next call's argument before the setcc
    // reads the flags; the bool stored and loaded back, a conditional move by it, a call, the bool
    // loaded again, then a store where `skip` does not jump.
    auto reloaded = [](const std::string& skip) {
        return withData("push %rbx\n sub $16, %rsp\n mov %rdi, %rbx\n test %rdi, %rdi\n mov $1, %edi\n sete %al\n"
                        " mov %al, 7(%rsp)\n movzbl 7(%rsp), %eax\n test %al, %al\n lea kzR(%rip), %rax\n"
                        " cmovne %rax, %rbx\n call kzG\n movzbl 7(%rsp), %eax\n test %al, %al\n " +
                        skip + " 1f\n movl $1, (%rbx)\n 1: add $16, %rsp\n pop %rbx\n ret");
    };
    expectFindings(Kind::kStore, {
        {"a value tested, its register written before the setcc", reloaded("jne"), {}},
        {"a value tested, its register written before the setcc, stored where it is zero", reloaded("je"),
         {"a store into read-only .rodata (kzR) through %rbx, which kzF+0x1e (lea kzR(%rip), %rax) loaded, at kzF+0x37 "
          "(movl $0x1, (%rbx))"}},
    });
}

// What a condition tests kept where the compilers keep it: a value spilled to a frame slot whose
// address never escaped and not written since is the same value loaded back (GCC under register
// pressure: mov %edi, 8(%rsp) ... mov 8(%rsp), %eax; test %eax, %eax), or tested in its slot (GCC
// -Os: cmpl $0, 8(%rsp); clang: testb $4, 8(%rsp)), and a value a condition chose stored to a slot
// and loaded back is chosen still; a bit made a number 0 or 1 by a shift and a mask (shr $2; and $1)
// is that bit's bool, whatever width; flags are read from their setter however many instructions
// stand between on a straight path, where none sets flags. Each beside its twins: the store where
// the condition does not hold; the slot written, or its address given to a call, between; two
// bits kept, or another bit tested; flags set, or a path landing, between.
TEST(Values, ConditionsKeptWhereTheCompilersKeepThem) {
    // kzD in %rdx where `choose` says, else kzR, the choice stored at 0x10(%rsp); two calls; then
    // `test` and the store through what the slot holds skipped where `skip` jumps.
    auto kept = [](const std::string& choose, const std::string& test, const std::string& skip) {
        return withData("push %rbx\n sub $0x20, %rsp\n mov %esi, %ebx\n lea kzD(%rip), %rcx\n lea kzR(%rip), %rdx\n " + choose +
                        "\n mov %rdx, 0x10(%rsp)\n call kzG\n call kzG\n " + test + "\n " + skip +
                        " 1f\n mov 0x10(%rsp), %rdx\n movb $1, 1(%rdx)\n 1: add $0x20, %rsp\n pop %rbx\n ret");
    };
    const std::string reloaded = "mov 0x8(%rsp), %eax\n test %eax, %eax\n mov 0xc(%rsp), %eax";
    // The value tested spilled to 8(%rsp), the name chosen in %rbx; `given` before a call, then its
    // bit tested in the slot and the store skipped where it is clear.
    auto inRegister = [](const std::string& given) {
        return withData("push %rbx\n sub $0x20, %rsp\n lea kzD(%rip), %rcx\n lea kzR(%rip), %rbx\n mov %edi, 0x8(%rsp)\n"
                        " test $4, %dil\n cmovne %rcx, %rbx\n " + given + "\n call kzG\n testb $4, 0x8(%rsp)\n je 1f\n"
                        " movb $1, 1(%rbx)\n 1: add $0x20, %rsp\n pop %rbx\n ret");
    };
    const std::string masked = "mov %edi, 0x8(%rsp)\n test $4, %dil\n cmovne %rcx, %rdx";
    // (A refused form's finding: kzR+1 written at `at`, kzR's address loaded at `from` into `into`.)
    auto refused = [](const std::string& reg, const std::string& from, const std::string& into, const std::string& at,
                      bool narrowed, const std::string& store = "movb $0x1, 0x1(%") {
        return Details{"a store into read-only .rodata (kzR+0x1) through %" + reg + ", which kzF+" + from + " (lea kzR(%rip), %" +
                       into + ") loaded" + (narrowed ? "" : " on one path (another path gives another value)") + ", at kzF+" +
                       at + " (" + store + reg + "))"};
    };
    // A bool made by `make` of bit 2 of %esi, kept at 7(%rsp) (a volatile bool), loaded and tested;
    // kzD in %rbp where it is set, kzR where not; a call; then `test` and the store skipped where
    // `skip` jumps (%r12 a copy of %esi).
    auto bit = [](const std::string& make, const std::string& test, const std::string& skip) {
        return withData("push %r12\n push %rbp\n push %rbx\n sub $0x10, %rsp\n mov %edx, %ebx\n lea kzD(%rip), %rdx\n"
                        " lea kzR(%rip), %rax\n mov %esi, %r12d\n " + make + "\n mov %sil, 0x7(%rsp)\n movzbl 0x7(%rsp), %ecx\n"
                        " test %cl, %cl\n cmove %rax, %rdx\n mov %rdx, %rbp\n call kzG\n " + test + "\n " + skip +
                        " 1f\n movb %bl, 1(%rbp)\n 1: add $0x10, %rsp\n pop %rbx\n pop %rbp\n pop %r12\n ret");
    };
    const std::string shifted = "shr $2, %esi\n and $1, %esi", reloadedBool = "movzbl 0x7(%rsp), %eax\n test %al, %al";
    // GCC -Os's prologue scheduled between a comparison and the branch that reads it, with `between`
    // added there; kzD in %r12 where %esi > 16, kzR where not; a call; the store skipped where `skip`
    // jumps on the comparison made again.
    auto far = [](const std::string& between, const std::string& skip) {
        return withData("cmp $0x10, %esi\n push %r15\n push %r14\n push %r13\n push %r12\n push %rbp\n mov %esi, %ebp\n push %rbx\n"
                        " mov %edx, %ebx\n mov %rdi, %r13\n " + between + "\n jbe 1f\n lea kzD(%rip), %r12\n jmp 2f\n"
                        " 1: lea kzR(%rip), %r12\n 2: call kzG\n cmp $0x10, %ebp\n " + skip + " 3f\n movb %bl, (%r12)\n"
                        " 3: pop %rbx\n pop %rbp\n pop %r12\n pop %r13\n pop %r14\n pop %r15\n ret");
    };
    auto farRefused = [](const std::string& from, const std::string& at, bool narrowed) {
        return Details{"a store into read-only .rodata (kzR) through %r12, which kzF+" + from + " (lea kzR(%rip), %r12) loaded" +
                       (narrowed ? "" : " on one path (another path gives another value)") + ", at kzF+" + at +
                       " (mov %bl, (%r12))"};
    };
    expectFindings(Kind::kStore, {
        {"an and's result spilled and loaded back", kept("and $4, %edi\n cmovne %rcx, %rdx\n mov %edi, 0x8(%rsp)", reloaded, "je"),
         {}},
        {"loaded back, stored where it does not hold",
         kept("and $4, %edi\n cmovne %rcx, %rdx\n mov %edi, 0x8(%rsp)", reloaded, "jne"), refused("rdx", "0xe", "rdx", "0x40", true)},
        {"compared with 0 in its slot", kept("and $4, %edi\n mov %edi, 0x8(%rsp)\n cmovne %rcx, %rdx", "cmpl $0, 0x8(%rsp)", "je"), {}},
        {"compared in its slot, stored where it does not hold",
         kept("and $4, %edi\n mov %edi, 0x8(%rsp)\n cmovne %rcx, %rdx", "cmpl $0, 0x8(%rsp)", "jne"),
         refused("rdx", "0xe", "rdx", "0x3b", true)},
        // Masked in 32 bits, stored whole, compared with 0 in 64 (GCC -O2 of a mask of an unsigned long).
        {"masked in 32 bits, compared with 0 in its slot in 64",
         kept("and $4, %esi\n mov %rsi, 0x8(%rsp)\n cmovne %rcx, %rdx", "cmpq $0, 0x8(%rsp)", "je"), {}},
        {"masked in 32 bits, compared with 0 in its slot in 64, stored where it is zero",
         kept("and $4, %esi\n mov %rsi, 0x8(%rsp)\n cmovne %rcx, %rdx", "cmpq $0, 0x8(%rsp)", "jne"),
         refused("rdx", "0xe", "rdx", "0x3d", true)},
        {"its bit tested in its slot", kept(masked, "testb $4, 0x8(%rsp)", "je"), {}},
        {"its bit tested in its slot by bt", kept(masked, "btl $2, 0x8(%rsp)", "jae"), {}},
        {"its bit tested in its slot by bt, stored where it is clear", kept(masked, "btl $2, 0x8(%rsp)", "jb"),
         refused("rdx", "0xe", "rdx", "0x3d", true)},
        {"a word of it compared in its slot", kept("and $0x100, %di\n mov %di, 0xa(%rsp)\n cmovne %rcx, %rdx", "cmpw $0, 0xa(%rsp)",
                                                   "je"),
         {}},
        {"compared whole in its slot, another slot written before the branch",
         kept("mov %rdi, 0x8(%rsp)\n cmp $0x10, %rdi\n cmova %rcx, %rdx", "cmpq $0x10, 0x8(%rsp)\n movq $0, 0x18(%rsp)", "jbe"),
         {}},
        {"compared whole in its slot, another slot written before the branch, stored where it is not above",
         kept("mov %rdi, 0x8(%rsp)\n cmp $0x10, %rdi\n cmova %rcx, %rdx", "cmpq $0x10, 0x8(%rsp)\n movq $0, 0x18(%rsp)", "ja"),
         refused("rdx", "0xe", "rdx", "0x47", true)},
        {"its bit tested in its slot, stored where it is clear", kept(masked, "testb $4, 0x8(%rsp)", "jne"),
         refused("rdx", "0xe", "rdx", "0x3c", true)},
        {"the slot written between", kept(masked, "movb $0, 0x8(%rsp)\n testb $4, 0x8(%rsp)", "je"),
         refused("rdx", "0xe", "rdx", "0x41", false)},
        {"the slot's address given to the calls", kept(masked + "\n lea 0x8(%rsp), %rdi", "testb $4, 0x8(%rsp)", "je"),
         refused("rdx", "0xe", "rdx", "0x41", false)},
        {"the name chosen in a register, its condition's value in a slot across a call", inRegister(""), {}},
        {"the slot's address given to the call", inRegister("lea 0x8(%rsp), %rdi"),
         Details{"a store into read-only .rodata (kzR+0x1) through %rbx, which kzF+0xc (lea kzR(%rip), %rbx) loaded on one path "
                 "(another path gives another value), at kzF+0x30 (movb $0x1, 0x1(%rbx))"}},
        {"the chosen name's slot written between",
         kept("and $4, %edi\n cmovne %rcx, %rdx\n mov %edi, 0x8(%rsp)",
              "mov 0x8(%rsp), %eax\n test %eax, %eax\n lea kzR(%rip), %rsi\n mov %rsi, 0x10(%rsp)", "je"),
         Details{"a store into read-only .rodata (kzR+0x1) through %rdx, which kzF+0x35 (lea kzR(%rip), %rsi) loaded, at kzF+0x48 "
                 "(movb $0x1, 0x1(%rdx))"}},
        {"a bit shifted down and masked", bit(shifted, reloadedBool, "je"), {}},
        {"a bit shifted down and masked, stored where it is clear", bit(shifted, reloadedBool, "jne"),
         refused("rbp", "0x11", "rax", "0x42", true, "mov %bl, 0x1(%")},
        {"a bit shifted down arithmetically, tested in the value", bit("sar $2, %esi\n and $1, %esi", "test $4, %r12b", "je"), {}},
        {"a byte's bit shifted down and masked, tested in its slot", bit("shr $2, %sil\n and $1, %sil", "testb $1, 0x7(%rsp)", "je"),
         {}},
        {"the bit tested in the value it was shifted from", bit(shifted, "test $4, %r12b", "je"), {}},
        {"the bit tested in the value, stored where it is clear", bit(shifted, "test $4, %r12b", "jne"),
         refused("rbp", "0x11", "rax", "0x3f", true, "mov %bl, 0x1(%")},
        {"another bit tested", bit(shifted, "test $8, %r12b", "je"), refused("rbp", "0x11", "rax", "0x3f", false, "mov %bl, 0x1(%")},
        // (Two bits kept: their byte, zero-extended from the slot each time, tested alike.)
        {"two bits kept", bit("shr $2, %esi\n and $3, %esi", reloadedBool, "je"), {}},
        {"two bits kept, stored where they are clear", bit("shr $2, %esi\n and $3, %esi", reloadedBool, "jne"),
         refused("rbp", "0x11", "rax", "0x42", true, "mov %bl, 0x1(%")},
        {"two bits kept, loaded back in part over a number", bit("shr $2, %esi\n and $3, %esi",
                                                                 "mov $0x100, %eax\n mov 0x7(%rsp), %al\n test %eax, %eax", "je"),
         refused("rbp", "0x11", "rax", "0x46", false, "mov %bl, 0x1(%")},
        {"flags read nine instructions after their setter", far("", "jbe"), {}},
        {"read far, stored where the comparison does not hold", far("", "ja"), farRefused("0x1f", "0x30", true)},
        {"flags set between", far("add $1, %ecx", "jbe"), farRefused("0x22", "0x33", false)},
        {"a path landing between", far("jmp 4f\n 4:", "jbe"), farRefused("0x21", "0x32", false)},
    });
}

// Values chosen by several conditions, each kept apart by its own (a join's, a conditional move's,
// one on the way of another): each narrowed by its own later test, the others' left as they are or,
// of a register narrowed, within what is left of it. Each passes, beside its twin, stored under the
// other way (refused).
TEST(Values, ChoicesOfSeveralConditions) {
    // kzD in %r8 where %edi is not zero, kzR where it is; then `between`; %edi tested again, and
    // the store through %r8 skipped where `skip` jumps.
    auto named = [](const std::string& between, const std::string& skip) {
        return withData("test %edi, %edi\n lea kzD(%rip), %r8\n jne 1f\n lea kzR(%rip), %r8\n 1: " + between +
                        "\n test %edi, %edi\n " + skip + " 2f\n movl $1, (%r8)\n 2: ret");
    };
    // Between, kzD in %rcx where bit 0 of %esi is clear, kzR where it is set (by a branch, or a
    // conditional move), then the store through it skipped where `skip` jumps on the bit again.
    auto labelled = [](bool moved, const std::string& skip) {
        return std::string(moved ? "test $1, %sil\n lea kzR(%rip), %rdx\n lea kzD(%rip), %rcx\n cmovne %rdx, %rcx"
                                 : "test $1, %sil\n lea kzR(%rip), %rcx\n jne 3f\n lea kzD(%rip), %rcx\n 3:") +
               "\n test $1, %sil\n " + skip + " 4f\n movl $1, (%rcx)\n 4:";
    };
    // (A refused form's finding: the store through `reg` at `at`, kzR's address loaded into `into` at
    // `from`; narrowed to it by the condition that chose it.)
    auto refused = [](const std::string& reg, const std::string& into, const std::string& from, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %" + reg + ", which kzF+" + from + " (lea kzR(%rip), %" +
                       into + ") loaded, at kzF+" + at + " (movl $0x1, (%" + reg + "))"};
    };
    // GCC's form: the name chosen on a path placed after the loop, which is walked first without it;
    // in the loop, a conditional move on another condition (a counter's bit) between; `skip`
    // where the name's condition is tested again.
    auto looped = [](const std::string& skip) {
        return withData("push %r13\n push %r12\n push %rbp\n push %rbx\n mov %edi, %r13d\n mov %esi, %ebp\n test %edi, %edi\n"
                        " jne 5f\n lea kzR(%rip), %r12\n 1: xor %ebx, %ebx\n 2: test $1, %bl\n lea kzD(%rip), %rdi\n"
                        " lea kzW(%rip), %rax\n cmovne %rax, %rdi\n call kzG\n add $1, %ebx\n cmp %ebx, %ebp\n jg 2b\n"
                        " test %r13d, %r13d\n " + skip + " 3f\n movl $1, (%r12)\n 3: pop %rbx\n pop %rbp\n pop %r12\n"
                        " pop %r13\n ret\n 5: lea kzD(%rip), %r12\n jmp 1b");
    };
    // kzD in %r8 where %edi is not zero, kzR where it is; kzW where %esi is not zero; then the store
    // skipped where `first` jumps on %edi and where `second` jumps on %esi.
    auto narrowed = [](const std::string& first, const std::string& second) {
        return withData("test %edi, %edi\n lea kzD(%rip), %r8\n jne 1f\n lea kzR(%rip), %r8\n 1: test %esi, %esi\n je 2f\n"
                        " lea kzW(%rip), %r8\n 2: test %edi, %edi\n " + first + " 3f\n test %esi, %esi\n " + second +
                        " 3f\n movl $1, (%r8)\n 3: ret");
    };
    // GCC's form of two names chosen by two conditions (a name by %edi, a label by bit 2 of %esi),
    // each path of the four to a loop of calls laid out apart, the join before the last of them;
    // after the loop the name written where `skip` does not jump on %edi, the label where bit 2 is
    // set. A way narrowed by one condition holds what its own paths brought of the other's choices.
    auto twoNames = [](const std::string& skip) {
        return withData("push %r15\n push %r13\n push %r12\n push %rbp\n push %rbx\n sub $0x20, %rsp\n mov %esi, %r15d\n"
                        " and $4, %r15d\n mov %edi, %ebp\n mov %edx, %ebx\n test %edi, %edi\n jne 5f\n test %r15d, %r15d\n"
                        " jne 6f\n lea kzR(%rip), %r12\n lea kzR(%rip), %r13\n 3: test %ebx, %ebx\n jle 4f\n 7: call kzG\n"
                        " dec %ebx\n jg 7b\n 4: test %ebp, %ebp\n " + skip + " 8f\n movb $1, (%r13)\n 8: test %r15d, %r15d\n"
                        " je 9f\n movb $1, 1(%r12)\n 9: add $0x20, %rsp\n pop %rbx\n pop %rbp\n pop %r12\n pop %r13\n"
                        " pop %r15\n ret\n 5: mov %rsp, %rdi\n call kzG\n mov %rsp, %r13\n test %r15d, %r15d\n jne 10f\n"
                        " lea kzR(%rip), %r12\n jmp 3b\n 6: lea 0x10(%rsp), %rdi\n call kzG\n lea 0x10(%rsp), %r12\n"
                        " lea kzR(%rip), %r13\n jmp 3b\n 10: lea 0x10(%rsp), %rdi\n call kzG\n lea 0x10(%rsp), %r12\n jmp 3b");
    };
    // GCC -O2's form of a name (%r8: kzD where %edi is not zero) and a label (%r9: kzW where bit 2
    // of %esi is set) chosen without a call: four paths, each loading both, one address loaded on
    // two of them; the name written where `name` does not jump on %edi, then the label where `label`
    // does not on the bit. A register narrowed by one condition keeps what the other chose of it by
    // the addresses each may be, not by the places that loaded them.
    auto fourPaths = [](const std::string& name, const std::string& label) {
        return withData("test %edi, %edi\n jne 5f\n test $4, %sil\n jne 6f\n lea kzR(%rip), %r8\n lea kzR(%rip), %r9\n jmp 3f\n"
                        " 6: lea kzR(%rip), %r8\n lea kzW(%rip), %r9\n jmp 3f\n 5: test $4, %sil\n jne 7f\n lea kzD(%rip), %r8\n"
                        " lea kzR(%rip), %r9\n jmp 3f\n 7: lea kzD(%rip), %r8\n lea kzW(%rip), %r9\n 3: test %edi, %edi\n " +
                        name + " 8f\n movb $1, (%r8)\n 8: test $4, %sil\n " + label + " 9f\n movb $1, 1(%r9)\n 9: ret");
    };
    // GCC -O2's form of a switch of four arms between: the name (%r12) chosen by %edi on a path laid
    // after the rest, the label (%r14) by bit 2 of %esi (masked into %r13d), the remainder of %edx
    // compared with 1, 2 and 0 on each way of the label's condition, each arm a call; then the name
    // written where `skip` does not jump on %edi, the label where the bit is set. Of the conditions
    // one path tested, one more than are kept, the oldest of the remainder's is let go, not the
    // name's: a path that walks through first, where %edi is zero, keeps it.
    auto switched = [](const std::string& skip) {
        return withData("push %r14\n push %r13\n push %r12\n push %rbx\n mov %edi, %ebx\n lea kzR(%rip), %r12\n test %edi, %edi\n"
                        " jne 5f\n 1: mov %esi, %r13d\n and $4, %r13d\n jne 6f\n lea kzR(%rip), %r14\n and $3, %edx\n cmp $1, %edx\n"
                        " je 3f\n 2: cmp $2, %edx\n je 4f\n test %edx, %edx\n je 8f\n call kzG\n 7: test %ebx, %ebx\n " + skip +
                        " 9f\n movb $1, (%r12)\n 9: test %r13d, %r13d\n je 10f\n movb $1, 1(%r14)\n 10: pop %rbx\n pop %r12\n"
                        " pop %r13\n pop %r14\n ret\n 6: lea kzW(%rip), %r14\n and $3, %edx\n cmp $1, %edx\n jne 2b\n 3: call kzG\n"
                        " jmp 7b\n 4: call kzG\n jmp 7b\n 8: call kzG\n jmp 7b\n 5: lea kzD(%rip), %r12\n jmp 1b");
    };
    // A loop choosing a name (%r12) on each turn by bit 0 of the counter and %esi, masked into a bool
    // (and $1), by a conditional move: kzD where it is set, else kzR; where `sameTurn`, written under
    // that bit on the same turn, else on the next turn, under the next turn's bit: there it may be
    // kzR (the bit set now, clear the turn before). The bool's condition is of the value made again
    // on each turn, and what it chose is let go there.
    auto turned = [](bool sameTurn) {
        const std::string chosen = "lea kzD(%rip), %rax\n mov %rcx, %r12\n cmovne %rax, %r12\n";
        return withData("push %rbx\n push %rbp\n push %r12\n mov %edi, %ebp\n xor %ebx, %ebx\n lea kzD(%rip), %r12\n"
                        " lea kzR(%rip), %rcx\n 1: mov %ebx, %edx\n xor %esi, %edx\n and $1, %edx\n " +
                        (sameTurn ? chosen + " test %edx, %edx\n je 2f\n movb $1, (%r12)\n 2:"
                                  : "je 2f\n movb $1, (%r12)\n 2: test %edx, %edx\n " + chosen) +
                        " add $1, %ebx\n cmp %ebp, %ebx\n jb 1b\n pop %r12\n pop %rbp\n pop %rbx\n ret");
    };
    // GCC -O2's form of three names, each chosen by its own condition (in slots at (%rsp), 8(%rsp)
    // and 0x10(%rsp): a string literal, or a local buffer a call filled on a path laid after the
    // rest), a switch of three arms (%ebx's low bits, each arm a call) then a loop choosing by
    // conditional moves between; the name written where `name` does not jump on %r12d (a copy of
    // %edi), the label where its bit, masked in 32 bits and spilled whole, compared with 0 in 64 is
    // set, the tag where %r13 is above 16. The walk takes the paths into the loop before the loop
    // (each place after every place that goes to it but round a loop), and a join keeps the
    // switch's, the loop's and the three names' conditions apart.
    auto threeNames = [](const std::string& name) {
        return " .section .rodata.str1.1,\"aMS\",@progbits,1\n .Lnone: .string \"none\"\n .Llit: .string \"lit\"\n"
               " .Ltag: .string \"tag\"\n .Lodd: .string \"odd\"\n .Leven: .string \"even\"\n .La: .string \"a\"\n"
               " .Lb: .string \"b\"\n .Lc: .string \"c\"\n" +
               function("kzFill", "ret") + function("kzShow", "ret") + function("kzShowOne", "ret") +
               function("kzF", "push %r15\n push %r14\n mov %r8d, %r14d\n push %r13\n mov %rdx, %r13\n push %r12\n"
                               " mov %edi, %r12d\n push %rbp\n push %rbx\n mov %ecx, %ebx\n sub $0x68, %rsp\n xor %eax, %eax\n"
                               " movq $.Lnone, (%rsp)\n movq $0, 0x28(%rsp)\n movq $0, 0x30(%rsp)\n movq $0, 0x38(%rsp)\n"
                               " movq $0, 0x40(%rsp)\n movq $0, 0x48(%rsp)\n movq $0, 0x50(%rsp)\n test %edi, %edi\n jne 9f\n"
                               " 1: movq $.Llit, 0x8(%rsp)\n and $4, %esi\n mov %rsi, 0x18(%rsp)\n jne 8f\n"
                               " 2: movq $.Ltag, 0x10(%rsp)\n cmp $0x10, %r13\n ja 7f\n"
                               " 3: mov %ebx, %eax\n and $3, %eax\n je 5f\n cmp $1, %eax\n je 6f\n mov $.Lc, %rdi\n"
                               " call kzShowOne\n 4: xor %r15d, %r15d\n mov $.Lodd, %rbp\n 10: test $1, %r15b\n"
                               " mov $.Leven, %rdi\n cmovne %rbp, %rdi\n add $1, %r15d\n call kzShow\n cmp %ebx, %r15d\n"
                               " jb 10b\n 11: test %r12d, %r12d\n " + name + " 12f\n mov (%rsp), %rax\n mov %r14b, (%rax)\n"
                               " 12: cmpq $0, 0x18(%rsp)\n je 13f\n mov 0x8(%rsp), %rax\n mov %r14b, 1(%rax)\n"
                               " 13: cmp $0x10, %r13\n jbe 14f\n mov 0x10(%rsp), %rax\n mov %r14b, 2(%rax)\n"
                               " 14: add $0x68, %rsp\n pop %rbx\n pop %rbp\n pop %r12\n pop %r13\n pop %r14\n pop %r15\n ret\n"
                               " 5: mov $.La, %rdi\n call kzShow\n test %ebx, %ebx\n je 11b\n jmp 4b\n"
                               " 6: mov $.Lb, %rdi\n call kzShowOne\n jmp 4b\n"
                               " 7: lea 0x48(%rsp), %rdi\n call kzFill\n mov %rdi, 0x10(%rsp)\n jmp 3b\n"
                               " 8: lea 0x38(%rsp), %rdi\n call kzFill\n mov %rdi, 0x8(%rsp)\n jmp 2b\n"
                               " 9: lea 0x28(%rsp), %rdi\n call kzFill\n mov %rdi, (%rsp)\n jmp 1b");
    };
    expectFindings(Kind::kStore, {
        {"three names past a switch of three arms, then a loop", threeNames("je"), {}},
        {"three names past a switch and a loop, the name written where its condition does not hold", threeNames("jne"),
         {"a store into read-only .rodata.str1.1+0x0 \"none\" through %rax, which kzF+0x1b (movq $.rodata.str1.1, (%rsp)) "
          "loaded, at kzF+0xd7 (mov %r14b, (%rax))"}},
    });
    expectFindings(Kind::kStore, {
        {"two names on four paths, one address loaded on two", fourPaths("je", "je"), {}},
        {"two names on four paths, the label written where its condition does not hold", fourPaths("je", "jne"),
         {"a store into read-only .rodata (kzR+0x1) through %r9, which kzF+0x11 (lea kzR(%rip), %r9) loaded, at kzF+0x5c "
          "(movb $0x1, 0x1(%r9))"}},
        {"two names past a switch of four arms", switched("je"), {}},
        {"two names past a switch of four arms, the name written where its condition does not hold", switched("jne"),
         {"a store into read-only .rodata (kzR) through %r12, which kzF+0x9 (lea kzR(%rip), %r12) loaded, at kzF+0x3e "
          "(movb $0x1, (%r12))"}},
        {"a name chosen by a bool on a loop's turn, written on that turn", turned(true), {}},
        {"a name chosen by a bool on a loop's turn, written on the next turn", turned(false),
         {"a store into read-only .rodata (kzR) through %r12, which kzF+0xf (lea kzR(%rip), %rcx) loaded on one path "
          "(another path gives another value), at kzF+0x1f (movb $0x1, (%r12))"}},
        {"two names by two conditions, four paths to a loop", twoNames("je"), {}},
        {"two names by two conditions, the name written where its condition does not hold", twoNames("jne"),
         {"a store into read-only .rodata (kzR) through %r13, which kzF+0x84 (lea kzR(%rip), %r13) loaded, at kzF+0x3f "
          "(movb $0x1, (%r13))"}},
        {"a branch on another condition between", named(labelled(false, "jne"), "je"), {}},
        {"a branch on another condition between, stored where the first does not hold",
         named(labelled(false, "jne"), "jne"), refused("r8", "r8", "0xb", "0x36")},
        {"a branch on another condition between, stored where it chose kzR",
         named(labelled(false, "je"), "je"), refused("rcx", "rcx", "0x16", "0x2c")},
        {"a conditional move on another condition between", named(labelled(true, "jne"), "je"), {}},
        {"a conditional move on another condition between, stored where the first does not hold",
         named(labelled(true, "jne"), "jne"), refused("r8", "r8", "0xb", "0x38")},
        {"a conditional move on another condition between, stored where it chose kzR",
         named(labelled(true, "je"), "je"), refused("rcx", "rdx", "0x16", "0x2e")},
        {"a conditional move on another condition in a loop walked first without the choice", looped("je"), {}},
        {"a conditional move on another condition in a loop, stored where the first does not hold", looped("jne"),
         refused("r12", "r12", "0xf", "0x3e")},
        {"narrowed by one condition, then by another", narrowed("je", "jne"), {}},
        {"narrowed by one condition, then by another, stored where both chose kzR", narrowed("jne", "jne"),
         refused("r8", "r8", "0xb", "0x25")},
    });
    // GCC -O3's four names: each `if` fills a local buffer on a path laid out after the function's
    // end, which jumps back to the next; the first's buffer is the name kept at (%rsp) (a literal
    // else). %rdi, which the callees keep, carries the buffers' addresses from path to path into a
    // loop that calls kzShowSame: the stack pointer's walk joins each path's once all of them came,
    // so that what the loop's calls are given is those four slots (not the whole frame, which would
    // take the name's choice away). The store skipped where `skip` jumps on the first condition.
    auto laidAfter = [](const std::string& skip) {
        return withData("push %rbx\n push %rbp\n push %r14\n mov %edi, %r14d\n mov %r8d, %ebx\n mov %r9d, %ebp\n"
                        " sub $0x70, %rsp\n lea kzR(%rip), %rax\n mov %rax, (%rsp)\n test %edi, %edi\n jne 14f\n"
                        " 1: test $4, %esi\n jne 13f\n 2: cmp $0x10, %rdx\n ja 12f\n 3: cmp $0x63, %ecx\n jbe 11f\n"
                        " 4: test %ebx, %ebx\n je 6f\n 5: call kzShowSame\n sub $1, %ebx\n jne 5b\n"
                        " 6: test %r14d, %r14d\n " + skip + " 7f\n mov (%rsp), %rax\n mov %bpl, (%rax)\n"
                        " 7: add $0x70, %rsp\n pop %r14\n pop %rbp\n pop %rbx\n ret\n"
                        " 11: lea 0x58(%rsp), %rdi\n call kzFill\n jmp 4b\n 12: lea 0x48(%rsp), %rdi\n call kzFill\n jmp 3b\n"
                        " 13: lea 0x38(%rsp), %rdi\n call kzFill\n jmp 2b\n 14: lea 0x28(%rsp), %rdi\n call kzFill\n"
                        " mov %rdi, (%rsp)\n jmp 1b") +
               function("kzFill", "ret") + function("kzShowSame", "push %rbx\n mov $0, %rbx\n pop %rbx\n ret");
    };
    expectFindings(Kind::kStore, {
        {"four paths laid out after their joins, a loop of calls given what they chose", laidAfter("je"), {}},
        {"four paths laid out after their joins, the name written where its condition does not hold", laidAfter("jne"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x11 (lea kzR(%rip), %rax) loaded, at kzF+0x4a "
          "(mov %bpl, (%rax))"}},
    });
}

// Values moved along a chain of registers in a loop: each turn takes each value one register
// further, and the loop's body would be walked once more for each. At the loop's head a value that
// keeps changing is widened (to every address the function took, and any of the caller's registers
// or anything else another register there holds), so that rotating any number converges, within
// the walk's bound; what it then holds is judged.
TEST(Values, ValuesThatKeepChangingAreWidened) {
    // A loop moving each register's value to the next of `registers`, after `before`.
    auto rotating = [](const std::vector<std::string>& registers, const std::string& before, const std::string& after) {
        std::string chain;
        for (size_t r = registers.size() - 1; r > 0; --r) chain += " mov " + registers[r - 1] + ", " + registers[r] + "\n";
        return before + "1:" + chain + " dec %ecx\n jnz 1b\n" + after;
    };
    const std::vector<std::string> all = {"%rax", "%rdx", "%rbx", "%rbp", "%rsi", "%rdi", "%r8", "%r9", "%r10",
                                          "%r11", "%r12", "%r13", "%r14", "%r15"};
    // Nine registers given addresses of writable variables, or one a constant's too, rotated (%rbx
    // counting the turns), then a store through the last.
    const std::vector<std::string> nine = {"%rax", "%rcx", "%rdx", "%rsi", "%rdi", "%r8", "%r9", "%r10", "%r11"};
    std::string writable = " push %rbx\n", oneConstant = " push %rbx\n";
    for (size_t r = 0; r < nine.size(); ++r) {
        writable += " lea kzD+" + std::to_string(8 * r) + "(%rip), " + nine[r] + "\n";
        oneConstant += " lea " + std::string(r == 0 ? "kzR" : "kzD+" + std::to_string(8 * r)) + "(%rip), " + nine[r] + "\n";
    }
    auto turning = [](std::string loop) { return loop.replace(loop.find("dec %ecx"), 8, "dec %ebx"); };
    expectFindings(Kind::kStore, {
        {"the caller's registers rotated", function("kzF", rotating(all, "", " ret")), {},
         {"callee-saved: a return with %rbx holding the caller's %rax in kzF, set at kzF+0x21 (mov %rdx, %rbx): "
          "kzF+0x2b (ret)"}},
        {"addresses of writable variables rotated",
         withData(turning(rotating(nine, writable, " movl $1, (%r11)\n pop %rbx\n ret"))), {}},
        {"an address of constants rotated among them",
         withData(turning(rotating(nine, oneConstant, " movl $1, (%r11)\n pop %rbx\n ret"))),
         {"a store into read-only .rodata (kzR) through %r11, which kzF+0x1 (lea kzR(%rip), %rax) loaded on one path "
          "(another path gives another value), at kzF+0x5c (movl $0x1, (%r11))"}},
    });
    // Three paths each loading a pointer from writable data meet, in a function that also reads a
    // constant: what they loaded is kept, not every address the function took.
    auto threePaths = [](const std::string& third) {
        return withData("lea kzR(%rip), %rsi\n mov (%rsi), %edx\n test %edi, %edi\n je 1f\n cmp $1, %edi\n je 2f\n"
                        " mov kzD(%rip), %rax\n jmp 3f\n 1: mov kzW(%rip), %rax\n jmp 3f\n 2: " + third +
                        "\n 3: movl $1, (%rax)\n ret");
    };
    expectFindings(Kind::kStore, {
        {"three paths' pointers loaded from writable data", threePaths("mov kzW(%rip), %rax\n mov (%rax), %rax"), {}},
        {"one path's the constant", threePaths("mov %rsi, %rax"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x0 (lea kzR(%rip), %rsi) loaded on one path "
          "(another path gives another value), at kzF+0x27 (movl $0x1, (%rax))"}},
    });
    // One of four constant tables chosen by conditional moves, a pointer loaded through it and
    // written through, in a function that also publishes kzPointers (of constants' addresses): the
    // tables past those a value keeps are joined into a set of them alone, whose pointers a read
    // gives; where every table's pointers point to writable data, none is refused; where one
    // table's is a constant's address, that constant alone, not every address the function took.
    auto fourTables = [](const std::string& last) {
        std::string tables = " .section .rodata\n";
        for (int t = 0; t < 4; ++t)
            tables += " .globl kzTo" + std::to_string(t) + "\n kzTo" + std::to_string(t) + ": .quad " +
                      (t == 3 ? last : "kzWritableTable") + "\n .size kzTo" + std::to_string(t) + ", 8\n .type kzTo" +
                      std::to_string(t) + ", @object\n";
        return withData("lea kzPointers(%rip), %rdx\n mov %rdx, kzD(%rip)\n lea kzTo0(%rip), %rax\n lea kzTo1(%rip), %rcx\n"
                        " test $1, %dil\n cmovne %rcx, %rax\n"
                        " lea kzTo2(%rip), %rcx\n test $2, %dil\n cmovne %rcx, %rax\n lea kzTo3(%rip), %rcx\n"
                        " test $4, %dil\n cmovne %rcx, %rax\n mov (%rax,%rsi,8), %rax\n movb $0, (%rax)\n ret") +
               tables;
    };
    // GCC's form of the choice by branches: four arms, each giving a constant's address to a call and
    // choosing a table of { id, name } (the last's second name `last`), joined before a name is
    // loaded by a masked index and written through.
    auto byBranches = [](const std::string& last) {
        std::string tables = " .section .rodata\n";
        for (int t = 0; t < 4; ++t)
            tables += " .globl kzPorts" + std::to_string(t) + "\n kzPorts" + std::to_string(t) + ": .quad 1, kzD, 2, " +
                      (t == 3 ? last : "kzW") + "\n .size kzPorts" + std::to_string(t) + ", 32\n .type kzPorts" +
                      std::to_string(t) + ", @object\n";
        std::string arms;
        for (int t = 0; t < 3; ++t)
            arms += " " + std::to_string(t + 2) + ": lea kzR(%rip), %rdi\n call kzG\n lea kzPorts" + std::to_string(t) +
                    "(%rip), %rax\n jmp 1b\n";
        return withData("push %rbp\n mov %edx, %ebp\n push %rbx\n mov %esi, %ebx\n test %edi, %edi\n je 2f\n cmp $1, %edi\n"
                        " je 3f\n cmp $2, %edi\n je 4f\n lea kzR(%rip), %rdi\n call kzG\n lea kzPorts3(%rip), %rax\n"
                        " 1: and $1, %ebx\n shl $4, %rbx\n mov 8(%rax,%rbx,1), %rax\n mov %bpl, (%rax)\n pop %rbx\n"
                        " pop %rbp\n ret\n" + arms) +
               tables;
    };
    expectFindings(Kind::kStore, {
        {"one of four tables of writable data's pointers, chosen by branches", byBranches("kzW"), {}},
        {"one of four tables chosen by branches, one of them a constant's address", byBranches("kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x2e (mov 0x8(%rax,%rbx,1), %rax) loaded, at kzF+0x33 "
          "(mov %bpl, (%rax))"}},
        {"one of four tables of pointers to writable data", fourTables("kzWritableTable"), {}},
        {"one of four tables, one of them a constant's address", fourTables("kzR"),
         {"a store into read-only .rodata (kzR) through %rax, which kzF+0x42 (mov (%rax,%rsi,8), %rax) loaded, at kzF+0x46 "
          "(movb $0x0, (%rax))"}},
    });
}

// Every walk along the flow is bounded, as the last guard: one whose states would change on every
// visit stops after its bound, with the places it followed counted.
TEST(Values, TheWalkIsBounded) {
    Objects objects;
    Object object;
    std::string why;
    ASSERT_TRUE(object.read(objects.build(function("kzF", "1: dec %ecx\n jnz 1b\n ret")), why)) << why;
    const Code code(object);
    ASSERT_EQ(code.functions().size(), 1u);
    const FlowPlaces flow(code, {&code.functions()[0]}, [](const Instruction&) { return FlowPlaces::Branching{}; });
    std::vector<int> states;
    const uint64_t before = walkedPlaces.followed;
    const bool followed = walkFlow(
        flow, states, [](size_t, int& state, bool) { ++state; },
        [](size_t, int& into, const int& from, size_t, bool) { return (into = std::max(into, from)) == from; },
        kVisitsPerInstruction * flow.size());
    EXPECT_FALSE(followed);
    EXPECT_EQ(walkedPlaces.followed - before, kVisitsPerInstruction * flow.size());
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
    const Details found = judged.of(Kind::kStore);
    ASSERT_EQ(found.size(), 1u) << judged.all();
    EXPECT_EQ(found[0].rfind("a store into read-only .rodata (kzR) through %rcx, which kzF+0x7 (lea kzR(%rip), %rax) "
                             "loaded, at kzF+0x",
                             0),
              0u)
        << judged.all();
    // Written again with a writable variable's address before it is loaded.
    const Judged again = judge(objects.build(spilled(" lea kzD(%rip), %rax\n mov %rax, 8(%rsp)\n")), {checkStack});
    ASSERT_EQ(again.why, "");
    EXPECT_EQ(again.of(Kind::kStore), Details{}) << again.all();
    EXPECT_EQ(again.of(Kind::kCalleeSaved), Details{}) << again.all();
}

// A store into a local array at an index lets its slots go into a range; each entry written again
// whole since holds what was written, whatever the order (a range loses an entry at either end, or
// is parted around one in the middle), so that an entry read at another index after every entry
// was written again passes. Refused where an entry was not written again, or was in part, or the
// writes lie in another epoch (through the frame pointer, at the offsets the array's entries have
// in the realigned stack pointer's).
TEST(Values, SlotsWrittenAgainAfterAStoreAtAnIndex) {
    // kzR's address stored into the array of four entries at (%rsp) at %rdi's index, then `written`
    // (each entry given kzD's address by "mov %rax, OFFSET(%rsp)", or the stores given); an entry
    // loaded at %r8's index and stored through.
    auto array = [](const std::string& written) {
        return withData("push %rbp\n mov %rsp, %rbp\n and $-16, %rsp\n sub $64, %rsp\n and $3, %rdi\n and $3, %r8\n"
                        " lea kzR(%rip), %rax\n mov %rax, (%rsp,%rdi,8)\n lea kzD(%rip), %rax\n " + written +
                        "\n mov (%rsp,%r8,8), %rcx\n movl $1, (%rcx)\n leave\n ret");
    };
    auto entries = [](std::initializer_list<int> order) {
        std::string written;
        for (const int entry : order) written += "mov %rax, " + std::to_string(8 * entry) + "(%rsp)\n ";
        return written;
    };
    auto refused = [](const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+0x14 (lea kzR(%rip), %rax) loaded, "
                       "at kzF+" + at + " (movl $0x1, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"every entry written again, first to last", array(entries({0, 1, 2, 3})), {}},
        {"every entry written again, last to first", array(entries({3, 2, 1, 0})), {}},
        {"every entry written again, from the middle out", array(entries({1, 2, 0, 3})), {}},
        {"an entry in the middle not written again", array(entries({3, 0, 1})), refused("0x38")},
        {"the last entry written again in part", array(entries({0, 1, 2}) + "mov %eax, 24(%rsp)"), refused("0x3c")},
        {"every entry written again through the frame pointer",
         array("mov %rax, -56(%rbp)\n mov %rax, -48(%rbp)\n mov %rax, -40(%rbp)\n mov %rax, -32(%rbp)"), refused("0x3a")},
    });
    // The array written again by a copy of `count` (in %ecx) from an image among the constants
    // (GCC's and clang's -Os fill a local array from its initialiser so, by rep movsl or movsq): a
    // count known writes each entry it covers whole with the image's pointer there, a count not
    // known any entry from the array's start with any of the image's.
    auto copied = [&](const std::string& image, const std::string& count) {
        return array("lea kzImage(%rip), %rsi\n mov %rsp, %rdi\n mov " + count + ", %ecx\n rep movsl") +
               " .section .rodata\n .globl kzImage\n .type kzImage, @object\n kzImage: .quad " + image +
               "\n .size kzImage, 32\n";
    };
    const std::string writable = "kzD, kzW, kzD, kzW";
    expectFindings(Kind::kStore, {
        {"every entry copied again from an image of writable addresses", copied(writable, "$8"), {}},
        {"copied again from an image that holds a constant's address", copied("kzD, kzW, kzR, kzW", "$8"),
         {"a store into read-only .rodata (kzR) through %rcx, which kzF+0x35 (rep movsd) loaded, at kzF+0x3b "
          "(movl $0x1, (%rcx))"}},
        {"two entries of four copied again", copied(writable, "$4"), refused("0x3b")},
        {"copied again by a count not known", copied(writable, "%edx"), refused("0x38")},
    });
    // A string instruction moves %rdi and %rsi on by its elements, as many as it runs over: kzD's
    // address at 16(%rsp) of a local array, `then` (its destination %rsp), `stored`'s address
    // stored where %rdi then points, and the entry at 16(%rsp) read and stored through. kzImage2
    // holds two writable variables' addresses, kzImageR two of kzR's; kzScan scans one element
    // (%rdi on by 8), kzStill none.
    const std::string images = " .section .rodata\n .globl kzImage2\n .type kzImage2, @object\n kzImage2: .quad kzD, kzW\n"
                               " .size kzImage2, 16\n .globl kzImageR\n .type kzImageR, @object\n kzImageR: .quad kzR, kzR\n"
                               " .size kzImageR, 16\n" + function("kzScan", "scasq\n ret") + function("kzStill", "ret");
    auto moved = [&](const std::string& then, const std::string& stored) {
        return withData("sub $40, %rsp\n lea kzD(%rip), %rax\n mov %rax, 16(%rsp)\n mov %rsp, %rdi\n " + then + "\n lea " +
                        stored + "(%rip), %rdx\n mov %rdx, (%rdi)\n mov 16(%rsp), %rcx\n movl $1, (%rcx)\n add $40, %rsp\n"
                        " ret") + images;
    };
    const std::string copyTwo = "lea kzImage2(%rip), %rsi\n mov $2, %ecx\n rep movsq";
    auto movedOn = [](const std::string& from, const std::string& at) {
        return Details{"a store into read-only .rodata (kzR) through %rcx, which kzF+" + from + " loaded, at kzF+" + at +
                       " (movl $0x1, (%rcx))"};
    };
    expectFindings(Kind::kStore, {
        {"stored where a copy of two entries ended", moved(copyTwo, "kzR"), movedOn("0x22 (lea kzR(%rip), %rdx)", "0x31")},
        {"a writable variable's address stored where the copy ended", moved(copyTwo, "kzW"), {}},
        {"stored where a fill of two entries ended", moved("mov $2, %ecx\n rep stosq", "kzR"),
         movedOn("0x1b (lea kzR(%rip), %rdx)", "0x2a")},
        {"a copy of two more from where the first ended", moved(copyTwo + "\n lea kzImageR(%rip), %rsi\n mov $2, %ecx\n rep movsq",
                                                               "kzW"),
         movedOn("0x2e (rep movsq)", "0x40")},
        {"a copy of two more, its source moved on past the first image into the next",
         moved(copyTwo + "\n mov $2, %ecx\n rep movsq", "kzW"), movedOn("0x27 (rep movsq)", "0x39")},
        {"a copy of two more from the first image again",
         moved(copyTwo + "\n lea kzImage2(%rip), %rsi\n mov $2, %ecx\n rep movsq", "kzW"), {}},
        // (kzR's address at (%rsp) before; after the copy, moved to 16(%rsp).)
        {"a copy where a callee's scan left %rdi",
         moved("lea kzR(%rip), %rdx\n mov %rdx, (%rsp)\n call kzScan\n " + copyTwo + "\n mov (%rsp), %rdx\n mov %rdx, 16(%rsp)",
               "kzW"),
         movedOn("0x13 (lea kzR(%rip), %rdx)", "0x4a")},
        {"a copy where a callee that scans nothing left %rdi",
         moved("lea kzR(%rip), %rdx\n mov %rdx, (%rsp)\n call kzStill\n " + copyTwo + "\n mov (%rsp), %rdx\n mov %rdx, 16(%rsp)",
               "kzW"),
         {}},
    });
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
            EXPECT_TRUE(judged.has(Kind::kStore, std::string(", at ") + slip + "+0x")) << slip << "\n" << judged.all();
        EXPECT_TRUE(judged.has(Kind::kCalleeSaved, "a return with %rbp holding the caller's %rdx in kzSlipSwapped, set at "
                                                    "kzSlipSwapped+0x1 (pop %rbp): kzSlipSwapped+0x2 ("))
            << judged.all();
        // Each slip once; nothing else.
        EXPECT_EQ(judged.of(Kind::kStore).size(), 7u) << judged.all();
        EXPECT_EQ(judged.of(Kind::kCalleeSaved).size(), 1u) << judged.all();
    }
}

// The model's forms as the compilers write them, each built as a slip (SLIP: a store into
// constants, the compiler kept from seeing it by an empty asm) and as its harmless twin (the same
// code on writable data, or on the path that is correct): by GCC and clang, every slip refused
// where it stores, and no twin.
TEST(Values, CompiledFormsOfTheModel) {
    const char* source = R"code(
#include <stddef.h>
extern "C" void kzOpaque();
extern "C" void kzReport(const char*);
#define HIDDEN(type, pointer) ({ type hidden_ = (type)(pointer); asm("" : "+r"(hidden_)); hidden_; })
extern "C" char kzBuffer[16] = {0};
extern "C" char kzOther[16] = {0};
extern "C" const int kzConstant[4] = {1, 2, 3, 4};
extern "C" int kzWritable[4] = {0};
#ifdef SLIP
#define TEXT(literal) ((char*)(literal))
#define TARGET kzConstant
#else
#define TEXT(literal) kzBuffer
#define TARGET kzWritable
#endif
// More candidates than are kept: one of three tables of pointers, chosen by a switch.
extern "C" char kzBuffers[3][8] = {{0}};
extern "C" char* const kzTable0[2] = {kzBuffers[0], kzBuffers[0] + 4};
extern "C" char* const kzTable1[2] = {kzBuffers[1], kzBuffers[1] + 4};
extern "C" char* const kzTable2[2] = {kzBuffers[2], TEXT("none")};
extern "C" void kzFormKept(int which, unsigned index, char c) {
    char* const* table = which == 0 ? kzTable0 : which == 1 ? kzTable1 : kzTable2;
    HIDDEN(char*, table[index & 1])[0] = c;
}
// A static table walked by a pointer: its relocations name its section.
static const long kzBefore[4] = {7, 8, 9, 10};
static char* const kzNames[] = {kzOther, TEXT("beta"), TEXT("gamma"), nullptr};
extern "C" long kzFormBefore(unsigned index) { return kzBefore[index & 3]; }
extern "C" void kzFormWalked(char c) {
    for (char* const* name = kzNames; *name != nullptr; ++name) HIDDEN(char*, *name)[0] = c;
}
// A table of structures read by an index.
struct kzEntry {
    int id;
    char* text;
};
extern "C" const kzEntry kzEntries[2] = {{1, kzOther}, {2, TEXT("two")}};
extern "C" void kzFormStructures(unsigned index, char c) { HIDDEN(char*, kzEntries[index & 1].text)[0] = c; }
// A local array filled through a pointer that walks it.
extern "C" void kzFormLocalArray(unsigned count, unsigned index, char c) {
    char* local[8];
    for (char** entry = local; entry != local + (count & 7) + 1; ++entry) *entry = TEXT("none");
    asm("" : : "r"(local) : "memory");
    HIDDEN(char*, local[index % ((count & 7) + 1)])[0] = c;
}
// A local array's tail filled from an index (GCC: the index added to the stack pointer in a
// register, which then walks the tail; clang: each entry stored through the index).
extern "C" void kzFormIndexedTail(unsigned long k, char c) {
    char* label[4] = {kzBuffer, kzOther, kzBuffer, kzOther};
    for (unsigned long i = k & 3; i < 4; ++i) label[i] = TEXT("default");
    HIDDEN(char*, label[3])[k % 16] = c;
    kzReport(label[3]);
}
// A local array's entries reached from its end, an entry below them written through (GCC: a
// register subtracted from the end's address, or an index taken off a number; clang: a negated
// index, or a negated register added to the stack pointer; both: an int negated, then extended).
extern "C" void kzFormFromEnd(unsigned long k, char c) {
    char* label[4] = {kzBuffer, kzOther, kzBuffer, kzOther};
    char** end = label + 4;
    for (char** p = end - 1 - (k & 3); p != end; ++p) *p = TEXT("default");
    HIDDEN(char*, label[0])[k % 16] = c;
    kzReport(label[0]);
}
extern "C" void kzFormEndLess(unsigned long k, char c) {
    char* label[4] = {kzBuffer, kzOther, kzBuffer, kzOther};
    char** end = label + 4;
    *(end - 1 - (k & 3)) = TEXT("default");
    HIDDEN(char*, label[0])[k % 16] = c;
    kzReport(label[0]);
}
extern "C" void kzFormEndNegated(int n, char c) {
    char* label[4] = {kzBuffer, kzOther, kzBuffer, kzOther};
    char** end = label + 4;
    if (n > 0 && n <= 4) end[-n] = TEXT("default");
    HIDDEN(char*, label[0])[c & 15] = c;
    kzReport(label[0]);
}
// A callee of the object that writes through the slot's address; one that returns it.
extern "C" __attribute__((noinline)) void kzPickName(char** name, int n) {
    if (n != 0) *name = HIDDEN(char*, TEXT("none"));
}
extern "C" void kzFormCalleeWrites(int n, char c) {
    char* name = kzOther;
    kzPickName(&name, n);
    name[0] = c;
}
extern "C" __attribute__((noinline)) char** kzSame(char** pointer) { return HIDDEN(char**, pointer); }
extern "C" void kzFormAlias(char c) {
    char* name = kzOther;
    char** alias = kzSame(&name);
    *alias = HIDDEN(char*, TEXT("none"));
    name[0] = c;
}
// The slot's address stored into a global, a store through it loaded back.
extern "C" char** kzEscaped = nullptr;
extern "C" void kzFormStoredAway(char c) {
    char* name = kzOther;
    kzEscaped = &name;
    kzOpaque();
    *kzEscaped = HIDDEN(char*, TEXT("none"));
    kzEscaped = nullptr;
    name[0] = c;
}
// The local's address or another buffer's chosen by a conditional move, a name stored through the
// choice.
extern "C" char* kzOtherNames[2] = {kzOther, kzOther};
extern "C" void kzFormChosenSlot(int which, char c) {
    char* name = kzBuffer;
    char** where = which != 0 ? &name : kzOtherNames;
    *where = HIDDEN(char*, TEXT("none"));
    name[0] = c;
}
// A function of the object that returns a constant's address, or its argument.
extern "C" __attribute__((noinline)) int* kzGiveTarget(int which) {
    return which != 0 ? HIDDEN(int*, TARGET) : kzWritable;
}
extern "C" void kzFormReturned(int which, int value) { *kzGiveTarget(which) = value; }
extern "C" __attribute__((noinline)) int* kzPassThrough(int* pointer) { return HIDDEN(int*, pointer); }
extern "C" void kzFormPassed(int value) { *kzPassThrough(HIDDEN(int*, TARGET)) = value; }
// An address stored into a writable global by one function, loaded back by another.
extern "C" char* kzCurrentName = kzOther;
extern "C" void kzSetName(int which) { kzCurrentName = which != 0 ? HIDDEN(char*, TEXT("none")) : kzBuffer; }
extern "C" void kzFormGlobal(char c) { kzCurrentName[0] = c; }
// A name chosen by a condition and written under the same one (the slip: under the other).
extern "C" void kzFormCondition(unsigned n, char c) {
    char buffer[16] = {0};
    char* name = (char*)"none";
    if (n != 0) {
        for (unsigned i = 0; i < n && i < 15; ++i) buffer[i] = (char)('a' + i);
        kzOpaque();
        name = buffer;
    }
    size_t length = 0;
    while (name[length] != 0) ++length;
    kzReport(name + length / 2);
#ifdef SLIP
    if (n == 0) HIDDEN(char*, name)[0] = c;
#else
    if (n != 0) HIDDEN(char*, name)[0] = c;
#endif
    kzReport(name);
}
// A name and a label chosen by two conditions, each written under its own (the slip: the label
// under the other), what runs between given: a switch whose arms print or call functions of the
// object that keep what the caller holds, of four arms or five, or as a loop's body; a loop whose
// conditional move chooses by another condition.
extern "C" __attribute__((noinline)) void kzShowText(const char* text) {
    asm volatile("" : : "r"(text) : "memory", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11");
}
extern "C" __attribute__((noinline)) void kzFillText(char* text) { asm volatile("" : : "r"(text) : "memory"); }
template <typename Between>
__attribute__((always_inline)) inline void kzNamesChosen(unsigned n, bool labelled, char c, Between between) {
    char buffer[16], other[16];
    const char* name = "none";
    const char* label = "lit";
    if (n != 0) {
        kzFillText(buffer);
        name = buffer;
    }
    if (labelled) {
        kzFillText(other);
        label = other;
    }
    between();
    if (n != 0) HIDDEN(char*, name)[0] = c;
#ifdef SLIP
    if (!labelled) HIDDEN(char*, label)[1] = c;
#else
    if (labelled) HIDDEN(char*, label)[1] = c;
#endif
    kzShowText(name);
    kzShowText(label);
}
extern "C" void kzFormSwitchedFour(unsigned n, unsigned m, unsigned count, char c) {
    kzNamesChosen(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        switch (count % 4) {
            case 0: kzReport("a"); break;
            case 1: kzShowText("b"); break;
            case 2: kzReport("d"); break;
            default: kzReport("c");
        }
    });
}
extern "C" void kzFormSwitchedFive(unsigned n, unsigned m, unsigned count, char c) {
    kzNamesChosen(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        switch (count % 5) {
            case 0: kzShowText("a"); break;
            case 1: kzFillText(kzBuffer); break;
            case 2: kzShowText("b"); break;
            case 3: kzShowText("d"); break;
            default: kzShowText("c");
        }
    });
}
extern "C" void kzFormSwitchedInLoop(unsigned n, unsigned m, unsigned count, char c) {
    kzNamesChosen(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        for (unsigned k = 0; k < count; ++k) switch ((k ^ m) % 4) {
                case 0: kzShowText("a"); break;
                case 1: kzFillText(kzBuffer); break;
                case 2: kzShowText((k & m) & 2 ? "odd" : "even"); break;
                default: kzReport("c");
            }
    });
}
extern "C" void kzFormLoopChosen(unsigned n, unsigned m, unsigned count, char c) {
    kzNamesChosen(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        for (unsigned k = 0; k < count; ++k) kzShowText((k ^ m) & 1 ? "odd" : "even");
    });
}
// Nine names rotated in a loop, then one written (the slip: a name).
extern "C" void kzFormRotating(unsigned count, char c) {
    const char *a = "a", *b = "b", *d = "d", *e = "e", *f = "f", *g = "g", *h = "h", *i = "i", *j = "j";
    for (unsigned round = 0; round < count; ++round) {
        kzReport(a);
        const char* first = a;
        a = b, b = d, d = e, e = f, f = g, g = h, h = i, i = j, j = first;
    }
    kzReport(h);
#ifdef SLIP
    HIDDEN(char*, a)[0] = c;
#else
    HIDDEN(char*, kzBuffer)[0] = c;
#endif
}
// A structure whose fields a callee fills: a name with a constant, a buffer (the slip: the name
// written).
struct kzNamed {
    char* name;
    char* buffer;
};
extern "C" __attribute__((noinline)) void kzFillNamed(kzNamed* named) {
    named->name = HIDDEN(char*, (char*)"label");
    named->buffer = kzOther;
}
extern "C" void kzFormFields(char c) {
    kzNamed named;
    kzFillNamed(&named);
    asm("" : : "r"(&named) : "memory");
#ifdef SLIP
    HIDDEN(char*, named.name)[0] = c;
#else
    HIDDEN(char*, named.buffer)[0] = c;
#endif
}
// A status a callee fills past its common part only where its size says it is the larger one: a
// small one's caller keeps its saved registers (the slip: the larger one, its field written).
struct kzStatus {
    long size;
    long code;
};
struct kzStatusExtended : kzStatus {
    char* more[4];
};
extern "C" __attribute__((noinline)) void kzSetStatus(kzStatus* status, long code) {
    status->code = code;
    if (status->size >= (long)sizeof(kzStatusExtended))
        for (int k = 0; k < 4; ++k) static_cast<kzStatusExtended*>(status)->more[k] = HIDDEN(char*, (char*)"more");
}
extern "C" void kzFormSized(long count, char c) {
#ifdef SLIP
    kzStatusExtended status{};
    status.size = sizeof(status);
#else
    kzStatus status{sizeof(kzStatus), 0};
#endif
    for (long k = 0; k < count; ++k) kzSetStatus(&status, k * count);
#ifdef SLIP
    HIDDEN(char*, status.more[1])[0] = c;
#else
    HIDDEN(char*, kzBuffer)[0] = char(c + status.code);
#endif
}
// A local's address a callee keeps in a writable global (or a table read by an index without a base
// register), given back by another: a name stored through it, the local written through.
extern "C" char** kzKeptName = nullptr;
extern "C" __attribute__((noinline)) void kzKeep(char** name) { kzKeptName = name; }
extern "C" __attribute__((noinline)) char** kzKeptBack() { return HIDDEN(char**, kzKeptName); }
extern "C" void kzFormKeptName(unsigned long k, char c) {
    char* name = kzBuffer;
    kzKeep(&name);
    *kzKeptBack() = HIDDEN(char*, TEXT("label"));
    name[k & 15] = c;
    kzKeptName = nullptr;
}
extern "C" char** kzKeptNames[4] = {nullptr};
extern "C" __attribute__((noinline)) void kzKeepAt(unsigned long at, char** name) { kzKeptNames[at & 3] = name; }
extern "C" __attribute__((noinline)) char** kzKeptAt(unsigned long at) { return HIDDEN(char**, kzKeptNames[at & 3]); }
extern "C" void kzFormKeptInTable(unsigned long at, char c) {
    char* name = kzBuffer;
    kzKeepAt(at, &name);
    *kzKeptAt(at) = HIDDEN(char*, TEXT("label"));
    name[0] = c;
    kzKeptNames[at & 3] = nullptr;
}
// Stored away, then written by a later call through what it loads.
extern "C" __attribute__((noinline)) void kzRename() { *HIDDEN(char**, kzKeptName) = HIDDEN(char*, TEXT("renamed")); }
extern "C" void kzFormRenamed(char c) {
    char* name = kzBuffer;
    kzKeptName = &name;
    kzRename();
    name[0] = c;
    kzKeptName = nullptr;
}
// A local entry a callee puts on a writable list, labelled by another as it walks the list (the
// slip: the label written through, not the name).
struct kzListEntry {
    kzListEntry* next;
    const char* label;
    char* name;
};
extern "C" kzListEntry* kzList = nullptr;
extern "C" __attribute__((noinline)) void kzEnlist(kzListEntry* entry) {
    entry->next = kzList;
    kzList = entry;
}
extern "C" __attribute__((noinline)) void kzLabelAll() {
    for (kzListEntry* entry = kzList; entry != nullptr; entry = entry->next) entry->label = HIDDEN(const char*, "idle");
}
extern "C" void kzFormListed(char c) {
    kzListEntry entry{nullptr, nullptr, kzBuffer};
    kzEnlist(&entry);
    kzLabelAll();
#ifdef SLIP
    HIDDEN(char*, entry.label)[0] = c;
#else
    entry.name[0] = c;
#endif
    kzList = entry.next;
}
// A callee that writes through the local's address and keeps none (the slip: one that keeps it),
// then a later callee's result, loaded through its argument, written with a literal's address.
struct kzObject {
    const char* name;
};
extern "C" kzObject* kzObjects[4] = {nullptr};
extern "C" char** kzHeld = nullptr;
extern "C" __attribute__((noinline)) void kzFill(char** name) {
    *name = kzBuffer;
#ifdef SLIP
    kzHeld = name;
#endif
}
extern "C" __attribute__((noinline)) kzObject* kzLookUp(kzObject** slot) { return *slot; }
extern "C" void kzFormCaptured(unsigned long slot, char c) {
    char* name;
    kzFill(&name);
    kzLookUp(&kzObjects[slot & 3])->name = "none";
    name[0] = c;
}
// What the judge takes as a kept local (a load, after a local's address was kept, as it at the
// offset loaded) kept out of a local: a static's address kept instead.
extern "C" char* kzKeptStatic = nullptr;
extern "C" void kzFormKeptAway(unsigned long slot, char c) {
    kzKeptStatic = kzBuffer;
    kzKeep(&kzKeptStatic);
    kzLookUp(&kzObjects[slot & 3])->name = "none";
    kzKeptStatic[0] = c;
}
)code";
    const std::vector<std::string> forms = {"kzFormKept",   "kzFormWalked",   "kzFormStructures", "kzFormLocalArray",
                                            "kzFormCalleeWrites", "kzFormAlias", "kzFormStoredAway", "kzFormReturned",
                                            "kzFormPassed", "kzFormGlobal",   "kzFormCondition",  "kzFormRotating",
                                            "kzFormFields", "kzFormSized",
                                            "kzFormChosenSlot", "kzFormIndexedTail", "kzFormKeptName",
                                            "kzFormKeptInTable", "kzFormRenamed", "kzFormListed", "kzFormCaptured",
                                            "kzFormFromEnd", "kzFormEndLess", "kzFormEndNegated", "kzFormSwitchedFour",
                                            "kzFormSwitchedFive", "kzFormSwitchedInLoop", "kzFormLoopChosen"};
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        const bool gcc = tool == Tool::kGcc;
        for (const bool slip : {true, false}) {
            SCOPED_TRACE(std::string(gcc ? "gcc" : "clang") + (slip ? ", the slips" : ", the twins"));
            const std::string name = std::string(gcc ? "gcc" : "clang") + (slip ? "-slip" : "-twin");
            const Judged judged =
                judge(objects.build((slip ? "#define SLIP\n" : "") + std::string(source), tool, name), {checkStack},
                      objects.path(name + (gcc ? ".ci" : ".su")));
            ASSERT_EQ(judged.why, "");
            if (!slip) {
                EXPECT_EQ(judged.of(Kind::kStore), Details{}) << judged.all();
                EXPECT_EQ(judged.of(Kind::kCalleeSaved), Details{}) << judged.all();
                continue;
            }
            for (const std::string& form : forms)
                EXPECT_TRUE(judged.has(Kind::kStore, ", at " + form + "+0x")) << form << "\n" << judged.all();
        }
    }
}

// Tables read at the stride of a multiplied index, distances and tables chosen on many paths, as
// the compilers write them at -O2 and -Os (GCC multiplies an entry's index in one or two
// instructions by level; clang unrolls a short search), each built as a slip (SLIP: a field
// written pointing to a constant, a distance from another object) and as its harmless twin: every
// slip refused where it stores, and no twin.
TEST(Values, CompiledTablesAndDistances) {
    const char* source = R"code(
#include <stddef.h>
#ifdef SLIP
#define TEXT(literal) ((char*)(literal))
#define COUNT(literal, count) ((int*)(literal))
#define START(object, other) other
#else
#define TEXT(literal) kzBuffer
#define COUNT(literal, count) (count)
#define START(object, other) object
#endif
extern "C" char kzBuffer[16] = {0};
extern "C" int kzCounts[4] = {0};
// (It writes nothing, and keeps no caller-saved register: the compiler sees its body.)
extern "C" __attribute__((noinline)) void kzShow(const char* const* labels) {
    asm volatile("" : : "r"(labels) : "memory", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11");
}
// A search of a short string (clang unrolls it: each path a place in it), less its start.
extern "C" const char kzTags[] = "abc";
extern "C" const char kzOtherTags[] = "xyz";
extern "C" char kzMarks[8] = {0};
extern "C" void kzFormTagged(char c) {
    const char* tag = kzTags;
    while (*tag != 0 && *tag != c) ++tag;
    kzMarks[tag - START(kzTags, kzOtherTags)] = 1;
}
// An entry of a table of tables of { label, count } by a multiplied index, its count incremented.
struct kzCounted {
    const char* label;
    int* count;
    long word;
};
extern "C" const kzCounted kzCountsA[2] = {{"a0", &kzCounts[0], 0}, {"a1", COUNT("a1", &kzCounts[1]), 0}};
extern "C" const kzCounted* const kzCountGroups[2] = {kzCountsA, kzCountsA};
extern "C" void kzFormCounted(unsigned long group, unsigned long entry) { ++*kzCountGroups[group & 1][entry].count; }
// A table of { run, name, tally } by a size_t index, the name shown and the tally incremented; of
// 56 bytes alike.
struct kzRun {
    void (*run)(int*);
    const char* name;
    int* tally;
};
extern "C" void kzRunNothing(int*) {}
extern "C" const kzRun kzRuns[2] = {{kzRunNothing, "first", &kzCounts[0]},
                                    {kzRunNothing, "second", COUNT("second", &kzCounts[1])}};
extern "C" void kzFormRan(size_t index) {
    kzShow(&kzRuns[index].name);
    ++*kzRuns[index].tally;
}
struct kzRunWide {
    const char* name;
    int* tally;
    long words[5];
};
extern "C" const kzRunWide kzWideRuns[2] = {{"first", &kzCounts[0], {}},
                                            {"second", COUNT("second", &kzCounts[1]), {}}};
extern "C" void kzFormRanWide(size_t index) {
    kzShow(&kzWideRuns[index].name);
    ++*kzWideRuns[index].tally;
}
// One of four constant tables of buffers' addresses chosen, a table of labels shown, an entry written.
extern "C" const char* const kzLabels[2] = {"x", "y"};
extern "C" char kzBuffers[4][8] = {{0}};
extern "C" char* const kzBuffers0[2] = {kzBuffers[0], kzBuffers[0] + 4};
extern "C" char* const kzBuffers1[2] = {kzBuffers[1], kzBuffers[1] + 4};
extern "C" char* const kzBuffers2[2] = {kzBuffers[2], kzBuffers[2] + 4};
extern "C" char* const kzBuffers3[2] = {kzBuffers[3], TEXT("fixed")};
extern "C" void kzFormChosen(unsigned which, unsigned index, char c) {
    char* const* table = kzBuffers0;
    if (which & 1) table = kzBuffers1;
    if (which & 2) table = kzBuffers2;
    if (which & 4) table = kzBuffers3;
    kzShow(kzLabels);
    table[index & 1][0] = c;
}
// A search of a key's bytes up to its last: the distance from its start and from its last byte.
extern "C" const char kzKey[48] = "key";
extern "C" const char kzOtherKey[48] = "other";
extern "C" char kzKeyMarks[48] = {0};
extern "C" char kzKeyEnds[48] = {0};
extern "C" void kzFormKeyed(char c) {
    const char* at = kzKey;
    while (at != kzKey + 47 && *at != c) ++at;
    kzKeyMarks[at - kzKey] = c;
    kzKeyEnds[START(kzKey, kzOtherKey) + 47 - at] = c;
}
)code";
    const std::vector<std::string> forms = {"kzFormTagged", "kzFormCounted", "kzFormRan", "kzFormRanWide", "kzFormChosen",
                                            "kzFormKeyed"};
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang})
        for (const std::string level : {"-O2", "-Os"})
            for (const bool slip : {true, false}) {
                const bool gcc = tool == Tool::kGcc;
                const std::string name = std::string(gcc ? "gcc" : "clang") + level + (slip ? "-slip" : "-twin");
                SCOPED_TRACE(name);
                const std::string built = objects.build((slip ? "#define SLIP\n" : "") + std::string(source), tool, name, {level});
                const Judged judged = judge(built, {checkStack}, objects.path(name + (gcc ? ".ci" : ".su")));
                ASSERT_EQ(judged.why, "");
                if (!slip) {
                    EXPECT_EQ(judged.of(Kind::kStore), Details{}) << judged.all();
                    continue;
                }
                for (const std::string& form : forms)
                    EXPECT_TRUE(judged.has(Kind::kStore, ", at " + form + "+0x")) << form << "\n" << judged.all();
            }
}

}  // namespace
}  // namespace objcheck::testing
