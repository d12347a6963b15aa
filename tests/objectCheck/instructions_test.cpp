// The instructions' judge: what the compiler and kernel code write passes, anything else is named
// with its class, once per function; a direct branch or an address of code must land on an
// instruction's start.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

// The code of each case of a table, a function each.
template <typename Case, size_t count>
std::vector<std::string> codeOf(const Case (&cases)[count]) {
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.code);
    return bodies;
}

// The findings of a class about function NAMEi ("NAMEi+0x... (...)").
Details about(const Judged& judged, Kind kind, const std::string& name, size_t i) {
    const std::string function = name + std::to_string(i) + "+0x";
    Details found;
    for (const std::string& detail : judged.of(kind))
        if (detail.rfind(function, 0) == 0) found.push_back(detail);
    return found;
}

// What GCC and clang write for the driver under the kernel's flags, and what kernel code uses
// every day besides.
TEST(Instructions, WhatKernelCodeWritesPasses) {
    const std::vector<std::string> allowed = {
        // A frame, calls through the retpoline thunks (with a cs prefix), returns through the
        // return thunk with int3 after it (-mharden-sls=all), a large local.
        "endbr64; push %rbp; mov %rsp, %rbp; push %rbx; sub $0x7e8, %rsp; mov %rdi, -0x10(%rbp)\n"
        "cs call __x86_indirect_thunk_rax; lea 0x10(%rip), %rax; add $0x7e8, %rsp; pop %rbx; leave\n"
        "jmp __x86_return_thunk; int3",
        "cs jmp __x86_indirect_thunk_r11; int3; int3",
        "ret; int3",
        // A switch under -fno-jump-tables, bit tricks, 128-bit multiply.
        "cmp $3, %edi; je 1f; ja 2f; cmp $1, %edi; jne 2f; 1: mov $7, %eax; ret; 2: xor %eax, %eax; ret",
        "bsf %rdi, %rax; bsr %rdi, %rcx; tzcnt %rdi, %rdx; bswap %eax; bswap %rdi; rol $7, %esi; ror %cl, %rdx\n"
        "shld $3, %rsi, %rdi; bt $5, %rdi; sete %al; cmovne %rsi, %rax; movabs $0x123456789, %rax; cqto; cltq",
        "mov %rdi, %rax; mul %rsi; imul %rsi, %rdi; imulq 8(%rsp); adc %rdx, %rcx; sbb %rax, %rax; div %rcx",
        // Barriers, atomics, pause, cache hints, non-temporal stores.
        "mfence; lfence; sfence; lock addl $0, -4(%rsp); pause",
        "lock addq $1, (%rdi); lock orq $2, (%rdi); lock andq $3, (%rdi); lock xadd %eax, (%rdi)\n"
        "lock cmpxchg %rsi, (%rdi); xchg %rax, (%rdi); lock btsq $1, (%rdi); lock btrq $2, (%rdi)\n"
        "lock cmpxchg8b (%rdi); lock subl $1, 4(%rdi); lock incl (%rdi)",
        "prefetcht0 (%rdi); prefetchnta 64(%rdi); prefetcht1 (%rdi); clflush (%rdi); movnti %rax, (%rdi)",
        // The flags read, __builtin_return_address, string moves, traps the compiler writes.
        "pushfq; pop %rax; mov 8(%rbp), %rax; rep movsb; rep stosq; rep movsq; cld; ud2",
        // 16-bit operations on short types (with 66), byte ones, the conversions.
        "movw $1, (%rdi); rolw $8, %ax; cmpw $3, %si; incw (%rdi); lock cmpxchgw %cx, (%rdi); movzbw %al, %ax\n"
        "movswl %ax, %eax; cbtw; cwtl; cwtd; cltd; testb $1, (%rdi); xchgb %al, (%rdi); lock xaddw %ax, (%rdi)",
        // Every padding the assemblers write.
        "nop; xchg %ax, %ax; nopl (%rax); nopl 0(%rax, %rax, 1); nopw 0(%rax, %rax, 1)\n"
        ".byte 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0; .byte 0x66, 0x66, 0x2e, 0x0f, 0x1f, 0x84, 0, 0, 0, 0, 0",
        // Direct branches that land on instructions' starts, backwards and forwards.
        "1: dec %ecx; jnz 1b; call 2f; 2: jmp 3f; nop; 3: ret",
        // The stack protector's canary read, and compared as GCC (sub, xor) and clang (cmp) write it.
        "sub $0x48, %rsp; mov %gs:0x28, %rax; mov %rax, 0x40(%rsp); mov 0x40(%rsp), %rdx; sub %gs:0x28, %rdx\n"
        "jne 1f; xor %gs:0x28, %rdx; mov %gs:0x28, %rcx; cmp 0x40(%rsp), %rcx; cmp %gs:0x28, %rcx; jne 1f\n"
        "add $0x48, %rsp; ret; 1: call __stack_chk_fail",
    };
    // A cold part in .text.unlikely, which jumps back into its function; addresses of labels in
    // a table (a computed goto).
    Objects objects;
    const Judged judged = judge(objects.build(functions("kzAllowed", allowed) +
                     ".type kzHot, @function\nkzHot: test %edi, %edi; jne kzHot.cold; .LkzBack: mov $1, %eax; ret\n"
                     ".size kzHot, .-kzHot\n"
                     ".section .text.unlikely, \"ax\", @progbits\n.type kzHot.cold, @function\n"
                     "kzHot.cold: call kzSink; jmp .LkzBack\n.size kzHot.cold, .-kzHot.cold\n"
                     ".section .rodata\n.quad .LkzBack, kzHot, kzAllowed3 + 3\n"), {checkInstructions});
    ASSERT_EQ(judged.why, "");
    EXPECT_FALSE(judged.findings.any()) << "\n" << judged.all();
}

// What GCC and clang write under the kernel's flags for 16-bit and byte operations, atomics on
// short types, bit scans, 128-bit arithmetic: the operand sizes the tables allow.
TEST(Instructions, WhatTheCompilersWritePasses) {
    Objects objects;
    expectPasses(objects, checkInstructions, R"(
        #include <stdint.h>
        struct tPacked { uint8_t kind; uint16_t count; int16_t delta; } __attribute__((packed));
        extern "C" uint16_t kzSwap16(uint16_t value) { return __builtin_bswap16(value); }
        extern "C" int kzPacked(tPacked* p, int16_t by) {
            p->count = uint16_t(p->count + 3);
            p->delta = int16_t(p->delta * by);
            return p->kind + p->count;
        }
        extern "C" bool kzExchange(uint16_t* at, uint16_t expected, uint16_t desired) {
            return __atomic_compare_exchange_n(at, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        }
        extern "C" uint16_t kzFetchAdd(uint16_t* at) { return __atomic_fetch_add(at, 1, __ATOMIC_SEQ_CST); }
        extern "C" uint8_t kzFetchOr(uint8_t* at) { return __atomic_fetch_or(at, 4, __ATOMIC_SEQ_CST); }
        extern "C" int kzSigned(int8_t a, int16_t b, uint16_t c) { return a * b / (c | 1); }
        extern "C" int kzBits(unsigned long value) { return __builtin_ctzl(value | 1) + __builtin_clzl(value | 1); }
        extern "C" unsigned __int128 kzWide(unsigned long a, unsigned long b) { return (unsigned __int128)a * b; }
        extern "C" void kzFill(uint16_t* to, int count) { for (int i = 0; i < count; ++i) to[i] = uint16_t(i * 3); }
    )");
}

// Each refused instruction in a function of its own: one finding for it, of its class, naming the
// function and the instruction.
TEST(Instructions, EveryOtherInstructionIsNamedWithItsClass) {
    struct Case {
        const char* code;
        Kind kind;
        const char* shows;  // in the finding's detail, after "FUNCTION+0xOFFSET ("
    };
    const Case cases[] = {
        {"syscall", Kind::kSystemCall, "syscall)"},
        {"sysenter", Kind::kSystemCall, "sysenter)"},
        // The kernel's return to user space: no system call, but privileged.
        {"sysretq", Kind::kPrivileged, "sysret): privileged"},
        {"sysexitq", Kind::kPrivileged, "sysexit): privileged"},
        {"int $0x80", Kind::kSystemCall, "int $0x80)"},
        {"addsd %xmm1, %xmm0", Kind::kFloat, "addsd %xmm1, %xmm0)"},
        {"movq %xmm0, %rax", Kind::kFloat, "%xmm0"},
        {"movd %mm0, %eax", Kind::kFloat, "%mm0"},
        {"kmovw %k1, %eax", Kind::kFloat, "%k1"},
        {"tilerelease", Kind::kFloat, "tilerelease)"},
        {"tilezero %tmm0", Kind::kFloat, "tilezero"},
        {"vzeroupper", Kind::kFloat, "vzeroupper)"},
        {"xrstor (%rdi)", Kind::kFloat, "xrstor"},
        {"xsetbv", Kind::kFloat, "xsetbv)"},
        {"ldmxcsr (%rdi)", Kind::kFloat, "ldmxcsr"},
        {"fxsave (%rdi)", Kind::kFloat, "fxsave"},
        {"emms", Kind::kFloat, "emms)"},
        {"fwait", Kind::kFloat, "fwait)"},
        {".byte 0x3e; fnstcw (%rdi)", Kind::kFloat, "fnstcw"},
        // Near the stack protector's canary: another offset, another segment, a store, a write
        // besides the read, a base or an index, another width, another instruction, the
        // displacement a relocation rewrites.
        {"mov %gs:0x30, %rax", Kind::kSegment, "%gs:0x30"},
        {"mov %fs:0x28, %rax", Kind::kSegment, "%fs:"},
        {"mov %rax, %gs:0x28", Kind::kSegment, "mov %rax, %gs:0x28)"},
        {"sub %rax, %gs:0x28", Kind::kSegment, "sub %rax, %gs:0x28)"},
        {"mov %gs:0x28(%rdi), %rax", Kind::kSegment, "%gs:0x28(%rdi)"},
        {"mov %gs:0x28(,%rdi,8), %rax", Kind::kSegment, "%gs:0x28(,%rdi,8)"},
        {"mov %gs:0x28, %eax", Kind::kSegment, "%eax)"},
        {"add %gs:0x28, %rax", Kind::kSegment, "add %gs:0x28"},
        {".byte 0x65, 0x48, 0x8b, 0x04, 0x25; .reloc ., R_X86_64_32S, kzPerCpu; .long 0x28", Kind::kSegment,
         "mov %gs:kzPerCpu, %rax)"},
        {"lgs (%rdi), %eax", Kind::kSegment, "lgs"},
        {"mov %fs, %eax", Kind::kSegment, "%fs"},
        {"rdgsbase %rax", Kind::kSegment, "rdgsbase"},
        {"swapgs", Kind::kSegment, "swapgs)"},
        {"hlt", Kind::kPrivileged, "hlt): privileged"},
        {"wrmsr", Kind::kPrivileged, "wrmsr)"},
        {"mov %rax, %cr0", Kind::kPrivileged, "%cr0"},
        {"mov %cr3, %rax", Kind::kPrivileged, "%cr3"},
        {"mov %rax, %db7", Kind::kPrivileged, "%dr7"},
        {"invd", Kind::kPrivileged, "invd)"},
        {"wbinvd", Kind::kPrivileged, "wbinvd)"},
        {"lgdt (%rdi)", Kind::kPrivileged, "lgdt"},
        {"invlpg (%rdi)", Kind::kPrivileged, "invlpg"},
        {"stac", Kind::kPrivileged, "stac)"},
        {"nop; int3; ret", Kind::kTrap, "int3)"},
        {"int3; ret", Kind::kTrap, "int3)"},
        {"int $0x21", Kind::kTrap, "int $0x21)"},
        {"int1", Kind::kTrap, "int1)"},
        {"ud1 (%rax), %eax", Kind::kTrap, "ud1"},
        {"sti", Kind::kSystem, "sti)"},
        {"cli", Kind::kSystem, "cli)"},
        {"popfq", Kind::kSystem, "popfq)"},
        {"mov %ax, %ds", Kind::kSystem, "%ds)"},
        {"mov %ss, %eax", Kind::kSystem, "%ss"},
        {"lss (%rdi), %eax", Kind::kSystem, "lss"},
        {"ljmp *(%rdi)", Kind::kSystem, "ljmp"},
        {"lretq", Kind::kSystem, "lret"},
        {"iretq", Kind::kSystem, "iretq)"},
        {"cpuid", Kind::kSystem, "cpuid)"},
        {"rdpmc", Kind::kSystem, "rdpmc)"},
        {"in %dx, %al", Kind::kSystem, "in %dx, %al)"},
        {"outsb", Kind::kSystem, "outsb)"},
        {"lsl %ax, %ax", Kind::kSystem, "lsl"},
        {"sgdt (%rdi)", Kind::kSystem, "sgdt"},
        {"smsw %ax", Kind::kSystem, "smsw"},
        {"shlx %rsi, %rdi, %rax", Kind::kExtension, "BMI2: shlx"},
        {"andn %rsi, %rdi, %rax", Kind::kExtension, "BMI1: andn"},
        {"popcnt %rdi, %rax", Kind::kExtension, "POPCNT: popcnt"},
        {"lzcnt %rdi, %rax", Kind::kExtension, "LZCNT: lzcnt"},
        {"crc32b %dil, %eax", Kind::kExtension, "SSE42: crc32"},
        {"lahf", Kind::kExtension, "LAHF: lahf)"},
        {"cmpxchg16b (%rdi)", Kind::kExtension, "CMPXCHG16B: cmpxchg16b"},
        {"movbe (%rdi), %eax", Kind::kExtension, "MOVBE: movbe"},
        {"rdrand %rax", Kind::kExtension, "RDRAND: rdrand"},
        {"prefetchw (%rdi)", Kind::kExtension, "prefetchw"},
        {"clflushopt (%rdi)", Kind::kExtension, "CLFLUSHOPT: clflushopt"},
        {"adcx %rsi, %rdi", Kind::kExtension, "ADOX_ADCX: adcx"},
        {"blcfill %rdi, %rax", Kind::kExtension, "TBM: blcfill"},
        {"vmcall", Kind::kExtension, "VTX: vmcall)"},
        {".byte 0x0f, 0x04", Kind::kUndecodable, "bytes 0f 04)"},
        // An APX register (%r16 as a REX2 prefix's), which this decoder does not know.
        {".byte 0xd5, 0x10, 0x01, 0xc0", Kind::kUndecodable, "bytes d5"},
        {"std", Kind::kSystem, "std)"},
        {"rdtsc", Kind::kSystem, "rdtsc)"},
        {"rdtscp", Kind::kSystem, "rdtscp)"},
        {"xlat", Kind::kUnlisted, "xlat)"},
        // A 66 prefix the compiler does not write: a 16-bit branch or return, which one processor
        // takes as a jump to an address cut to 16 bits; a push of 2 bytes.
        {".byte 0x66, 0xe9, 0, 0, 0, 0", Kind::kUnlisted, "): a 16-bit operand, which the compiler does not write for jmp"},
        {".byte 0x66, 0xe8, 0, 0, 0, 0", Kind::kUnlisted, "): a 16-bit operand, which the compiler does not write for call"},
        {".byte 0x66, 0xc3", Kind::kUnlisted, "(ret): a 16-bit operand, which the compiler does not write for ret"},
        {"pushw %ax", Kind::kUnlisted, "(push %ax): a 16-bit operand, which the compiler does not write for push"},
        // A 67 prefix: a 32-bit address.
        {"mov (%edi), %eax", Kind::kUnlisted, "(mov (%edi), %eax): 32-bit addressing, which the compiler does not write"},
        {"ret $8", Kind::kUnlisted, "ret $0x8)"},
        // A no-operation of no padding: the hint of a newer extension.
        {"prefetchit0 0(%rip)", Kind::kUnlisted, "nop"},
        // Its first instance only, however many more.
        {"hlt; wrmsr; hlt", Kind::kPrivileged, "hlt): privileged"},
    };
    Objects objects;
    const Judged judged = judge(objects.build(functions("kzRefused", codeOf(cases))), {checkInstructions});
    ASSERT_EQ(judged.why, "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> found = about(judged, cases[i].kind, "kzRefused", i);
        ASSERT_EQ(found.size(), 1u) << cases[i].code << ": " << findingClass(cases[i].kind).key << "\n" << judged.all();
        EXPECT_NE(found[0].find(cases[i].shows), std::string::npos) << cases[i].code << ": " << found[0];
    }
    EXPECT_EQ(judged.findings.all().size(), std::size(cases)) << "\n" << judged.all();
}

// What GCC and clang write for the stack protector under the kernel's flags (-fstack-protector-strong
// with -mcmodel=kernel): the canary read at %gs:0x28 and compared before the return, the call of
// __stack_chk_fail.
TEST(Instructions, TheStackProtectorsCanaryPasses) {
    const char* source = R"(
        #include <stddef.h>
        extern "C" void* nKZKAL240_memSet(void* destination, int value, size_t size);
        extern "C" int kzGuarded(int index) {
            char buffer[64];
            nKZKAL240_memSet(buffer, index, sizeof buffer);
            return buffer[index & 63];
        })";
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        const Judged judged = judge(objects.build(source, tool), {checkSymbols, checkInstructions});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(judged.summary.undefined.other, std::vector<std::string>{"__stack_chk_fail"});
        EXPECT_FALSE(judged.findings.any()) << (tool == Tool::kClang ? "clang" : "gcc") << ":\n" << judged.all();
    }
}

// A function is named once per class, and each class it has, by its first instance (the offset
// into the function); code outside any function by its section and offset.
TEST(Instructions, FindingsNameTheirFunctionOncePerClassAndCodeOutsideByItsPlace) {
    Objects objects;
    const Judged judged = judge(objects.build(functions("kzMixed", {"sti; hlt; cli; wrmsr; syscall"}) +
                     ".section .text.bare, \"ax\", @progbits\nnop; nop; sti; hlt; cli\n"), {checkInstructions});
    ASSERT_EQ(judged.why, "");
    Details details = judged.lines();
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{
                           "privileged: .text.bare+0x3 (hlt): privileged",
                           "privileged: kzMixed0+0x1 (hlt): privileged",
                           "syscall: kzMixed0+0x5 (syscall)",
                           "system: .text.bare+0x2 (sti)",
                           "system: kzMixed0+0x0 (sti)",
                       }));
}

// int3 pads after a jump or a return, or between functions: in the flow, at a function's start or
// where a branch lands, it is a trap.
TEST(Instructions, Int3PadsOnlyAfterAnUnconditionalTransfer) {
    struct Case {
        const char* code;
        const char* trap;  // the finding of the int3 refused; none: padding
    };
    const Case cases[] = {
        {"ret; int3", nullptr},
        {"ret; int3; int3; int3", nullptr},
        {"jmp *%rax; int3", nullptr},
        {"jmp __x86_return_thunk; int3", nullptr},
        {"xor %eax, %eax; int3; ret", "kzPadding4+0x2 (int3)"},
        {"call kzPadding0; int3", "kzPadding5+0x5 (int3)"},
        {"jz 1f; ret; 1: int3", "kzPadding6+0x3 (int3)"},
        {"jz 1f; ret; int3; 1: int3", "kzPadding7+0x4 (int3)"},
        {"int3; ret", "kzPadding8+0x0 (int3)"},
        {"ud2; int3", "kzPadding9+0x2 (int3)"},
    };
    // A function that ends in a call of one that does not return, aligned after with int3.
    Objects objects;
    const Judged judged = judge(objects.build(functions("kzPadding", codeOf(cases)) +
                     ".type kzTail, @function\nkzTail: call kzPadding0\n.size kzTail, .-kzTail\nint3; int3\n"), {checkInstructions});
    ASSERT_EQ(judged.why, "");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(about(judged, Kind::kTrap, "kzPadding", i),
                  cases[i].trap != nullptr ? std::vector<std::string>{cases[i].trap} : std::vector<std::string>{})
            << cases[i].code;
    EXPECT_EQ(judged.findings.all().size(), judged.findings.of(Kind::kTrap).size()) << "\n" << judged.all();
}

// A direct branch lands on an instruction's start, inside its section, and so does an address of
// code: the finding names the instruction it lands inside and what its bytes read as from there
// (stac hidden in an immediate).
TEST(Instructions, BranchesAndAddressesOfCodeLandOnAnInstructionsStart) {
    struct Case {
        const char* code;
        std::vector<std::string> shows;  // each in the finding; none: no finding
    };
    const Case cases[] = {
        // mov $0xcb010f, %rax: 48 c7 c0 0f 01 cb 00; 0f 01 cb is stac.
        {"jmp 1f + 3; 1: mov $0xcb010f, %rax; ret",
         {"kzBranch0+0x0 (jmp kzBranch0+0x5): into mov $0xcb010f, %rax at kzBranch0+0x5, whose bytes there read as stac"}},
        {"jz 1f + 1; 1: movl $0x04, %eax; ret",
         {"kzBranch1+0x0 (jz kzBranch1+0x3): into mov $0x4, %eax at kzBranch1+0x3, whose bytes there read as add $0x0, %al"}},
        {"call 1f + 6; 1: movabs $0x1122334455667788, %rax; ret",
         {"kzBranch2+0x0 (call kzBranch2+0xb): into mov $0x1122334455667788, %rax at kzBranch2+0xb, whose bytes there read as "}},
        {"jmp . + 0x1000", {"kzBranch3+0x0 (jmp .text+0x", "): to .text+0x", ", beyond the end of .text at 0x"}},
        {"jmp . - 0x100", {"kzBranch4+0x0 (jmp .text+0xffffffffffff", "): to .text+0xffffffffffff", ", beyond the end of .text at 0x"}},
        // Into another section, through relocations.
        {"jmp kzOther + 2", {"kzBranch5+0x0 (jmp kzOther+0x2): into mov $0xcb010f, %rax at kzOther+0x2, whose bytes there read as "}},
        {"call kzOther + 0x40000", {"kzBranch6+0x0 (call .text.other+0x40000): to .text.other+0x40000, beyond the end of .text.other at 0x8"}},
        {"jmp kzOther - 0x10000000",
         {"kzBranch7+0x0 (jmp .text.other-0x10000000): to .text.other+0xfffffffff0000000, beyond the end of .text.other at 0x8"}},
        {"jmp kzOther + 7; call kzOther; jmp kzBranch0", {}},
        // Addresses of code, which a call through a pointer reaches.
        {"lea kzOther + 3(%rip), %rax",
         {"kzBranch9+0x0 (lea kzOther+0x3(%rip), %rax): into mov $0xcb010f, %rax at kzOther+0x3, whose bytes there read as stac"}},
        {"lea kzOther(%rip), %rax; movl $kzOther + 7, %eax; movq $kzOther, 8(%rsp); lea kzBranch0(%rip), %rdx", {}},
        // Into code that has no bytes in the file.
        {"jmp kzEmpty + 4", {"kzBranch11+0x0 (jmp kzEmpty+0x4): to kzEmpty+0x4, where no instruction lies"}},
    };
    // A table of addresses in data: the second lands inside the mov.
    Objects objects;
    const Judged judged = judge(objects.build(functions("kzBranch", codeOf(cases)) +
                     ".section .text.other, \"ax\", @progbits\n.type kzOther, @function\n"
                     "kzOther: mov $0xcb010f, %rax; ret\n.size kzOther, .-kzOther\n"
                     ".data\n.quad kzOther, kzOther + 4, kzOther + 7\n"
                     ".section .text.empty, \"ax\", @nobits\nkzEmpty: .skip 16\n"), {checkInstructions});
    ASSERT_EQ(judged.why, "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> found = about(judged, Kind::kMidInstruction, "kzBranch", i);
        ASSERT_EQ(found.size(), cases[i].shows.empty() ? 0u : 1u) << cases[i].code << "\n" << judged.all();
        for (const std::string& shown : cases[i].shows)
            EXPECT_NE(found[0].find(shown), std::string::npos) << cases[i].code << ": " << found[0];
    }
    std::vector<std::string> data;
    for (const Finding* finding : judged.findings.of(Kind::kMidInstruction))
        if (finding->detail.rfind("kzBranch", 0) != 0) data.push_back(finding->detail);
    EXPECT_EQ(data, std::vector<std::string>{".data+0x8: an address into mov $0xcb010f, %rax at kzOther+0x4, "
                                             "whose bytes there read as add %ecx, %ebx"});
    EXPECT_EQ(judged.findings.all().size(), judged.findings.of(Kind::kMidInstruction).size()) << "\n" << judged.all();
}

// An instruction as a finding shows it: each field a relocation writes as what it names (a
// section's symbol by the function there), not the zero the object holds, and a branch by where it
// lands; each immediate as its bytes mean it, signed only where the instruction extends it to a
// wider operand.
TEST(Instructions, TextNamesWhatRelocationsWriteAndImmediatesAsTheirBytesMeanThem) {
    const std::vector<std::pair<std::string, std::string>> lines = {
        // A branch no relocation names, by where it lands: a function's start by its name, the
        // next instruction.
        {"jmp .", "jmp kzF"},
        {"jne . + 2", "jnz kzF+0x4"},
        // Through a register or memory, marked so.
        {"call *%rax", "call *%rax"},
        {"jmp *kzR(,%rax,8)", "jmp *kzR(,%rax,8)"},
        {"call *8(%rdi)", "call *0x8(%rdi)"},
        {"lea kzR(%rip), %rax", "lea kzR(%rip), %rax"},
        {"movl $1, kzR+4(%rip)", "movl $0x1, kzR+0x4(%rip)"},
        {"cmpl $0, kzD(%rip)", "cmpl $0x0, kzD(%rip)"},
        {"movq $kzD, %rax", "mov $kzD, %rax"},
        {"movq $kzD - 8, %rax", "mov $kzD-0x8, %rax"},
        {"movl kzR(,%rdi,4), %eax", "mov kzR(,%rdi,4), %eax"},
        {"movl kzR+8, %eax", "mov kzR+0x8, %eax"},
        {"movabs $kzD, %rax", "mov $kzD, %rax"},
        {"call kzG", "call kzG"},
        {"call kzLocal", "call kzLocal"},
        {"call nKZKAL100_malloc", "call nKZKAL100_malloc"},
        {"jmp __x86_return_thunk + 1", "jmp __x86_return_thunk+0x1"},
        {"movb $0x90, (%rax)", "movb $0x90, (%rax)"},
        {"movw $0x8000, (%rdi)", "movw $0x8000, (%rdi)"},
        {"movl $0x90e3ff49, 24(%rsp)", "movl $0x90e3ff49, 0x18(%rsp)"},
        {"and $0xf0, %al", "and $0xf0, %al"},
        {"add $-8, %rsp", "add $-0x8, %rsp"},
        {"mov $-1, %rax", "mov $-0x1, %rax"},
        {"cmp $-1, %edi", "cmp $-0x1, %edi"},
    };
    std::string body;
    for (const auto& line : lines) body += line.first + "\n";
    Objects objects;
    Object object;
    std::string why;
    ASSERT_TRUE(object.read(objects.build(".data\n.globl kzD\nkzD: .quad 0\n.section .rodata\n.globl kzR\nkzR: .quad 0\n" +
                                          function("kzF", body) + ".section .text.kzLocal, \"ax\", @progbits\n"
                                          ".type kzLocal, @function\nkzLocal: ret\n.size kzLocal, 1\n"),
                            why))
        << why;
    const Code code(object);
    size_t text = 0;
    for (const Section& section : object.sections)
        if (section.name == ".text") text = section.index;
    const std::vector<Instruction>& instructions = code.instructions(text);
    ASSERT_EQ(instructions.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(code.text(text, instructions[i]), lines[i].second) << lines[i].first;
}

}  // namespace
}  // namespace objcheck::testing
