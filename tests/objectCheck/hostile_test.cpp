// Hostile objects, of the forms kzvorn-objcheck-fuzz found faults with: each judged by every family,
// refused with a reason or judged with what it holds, never read out of bounds, every walk of its
// code within its bound. How long a judgement takes is measured in objcheck-bench, not bounded here.
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/objectCheck/objects.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/flow.h"

namespace objcheck::testing {
namespace {

// Functions overlapping one another, each to the end of the section.
std::string overlapping(int count, int bytes) {
    std::string source = ".text\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = "kzF" + std::to_string(i);
        source += ".globl " + name + "\n.type " + name + ", @function\n.set " + name + ", .LkzStart + " +
                  std::to_string(i) + "\n.size " + name + ", " + std::to_string(bytes - i) + "\n";
    }
    return source + ".LkzStart:\n.rept " + std::to_string(bytes) + "\nnop\n.endr\n";
}

// Functions of one instruction, each in a section of its own.
std::string oneLineFunctions(int count) {
    std::string source;
    for (int i = 0; i < count; ++i) source += function("kzF" + std::to_string(i), "ret", ".text.kzF" + std::to_string(i));
    return source;
}

// A function branching to each of its cold parts, each in a section of its own; the last runs on
// past its end.
std::string coldParts(int count) {
    std::string hot, cold;
    for (int i = 0; i < count; ++i) {
        const std::string part = "kzHot.cold." + std::to_string(i);
        hot += "cmp $" + std::to_string(i) + ", %edi\nje " + part + "\n";
        cold += function(part, i + 1 < count ? "ret" : "xor %eax, %eax", ".text.unlikely." + std::to_string(i));
    }
    return function("kzHot", hot + "ret") + cold;
}

TEST(Hostile, ObjectsTheFuzzerMadeAreRefusedOrJudgedWithEveryWalkWithinItsBound) {
    struct Case {
        const char* what;
        std::string source;
        std::function<void(Patch&)> change;
        std::string figures;  // GCC's, when there are
        const char* why;      // the refusal's reason holds it; empty: read
        Kind kind;            // then a finding of this kind (kCount: none looked for)
        const char* named;
    } cases[] = {
        {"relocations without a symbol table (symbol 0 names none)", ".data\n .reloc ., R_X86_64_64\n .quad 0",
         [](Patch& patch) {
             patch.section(".symtab")->sh_type = SHT_PROGBITS;
             patch.section(".rela.data")->sh_link = 0;
         },
         "", "", Kind::kReference, "a reference to an absolute address at .data+0x0"},
        // Each copy was kept in the state of each place after it, a walk quadratic in the pushes.
        {"copies of the stack pointer pushed over and over",
         function("kzPushes", "mov %rsp, %rax\n .rept 6000\n push %rax\n .endr\n mov %rax, %rsp\n ret"), nullptr,
         gccFigure("kzPushes", 16), "", Kind::kStackPointer,
         "the stack moved 48,000 bytes down in kzPushes, beyond its frame of 16 bytes: kzPushes+0x1772 (push %rax)"},
        // Each was followed through all the others' code.
        {"functions overlapping", overlapping(250, 6000), nullptr, "", "", Kind::kCount, ""},
        // An address half the address space below its symbol, whose distance was negated as signed.
        {"a pointer 2^63 bytes from its symbol", ".section .rodata\n .globl kzR\n .type kzR, @object\n kzR: .quad 0\n"
                                                 " .size kzR, 8\n .data\n .quad kzR",
         [](Patch& patch) { patch.relocation(".rela.data", 0)->r_addend = INT64_MIN; }, "", "", Kind::kReference,
         "a reference to kzR-0x8000000000000000, before its start, at .data+0x0"},
        // Each section's code was swept with every function of the object looked at, quadratic in
        // the sections of -ffunction-sections.
        {"one-line functions in sections of their own", oneLineFunctions(30000), nullptr, "", "", Kind::kCount, ""},
        // Each place's part is found among them by a binary search (objcheck-bench measures the cost).
        {"a function of many cold parts", coldParts(2000), nullptr, "", "", Kind::kMidFunction,
         "the flow going on past the function's end into .text.unlikely.1999+0x2 in kzHot.cold.1999: "
         "kzHot.cold.1999+0x0 (xor %eax, %eax)"},
        // What the reading of a file takes for its header where the header says more than the
        // file holds: the whole file, which is then refused.
        {"a section header table beyond the file", ".data\n .quad 0",
         [](Patch& patch) { patch.elfHeader()->e_shoff = uint64_t(1) << 40; }, "", "damaged: no section headers",
         Kind::kCount, ""},
        {"a loaded section beyond the file", ".data\n .quad 0",
         [](Patch& patch) { patch.section(".data")->sh_offset = uint64_t(1) << 40; }, "",
         "damaged: section .data lies beyond the end of the file", Kind::kCount, ""},
        // A name that would end a report's line and start another, as a reason of its own.
        {"a section named across lines", ".section \".te\\nreason: xt\",\"a\",@progbits\n .quad 0", nullptr, "", "",
         Kind::kSection, ".te\\x0areason: xt (PROGBITS, A): not a section the compiler writes for kernel code"},
    };
    Objects objects;
    ASSERT_TRUE(std::filesystem::create_directory(objects.path("file")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Patch patch(objects.build(c.source));
        if (c.change) c.change(patch);
        const std::string figures = c.figures.empty() ? "" : objects.write("hostile.ci", c.figures);
        const WalkedPlaces before = walkedPlaces;
        const Judged judged = judge(patch, {checkAll}, figures);
        // The stack pointer's and the values' walks of a function stop at their bound with a
        // finding; the walks together keep within it too.
        EXPECT_FALSE(judged.has(Kind::kStackPointer, "the stack pointer not followed")) << judged.all();
        EXPECT_FALSE(judged.has(Kind::kStackPointer, "the registers' values not followed")) << judged.all();
        const uint64_t given = walkedPlaces.given - before.given;
        EXPECT_LE(walkedPlaces.followed - before.followed, kVisitsPerInstruction * given) << given << " places given";
        // Read from its file (only the parts the checks look into), it is judged alike.
        const std::string file = objects.path("file/" + std::filesystem::path(patch.path()).filename().string());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(patch.bytes().data()),
                                                    std::streamsize(patch.bytes().size()));
        EXPECT_EQ(judge(file, {checkAll}, figures).all(), judged.all());
        if (*c.why != '\0') {
            EXPECT_NE(judged.why.find(c.why), std::string::npos) << judged.why;
            continue;
        }
        ASSERT_EQ(judged.why, "");
        if (c.kind != Kind::kCount) {
            EXPECT_TRUE(judged.has(c.kind, c.named)) << judged.all();
        }
    }
}

}  // namespace
}  // namespace objcheck::testing
