// The references' family: the relocations of loaded sections, by type and by where they make the
// code go or write; hostile relocations and symbols read without going out of bounds.
#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

// Each case is the body of kzF, in .text, beside a variable in .data, a constant in .rodata and a
// string in .comment.
std::string inFunction(const std::string& body) {
    return ".data\n kzD: .quad 0\n .section .rodata\n kzR: .quad 0\n .section .comment\n"
           " kzC: .string \"kz\"\n .section .tbss, \"awT\", @nobits\n kzT: .zero 4\n"
           ".text\n .globl kzF\n .type kzF, @function\n kzF:\n " +
           body + "\n .text\n ret\n .size kzF, . - kzF";
}

TEST(References, RefusedByTypeAndByWhereTheyGo) {
    Objects objects;
    expectRefused(objects, checkReferences, {
        // An address zero-extended from 32 bits overflows where modules are loaded.
        {inFunction("movl $kzD, %eax"), Kind::kRelocation, "R_X86_64_32 (.data) at kzF+0x0 (mov $0x0, %eax)"},
        {inFunction("movq kzTally@GOTPCREL(%rip), %rax"), Kind::kRelocation, "R_X86_64_REX_GOTPCRELX (kzTally) at kzF+0x0 (mov "},
        {inFunction("movl %fs:kzT@tpoff, %eax"), Kind::kRelocation, "R_X86_64_TPOFF32 (kzT) at kzF+0x0 (mov %fs:"},
        {inFunction("call 0x1000"), Kind::kReference, "a call to an absolute address at kzF+0x0 (call "},
        {inFunction("call kzD"), Kind::kReference, "a call into .data at kzF+0x0 (call "},
        {inFunction("jne kzR"), Kind::kReference, "a jump into .rodata at kzF+0x0 (jnz "},
        {inFunction("movq %rax, kzF(%rip)"), Kind::kReference, "a store into the driver's code (.text) at kzF+0x0 (mov %rax, "},
        {inFunction("addl $1, kzR(%rip)"), Kind::kReference, "a store into read-only .rodata at kzF+0x0 (add"},
        {inFunction("movl kzC(%rip), %eax"), Kind::kReference, "a reference into .comment, which the module loader does not load, at kzF+0x0 (mov "},
        {inFunction(".data\n .quad kzC"), Kind::kReference, "a reference into .comment, which the module loader does not load, at .data+0x8"},
        {inFunction(".data\n .reloc ., R_X86_64_64\n .quad 0"), Kind::kReference, "a reference to an absolute address at .data+0x8"},
    });
    // A call to an absolute symbol (which the assembler resolves itself: the call is turned to it).
    Patch patch(objects.build(inFunction(".globl kzFixed\n .set kzFixed, 0x1000\n call kzG")));
    Elf64_Rela* call = patch.relocation(".rela.text", 0);
    ASSERT_NE(call, nullptr);
    call->r_info = ELF64_R_INFO(patch.symbol("kzFixed"), R_X86_64_PLT32);
    const Judged judged = judge(patch, {checkReferences});
    EXPECT_TRUE(judged.has(Kind::kReference, "a call to the absolute symbol kzFixed at kzF+0x0 (call ")) << judged.all();
}

TEST(References, WhatTheCodeDoesEveryDayPasses) {
    // Calls into code (its own, another section's, undefined), tail calls, reads and writes of
    // variables, pointers to functions and variables in data, addresses in 32 signed bits; the
    // debugging information's 32-bit addresses, in a section the loader leaves alone.
    Objects objects;
    const Judged judged = judge(objects.build(inFunction(R"(
        call kzCold
        call nKZKAL100_malloc
        movq kzD(%rip), %rax
        movq %rax, kzD(%rip)
        lock incl kzD(%rip)
        movq kzR(%rip), %rax
        cmpl $0, kzR(%rip)
        call *kzR(%rip)
        clflush kzR(%rip)
        prefetcht0 kzR(%rip)
        leaq kzF(%rip), %rax
        movq $kzD, %rax
        movl kzTable(,%rdi,4), %eax
        incq kzZeroed(%rip)
        jmp nKZKAL100_free
        .section .text.unlikely, "ax", @progbits
        kzCold: jmp kzF
        .section .rodata
        kzTable: .long 1, 2
        .quad kzF, kzD
        .bss
        kzZeroed: .zero 8
        .section .debug_info, "", @progbits
        .long kzF, kzC
        .quad kzD)")),
                                          {checkReferences});
    ASSERT_EQ(judged.why, "");
    EXPECT_FALSE(judged.findings.any()) << judged.all();
}

TEST(References, HostileRelocationsAndSymbolsAreReadWithinBounds) {
    Objects objects;
    // A relocation beyond its section's end, and one of a type ELF does not define.
    Patch patch(objects.build(inFunction("call kzG\n call kzH")));
    Elf64_Rela* beyond = patch.relocation(".rela.text", 0);
    Elf64_Rela* unknown = patch.relocation(".rela.text", 1);
    ASSERT_TRUE(beyond != nullptr && unknown != nullptr);
    beyond->r_offset = 0xfffffffffffffffe;
    unknown->r_info = ELF64_R_INFO(ELF64_R_SYM(unknown->r_info), 200);
    const Judged judged = judge(patch, {checkSections, checkSymbols, checkReferences});
    ASSERT_EQ(judged.why, "");
    EXPECT_TRUE(judged.has(Kind::kRelocation, "R_X86_64_PLT32 (kzG) at 0xfffffffffffffffe, beyond the end of .text"))
        << judged.all();
    EXPECT_TRUE(judged.has(Kind::kRelocation, "relocation type 200 (kzH) at kzF+0x5 (call ")) << judged.all();

    // A relocation naming a symbol beyond the table: the file is damaged.
    Patch damaged(objects.build(inFunction("call kzG")));
    Elf64_Rela* relocation = damaged.relocation(".rela.text", 0);
    ASSERT_NE(relocation, nullptr);
    relocation->r_info = ELF64_R_INFO(100000, R_X86_64_PLT32);
    EXPECT_NE(judge(damaged, {checkReferences}).why.find("damaged"), std::string::npos);

    // A call through a symbol placed far beyond its section goes where no code is: named as a
    // symbol beyond its section, and read nowhere.
    const Judged far = judge(objects.build(inFunction(".globl kzFar\n kzFar = kzF + 0x7fffffff\n call kzFar")),
                                     {checkSymbols, checkReferences});
    ASSERT_EQ(far.why, "");
    EXPECT_TRUE(far.has(Kind::kMisplaced, "kzFar beyond the end of .text")) << far.all();
}

}  // namespace
}  // namespace objcheck::testing
