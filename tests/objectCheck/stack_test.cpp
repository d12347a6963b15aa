// The stack's family: frames by the compiler's figures, the stack pointer followed along each
// function's code, and the chains of calls weighed.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/objectCheck/objects.h"
#include "tools/objectCheck/allowed.h"

namespace objcheck::testing {
namespace {

// The findings of the stack's kinds that name a function ("in F (", "in F,", "in F:", "of F,").
Details naming(const Judged& judged, const std::string& function) {
    Details found;
    for (Kind kind : {Kind::kFrame, Kind::kStackPointer, Kind::kCalleeSaved, Kind::kMidFunction})
        for (const std::string& detail : judged.of(kind))
            if (detail.find(" " + function + " (") != std::string::npos ||
                detail.find(" " + function + ",") != std::string::npos ||
                detail.find(" " + function + ":") != std::string::npos ||
                (detail.size() >= function.size() &&
                 detail.compare(detail.size() - function.size(), function.size(), function) == 0))
                found.push_back(detail);
    return found;
}

Details stackFindings(const Judged& judged) {
    Details found;
    for (Kind kind : {Kind::kCodeSymbol, Kind::kFrame, Kind::kStackPointer, Kind::kMidFunction, Kind::kUnreachable,
                      Kind::kDeepChain, Kind::kRecursion, Kind::kUnmeasured})
        for (const std::string& detail : judged.of(kind)) found.push_back(detail);
    return found;
}

// ---- The compiler's figures ---------------------------------------------------------------------

// A function's figure is the largest under any of its names; a this-adjusting thunk has none and
// needs none; the figures are GCC's or clang's, whatever the file's lines besides.
TEST(StackFigures, FramesFromTheCompilersFigures) {
    Objects objects;
    std::string source = function("kzA", "\tret\n") + "\t.globl kzAlias\n\t.type kzAlias, @function\n\t.set kzAlias, kzA\n" +
                         function("kzB", "\tret\n") + function("kzC", "\tret\n") +
                         function("_ZThn8_N1D1hEv", "\tsub $8, %rdi\n\tjmp kzC\n");
    for (int i = 0; i < 10; ++i) source += function("kzM" + std::to_string(i), "\tret\n");
    const std::string frames = objects.build(source, Tool::kAssembler, "frames");
    ASSERT_NE(frames, "");
    std::string rest, clangRest;
    for (int i = 0; i < 10; ++i) {
        rest += gccFigure("kzM" + std::to_string(i), 8);
        clangRest += clangFigure("kzM" + std::to_string(i), 8);
    }
    struct Case {
        const char* what;
        std::string file, text;
        Details frames;
        uint64_t largest;
        const char* largestIn;
    } cases[] = {
        {"none beside it", "", "", {"no stack usage figures for frames.o (no frames.ci or frames.su beside it)"}, 0, ""},
        {"all within, one at the limit", "frames.ci",
         gccFigure("kzA", objcheck::kFrameLimit) + gccFigure("kzB", 16) + gccFigure("kzC", 40, "dynamic,bounded") + rest, {},
         objcheck::kFrameLimit, "kzA"},
        {"one above the limit", "frames.ci", gccFigure("kzA", objcheck::kFrameLimit + 8) + gccFigure("kzB", 16) +
         gccFigure("kzC", 40) + rest, {"a stack frame of 2,056 bytes in kzA (above 2,048)"}, objcheck::kFrameLimit + 8, "kzA"},
        {"a dynamic frame", "frames.ci", gccFigure("kzA", 8) + gccFigure("kzB", 48, "dynamic") + gccFigure("kzC", 8) + rest,
         {"a dynamic stack frame in kzB (a variable-length array or alloca)"}, 48, "kzB"},
        {"the largest under two names, the file's prefix dropped", "frames.ci",
         gccFigure("frames.cc:kzA", 16) + gccFigure("kzAlias", 64) + gccFigure("kzB", 8) + gccFigure("kzC", 8) + rest, {},
         64, "kzAlias"},
        {"clang's", "frames.su", clangFigure("kzA", 24) + clangFigure("kzB", 8) + clangFigure("kzC", 8, "dynamic,bounded") +
         "kzM0\t8\n" + clangRest, {}, 24, "kzA"},
        {"one missing", "frames.ci", gccFigure("kzA", 8) + gccFigure("kzB", 8) + rest, {"no stack usage figure for kzC"}, 8, "kzA"},
        {"damaged lines pass for none", "frames.ci",
         gccFigure("kzA", 8) + gccFigure("kzB", 8) + rest + "node: { title: \"kzC\" label: \"x\\n12x bytes (static)\" }\n" +
             "node: { title: \"kzC\" label: \"x\\n12 bytes (STATIC)\" }\n\x01\x02\xff\n\t\t\nkzC\t\tstatic\n",
         {"no stack usage figure for kzC"}, 8, "kzA"},
        {"a figure beyond any stack, capped", "frames.ci", gccFigure("kzA", 8) + gccFigure("kzB", 8) + rest +
         "node: { title: \"kzC\" label: \"x\\n99999999999999999999999999 bytes (static)\" }\n",
         {"a stack frame of 1,099,511,627,776 bytes in kzC (above 2,048)"}, uint64_t(1) << 40, "kzC"},
        {"naming none of them", "other.ci", gccFigure("kzElsewhere", 8),
         {"no stack usage figures for frames.o (other.ci names none of its functions)"}, 0, ""},
        {"most missing: ten named, the rest counted", "frames.ci", gccFigure("kzA", 8),
         {"no stack usage figure for kzB", "no stack usage figure for kzC", "no stack usage figure for kzM0",
          "no stack usage figure for kzM1", "no stack usage figure for kzM2", "no stack usage figure for kzM3",
          "no stack usage figure for kzM4", "no stack usage figure for kzM5", "no stack usage figure for kzM6",
          "no stack usage figure for kzM7", "no stack usage figures for 2 more functions"}, 8, "kzA"},
        {"a folder for a file", "folder", "", {"no stack usage figures for frames.o (folder is no file)"}, 0, ""},
    };
    ASSERT_TRUE(std::filesystem::create_directory(objects.path("folder")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.text.empty()) objects.write(c.file, c.text);
        const Judged judged = judge(frames, {checkStack}, c.file.empty() ? "" : objects.path(c.file));
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(judged.of(Kind::kFrame), c.frames);
        EXPECT_EQ(judged.summary.framesKnown, c.largest > 0);
        EXPECT_EQ(judged.summary.largestFrame, c.largest);
        EXPECT_EQ(judged.summary.largestFrameFunction, c.largestIn);
    }
    // A table alone needs no figures (clang writes none for it).
    const Judged table = judge(objects.build("\t.data\n\t.globl kzTable\nkzTable:\n\t.quad 1\n"), {checkStack});
    ASSERT_EQ(table.why, "");
    EXPECT_EQ(stackFindings(table), Details{});
}

// ---- The stack pointer ------------------------------------------------------------------------

// Each form of moving or using %rsp, in a function of its own with its figure (GCC's, which counts
// the return address): what the code does is judged along its flow, its cold part with it.
TEST(StackPointer, FollowsTheCodeAgainstTheFigure) {
    struct Case {
        const char* name;
        uint64_t figure;  // 0 with `none`: no figure at all
        bool none;
        std::string body;
        Details expected;
    } cases[] = {
        // Refused.
        {"kzRedZone", 8, false, "\tmov %rdi, -8(%rsp)\n\tret\n",
         {"an access below the stack pointer in kzRedZone, where an interrupt writes: kzRedZone+0x0 (mov %rdi, -0x8(%rsp))"}},
        // A locked add below it that changes what it reads.
        {"kzLockedBelow", 8, false, "\tlock addl $1, -4(%rsp)\n\tret\n",
         {"an access below the stack pointer in kzLockedBelow, where an interrupt writes: kzLockedBelow+0x0 (lock addl $0x1, -0x4(%rsp))"}},
        {"kzCopyBelow", 8, false, "\tmov %rsp, %rax\n\tmov %rdi, -64(%rax)\n\tret\n",
         {"an access below the stack pointer through a copy of it in kzCopyBelow, where an interrupt writes: "
          "kzCopyBelow+0x3 (mov %rdi, -0x40(%rax))"}},
        // Through a copy made before the frame was realigned: below the stack pointer unless the
        // realignment moved it.
        {"kzRealignedBelow", 64, false, "\tlea 8(%rsp), %r10\n\tand $-64, %rsp\n\tmov %rdi, -16(%r10)\n"
                                       "\tlea -8(%r10), %rsp\n\tret\n",
         {"an access below the stack pointer through a copy of it in kzRealignedBelow, where an interrupt writes: "
          "kzRealignedBelow+0x9 (mov %rdi, -0x10(%r10))"}},
        {"kzStoreBelow", 8, false, "\tlea -64(%rsp), %rdi\n\tmov $8, %ecx\n\txor %eax, %eax\n\trep stosq\n\tret\n",
         {"an access below the stack pointer through a copy of it in kzStoreBelow, where an interrupt writes: kzStoreBelow+0xc (rep stosq)"}},
        {"kzScratch", 8, false, "\tsub $8192, %rsp\n\tmovq $0, (%rsp)\n\tadd $8192, %rsp\n\tret\n",
         {"the stack moved 8,192 bytes down in kzScratch, beyond its frame of 8 bytes: kzScratch+0x0 (sub $0x2000, %rsp)"}},
        {"kzPushed", 8, false, "\t.rept 1100\n\tpushq $0\n\t.endr\n\tadd $8800, %rsp\n\tret\n",
         {"the stack moved 8,800 bytes down in kzPushed, beyond its frame of 8 bytes: kzPushed+0x896 (push $0x0)"}},
        {"kzEntered", 8, false, "\tenter $4096, $0\n\tleave\n\tret\n",
         {"the stack moved 4,104 bytes down in kzEntered, beyond its frame of 8 bytes: kzEntered+0x0 (enter $0x1000, $0x0)"}},
        {"kzResetBelow", 24, false, "\tmov %rsp, %rbx\n\tlea -4096(%rbx), %rsp\n\tmov %rbx, %rsp\n\tret\n",
         {"the stack moved 4,096 bytes down in kzResetBelow, beyond its frame of 24 bytes: kzResetBelow+0x3 (lea -0x1000(%rbx), %rsp)",
          "a return with %rbx not holding the caller's value in kzResetBelow, set at kzResetBelow+0x0 (mov %rsp, %rbx): "
          "kzResetBelow+0xd (ret)"}},
        {"kzPushedNaked", 0, false, "\tpush %rbx\n\tmov %rdi, %rbx\n\tpop %rbx\n\tret\n",
         {"the stack moved 8 bytes down in kzPushedNaked, beyond its frame of 0 bytes: kzPushedNaked+0x0 (push %rbx)"}},
        {"kzUnfigured", 0, true, "\tpush %rbx\n\tmov %rdi, %rbx\n\tpop %rbx\n\tret\n",
         {"no stack usage figure for kzUnfigured",
          "the stack moved 8 bytes down in kzUnfigured, which has no stack usage figure: kzUnfigured+0x0 (push %rbx)"}},
        {"kzReturnPopped", 8, false, "\tpop %rax\n\tjmp *%rax\n",
         {"the stack moved 8 bytes up in kzReturnPopped, above its return address: kzReturnPopped+0x0 (pop %rax)"}},
        {"kzRaised", 8, false, "\tadd $16, %rsp\n\tret\n",
         {"the stack moved 16 bytes up in kzRaised, above its return address: kzRaised+0x0 (add $0x10, %rsp)"}},
        // Paths that join at two depths, or with a register saved on one only (the first path's
        // state followed on); copies of the stack pointer that differ where paths join, which then
        // set it.
        {"kzLoopPushes", 24, false, "\tpush %rbx\n\tmov %rsp, %rbx\n1:\tpush %rdi\n\tdec %ecx\n\tjnz 1b\n"
                                    "\tmov %rbx, %rsp\n\tpop %rbx\n\tret\n",
         {"a place reached at two stack depths, 8 and 16 bytes, in kzLoopPushes: kzLoopPushes+0x4 (push %rdi)"}},
        {"kzJoinDepths", 16, false, "\tpush %rbx\n\ttest %edi, %edi\n\tje 1f\n\tpush %rbp\n1:\tpop %rbx\n\tret\n",
         {"a place reached at two stack depths, 8 and 16 bytes, in kzJoinDepths: kzJoinDepths+0x6 (pop %rbx)"}},
        {"kzJoinSaved", 16, false, "\ttest %edi, %edi\n\tje 1f\n\tpush %rbx\n\tjmp 2f\n1:\tpush %rax\n2:\tpop %rbx\n\tret\n",
         {"a place reached with %rbx saved on one path only in kzJoinSaved: kzJoinSaved+0x8 (pop %rbx)",
          "a return with %rbx holding the caller's %rax in kzJoinSaved, set at kzJoinSaved+0x8 (pop %rbx): kzJoinSaved+0x9 (ret)"}},
        {"kzJoinCopies", 24, false, "\tsub $16, %rsp\n\ttest %edi, %edi\n\tje 1f\n\tlea 8(%rsp), %rcx\n\tjmp 2f\n"
                                    "1:\tmov %rsp, %rcx\n2:\tnop\n\tlea 16(%rcx), %rsp\n\tret\n",
         {"a place reached with %rcx holding copies of the stack pointer that differ (8 bytes down and 16 bytes down) in "
          "kzJoinCopies, which set it at kzJoinCopies+0x13: kzJoinCopies+0x12 (nop)"}},
        // Chosen without a branch, as where paths join: copies that differ set it; the same copy does not.
        {"kzChosenCopies", 24, false, "\tsub $16, %rsp\n\tmov %rsp, %rcx\n\tlea 8(%rsp), %rax\n\ttest %edi, %edi\n"
                                      "\tcmovne %rax, %rcx\n\tlea 16(%rcx), %rsp\n\tret\n",
         {"%rcx chosen of copies of the stack pointer that differ (16 bytes down and 8 bytes down) in kzChosenCopies, "
          "which set it at kzChosenCopies+0x12: kzChosenCopies+0xe (cmovnz %rax, %rcx)"}},
        // A call of a function that returns through a tail call comes back.
        {"kzAfterTail", 16, false, "\ttest %edi, %edi\n\tjne 1f\n\tpush %rbx\n\tcall kzTailReturns\n1:\txor %eax, %eax\n\tret\n",
         {"a place reached at two stack depths, 0 and 8 bytes, in kzAfterTail: kzAfterTail+0xa (xor %eax, %eax)"}},
        // The frame not undone where the flow leaves: a return, a tail call to a function's start,
        // through a pointer, or (conditional) to a function outside.
        {"kzReturnDeep", 24, false, "\tsub $16, %rsp\n\tret\n",
         {"a return with 16 bytes still on the stack in kzReturnDeep: kzReturnDeep+0x4 (ret)"}},
        {"kzNotRestored", 16, false, "\tpush %rbx\n\tpop %rax\n\tret\n",
         {"a return with %rbx not restored in kzNotRestored: kzNotRestored+0x2 (ret)"}},
        {"kzTailDeep", 16, false, "\tpush %rbx\n\tjmp kzReadFlags\n",
         {"a tail call with 8 bytes still on the stack and %rbx not restored in kzTailDeep: kzTailDeep+0x1 (jmp kzReadFlags)"}},
        {"kzTailPointer", 16, false, "\tpush %rax\n\tjmp *%rdi\n",
         {"a tail call with 8 bytes still on the stack in kzTailPointer: kzTailPointer+0x1 (jmp *%rdi)"}},
        {"kzTailOutside", 16, false, "\tpush %rax\n\ttest %edi, %edi\n\tjne kzElsewhere\n\tpop %rax\n\tret\n",
         {"a tail call with 8 bytes still on the stack in kzTailOutside: kzTailOutside+0x3 (jnz kzElsewhere)"}},
        // Code run in a frame not its own: a jump past another function's start, a call into the
        // caller's own body, the code after the function's end.
        {"kzIntoBody", 8, false, "\tjmp kzReadFlags+1\n",
         {"a jump into the middle of kzReadFlags at kzReadFlags+0x1 in kzIntoBody: kzIntoBody+0x0 (jmp kzReadFlags+0x1)"}},
        {"kzCallsItsBody", 8, false, "\tcall 1f\n1:\tret\n",
         {"a call into the middle of kzCallsItsBody at kzCallsItsBody+0x5 in kzCallsItsBody: kzCallsItsBody+0x0 (call kzCallsItsBody+0x5)"}},
        {"kzFallsOff", 8, false, "\ttest %edi, %edi\n\tjne 1f\n\tret\n1:\tcall kzReadFlags\n",
         {"the flow going on past the function's end into .text.kzFallsOff+0xa in kzFallsOff: kzFallsOff+0x5 (call kzReadFlags)"}},
        // The return address written over, directly or through a copy of the stack pointer (its top
        // byte).
        {"kzReturnSlot", 8, false, "\tmov %rdi, (%rsp)\n\tret\n",
         {"a store into the return address in kzReturnSlot: kzReturnSlot+0x0 (mov %rdi, (%rsp))"}},
        {"kzReturnSlotCopy", 24, false, "\tsub $16, %rsp\n\tlea 16(%rsp), %rax\n\tmovb $0, 7(%rax)\n\tadd $16, %rsp\n\tret\n",
         {"a store into the return address in kzReturnSlotCopy: kzReturnSlotCopy+0x9 (movb $0x0, 0x7(%rax))"}},
        {"kzOwnStack", 8, false, "\txchg %rdi, %rsp\n\tpushq $0\n\tpopq %rax\n\txchg %rdi, %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzOwnStack: kzOwnStack+0x0 (xchg %rdi, %rsp)"}},
        {"kzFromMemory", 8, false, "\tmov (%rdi), %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzFromMemory: kzFromMemory+0x0 (mov (%rdi), %rsp)"}},
        {"kzHalfStack", 8, false, "\tmov %esp, %eax\n\tmov %eax, %esp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzHalfStack: kzHalfStack+0x2 (mov %eax, %esp)"}},
        {"kzPoppedStack", 8, false, "\tpop %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzPoppedStack: kzPoppedStack+0x0 (pop %rsp)"}},
        {"kzMasked", 8, false, "\tand $0xff, %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzMasked: kzMasked+0x0 (and $0xff, %rsp)"}},
        {"kzUnframedLeave", 8, false, "\tleave\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzUnframedLeave: kzUnframedLeave+0x0 (leave)"}},
        // A call changes the registers a callee may: %rax holds no copy after it.
        {"kzClobbered", 8, false, "\tmov %rsp, %rax\n\tcall kzReadFlags\n\tmov %rax, %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzClobbered: kzClobbered+0x8 (mov %rax, %rsp)"}},
        // A register added to a copy: an address in a local array, not the stack's top.
        {"kzIndexedStack", 8, false, "\tlea (%rsp,%rdi,8), %rax\n\tadd $8, %rax\n\tmov %rax, %rsp\n\tret\n",
         {"the stack pointer set from other than itself or a copy of it in kzIndexedStack: kzIndexedStack+0x8 (mov %rax, %rsp)"}},
        // A register taken off a copy, joined with another copy: copies that differ, named so.
        {"kzJoinLowered", 24, false, "\tsub $16, %rsp\n\ttest %edi, %edi\n\tje 1f\n\tlea 8(%rsp), %rcx\n\tjmp 2f\n"
                                     "1:\tlea 16(%rsp), %rcx\n\tsub %rsi, %rcx\n2:\tnop\n\tlea 16(%rcx), %rsp\n\tret\n",
         {"a place reached with %rcx holding copies of the stack pointer that differ (8 bytes down and 0 bytes down or "
          "below) in kzJoinLowered, which set it at kzJoinLowered+0x18: kzJoinLowered+0x17 (nop)"}},
        {"kzHuge", 8, false, ".rept " + std::to_string(objcheck::kFollowedInstructions) + "\n\tnop\n\t.endr\n\tret\n",
         {"the stack pointer not followed in kzHuge (" + objcheck::grouped(objcheck::kFollowedInstructions + 1) +
          " instructions, above the " + objcheck::grouped(objcheck::kFollowedInstructions) + " a function may hold)"}},
        {"kzTrampoline", 48, false, "\tsub $40, %rsp\n\tmovl $0x90e3ff49, 24(%rsp)\n\tadd $40, %rsp\n\tret\n",
         {"a nested function's trampoline written into the frame of kzTrampoline, though the kernel's stack is not "
          "executable: kzTrampoline+0x4 (movl $0x90e3ff49, 0x18(%rsp))"}},
        // Copies of the stack pointer moved along a chain of registers in a loop: each turn finds
        // one more that differs where the paths join, the loop walked once more for each.
        {"kzRewalked", 8, false, "\tmov %rsp, %rax\n\tmov %rsp, %rcx\n\tmov %rsp, %rdx\n\tmov %rsp, %rbx\n\tmov %rsp, %rbp\n"
                                 "\tmov %rsp, %rsi\n\tmov %rsp, %rdi\n\tmov %rsp, %r8\n\tmov %rsp, %r9\n\tmov %rsp, %r10\n"
                                 "\tmov %rsp, %r11\n\tmov %rsp, %r12\n\tmov %rsp, %r13\n\tmov %rsp, %r14\n\tmov %rsp, %r15\n"
                                 "1:\tmov %r14, %r15\n\tmov %r13, %r14\n\tmov %r12, %r13\n\tmov %r11, %r12\n\tmov %r10, %r11\n"
                                 "\tmov %r9, %r10\n\tmov %r8, %r9\n\tmov %rdi, %r8\n\tmov %rsi, %rdi\n\tmov %rbp, %rsi\n"
                                 "\tmov %rbx, %rbp\n\tmov %rdx, %rbx\n\tmov %rcx, %rdx\n\tmov %rax, %rcx\n\tadd $8, %rax\n"
                                 "\tjnz 1b\n\tret\n",
         {"the stack pointer not followed in kzRewalked (32 instructions walked more than " +
          objcheck::grouped(objcheck::kStackPointerVisitsPerInstruction) + " times each on average)"}},
        // Passed.
        // The kernel's full barrier: a locked add of 0 below %rsp writes back what it read.
        {"kzFullBarrier", 8, false, "\tlock addl $0, -4(%rsp)\n\tlock orq $0, -8(%rsp)\n\tret\n", {}},
        {"kzCopyAbove", 72, false, "\tsub $64, %rsp\n\tlea 8(%rsp), %rax\n\tmov %rdi, -8(%rax)\n\tlea -16(%rsp), %rcx\n"
                                   "\tnopw -8(%rsp)\n\tadd $64, %rsp\n\tret\n", {}},
        {"kzChosenSame", 24, false, "\tsub $16, %rsp\n\tmov %rsp, %rcx\n\tlea (%rsp), %rax\n\ttest %edi, %edi\n"
                                    "\tcmovne %rax, %rcx\n\tlea 16(%rcx), %rsp\n\tret\n", {}},
        {"kzReadFlags", 8, false, "\tpushf\n\tpop %rax\n\tret\n", {}},
        {"kzNaked", 0, false, "\tpushf\n\tpop %rax\n\tpush %rdi\n\tpopf\n\tret\n", {}},
        {"kzNothing", 0, false, "", {}},
        {"kzLoopBalanced", 24, false, "\tpush %rbx\n1:\tpush %rdi\n\tcall kzReadFlags\n\tpop %rdi\n\tdec %ecx\n\tjnz 1b\n"
                                      "\tpop %rbx\n\tret\n", {}},
        // GCC's realigned frame: its stack arguments through a copy made before, its frame pointer
        // saved in the frame and reloaded, and its pushed call arguments within its figure.
        {"kzRealigned", 216, false,
         "\tlea 8(%rsp), %r10\n\tand $-64, %rsp\n\tpush -8(%r10)\n\tpush %rbp\n\tmov %rsp, %rbp\n\tpush %r12\n"
         "\tpush %r10\n\tpush %rbx\n\tsub $88, %rsp\n\tmov 8(%r10), %rbx\n\tmov (%r10), %r12\n\tmov %bl, -0x70(%rbp)\n"
         "\tmov $0, %r10\n\tpush %rax\n\tpush %rbx\n\tpush %r12\n\tcall kzReadFlags\n\tadd $24, %rsp\n"
         "\tlea -24(%rbp), %rsp\n\tpop %rbx\n\tpop %r10\n\tpop %r12\n\tpop %rbp\n\tlea -8(%r10), %rsp\n\tret\n", {}},
        // A frame pointer saved in the frame and reloaded from it is still a copy.
        {"kzSavedCopy", 56, false, "\tpush %rbp\n\tmov %rsp, %rbp\n\tpush %rbp\n\tsub $32, %rsp\n\tcall kzReadFlags\n"
                                   "\tmov -8(%rbp), %rax\n\tmov %rax, %rsp\n\tpop %rbp\n\tret\n", {}},
        // The padding after a jump, which no branch reaches, changes nothing at the label after it,
        // reached by a branch with another stack.
        {"kzPaddedJoin", 24, false, "\ttest %edi, %edi\n\tje 2f\n\tpush %rbx\n\tpush %rbp\n\tcall kzReadFlags\n"
                                    "\tjmp 3f\n\tnop\n2:\tpush %rbx\n\tpush %rbp\n\tcall kzReadFlags\n"
                                    "3:\tpop %rbp\n\tpop %rbx\n\tret\n", {}},
        // Its cold part runs in its frame, reached with the stack the jump to it took.
        {"kzColdParent", 16, false, "\tpush %rbx\n\ttest %edi, %edi\n\tjne kzColdParent.cold\n\tpop %rbx\n\tret\n", {}},
        // The caller's stack arguments, just above the return address, are the callee's to write.
        {"kzArgumentSlot", 8, false, "\tmov %rdi, 8(%rsp)\n\tret\n", {}},
        // A pointer walking a local array holds another copy on each turn: it sets no stack pointer.
        {"kzLoopPointer", 40, false, "\tsub $32, %rsp\n\tmov %rsp, %rax\n1:\tmovq $0, (%rax)\n\tadd $8, %rax\n"
                                     "\tcmp %rdi, %rax\n\tjne 1b\n\tadd $32, %rsp\n\tret\n", {}},
        // Tail calls with the frame undone, one conditional; a function returning through one.
        {"kzTailReturns", 8, false, "\ttest %edi, %edi\n\tjne kzElsewhere\n\tjmp kzReadFlags\n", {}},
        // Functions that never return, found from their code (a loop; a call of one that calls
        // __stack_chk_fail): what follows a call of one is another path's, at its own depth.
        {"kzNever", 8, false, "1:\tjmp 1b\n", {}},
        {"kzAfterNever", 16, false, "\ttest %edi, %edi\n\tjne 1f\n\tpush %rbx\n\tcall kzNever\n1:\txor %eax, %eax\n\tret\n", {}},
        {"kzCheckFailed", 16, false, "\tsub $8, %rsp\n\tcall __stack_chk_fail\n", {}},
        {"kzCallsCheckFailed", 16, false, "\tpush %rbx\n\tcall kzCheckFailed\n", {}},
        {"kzAfterFailed", 16, false, "\ttest %edi, %edi\n\tjne 1f\n\tpush %rbx\n\tcall kzCallsCheckFailed\n1:\txor %eax, %eax\n"
                                     "\tret\n", {}},
    };
    std::string source, figures;
    for (const Case& c : cases) {
        source += function(c.name, c.body, std::string(".text.") + c.name);
        if (!c.none) figures += gccFigure(c.name, c.figure);
    }
    source += function("kzColdParent.cold", "\tpop %rbx\n\tret\n", ".text.unlikely");
    Objects objects;
    const Judged judged = judge(objects.build(source), {checkStack}, objects.write("stack.ci", figures));
    ASSERT_EQ(judged.why, "");
    for (const Case& c : cases) EXPECT_EQ(naming(judged, c.name), c.expected) << c.name;
    EXPECT_EQ(naming(judged, "kzColdParent.cold"), Details{});
}

// A computed goto: a label whose address is taken starts from the states of the function's jumps
// through a pointer (a register, memory, the retpoline thunk), joined, not from the code before it;
// such a jump goes on there instead of leaving. Each slip beside its harmless twin; the last is
// found only by the values' walk, which takes the same flow.
TEST(StackPointer, ComputedGotoGoesOnFromTheJumps) {
    // A table of its labels' addresses, as GCC writes one for goto *table[i].
    auto labels = [](const std::string& name) { return "\t.section .rodata\n." + name + ":\n\t.quad 1b, 3b\n\t.previous\n"; };
    struct Case {
        const char* name;
        std::string body;
        Details expected;
    } cases[] = {
        // Reached with %rbx still pushed, by a register, the thunk, a table's entry in memory.
        {"kzGotoDeep", "\tpush %rbx\n\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tjmp *%rax\n2:\tpop %rbx\n\tret\n"
                       "1:\tret\n",
         {"a return with 8 bytes still on the stack and %rbx not restored in kzGotoDeep: kzGotoDeep+0x10 (ret)"}},
        {"kzGotoThunk", "\tpush %rbx\n\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tjmp __x86_indirect_thunk_rax\n"
                        "2:\tpop %rbx\n\tret\n1:\tret\n",
         {"a return with 8 bytes still on the stack and %rbx not restored in kzGotoThunk: kzGotoThunk+0x13 (ret)"}},
        {"kzGotoTable", "\tpush %rbx\n\tmov .kzLabels1(,%rdi,8), %rax\n\tjmp *%rax\n1:\tpop %rbx\n\tret\n3:\tret\n" +
                            labels("kzLabels1"),
         {"a return with 8 bytes still on the stack and %rbx not restored in kzGotoTable: kzGotoTable+0xd (ret)"}},
        // Two jumps at two depths (the label walked on from as the jump walked first left it: the
        // one at 0, whose return is sound).
        {"kzGotoDepths", "\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tpush %rbx\n\tjmp *%rax\n2:\tjmp *%rax\n"
                         "1:\tret\n",
         {"a place reached at two stack depths, 0 and 8 bytes, in kzGotoDepths: kzGotoDepths+0x10 (ret)"}},
        // An address of constants in %rdx on the jump's path only: the code before the label sets
        // another.
        {"kzGotoStore", "\tlea kzConstant(%rip), %rdx\n\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tjmp *%rax\n"
                        "2:\tlea kzWritable(%rip), %rdx\n\tjmp 3f\n1:\tmovl $0, (%rdx)\n3:\tret\n",
         {}},
        // Their twins.
        {"kzGotoBalanced", "\tpush %rbx\n\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tjmp *%rax\n2:\tpop %rbx\n"
                           "\tret\n1:\tpop %rbx\n\tret\n", {}},
        {"kzGotoTableBalanced", "\tpush %rbx\n\tmov .kzLabels2(,%rdi,8), %rax\n\tjmp *%rax\n1:\tpop %rbx\n\tret\n"
                                "3:\tpop %rbx\n\tret\n" + labels("kzLabels2"), {}},
        {"kzGotoWritable", "\tlea kzWritable(%rip), %rdx\n\tlea 1f(%rip), %rax\n\ttest %edi, %edi\n\tje 2f\n\tjmp *%rax\n"
                           "2:\tlea kzConstant(%rip), %rdx\n\tjmp 3f\n1:\tmovl $0, (%rdx)\n3:\tret\n", {}},
    };
    std::string source = "\t.section .rodata\n\t.globl kzConstant\nkzConstant:\n\t.long 1\n\t.data\n\t.globl kzWritable\n"
                         "kzWritable:\n\t.long 1\n";
    std::string figures;
    for (const Case& c : cases) {
        source += function(c.name, c.body, std::string(".text.") + c.name);
        figures += gccFigure(c.name, 16);
    }
    Objects objects;
    const Judged judged = judge(objects.build(source), {checkStack}, objects.write("goto.ci", figures));
    ASSERT_EQ(judged.why, "");
    for (const Case& c : cases) EXPECT_EQ(naming(judged, c.name), c.expected) << c.name << "\n" << judged.all();
    EXPECT_EQ(judged.of(Kind::kStore),
              Details{"a store into read-only .rodata (kzConstant) through %rdx, which kzGotoStore+0x0 (lea kzConstant(%rip), "
                      "%rdx) loaded, at kzGotoStore+0x1d (movl $0x0, (%rdx))"})
        << judged.all();
}

// A function whose jumps through pointers go to its labels in more ways together than it may hold
// instructions is named, not followed.
TEST(StackPointer, ComputedGotoOfTooManyWaysIsNamed) {
    constexpr int kLabels = 260;
    std::string body;
    for (int i = 0; i < kLabels; ++i) body += "\tlea .Lkz" + std::to_string(i) + "(%rip), %rax\n";
    body += "\tjmp *%rax\n";
    for (int i = 0; i < kLabels; ++i) body += ".Lkz" + std::to_string(i) + ":\tjmp *%rax\n";
    Objects objects;
    const Judged judged = judge(objects.build(function("kzWays", body)), {checkStack},
                                objects.write("ways.ci", gccFigure("kzWays", 8)));
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(naming(judged, "kzWays"),
              Details{"the stack pointer not followed in kzWays (261 jumps through pointers, each to any of 260 labels whose "
                      "addresses are taken: 67,860 ways, above the 65,536 a function may hold)"})
        << judged.all();
}

// clang's figure leaves out the arguments a call pushes (and the padding before them), GCC's counts
// them: the same code passes under the one and not the other. Pushes no call takes, and a move
// beyond the padding, count under both.
TEST(StackPointer, ClangLeavesPushedArgumentsOut) {
    struct Case {
        const char* name;
        std::string body;
        uint64_t clang, gcc;  // the figures
        Details underClang, underGcc;
    } cases[] = {
        {"kzArguments", "\tpush %rbx\n\tsub $8, %rsp\n\tpush $1\n\tpush $2\n\tcall kzArguments\n\tadd $24, %rsp\n"
                        "\tpop %rbx\n\tret\n", 8, 16, {},
         {"the stack moved 32 bytes down in kzArguments, beyond its frame of 16 bytes: kzArguments+0x7 (push $0x2)"}},
        {"kzKept", "\tpush %rbx\n\tpush %r12\n\txor %eax, %eax\n\tpop %r12\n\tpop %rbx\n\tret\n", 8, 16,
         {"the stack moved 16 bytes down in kzKept, beyond its frame of 8 bytes: kzKept+0x1 (push %r12)"},
         {"the stack moved 16 bytes down in kzKept, beyond its frame of 16 bytes: kzKept+0x1 (push %r12)"}},
        {"kzMovedForCall", "\tsub $4096, %rsp\n\tcall kzArguments\n\tadd $4096, %rsp\n\tret\n", 0, 8,
         {"the stack moved 4,096 bytes down in kzMovedForCall, beyond its frame of 0 bytes: kzMovedForCall+0x0 (sub $0x1000, %rsp)"},
         {"the stack moved 4,096 bytes down in kzMovedForCall, beyond its frame of 8 bytes: kzMovedForCall+0x0 (sub $0x1000, %rsp)"}},
    };
    std::string source, clang, gcc;
    for (const Case& c : cases) {
        source += function(c.name, c.body);
        clang += clangFigure(c.name, c.clang);
        gcc += gccFigure(c.name, c.gcc);
    }
    Objects objects;
    const std::string arguments = objects.build(source);
    const Judged underClang = judge(arguments, {checkStack}, objects.write("arguments.su", clang));
    const Judged underGcc = judge(arguments, {checkStack}, objects.write("arguments.ci", gcc));
    for (const Case& c : cases) {
        EXPECT_EQ(naming(underClang, c.name), c.underClang) << c.name;
        EXPECT_EQ(naming(underGcc, c.name), c.underGcc) << c.name;
    }
}

// What the compiler's figures do not show, in compiled code: inline assembly that moves or uses the
// stack behind its back, a frame above the limit, a dynamic one, a nested function's trampoline.
TEST(StackPointer, CompiledSlips) {
    Objects objects;
    const Judged slips = judge(objects.build(R"code(
extern "C" void kzScratch() { asm volatile("sub $8192, %%rsp\n\tmovq $0, (%%rsp)\n\tadd $8192, %%rsp" ::: "memory"); }
extern "C" void kzPushed() { asm volatile(".rept 1100\n\tpushq $0\n\t.endr\n\tadd $8800, %%rsp" ::: "memory"); }
extern "C" void kzCopyBelow(long value) {
    asm volatile("mov %%rsp, %%rax\n\tmov %0, -64(%%rax)" : : "D"(value) : "rax", "memory");
}
extern "C" void kzRedZone(long value) { asm volatile("mov %0, -8(%%rsp)" : : "D"(value) : "memory"); }
extern "C" void kzOwnStack(void* stack) {
    asm volatile("xchg %0, %%rsp\n\tpushq $0\n\tpopq %%rax\n\txchg %0, %%rsp" : "+D"(stack) : : "rax", "memory");
}
extern "C" __attribute__((naked)) void kzNakedPush() { asm("push %rbx\n\tmov %rdi, %rbx\n\tpop %rbx\n\tret"); }
extern "C" int kzLargeFrame(int index) {
    volatile char buffer[4096];
    buffer[index & 4095] = 1;
    return buffer[0];
}
extern "C" int kzVariable(int count) {
    volatile char buffer[count];
    buffer[0] = 1;
    return buffer[count - 1];
}
)code",
                                             Tool::kGcc, "slips"),
                               {checkStack}, objects.path("slips.ci"));
    const Judged nested = judge(objects.build(R"code(
extern long kzUse(int (*)(int));
long kzNested(int n) {
    int nested(int i) { return i + n; }
    return kzUse(nested);
}
)code",
                                              Tool::kGnuC, "nested"),
                                {checkStack}, objects.path("nested.ci"));
    struct Case {
        const Judged& in;
        const char* name;
        Details expected;  // each detail's beginning (the compiler chooses the rest)
    } cases[] = {
        {slips, "kzScratch", {"the stack moved 8,192 bytes down in kzScratch, beyond its frame of 8 bytes: kzScratch+0x"}},
        {slips, "kzPushed", {"the stack moved 8,800 bytes down in kzPushed, beyond its frame of 8 bytes: kzPushed+0x"}},
        {slips, "kzCopyBelow", {"an access below the stack pointer through a copy of it in kzCopyBelow, where an interrupt writes: kzCopyBelow+0x"}},
        {slips, "kzRedZone", {"an access below the stack pointer in kzRedZone, where an interrupt writes: kzRedZone+0x"}},
        {slips, "kzOwnStack", {"the stack pointer set from other than itself or a copy of it in kzOwnStack: kzOwnStack+0x"}},
        {slips, "kzNakedPush", {"the stack moved 8 bytes down in kzNakedPush, beyond its frame of 0 bytes: kzNakedPush+0x0 (push %rbx)"}},
        {slips, "kzLargeFrame", {"a stack frame of 4,"}},
        {slips, "kzVariable",
         {"a dynamic stack frame in kzVariable (a variable-length array or alloca)",
          "the stack pointer set from other than itself or a copy of it in kzVariable: kzVariable+0x"}},
        {nested, "kzNested", {"a nested function's trampoline written into the frame of kzNested, though the kernel's stack is not executable: kzNested+0x"}},
    };
    for (const Case& c : cases) {
        const Details found = naming(c.in, c.name);
        ASSERT_EQ(found.size(), c.expected.size()) << c.name << ": " << (found.empty() ? "" : found.front());
        for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].compare(0, c.expected[i].size(), c.expected[i]), 0) << found[i];
    }
}

// A realigned frame goes beyond the compiler's figure by the alignment's slack at most twice (the
// slack, and the frame rounded up to the alignment, which clang's figure leaves out): deeper is
// refused. The depth measured holds over the figure: above the frame's limit it is refused as a
// frame, though the figure is within it, and the chains weigh it.
TEST(StackPointer, RealignedFramesAreMeasured) {
    struct Case {
        const char* name;
        uint64_t figure;  // GCC's
        std::string body;
        Details expected;
    } cases[] = {
        {"kzRealignedDeep", 120, "\tpush %rbp\n\tmov %rsp, %rbp\n\tand $-64, %rsp\n\tsub $0x100, %rsp\n\tleave\n\tret\n",
         {"the stack moved 320 bytes down in kzRealignedDeep, beyond its frame of 120 bytes and the 112 its realignment may "
          "add: kzRealignedDeep+0x8 (sub $0x100, %rsp)"}},
        {"kzRealignedLarge", 2040, "\tpush %rbp\n\tmov %rsp, %rbp\n\tand $-64, %rsp\n\tsub $1984, %rsp\n\tleave\n\tret\n",
         {"a stack frame of 2,056 bytes in kzRealignedLarge (above 2,048), as its realigned code takes it (its figure: "
          "2,040 bytes): kzRealignedLarge+0x8 (sub $0x7c0, %rsp)"}},
        // Their twin: clang's frame, as deep as the slack allows beyond the figure.
        {"kzRealignedFits", 120, "\tpush %rbp\n\tmov %rsp, %rbp\n\tand $-64, %rsp\n\tsub $0x80, %rsp\n\tleave\n\tret\n", {}},
    };
    std::string source, figures;
    for (const Case& c : cases) {
        source += function(c.name, c.body, std::string(".text.") + c.name);
        figures += gccFigure(c.name, c.figure);
    }
    // A chain within the limit by the figures, above it by the frame measured.
    source += function("kzCallsRealigned", "\tsub $8, %rsp\n\tcall kzRealignedFits\n\tadd $8, %rsp\n\tret\n");
    figures += gccFigure("kzCallsRealigned", 8000);
    Objects objects;
    const Judged judged = judge(objects.build(source), {checkStack}, objects.write("realigned.ci", figures));
    ASSERT_EQ(judged.why, "");
    for (const Case& c : cases) EXPECT_EQ(naming(judged, c.name), c.expected) << c.name << "\n" << judged.all();
    EXPECT_EQ(judged.of(Kind::kDeepChain),
              Details{"a call chain of 8,200 bytes (above 8,192): kzCallsRealigned (8,000) -> kzRealignedFits (200)"});

    // Compiled: a 64-byte aligned local that the figure keeps within the limit (GCC's at it), and the
    // slack takes beyond.
    const char* large = R"code(
extern "C" void kzFill(volatile char*, long);
extern "C" long kzAlignedLarge(long a, long b) {
    alignas(64) volatile char area[1952];
    kzFill(area, b);
    return area[a & 63];
}
)code";
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        SCOPED_TRACE(tool == Tool::kGcc ? "gcc" : "clang");
        const Judged compiled = judgeCompiled(objects, large, tool, {checkStack});
        ASSERT_EQ(compiled.why, "");
        ASSERT_TRUE(compiled.summary.framesKnown);
        EXPECT_LE(compiled.summary.largestFrame, kFrameLimit);
        const Details found = naming(compiled, "kzAlignedLarge");
        ASSERT_EQ(found.size(), 1u) << compiled.all();
        EXPECT_EQ(found[0].rfind("a stack frame of 2,", 0), 0u) << found[0];
        EXPECT_NE(found[0].find(" bytes in kzAlignedLarge (above 2,048), as its realigned code takes it (its figure: "),
                  std::string::npos)
            << found[0];
    }
}

// ---- Harmless forms, compiled -----------------------------------------------------------------

// What kernel code writes every day passes under GCC's figures and clang's: a realigned frame
// reached through a copy of the stack pointer (with arguments on the stack, pushed for a call), the
// flags read (pushf; pop), a naked function, a large but legal local, __builtin_return_address, a
// cold path split off, a deep chain under the limit and a declared recursion (counted once); calls
// of a function that never returns (its arguments pushed, not taken back) in the middle of the
// code, followed by another path's; a switch lowered to comparisons, its cases tail calls; a frame
// set up on one path only; the stack protector's check.
TEST(StackCompiled, HarmlessFormsPass) {
    const std::string common = R"code(
using tSpread = long (*)(long, long, long, long, long, long, long, long, long);
extern tSpread volatile kzSpreader;
extern "C" long kzWork(long);
extern "C" void kzFill(volatile char*, long);
extern "C" long kzSink;
extern "C" __attribute__((noinline, noreturn)) void kzFail(long a, long b, long c, long d, long e, long f, long g, long h) {
    kzSink = a + b + c + d + e + f + g + h;
    for (;;) asm volatile("" ::: "memory");
}
extern "C" long kzChecked(long a, long b) {
    if (a < 0) kzFail(a, b, 1, 2, 3, 4, 5, 6);
    const long r = kzWork(a) + kzWork(b);
    if (r < 0) kzFail(r, a, b, 3, 4, 5, 6, 7);
    if (b > 1000) kzFail(b, r, 9, 8, 7, 6, 5, 4);
    return r + kzWork(r);
}
extern "C" long kzSwitched(int code, long v) {
    switch (code) {
        case 1: return kzWork(v);
        case 2: return kzWork(v + 2) * 3;
        case 3: return 91;
        case 5: return kzWork(v - 5) + kzWork(v);
        case 13: kzFail(v, 1, 2, 3, 4, 5, 6, 7);
        case 21: return kzWork(21);
        case 34: return 2;
        default: return -1;
    }
}
extern "C" long kzSetUpLate(long v) {
    if (v == 0) return 0;
    volatile char area[12];
    kzFill(area, v);
    return kzWork(v) + area[v & 7];
}
extern "C" unsigned long kzReadFlags() { return __builtin_ia32_readeflags_u64(); }
extern "C" void* kzCaller() { return __builtin_return_address(0); }
extern "C" long kzSpread(long a, long b) { return kzSpreader(a, b, a, b, a, b, a, b, a) + 1; }
extern "C" __attribute__((noinline)) int kzLargeLocal(int index) {
    volatile char buffer[2000];
    buffer[index % 2000] = 1;
    return buffer[0];
}
extern "C" __attribute__((noinline)) int kzChain1(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return kzLargeLocal(index + buffer[0]);
}
extern "C" __attribute__((noinline)) int kzChain2(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return kzChain1(index + buffer[0]) + buffer[1];
}
extern "C" __attribute__((noinline)) int kzChain3(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return kzChain2(index + buffer[0]) + buffer[1];
}
extern "C" __attribute__((cold, noinline)) int kzRare(int value);
extern "C" int kzOften(int value) {
    if (__builtin_expect(value > 100, 0)) return kzRare(value) * 3 + kzRare(value + 1);
    return value;
}
namespace kzhtl {
template <class K, class V>
struct Map {
    struct Node {
        Node* child[2];
    };
    __attribute__((noinline)) static void destroySubtree(Node* node) {
        for (; node != nullptr; node = node->child[0]) destroySubtree(node->child[1]);
    }
};
}  // namespace kzhtl
extern "C" void kzDestroy(void* root) { kzhtl::Map<int, short>::destroySubtree(static_cast<kzhtl::Map<int, short>::Node*>(root)); }
extern "C" long kzAligned(long a, long b, long c, long d, long e, long f, long g, long h) {
    alignas(64) volatile char area[64];
    area[a & 63] = static_cast<char>(h);
    return kzSpreader(a, b, c, d, e, f, g, h, area[b & 63]) + g + h;
}
extern "C" long kzAlignedWide(long a, long b) {
    alignas(128) volatile char area[300];
    area[a & 127] = static_cast<char>(b);
    kzFill(area, b);
    return kzWork(a) + area[b & 127];
}
)code";
    // GCC alone: a naked function.
    const std::string gccOnly = R"code(
extern "C" __attribute__((naked)) void kzNaked() { asm("pushf\n\tpop %rax\n\tret"); }
)code";
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        const bool gcc = tool == Tool::kGcc;
        SCOPED_TRACE(gcc ? "gcc" : "clang");
        const Judged judged = judge(objects.build(gcc ? common + gccOnly : common, tool, gcc ? "gcc" : "clang"), {checkStack},
                                    objects.path(gcc ? "gcc.ci" : "clang.su"));
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(stackFindings(judged), Details{});
        EXPECT_TRUE(judged.summary.framesKnown);
        EXPECT_EQ(judged.summary.largestFrameFunction, "kzLargeLocal");
        ASSERT_TRUE(judged.summary.chainsWeighed());
        ASSERT_EQ(judged.summary.deepestChainFunctions.size(), 4u);
        EXPECT_EQ(judged.summary.deepestChainFunctions.front().compare(0, 10, "kzChain3 ("), 0);
        EXPECT_LT(judged.summary.deepestChain, objcheck::kChainLimit);
        // The same with a frame pointer, and protected as the kernel's flags protect every build:
        // a failed check calls __stack_chk_fail, which does not return and which the driver may
        // call.
        for (const char* flag : {"-fno-omit-frame-pointer", "-fstack-protector-strong"}) {
            SCOPED_TRACE(flag);
            const std::string name = std::string(gcc ? "gcc" : "clang") + flag;
            const Judged judged = judge(objects.build(gcc ? common + gccOnly : common, tool, name, {flag}),
                                        {checkStack, checkSymbols}, objects.path(name + (gcc ? ".ci" : ".su")));
            ASSERT_EQ(judged.why, "");
            const std::vector<std::string>& other = judged.summary.undefined.other;
            EXPECT_NE(std::find(other.begin(), other.end(), "__stack_chk_fail"), other.end()) << judged.all();
            EXPECT_FALSE(judged.has(Kind::kUndefined, "__stack_chk_fail")) << judged.all();
            EXPECT_EQ(stackFindings(judged), Details{});
        }
    }
}

// Computed gotos as GCC and clang write them, through a table of labels and through a label's
// address kept in a register across a call: the labels start from the jumps' state. (objtool
// refuses GCC's: "unreachable instruction" at a label only a jump through a pointer reaches, or
// "sibling call from callable instruction with modified stack frame" at the jump in a frame; clang
// lowers the jumps to comparisons under retpolines.)
TEST(StackCompiled, ComputedGotosPass) {
    const char* source = R"code(
extern "C" long kzWork(long);
extern "C" long kzInterpret(const unsigned char* code, long acc) {
    static const void* const ops[] = {&&add, &&sub, &&twice, &&done};
    goto *ops[*code++ & 3];
add:
    acc += kzWork(acc);
    goto *ops[*code++ & 3];
sub:
    acc -= 3;
    goto *ops[*code++ & 3];
twice:
    acc *= 2;
    goto *ops[*code++ & 3];
done:
    return acc;
}
extern "C" long kzChoose(int flag, long v) {
    void* where = flag ? &&one : &&two;
    asm volatile("" : "+r"(where));
    v = kzWork(v);
    goto *where;
one:
    return v + 1;
two:
    return kzWork(v) - 1;
}
)code";
    Objects objects;
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        SCOPED_TRACE(tool == Tool::kGcc ? "gcc" : "clang");
        const Judged judged = judgeCompiled(objects, source, tool, {checkStack});
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(stackFindings(judged), Details{}) << judged.all();
        EXPECT_EQ(judged.of(Kind::kReference), Details{});
    }
}

// ---- Chains of calls ----------------------------------------------------------------------------

// Call graphs read from the code, in every form a call takes, weighed by the figures: chains above
// the limit from each root, the deepest, recursion but the declared, code without a figure.
TEST(StackChains, CallGraphs) {
    const std::string mapIntShort = "_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE";
    const std::string mapShortInt = "_ZN5kzhtl3MapIsiE14destroySubtreeEPNS1_4NodeE";
    const std::string setInt = "_ZN5kzhtl3SetIiE14destroySubtreeEPNS1_4NodeE";
    const std::string mapIntShortShown = "kzhtl::Map<int, short>::destroySubtree(kzhtl::Map<int, short>::Node*)";
    auto chain = [](uint64_t each) {
        return function("kzA", "\tcall kzB\n\tret\n") + function("kzB", "\tjmp kzCAlias\n") +
               "\t.globl kzCAlias\n\t.type kzCAlias, @function\n\t.set kzCAlias, kzC\n" +
               function("kzC", "\tcall kzD.part.0\n\tret\n") + function("kzD.part.0", "\ttest %edi, %edi\n\tjne kzD.part.0.cold\n\tret\n") +
               function("kzD.part.0.cold", "\tcall kzE\n\tret\n", ".text.unlikely") + function("kzE", "\tret\n") +
               gccFigure("kzA", each) + gccFigure("kzB", each) + gccFigure("kzC", each) + gccFigure("kzD.part.0", each) +
               gccFigure("kzE", each);
    };
    // Twelve roots above the limit through one callee: ten named, in byte order, the rest counted.
    std::string roots = function("kzBig", "\tret\n"), rootFigures = gccFigure("kzBig", 8200);
    Details rootChains;
    for (const char* root : {"kzR0", "kzR1", "kzR10", "kzR11", "kzR2", "kzR3", "kzR4", "kzR5", "kzR6", "kzR7", "kzR8", "kzR9"}) {
        roots += function(root, "\tcall kzBig\n\tret\n");
        rootFigures += gccFigure(root, 8);
        if (rootChains.size() < 10)
            rootChains.push_back(std::string("a call chain of 8,208 bytes (above 8,192): ") + root + " (8) -> kzBig (8,200)");
    }
    rootChains.push_back("2 more call chains above 8,192 bytes");
    struct Case {
        const char* what;
        std::string source;  // assembly, then its figures from the first "node:"
        Details deep, recursion, unmeasured;
        uint64_t deepest;
        Details deepestChain;
    } cases[] = {
        {"above the limit through a call, a tail call, an alias, a clone and its cold part", chain(1700),
         {"a call chain of 8,500 bytes (above 8,192): kzA (1,700) -> kzB (1,700) -> kzC (1,700) -> kzD.part.0 (1,700) -> "
          "kzE (1,700)"}, {}, {}, 8500, {"kzA (1,700)", "kzB (1,700)", "kzC (1,700)", "kzD.part.0 (1,700)", "kzE (1,700)"}},
        {"under the limit", chain(1600), {}, {}, {}, 8000,
         {"kzA (1,600)", "kzB (1,600)", "kzC (1,600)", "kzD.part.0 (1,600)", "kzE (1,600)"}},
        {"equal chains: the name first in byte order", function("kzZ", "\tret\n") + function("kzY", "\tret\n") +
         gccFigure("kzZ", 100) + gccFigure("kzY", 100), {}, {}, {}, 100, {"kzY (100)"}},
        {"each root above the limit, the deepest first", function("kzP", "\tcall kzR\n\tret\n") + function("kzQ", "\tcall kzR\n\tret\n") +
         function("kzR", "\tret\n") + gccFigure("kzP", 200) + gccFigure("kzQ", 300) + gccFigure("kzR", 8000),
         {"a call chain of 8,300 bytes (above 8,192): kzQ (300) -> kzR (8,000)",
          "a call chain of 8,200 bytes (above 8,192): kzP (200) -> kzR (8,000)"}, {}, {}, 8300, {"kzQ (300)", "kzR (8,000)"}},
        {"many roots above the limit", roots + rootFigures, rootChains, {}, {}, 8208, {"kzR0 (8)", "kzBig (8,200)"}},
        {"a function calling itself", function("kzSelf", "\tcall kzSelf\n\tret\n") + gccFigure("kzSelf", 32), {},
         {"kzSelf -> kzSelf"}, {}, 32, {"kzSelf (32, recursive)"}},
        {"a cycle, named by a shortest one", function("kzEven", "\tcall kzOdd\n\tcall kzThird\n\tret\n") +
         function("kzOdd", "\tcall kzThird\n\tcall kzEven\n\tret\n") + function("kzThird", "\tcall kzOdd\n\tret\n") +
         gccFigure("kzEven", 16) + gccFigure("kzOdd", 16) + gccFigure("kzThird", 16), {},
         {"kzEven -> kzOdd -> kzEven"}, {}, 48, {"kzEven (48, recursive)"}},
        {"a declared recursion, through its own clone", function(mapIntShort, "\tcall " + mapIntShort + ".part.0\n\tret\n") +
         function(mapIntShort + ".part.0", "\tcall " + mapIntShort + "\n\tret\n") + gccFigure(mapIntShort, 40) +
         gccFigure(mapIntShort + ".part.0", 24), {}, {}, {}, 64,
         {mapIntShortShown + " (64, recursive)"}},
        {"two instantiations of a declared recursion calling each other",
         function(mapIntShort, "\tcall " + mapShortInt + "\n\tret\n") + function(mapShortInt, "\tcall " + mapIntShort + "\n\tret\n") +
         gccFigure(mapIntShort, 40) + gccFigure(mapShortInt, 40), {},
         {mapIntShortShown + " -> kzhtl::Map<short, int>::destroySubtree(kzhtl::Map<short, int>::Node*) -> " + mapIntShortShown},
         {}, 80, {mapIntShortShown + " (80, recursive)"}},
        {"a declared recursion's name in another class", function(setInt, "\tcall " + setInt + "\n\tret\n") + gccFigure(setInt, 40),
         {}, {"kzhtl::Set<int>::destroySubtree(kzhtl::Set<int>::Node*) -> kzhtl::Set<int>::destroySubtree(kzhtl::Set<int>::Node*)"},
         {}, 40, {"kzhtl::Set<int>::destroySubtree(kzhtl::Set<int>::Node*) (40, recursive)"}},
        {"code without a figure stops the weighing", function("kzTyped", "\tcall kzUntyped\n\tret\n") +
         "\t.globl kzUntyped\nkzUntyped:\n\tcall kzTyped\n\tret\n" + function("kzHuge", "\tret\n") + gccFigure("kzTyped", 16) +
         gccFigure("kzHuge", 9000), {}, {"kzTyped -> kzUntyped -> kzTyped"}, {"kzUntyped"}, 0, {}},
        {"a this-adjusting thunk weighs nothing", function("_ZThn8_N1D1hEv", "\tsub $8, %rdi\n\tjmp _ZN1D1hEv\n") +
         function("_ZN1D1hEv", "\tret\n") + gccFigure("_ZN1D1hEv", 24), {}, {}, {}, 24, {"D::h() (24)"}},
    };
    Objects objects;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t figures = c.source.find("node:");
        const Judged judged = judge(objects.build(c.source.substr(0, figures)), {checkStack},
                                    objects.write("chains.ci", c.source.substr(figures)));
        ASSERT_EQ(judged.why, "");
        EXPECT_EQ(judged.of(Kind::kDeepChain), c.deep);
        EXPECT_EQ(judged.of(Kind::kRecursion), c.recursion);
        EXPECT_EQ(judged.of(Kind::kUnmeasured), c.unmeasured);
        EXPECT_EQ(judged.summary.chainsWeighed(), !c.deepestChain.empty());
        EXPECT_EQ(judged.summary.deepestChain, c.deepest);
        EXPECT_EQ(judged.summary.deepestChainFunctions, c.deepestChain);
    }
}

// A call graph of any depth is weighed without recursing as deep (30,000 functions in a row).
TEST(StackChains, DeepGraphs) {
    constexpr int kFunctions = 30000;
    std::string source = "\t.text\n", figures;
    for (int i = 0; i < kFunctions; ++i) {
        const std::string name = "kzF" + std::to_string(i);
        source += name + ":\n" + (i + 1 < kFunctions ? "\tcall kzF" + std::to_string(i + 1) + "\n" : "") + "\tret\n";
        figures += gccFigure(name, 8);
    }
    Objects objects;
    const Judged judged = judge(objects.build(source), {checkStack}, objects.write("deep.ci", figures));
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.summary.deepestChain, uint64_t(8) * kFunctions);
    EXPECT_EQ(judged.summary.deepestChainFunctions.size(), size_t(kFunctions));
    EXPECT_EQ(judged.of(Kind::kDeepChain).size(), 1u);
}

}  // namespace
}  // namespace objcheck::testing
