// The references' family: the relocations of loaded sections, by type and by where they make the
// code go or write; hostile relocations and symbols read without going out of bounds.
#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

// Each case is the body of kzF, in .text, beside a variable in .data and a constant in .rodata (8
// bytes each, global: a relocation names them, not their section), a string in .comment and a local
// constant in a section of its own (a relocation names its section).
std::string inFunction(const std::string& body) {
    return ".data\n .globl kzD\n .type kzD, @object\n kzD: .quad 0\n .size kzD, 8\n"
           " .section .rodata\n .globl kzR\n .type kzR, @object\n kzR: .quad 0\n .size kzR, 8\n"
           " .section .rodata.kzS, \"a\"\n kzS: .long 1\n .section .comment\n"
           " kzC: .string \"kz\"\n .section .tbss, \"awT\", @nobits\n kzT: .zero 4\n"
           ".text\n .globl kzF\n .type kzF, @function\n kzF:\n " +
           body + "\n .text\n ret\n .size kzF, . - kzF";
}

TEST(References, RefusedByTypeAndByWhereTheyGo) {
    Objects objects;
    expectRefused(objects, checkReferences, {
        // An address zero-extended from 32 bits overflows where modules are loaded.
        {inFunction("movl $kzD, %eax"), Kind::kRelocation,
         "R_X86_64_32 (kzD) at kzF+0x0 (mov $kzD, %eax): the module loader applies it, but the compiler does not write "
         "it for this code: an address zero-extended from 32 bits, which overflows where modules are loaded"},
        // A 64-bit displacement, which the loader applies too.
        {inFunction(".data\n .reloc ., R_X86_64_PC64, kzR\n .quad 0"), Kind::kRelocation,
         "R_X86_64_PC64 (kzR) at .data+0x8: the module loader applies it, but the compiler does not write it for this "
         "code: a 64-bit displacement"},
        {inFunction("movq kzTally@GOTPCREL(%rip), %rax"), Kind::kRelocation, "R_X86_64_REX_GOTPCRELX (kzTally) at kzF+0x0 (mov kzTally(%rip), %rax): the module loader cannot apply it"},
        {inFunction("movl %fs:kzT@tpoff, %eax"), Kind::kRelocation, "R_X86_64_TPOFF32 (kzT) at kzF+0x0 (mov %fs:"},
        {inFunction("call 0x1000"), Kind::kReference, "a call to an absolute address at kzF+0x0 (call "},
        {inFunction("call kzD"), Kind::kReference, "a call into .data at kzF+0x0 (call "},
        {inFunction("jne kzR"), Kind::kReference, "a jump into .rodata at kzF+0x0 (jnz "},
        {inFunction("movq %rax, kzF(%rip)"), Kind::kStore, "a store into the driver's code (.text) at kzF+0x0 (mov %rax, "},
        {inFunction("addl $1, kzR(%rip)"), Kind::kStore, "a store into read-only .rodata at kzF+0x0 (add"},
        {inFunction("movl kzC(%rip), %eax"), Kind::kReference, "a reference into .comment, which the module loader does not load, at kzF+0x0 (mov "},
        {inFunction(".data\n .quad kzC"), Kind::kReference, "a reference into .comment, which the module loader does not load, at .data+0x8"},
        {inFunction(".data\n .reloc ., R_X86_64_64\n .quad 0"), Kind::kReference, "a reference to an absolute address at .data+0x8"},
    });
    // What a relocation makes: an address within what it names, as far as the code reaches it.
    expectRefused(objects, checkReferences, {
        {inFunction("movl kzR+8(%rip), %eax"), Kind::kReference,
         "a reference to kzR+0x8, beyond its 8 bytes, at kzF+0x0 (mov kzR+0x8(%rip), %eax)"},
        {inFunction("movl $1, kzD-4(%rip)"), Kind::kReference, "a store to kzD-0x4, before its start, at kzF+0x0 (movl $0x1, "},
        {inFunction("movl kzS+4(%rip), %eax"), Kind::kReference,
         "a reference to .rodata.kzS+0x4, beyond the end of .rodata.kzS (4 bytes), at kzF+0x0 (mov .rodata.kzS+0x4(%rip), "
         "%eax)"},
        {inFunction("movq kzR+8, %rax"), Kind::kReference, "a reference to kzR+0x8, beyond its 8 bytes, at kzF+0x0 (mov kzR+0x8, %rax)"},
        // A pointer in data one past the end is C's; two past is not.
        {inFunction(".data\n .quad kzR + 16"), Kind::kReference, "a reference to kzR+0x10, beyond its 8 bytes, at .data+0x8"},
        // An address the code takes: beyond an element past the end, which no loop's bound is.
        {inFunction("lea kzR+17(%rip), %rax"), Kind::kReference, "a reference to kzR+0x11, beyond its 8 bytes, at kzF+0x0 (lea "},
        // Into another function than the one named, on an instruction.
        {inFunction("jmp kzG+4\n .section .text.kzG, \"ax\", @progbits\n .globl kzG\n .type kzG, @function\n"
                    " kzG: nop; nop\n .size kzG, 2\n nop; nop; nop"),
         Kind::kReference, "a jump to kzG+0x4, beyond its 2 bytes, at kzF+0x0 (jmp "},
    });
    // A call to an absolute symbol (which the assembler resolves itself: the call is turned to it).
    Patch patch(objects.build(inFunction(".globl kzFixed\n .set kzFixed, 0x1000\n call kzG")));
    Elf64_Rela* call = patch.relocation(".rela.text", 0);
    ASSERT_NE(call, nullptr);
    call->r_info = ELF64_R_INFO(patch.symbol("kzFixed"), R_X86_64_PLT32);
    const Judged judged = judge(patch, {checkReferences});
    EXPECT_TRUE(judged.has(Kind::kReference, "a call to the absolute symbol kzFixed at kzF+0x0 (call ")) << judged.all();
}

// The place a relocation writes: in code, one field of one instruction, whole, of a kind the
// compiler writes its type on; a place that holds zero, which no other relocation writes.
TEST(References, EachWritesOneFieldOfZeroOnce) {
    Objects objects;
    expectRefused(objects, checkReferences, {
        // movl $0, (%rax): c7 00 and 4 bytes of immediate.
        {inFunction("1: movl $0, (%rax)\n .reloc 1b + 1, R_X86_64_32S, kzD"), Kind::kRelocation,
         "R_X86_64_32S (kzD) at kzF+0x0 (movl $0x0, (%rax)): over bytes of the instruction that are none of its fields "
         "whole"},
        {inFunction("1: movl $0, (%rax)\n add %al, (%rax)\n .reloc 1b + 4, R_X86_64_32S, kzD"), Kind::kRelocation,
         "R_X86_64_32S (kzD) at kzF+0x0 (movl $0x0, (%rax)): across two instructions, into kzF+0x6 (add %al, (%rax))"},
        {inFunction("1: .byte 0x0f, 0x04, 0, 0\n .reloc 1b, R_X86_64_PC32, kzD"), Kind::kRelocation,
         "R_X86_64_PC32 (kzD) at kzF+0x0: on bytes no instruction decodes"},
        {inFunction("1: movq $0, %rax\n .reloc 1b + 3, R_X86_64_PC32, kzD"), Kind::kRelocation,
         "R_X86_64_PC32 (kzD) at kzF+0x0 (mov $kzD, %rax): on an immediate, where the compiler writes it only on a "
         "branch's target or a %rip-relative displacement"},
        {inFunction("1: movl 0(%rip), %eax\n .reloc 1b + 2, R_X86_64_32S, kzD"), Kind::kRelocation,
         "R_X86_64_32S (kzD) at kzF+0x0 (mov kzD(%rip), %eax): on a %rip-relative displacement, where the compiler writes it "
         "only on a displacement without %rip or an immediate"},
        {inFunction("1: movl 0x10(%rip), %eax\n .reloc 1b + 2, R_X86_64_PC32, kzD - 4"), Kind::kRelocation,
         "R_X86_64_PC32 (kzD) at kzF+0x0 (mov kzD(%rip), %eax): its place holds 0x10, not zero, which the module loader "
         "refuses (existing value is nonzero)"},
        {inFunction(".data\n .reloc ., R_X86_64_64, kzR\n .quad 5"), Kind::kRelocation,
         "R_X86_64_64 (kzR) at .data+0x8: its place holds 0x5, not zero"},
        {inFunction(".data\n .reloc ., R_X86_64_64, kzR\n .reloc ., R_X86_64_64, kzD\n .quad 0"), Kind::kRelocation,
         "R_X86_64_64 (kzD) at .data+0x8: it writes where R_X86_64_64 (kzR) at .data+0x8 writes"},
        {inFunction(".data\n .reloc ., R_X86_64_64, kzR\n .reloc . + 4, R_X86_64_PC32, kzD\n .quad 0"), Kind::kRelocation,
         "R_X86_64_PC32 (kzD) at .data+0xc: it writes where R_X86_64_64 (kzR) at .data+0x8 writes"},
    });
    // Across two instructions and over a value, of a type the loader applies and the compiler does
    // not write: named for each (movl $0, (%rax): c7 00 and 4 bytes; add %eax, (%rax): 01 00).
    const std::string acrossAValue = inFunction("1: movl $0, (%rax)\n add %eax, (%rax)\n .reloc 1b + 4, R_X86_64_32, kzD");
    expectRefused(objects, checkReferences, {
        {acrossAValue, Kind::kRelocation, "R_X86_64_32 (kzD) at kzF+0x0 (movl $0x0, (%rax)): across two instructions"},
        {acrossAValue, Kind::kRelocation, "R_X86_64_32 (kzD) at kzF+0x0 (movl $0x0, (%rax)): its place holds 0x10000"},
    });
    // After bytes that start no instruction (which the instructions' check names), where the next
    // starts is a guess (04 e9: add $0xe9, %al, over the jump): no relocation is judged by it.
    const Judged guessed = judge(objects.build(inFunction(".byte 0x0f, 0x04\n jmp kzG")), {checkReferences});
    ASSERT_EQ(guessed.why, "");
    EXPECT_FALSE(guessed.findings.any()) << guessed.all();
}

// An undefined symbol is resolved to its start: each reference to it is to its start, from where
// the instruction uses it (a %rip-relative field from the instruction's end). In data, an address
// is a pointer, written whole.
TEST(References, UndefinedSymbolsAtTheirStartAndPointersWhole) {
    Objects objects;
    expectRefused(objects, checkReferences, {
        {inFunction("call nKZKAL100_malloc + 4"), Kind::kReference,
         "a call to nKZKAL100_malloc+0x4, past the start of an undefined symbol (the kernel resolves its name, not what "
         "lies past it), at kzF+0x0 (call nKZKAL100_malloc+0x4)"},
        {inFunction("jmp __x86_return_thunk + 1"), Kind::kReference,
         "a jump to __x86_return_thunk+0x1, past the start of an undefined symbol (the kernel resolves its name, not "
         "what lies past it), at kzF+0x0 (jmp __x86_return_thunk+0x1)"},
        {inFunction("jne nKZKAL100_free - 2"), Kind::kReference,
         "a jump to nKZKAL100_free-0x2, before the start of an undefined symbol (the kernel resolves its name, not what "
         "lies before it), at kzF+0x0 (jnz nKZKAL100_free-0x2)"},
        {inFunction("movq $nKZKAL100_free + 8, %rax"), Kind::kReference,
         "a reference to nKZKAL100_free+0x8, past the start of an undefined symbol"},
        {inFunction("lea nKZKAL100_free + 16(%rip), %rax"), Kind::kReference,
         "a reference to nKZKAL100_free+0x10, past the start of an undefined symbol"},
        // The addend of a %rip-relative field that lies 4 bytes before the instruction's end (an
        // immediate follows it) is -8: -4 reaches 4 bytes past the start.
        {inFunction("1: cmpl $0x1000, 0(%rip)\n .reloc 1b + 2, R_X86_64_PC32, nKZKAL100_free - 4"), Kind::kReference,
         "a reference to nKZKAL100_free+0x4, past the start of an undefined symbol"},
        {inFunction(".data\n .quad nKZKAL100_malloc + 8"), Kind::kReference,
         "a reference to nKZKAL100_malloc+0x8, past the start of an undefined symbol (the kernel resolves its name, not "
         "what lies past it), at .data+0x8"},
        // Part of a pointer in data: the loader writes 4 of its 8 bytes.
        {inFunction(".data\n .long kzD, 0"), Kind::kRelocation,
         "R_X86_64_32 (kzD) at .data+0x8: 4 bytes of an address in data, where the compiler writes a pointer whole "
         "(R_X86_64_64, 8 bytes): the module loader would write part of a pointer"},
        {inFunction(".data\n .reloc ., R_X86_64_32S, kzD\n .quad 0"), Kind::kRelocation,
         "R_X86_64_32S (kzD) at .data+0x8: 4 bytes of an address in data"},
        {inFunction(".section .rodata\n .reloc ., R_X86_64_32S, nKZKAL100_malloc\n .quad 0"), Kind::kRelocation,
         "R_X86_64_32S (nKZKAL100_malloc) at .rodata+0x8: 4 bytes of an address in data"},
        {inFunction(".data\n .reloc ., R_X86_64_PC32, kzD\n .quad 0"), Kind::kRelocation,
         "R_X86_64_PC32 (kzD) at .data+0x8: 4 bytes of an address in data"},
    });
    // Their twins, at the start: calls and jumps of exported functions, their addresses taken in
    // code (the %rip-relative one before an immediate) and in data, pointers whole.
    const Judged judged = judge(objects.build(inFunction(R"(
        call nKZKAL100_malloc
        jne nKZKAL100_free
        movq $nKZKAL100_free, %rax
        lea nKZKAL100_free(%rip), %rax
        cmpl $0, nKZKAL100_free(%rip)
        cmpl $0x1000, nKZKAL100_free(%rip)
        movabs $nKZKAL100_malloc, %rax
        jmp __x86_return_thunk
        .data
        .quad nKZKAL100_malloc, kzD, kzF
        .section .rodata
        .quad nKZKAL100_free)")),
                                {checkReferences});
    ASSERT_EQ(judged.why, "");
    EXPECT_FALSE(judged.findings.any()) << judged.all();
}

TEST(References, WhatTheCodeDoesEveryDayPasses) {
    // Calls into code (its own, another section's, undefined), tail calls, reads and writes of
    // variables, pointers to functions and variables in data, addresses in 32 signed bits (a
    // loop's bound an element past an array's end or before its start, as GCC takes one for the
    // driver's kBringUpSteps, +0x310 of 0x300 bytes); a store whose displacement is a constant's
    // address with a register added (the values' walk judges it: GCC's end of a constant array
    // added to a buffer less a place in it, a distance); the debugging information's 32-bit
    // addresses, in a section the loader leaves alone.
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
        movq $kzR + 16, %rax
        lea kzR - 8(%rip), %rdx
        movl kzTable(,%rdi,4), %eax
        movb $1, kzR+7(%rsi)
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

// What GCC and clang write for tables and arrays (global: their relocations name them, and are
// judged by their extents): a table of steps with their names and functions, a pointer one past
// its end in data, loops bounded by an array's end, an element before an index (a[i - 1], which
// the compilers address below the array's start), strings within their section.
TEST(References, WhatTheCompilersWritePasses) {
    Objects objects;
    const char* source = R"(
        struct tStep { int level; const char* name; long (*run)(long); long extra; };
        static long kzOne(long value) { return value + 1; }
        static long kzTwo(long value) { return value * 2; }
        extern "C" const tStep kzSteps[] = {{1, "one", kzOne, 0}, {2, "two", kzTwo, 1}, {3, "three", kzOne, 2}};
        extern "C" const tStep* const kzStepsEnd = kzSteps + 3;
        extern "C" long kzRunAll(long value) {
            for (const tStep* step = kzSteps; step != kzStepsEnd; ++step) value = step->run(value) + step->level;
            return value;
        }
        extern "C" long kzRunFrom(long value) {
            for (const tStep* step = kzSteps + 1; step != kzSteps + 3; ++step) value += step[-1].extra + step->level;
            return value;
        }
        extern "C" { int kzCounts[16]; }
        extern "C" int kzPrevious(int i) { return kzCounts[i - 1]; }
        extern "C" void kzCount(int i) { ++kzCounts[i & 15]; }
        extern "C" int kzSum() {
            int sum = 0;
            for (const int* count = kzCounts; count != kzCounts + 16; ++count) sum += *count;
            return sum;
        }
        extern "C" const char* kzName(int i) { return kzSteps[i % 3].name + 1; }
    )";
    expectPasses(objects, checkReferences, source);
    expectPasses(objects, checkInstructions, source);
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
