// The sections' family: a section is allowed by name, type and flags, anything else refused with
// what it is; loaded sections by their alignment and size.
#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

TEST(Sections, TheLoaderModpostAndTheKernelActOnRefused) {
    // Each with the section as readelf shows it, and its meaning.
    Objects objects;
    expectRefused(objects, checkSections, {
        // The loader frees every section whose name starts with .init, not only .init.*.
        {".section .init, \"ax\", @progbits\n ret", Kind::kSection, ".init (PROGBITS, AX): freed by the module loader"},
        {".section .init.rodata, \"a\"\n .quad 0", Kind::kSection, ".init.rodata (PROGBITS, A): freed by the module loader"},
        {".section .data..ro_after_init, \"aw\"\n .quad 0", Kind::kSection, ".data..ro_after_init (PROGBITS, WA): made read-only"},
        {".section .BTF, \"\", @progbits\n .long 0", Kind::kSection, ".BTF (PROGBITS): type information"},
        {".section ___srcu_struct_ptrs, \"aw\"\n .quad 0", Kind::kSection, "___srcu_struct_ptrs (PROGBITS, WA): SRCU"},
        {".section __mcount_loc, \"a\"\n .quad 0", Kind::kSection, "__mcount_loc (PROGBITS, A): ftrace's call sites, not what this build compiles"},
        // By its type, under any name.
        {".section .kzTable, \"aw\", @init_array\n .quad 0", Kind::kSection, ".kzTable (INIT_ARRAY, WA): static constructors"},
        {".section .init_array, \"aw\", @init_array\n .quad 0", Kind::kSection, ".init_array (INIT_ARRAY, WA): static constructors"},
        {".section .kzLast, \"aw\", @fini_array\n .quad 0", Kind::kSection, ".kzLast (FINI_ARRAY, WA): static destructors"},
        {".section .kzFirst, \"aw\", @preinit_array\n .quad 0", Kind::kSection, ".kzFirst (PREINIT_ARRAY, WA): static constructors"},
        {".section .discard.retpoline_safe, \"\"\n .byte 0", Kind::kSection, ".discard.retpoline_safe (PROGBITS): objtool's annotations"},
        {".section .modinfo, \"a\"\n .string \"license=GPL\"", Kind::kSection, ".modinfo (PROGBITS, A): module information"},
        {".section __versions, \"a\"\n .quad 0", Kind::kSection, "__versions (PROGBITS, A): symbol versions"},
        {".section .gnu.linkonce.this_module, \"aw\"\n .quad 0", Kind::kSection, ".gnu.linkonce.this_module (PROGBITS, WA): the module structure"},
        {".section ___ksymtab+kzSlipAllocate, \"a\"\n .quad 0", Kind::kSection, "___ksymtab+kzSlipAllocate (PROGBITS, A): exports"},
        {".section .data..percpu, \"aw\"\n .long 0", Kind::kSection, ".data..percpu (PROGBITS, WA): per-CPU data"},
        {".section __ex_table, \"a\"\n .long 0, 0, 0", Kind::kSection, "__ex_table (PROGBITS, A): records the kernel takes as true"},
        {".section .smp_locks, \"a\"\n .long 0", Kind::kSection, ".smp_locks (PROGBITS, A): records the kernel takes as true"},
        {".section .tbss, \"awT\", @nobits\n .zero 4", Kind::kSection, ".tbss (NOBITS, WAT): thread-local storage"},
        {".section .tdata, \"awT\", @progbits\n .long 1", Kind::kSection, ".tdata (PROGBITS, WAT): thread-local storage"},
        {".section .kzPatch, \"awx\", @progbits\n .quad 0", Kind::kSection, ".kzPatch (PROGBITS, WAX): a writable and executable section"},
        {".section .note.GNU-stack, \"x\", @progbits", Kind::kSection, ".note.GNU-stack (PROGBITS, X): the mark of an executable stack"},
        // Names the compiler writes, with other flags or another type.
        {".section .data.kzPatch, \"awx\", @progbits\n .quad 0", Kind::kSection, ".data.kzPatch (PROGBITS, WAX): a writable and executable"},
        {".section .rodata.kzCode, \"ax\", @progbits\n ret", Kind::kSection, ".rodata.kzCode (PROGBITS, AX): executable constants"},
        {".section .debug_kz, \"a\", @progbits\n .quad 0", Kind::kSection, ".debug_kz (PROGBITS, A): debugging information (not loaded) marked to be loaded"},
        {".section .bss.kzFilled, \"aw\", @progbits\n .quad 1", Kind::kSection, ".bss.kzFilled (PROGBITS, WA): of another type"},
        {".section .kzAnything, \"a\"\n .quad 0", Kind::kSection, ".kzAnything (PROGBITS, A): not a section the compiler writes"},
        // A ".." name but clang's private ones (.rodata..L and the like), and those with other flags.
        {".section .data..kzPrivate, \"aw\"\n .quad 0", Kind::kSection, ".data..kzPrivate (PROGBITS, WA): not a section the compiler writes"},
        {".section .rodata..Lkz, \"aw\"\n .quad 0", Kind::kSection, ".rodata..Lkz (PROGBITS, WA): private constants marked writable"},
    });
}

TEST(Sections, NamesTheCompilerWritesWithFlagsItDoesNot) {
    // The assembler gives its own sections' names their flags: the file is changed after.
    struct Changed {
        const char* section;
        uint64_t dropped;
        const char* named;
    } cases[] = {
        {".text.kzData", SHF_EXECINSTR, ".text.kzData (PROGBITS, A): code not marked executable"},
        {".data.kzConstant", SHF_WRITE, ".data.kzConstant (PROGBITS, A): variables not marked writable"},
        {".rodata.kzLeft", SHF_ALLOC, ".rodata.kzLeft (PROGBITS): constants not marked to be loaded"},
    };
    Objects objects;
    for (const Changed& each : cases) {
        Patch patch(objects.build(std::string(".section ") + each.section + "\n .quad 0"));
        Elf64_Shdr* section = patch.section(each.section);
        ASSERT_NE(section, nullptr);
        section->sh_flags &= ~each.dropped;
        const Judged judged = judge(patch, {checkSections});
        EXPECT_TRUE(judged.has(Kind::kSection, each.named)) << each.section << "\nfound:\n" << judged.all();
    }
}

TEST(Sections, RelocationsOnlyUnderTheirSectionsName) {
    Objects objects;
    // The relocations of .text made to apply to .data, under their name.
    Patch patch(objects.build(".text\n call kzElsewhere\n .data\n .quad 0"));
    Elf64_Shdr* relocations = patch.section(".rela.text");
    ASSERT_NE(relocations, nullptr);
    relocations->sh_info = uint32_t(patch.index(".data"));
    const Judged judged = judge(patch, {checkSections});
    ASSERT_EQ(judged.why, "");
    EXPECT_TRUE(judged.has(Kind::kSection, ".rela.text (RELA, I): the relocations of .data under another name than .rela.data"))
        << judged.all();
    // Those of a refused section are not refused again: the section is.
    const Judged init = judge(objects.build(".section .init_array, \"aw\", @init_array\n .quad kzSetUp"),
                                      {checkSections});
    EXPECT_EQ(init.of(Kind::kSection).size(), 1u) << init.all();
}

TEST(Sections, WhatTheCompilersWriteForKernelCodePasses) {
    // Cold paths (.text.unlikely), inline functions and template instances (COMDAT groups, whose
    // relocations clang writes without the I flag), merged strings and constants, a variable in a
    // section of its own (.bss.NAME), clang's address-significance table, debugging information.
    const char* source = R"(
        extern "C" void* nKZKAL100_malloc(unsigned long size);
        extern "C" int nKZKAL100_print(const char* format, ...);
        template <typename T> struct tBox { static T held; __attribute__((noinline)) T twice() const { return held * 2; } };
        template <typename T> T tBox<T>::held;
        __attribute__((section(".bss.kzNamed"))) char kzNamed[64];
        __attribute__((cold, noinline)) void kzFail(int code) { nKZKAL100_print("failed: %d\n", code); }
        extern "C" int kzUse(int value) {
            if (__builtin_expect(value < 0, 0)) kzFail(value);
            static const unsigned __int128 kWide = (unsigned __int128)0x0123456789abcdefULL << 64 | 0xfedcba9876543210ULL;
            return tBox<int>().twice() + tBox<long>().twice() + int(kWide >> value) + kzNamed[value & 63];
        }
        extern "C" void* kzTake() { return nKZKAL100_malloc(16); }
    )";
    Objects objects;
    expectPasses(objects, checkSections, source);
    // clang's address-significance table as ld -r leaves it, linked to none.
    Patch linked(objects.build(source, Tool::kClang));
    Elf64_Shdr* addrsig = linked.section(".llvm_addrsig");
    ASSERT_NE(addrsig, nullptr);
    addrsig->sh_link = 0;
    EXPECT_FALSE(judge(linked, {checkSections}).findings.any()) << judge(linked, {checkSections}).all();
    // What the assembler keeps as written, the forms by name: the fuzz target's seeds (seeds_test.cpp).
}

TEST(Sections, ClangsPrivateConstantsUnderDataSectionsPass) {
    // A function's constant aggregate is a private constant: with -fdata-sections clang writes it in
    // a section of its own, .rodata..L__const.FUNCTION.NAME.
    const char* source = R"(
        extern "C" int nKZKAL100_print(const char* format, ...);
        struct tRange { int low, high, step, mode; };
        extern "C" int kzPick(int i) {
            const tRange ranges[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
            const tRange chosen = ranges[i % 3];
            nKZKAL100_print("%d\n", chosen.low);
            return chosen.high + ranges[(i + 1) % 3].step;
        }
    )";
    Objects objects;
    Patch patch(objects.build(source, Tool::kClang, "", {"-fdata-sections"}));
    ASSERT_NE(patch.section(".rodata..L__const.kzPick.ranges"), nullptr);
    const Judged judged = judge(patch, {checkSections});
    ASSERT_EQ(judged.why, "");
    EXPECT_FALSE(judged.findings.any()) << judged.all();
}

TEST(Sections, LoadedSectionsAlignedToAPageAtMostAndWithinTheModuleArea) {
    Objects objects;
    const Judged aligned = judge(
        objects.build(".section .data.kzBlock, \"aw\"\n .balign 65536\n .byte 0\n"
                          ".section .debug_kz, \"\", @progbits\n .balign 65536\n .byte 0"),
        {checkSections});
    EXPECT_EQ(aligned.of(Kind::kAligned), std::vector<std::string>{".data.kzBlock (to 65,536 bytes)"});
    EXPECT_TRUE(aligned.of(Kind::kSection).empty()) << aligned.all();

    const Judged huge = judge(objects.build(".bss\n .skip 17 << 20"), {checkSections});
    EXPECT_EQ(huge.of(Kind::kOversized), std::vector<std::string>{".bss (17,825,792 bytes)"});

    const Judged together = judge(
        objects.build(".section .bss.kzFirst, \"aw\", @nobits\n .skip 12 << 20\n"
                          ".section .bss.kzSecond, \"aw\", @nobits\n .skip 12 << 20\n"
                          ".section .bss.kzThird, \"aw\", @nobits\n .skip 12 << 20"),
        {checkSections});
    EXPECT_EQ(together.of(Kind::kOversized), std::vector<std::string>{"all loaded sections (37,748,736 bytes)"});
}

}  // namespace
}  // namespace objcheck::testing
