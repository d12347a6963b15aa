// Code where its symbols say it is: every flow followed from wherever one starts (a function's
// start, an address of code in data or in code), none going on past its function's end, no
// instruction left that no flow reaches but padding, and no symbol that hides where code is.
#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

// The findings of the layout's kinds, each as "KEY: DETAIL".
Details layoutFindings(const Judged& judged) {
    Details found;
    for (const std::string& line : judged.lines())
        for (const char* key : {"mid-function: the flow", "unreachable: ", "code-symbol: "})
            if (line.rfind(key, 0) == 0) found.push_back(line);
    return found;
}

Judged judgeLayout(Objects& objects, const std::string& source) { return judge(objects.build(source), {checkStack}); }

// Each slip in an object of its own, with the finding it draws and no other of the layout's.
TEST(Layout, CodeWhereItsSymbolsDoNotSayIsRefused) {
    struct Case {
        const char* what;
        std::string source;
        Details expected;
    } cases[] = {
        {"a flow from an address of code, not the function's start, past its end",
         function("kzA", "ret\n1: nop") + function("kzB", "ret") + ".data\n.quad 1b\n",
         {"mid-function: the flow going on past the function's end into kzB+0x0 in kzA: kzA+0x1 (nop)"}},
        {"a flow past the end of its section", function("kzFalls", "test %edi, %edi\njz 1f\nret\n1: xor %eax, %eax"),
         {"mid-function: the flow going on past the function's end into .text+0x7 in kzFalls: kzFalls+0x5 (xor %eax, "
          "%eax)"}},
        {"a flow from code no function holds into a function",
         ".text\n1: nop\n" + function("kzAfter", "ret") + ".data\n.quad 1b\n",
         {"mid-function: the flow going on from code no function holds into kzAfter+0x0: .text+0x0 (nop)"}},
        {"a ud2 in the middle of a flow, code after it",
         function("kzTrapped", "test %edi, %edi\nud2\nmov $1, %eax\nret"),
         {"unreachable: kzTrapped+0x4 (mov $0x1, %eax), which no flow reaches: the flow ends before it (ud2)"}},
        {"code after a return", function("kzAfterReturn", "ret\nmov $1, %eax\nret"),
         {"unreachable: kzAfterReturn+0x1 (mov $0x1, %eax), which no flow reaches: the flow ends before it (ret)"}},
        // Named by what ends the flow, not by the padding after it.
        {"code after a return and padding", function("kzAfterPadding", "ret\nint3\nnopl (%rax)\nmov $1, %eax\nret"),
         {"unreachable: kzAfterPadding+0x5 (mov $0x1, %eax), which no flow reaches: the flow ends before it (ret)"}},
        // A trap in the flow is what ends it, not the instruction before it; at a function's start too.
        {"code after a trap in the flow", function("kzAfterTrap", "xor %eax, %eax\nint3\nnop\nmov $1, %eax\nret"),
         {"unreachable: kzAfterTrap+0x4 (mov $0x1, %eax), which no flow reaches: the flow ends before it (int3)"}},
        {"code after a trap at a function's start", function("kzTrapFirst", "int3\nmov $1, %eax\nret"),
         {"unreachable: kzTrapFirst+0x1 (mov $0x1, %eax), which no flow reaches: the flow ends before it (int3)"}},
        {"code after a call that does not return",
         function("kzAfterFailed", "sub $8, %rsp\ncall __stack_chk_fail\nmov $1, %eax\nadd $8, %rsp\nret"),
         {"unreachable: kzAfterFailed+0x9 (mov $0x1, %eax), which no flow reaches: the call before it (call "
          "__stack_chk_fail) does not return"}},
        // Within a function, as its one flow goes: into its cold part, and past a call of the
        // object's own function that never returns.
        {"a flow past the end of a cold part",
         function("kzF", "test %edi, %edi\njne kzF.cold\nret") + function("kzF.cold", "mov $1, %eax", ".text.unlikely") +
             function("kzNext", "ret", ".text.unlikely"),
         {"mid-function: the flow going on past the function's end into kzNext+0x0 in kzF.cold: kzF.cold+0x0 (mov $0x1, "
          "%eax)"}},
        {"code after a call of the object's own function that never returns",
         function("kzLoops", "1: jmp 1b") +
             function("kzAfterLoop", "sub $8, %rsp\ncall kzLoops\nmov $1, %eax\nadd $8, %rsp\nret"),
         {"unreachable: kzAfterLoop+0x9 (mov $0x1, %eax), which no flow reaches: the call before it (call kzLoops) does "
          "not return"}},
        {"code under a symbol without a type, unreached", ".text\n.globl kzBare\nkzBare: mov $1, %eax\nret\n",
         {"unreachable: kzBare+0x0 (mov $0x1, %eax), which no flow reaches: it starts code under no function's symbol, "
          "and no branch or address of code leads to it"}},
        {"code under a symbol without a type, called",
         function("kzCaller", "call kzUntyped\nret") + ".text\n.globl kzUntyped\nkzUntyped: ret\n",
         {"code-symbol: kzUntyped: a symbol without a type over code that runs at .text+0x6, which says neither that it "
          "is a function nor where its code ends"}},
        {"a function of size 0", ".text\n.globl kzSizeless\n.type kzSizeless, @function\nkzSizeless: ret\n",
         {"code-symbol: kzSizeless: a function of size 0 at .text+0x0, which says nowhere where its code ends"}},
        {"an absolute function", ".globl kzFixed\n.type kzFixed, @function\n.set kzFixed, 0x1000\n",
         {"code-symbol: kzFixed: an absolute symbol of code (at 0x1000), which lies in no section the loader places"}},
        {"an absolute symbol of a C++ function's name", ".globl _Z7kzFixedv\n.set _Z7kzFixedv, 0x1000\n",
         {"code-symbol: kzFixed(): an absolute symbol of code (at 0x1000), which lies in no section the loader places"}},
    };
    Objects objects;
    for (const Case& c : cases) {
        const Judged judged = judgeLayout(objects, c.source);
        ASSERT_EQ(judged.why, "") << c.what;
        EXPECT_EQ(layoutFindings(judged), c.expected) << c.what << "\n" << judged.all();
    }
}

// Their harmless twins: padding after the end of a flow (nops of every length, int3), a ud2 a
// branch leads past, a ud2 right after the end of a flow (clang's mark of code it knows
// unreachable), code after a call of a function that returns, a call of an untyped symbol's
// neighbour, an absolute symbol of no code, a symbol without a type on padding, and code no symbol
// covers that nothing reaches: what ld -r leaves of a weak definition another replaced.
TEST(Layout, HarmlessTwinsPass) {
    const std::string source =
        function("kzPadded", "ret\nint3\nnop\nnopw 0(%rax,%rax,1)\n.byte 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0") +
        function("kzBranchedPast", "test %edi, %edi\njz 1f\nud2\n1: mov $1, %eax\nret") +
        function("kzMarked", "sub $8, %rsp\ncall __stack_chk_fail\nud2") +
        function("kzJumpMarked", "jmp kzPadded\nud2") +
        function("kzAfterReturning", "call kzPadded\nmov $1, %eax\nret\nint3") +
        function("kzAddressTaken", "lea 1f(%rip), %rax\njmp *%rax\n1: ret") +
        ".globl kzCount\n.set kzCount, 4\n" + function("kzBeforeMark", "ret") + ".globl kzMark\nkzMark: int3\n" +
        ".section .text.kzDropped, \"ax\", @progbits\nmovq $0, (%rdx)\nmov $-1, %rdi\njmp nKZKAL100_free\n" +
        ".data\n.quad kzPadded, kzAddressTaken\n";
    Objects objects;
    const Judged judged = judgeLayout(objects, source);
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(layoutFindings(judged), Details{}) << judged.all();
}

// A function's symbol moved into the middle of another function's code (its table's slot now
// points there): the code it names runs on past its end, and the function it lies in runs into it.
TEST(Layout, AFunctionMovedIntoOtherCodeIsRefusedWhereItsFlowLeaves) {
    Objects objects;
    Patch patch(objects.build(function("kzHost", "nop\nnop\nnop\nnop\nret", ".text.kzHost") +
                              function("kzMoved", "ret", ".text.kzMoved") + ".section .rodata\n.quad kzMoved\n"));
    const uint32_t moved = patch.symbol("kzMoved");
    Elf64_Sym* symbol = patch.entry<Elf64_Sym>(".symtab", moved);
    ASSERT_NE(symbol, nullptr);
    symbol->st_shndx = uint16_t(patch.index(".text.kzHost"));
    symbol->st_value = 1;
    const Judged judged = judge(patch, {checkStack});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(layoutFindings(judged),
              (Details{"mid-function: the flow going on past the function's end into kzMoved+0x0 in kzHost: kzHost+0x0 (nop)",
                       "mid-function: the flow going on past the function's end into .text.kzHost+0x2 in kzMoved: "
                       "kzMoved+0x0 (nop)"}))
        << judged.all();
    // Made absolute, its code left where no symbol covers it.
    Patch absolute(objects.build(function("kzAway", "ret") + ".section .rodata\n.quad kzAway\n"));
    Elf64_Sym* away = absolute.entry<Elf64_Sym>(".symtab", absolute.symbol("kzAway"));
    ASSERT_NE(away, nullptr);
    away->st_shndx = SHN_ABS;
    const Judged made = judge(absolute, {checkStack});
    ASSERT_EQ(made.why, "");
    EXPECT_EQ(layoutFindings(made), Details{"code-symbol: kzAway: an absolute symbol of code (at 0x0), which lies in no "
                                            "section the loader places"})
        << made.all();
}

// Function symbols at one place say one size: names of two sizes are refused with the place and
// the sizes, in assembly and where a destructor's name was moved onto another class's deleting
// destructor; what GCC and clang write (a constructor's and a destructor's complete and base object
// names at one place, an alias) passes.
TEST(Layout, FunctionSymbolsAtOnePlaceSayOneSize) {
    Objects objects;
    const std::string twoSizes = ".text\n.globl kzLong\n.type kzLong, @function\n.globl kzShort\n.type kzShort, @function\n"
                                 "kzLong:\nkzShort:\ntest %edi, %edi\nje 1f\nret\n1: ret\n.size kzShort, 2\n"
                                 ".size kzLong, .-kzLong\n";
    EXPECT_EQ(layoutFindings(judgeLayout(objects, twoSizes)),
              Details{"code-symbol: kzLong (6 bytes), kzShort (2 bytes): function symbols at .text+0x0 of different sizes, "
                      "which say differently where its code ends"});
    std::string oneSize = twoSizes;
    oneSize.replace(oneSize.find(".size kzShort, 2"), 16, ".size kzShort, 6");
    EXPECT_EQ(layoutFindings(judgeLayout(objects, oneSize)), Details{});

    const std::string source = R"code(
struct tBase { virtual ~tBase(); tBase(); int value = 1; };
struct tShort : tBase { ~tShort() override; tShort(); };
struct tLong : tBase { ~tLong() override; tLong(); long extra[4]; };
tBase::tBase() {}
tBase::~tBase() {}
tShort::tShort() { value = 2; }
tShort::~tShort() { value = 0; }
tLong::tLong() { for (long& e : extra) e = value; }
tLong::~tLong() { extra[0] = 0; }
extern "C" int kzTriple(int v) { return v * 3 + 1; }
extern "C" int kzTripleAlias(int) __attribute__((alias("kzTriple")));
)code";
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        SCOPED_TRACE(tool == Tool::kGcc ? "gcc" : "clang");
        Patch patch(objects.build(source, tool));
        const Judged judged = judge(patch, {checkStack});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(layoutFindings(judged), Details{}) << judged.all();
        // tShort's complete object destructor moved onto tLong's deleting destructor.
        Elf64_Sym* moved = patch.entry<Elf64_Sym>(".symtab", patch.symbol("_ZN6tShortD1Ev"));
        const Elf64_Sym* deleting = patch.entry<Elf64_Sym>(".symtab", patch.symbol("_ZN5tLongD0Ev"));
        ASSERT_TRUE(moved != nullptr && deleting != nullptr);
        ASSERT_NE(moved->st_size, deleting->st_size);
        moved->st_value = deleting->st_value;
        const Judged slipped = judge(patch, {checkStack});
        ASSERT_EQ(slipped.why, "");
        const Details found = layoutFindings(slipped);
        ASSERT_EQ(found.size(), 1u) << slipped.all();
        EXPECT_EQ(found[0].rfind("code-symbol: tLong::~tLong() (" + std::to_string(deleting->st_size) +
                                     " bytes), tShort::~tShort() (" + std::to_string(moved->st_size) +
                                     " bytes): function symbols at .text+0x",
                                 0),
                  0u)
            << found[0];
    }
}

// Another function's cold part, jumped to or called from outside it: it runs in the frame of the
// function it is a part of, and is named as that function's part, not as the middle of a function.
TEST(Layout, AJumpIntoAnotherFunctionsColdPartIsNamedSo) {
    Objects objects;
    const Judged judged = judge(
        objects.build(function("kzF", "push %rbx\ntest %edi, %edi\njne kzF.cold\npop %rbx\nret") +
                      function("kzG", "jmp kzF.cold") + function("kzH", "sub $8, %rsp\ncall kzF.cold\nadd $8, %rsp\nret") +
                      ".section .text.unlikely, \"ax\", @progbits\n.type kzF.cold, @function\nkzF.cold:\nmov $1, %ebx\n"
                      "pop %rbx\nret\n.size kzF.cold, .-kzF.cold\n"),
        {checkStack});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.of(Kind::kMidFunction),
              (Details{"a jump into kzF.cold, a part of kzF run in its frame, at kzF.cold+0x0 in kzG: kzG+0x0 (jmp kzF.cold)",
                       "a call into kzF.cold, a part of kzF run in its frame, at kzF.cold+0x0 in kzH: kzH+0x4 (call kzF.cold)"}))
        << judged.all();
}

// What GCC and clang write, under the kernel's flags: calls of a function that never returns in
// the middle of a flow and at its end, traps and unreachable marks, a switch of returns, a path
// split off cold, virtual functions in a table.
TEST(Layout, WhatTheCompilersWritePasses) {
    const char* source = R"code(
extern "C" long kzSink;
extern "C" __attribute__((noinline, noreturn)) void kzFail(long value) {
    kzSink = value;
    for (;;) asm volatile("" ::: "memory");
}
extern "C" int kzChecked(int v) {
    if (v < 0) kzFail(v);
    if (v > 100) __builtin_trap();
    switch (v & 3) {
        case 0: return 1;
        case 1: return 5;
        case 2: return 9;
        case 3: return 11;
    }
    __builtin_unreachable();
}
extern "C" int kzEndsFailing(int v) {
    if (v == 3) return 7;
    kzFail(v + 1);
}
extern "C" __attribute__((cold, noinline)) int kzRare(int);
extern "C" int kzOften(int v) {
    if (__builtin_expect(v > 1000, 0)) return kzRare(v) * 3 + kzRare(v + 1);
    return v;
}
struct tShape {
    virtual int area(int) const = 0;
    virtual ~tShape() {}
};
struct tSquare : tShape {
    int area(int side) const override { return side * side; }
};
extern "C" int kzArea(const tShape& shape, int side) { return shape.area(side) + 1; }
extern "C" tShape* kzMake(void* place) { return new (place) tSquare; }
)code";
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        SCOPED_TRACE(tool == Tool::kGcc ? "gcc" : "clang");
        const Judged judged = judge(objects.build(std::string("#include <new>\n") + source, tool), {checkStack});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(layoutFindings(judged), Details{}) << judged.all();
    }
}

}  // namespace
}  // namespace objcheck::testing
