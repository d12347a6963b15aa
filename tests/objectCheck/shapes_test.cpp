// Objects of any size and shape: every symbol judged by its real section index, extended section
// numbering read and then refused, and the header shapes ld refuses refused as damaged.
#include <functional>

#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

// Sections past the ELF header's 16-bit counts force extended numbering: the real count and the
// names' index move into section 0, and symbols whose section index lies in the reserved range get
// it through .symtab_shndx. The names' index, 70,008, is one below the count of 70,009, so the
// section names' table is the last section.
TEST(Shapes, ExtendedSectionNumberingIsReadThenRefused) {
    // 70,000 one-function sections, then a function in a data section, its index past 0xff00; the
    // function of section 0xfff2 (SHN_COMMON's number) is no common symbol.
    std::string source;
    // Each function goes into a section of its own, so the section indices climb past 0xff00 well
    // before the loop ends.
    for (int i = 0; i < 70000; ++i) source += function("kzF" + std::to_string(i), "ret", ".text.kzF" + std::to_string(i));
    // The data section is written "aw", without x, so a function in it is misplaced by the
    // symbols' family whatever its index.
    source += ".section .data.kzLate, \"aw\"\n.type kzInData, @function\nkzInData: ret\n";
    Objects objects;
    // Both families run because the section count is refused by checkSections while the misplaced
    // function and its symbol type are judged by checkSymbols.
    const Judged judged = judge(objects.build(source), {checkSections, checkSymbols});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.of(Kind::kSection),
              (Details{"section 0 (NULL): extended section numbering, which the module loader does not read: the count "
                       "of sections (70,009) in its size, the section names' index (70,008) in its link",
                       ".symtab_shndx (SYMTAB SECTION INDICES): extended section numbering, which the module loader "
                       "does not read"}));
    EXPECT_EQ(judged.of(Kind::kMisplaced), Details{"kzInData in .data.kzLate"});
    // No symbol-type finding means the symbol's index was read from the extended table rather than
    // taken from st_shndx as a reserved value.
    EXPECT_TRUE(judged.of(Kind::kSymbolType).empty()) << judged.all();
}

// The same escapes are written by hand into a one-function object, so section 0 carries the real
// figures while the header points to it.
TEST(Shapes, HeaderEscapesOfASmallObjectAreExtendedNumberingToo) {
    Objects objects;
    Patch patch(objects.build(function("kzF", "ret")));
    Elf64_Shdr* null = patch.section("");
    ASSERT_NE(null, nullptr);
    Elf64_Ehdr* header = patch.elfHeader();
    // Section 0 is filled from the header before the header is zeroed; in the other order it would
    // get 0 and SHN_XINDEX.
    null->sh_size = header->e_shnum;
    null->sh_link = header->e_shstrndx;
    // The expected text is built here, while the header still holds the real count and index that
    // lines further on overwrite.
    const std::string escaped = "the count of sections (" + std::to_string(header->e_shnum) +
                                ") in its size, the section names' index (" + std::to_string(header->e_shstrndx) +
                                ") in its link";
    // With these escapes in place the reader must still find every section through section 0; an
    // empty why shows the object is read and only refused.
    header->e_shnum = 0;
    header->e_shstrndx = SHN_XINDEX;
    const Judged judged = judge(patch, {checkSections, checkSymbols});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.of(Kind::kSection),
              Details{"section 0 (NULL): extended section numbering, which the module loader does not read: " + escaped});
}

// Each case builds a fresh object and applies a single change, so changes never add up, and the
// refusal must be a damage reason whose text holds the case's fragment.
TEST(Shapes, WhatLdRefusesIsDamaged) {
    // A COMDAT group of two sections: in .group, entry 0 is the flag word and entries 1 and 2 are
    // the member sections' indices, which the cases below rewrite.
    const std::string grouped = ".section .text.kzInline, \"axG\", @progbits, kzInline, comdat\n"
                                ".globl kzInline\n kzInline: ret\n"
                                ".section .data.kzInline, \"awG\", @progbits, kzInline, comdat\n .quad kzInline\n";
    // The call to the undefined kzG gives the object a .rela.text for the relocation cases.
    const std::string plain = function("kzF", "call kzG\n ret");
    struct Case {
        const char* what;
        // A reference to grouped or plain, both of which outlive the cases array.
        const std::string& source;
        std::function<void(Patch&)> change;
        const char* why;
    } cases[] = {
        {"a group linked to another table", grouped,
         [](Patch& p) { p.section(".group")->sh_link = uint32_t(p.index(".strtab")); }, "group .group names no symbol table"},
        {"a group of 8-byte entries", grouped, [](Patch& p) { p.section(".group")->sh_entsize = 8; },
         "section .group has entries of 8 bytes, not 4"},
        {"a group holding a section there is not", grouped, [](Patch& p) { *p.entry<Elf32_Word>(".group", 1) = 999; },
         "group .group holds section 999, which there is not"},
        {"a group holding itself", grouped,
         [](Patch& p) { *p.entry<Elf32_Word>(".group", 1) = Elf32_Word(p.index(".group")); },
         "group .group holds .group, which is not marked as a group's (G)"},
        {"a section held twice", grouped,
         [](Patch& p) { *p.entry<Elf32_Word>(".group", 2) = *p.entry<Elf32_Word>(".group", 1); },
         "is held twice by the groups"},
        {"a group with no section", grouped, [](Patch& p) { p.section(".group")->sh_size = 4; },
         "group .group holds no whole list of sections"},
        {"a group named by a symbol there is not", grouped, [](Patch& p) { p.section(".group")->sh_info = 999; },
         "group .group is named by symbol 999, which there is not"},
        {"a section marked as a group's in none", plain, [](Patch& p) { p.section(".text")->sh_flags |= SHF_GROUP; },
         ".text is marked as a group's (G) but in none"},
        {"code linked to a section there is not", plain, [](Patch& p) { p.section(".text")->sh_link = 999; },
         "section .text links to section 999, which there is not"},
        {"code aligned to 3 bytes", plain, [](Patch& p) { p.section(".text")->sh_addralign = 3; },
         "section .text aligned to 3 bytes, not a power of two"},
        {"section headers of 72 bytes", plain, [](Patch& p) { p.elfHeader()->e_shentsize = 72; },
         "section headers of 72 bytes, not 64"},
        {"only the null section", plain, [](Patch& p) { p.elfHeader()->e_shnum = 1; }, "no section but the null one"},
        {"section names in no string table", plain,
         [](Patch& p) { p.elfHeader()->e_shstrndx = uint16_t(p.index(".text")); },
         "names no string table"},
        {"a null section with a type", plain, [](Patch& p) { p.section("")->sh_type = SHT_PROGBITS; },
         "section 0 is not the null section"},
        {"symbols of 16 bytes", plain, [](Patch& p) { p.section(".symtab")->sh_entsize = 16; },
         "section .symtab has entries of 16 bytes, not 24"},
        {"globals past the symbols", plain, [](Patch& p) { p.section(".symtab")->sh_info = 99; },
         "the symbol table's globals start at symbol 99 of"},
        {"a local among the globals", plain, [](Patch& p) { p.entry<Elf64_Sym>(".symtab", p.symbol("kzF"))->st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC); },
         "symbol kzF is local among the globals"},
        {"relocations of 16 bytes", plain, [](Patch& p) { p.section(".rela.text")->sh_entsize = 16; },
         "section .rela.text has entries of 16 bytes, not 24"},
        {"relocations of the symbol table", plain,
         [](Patch& p) { p.section(".rela.text")->sh_info = uint32_t(p.index(".symtab")); },
         "relocation section .rela.text applies to .symtab, a table ld reads"},
        {"a section index escaped to no table", plain,
         [](Patch& p) { p.entry<Elf64_Sym>(".symtab", p.symbol("kzF"))->st_shndx = SHN_XINDEX; },
         "symbol kzF has its section in extended section indices there are not"},
    };
    Objects objects;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Patch patch(objects.build(c.source));
        c.change(patch);
        const Judged judged = judge(patch, {checkSections, checkSymbols});
        // find returning 0 means the reason starts with "damaged: ", not only contains it.
        EXPECT_EQ(judged.why.find("damaged: "), 0u) << judged.all();
        EXPECT_NE(judged.why.find(c.why), std::string::npos) << judged.why;
    }
}

// Unlike the damaged shapes, these objects are still read, so why stays empty and each change is
// named as a finding of its own kind.
TEST(Shapes, ReservedIndicesAndStrayLinksAreRefusedByClass) {
    // What ld takes but the module loader misreads: a symbol at a reserved index it takes for a
    // section's, x86-64's large common symbol, and a code section linked to another.
    struct Case {
        const char* what;
        std::function<void(Patch&)> change;
        Kind kind;
        const char* named;
    } cases[] = {
        {"a reserved index", [](Patch& p) { p.entry<Elf64_Sym>(".symtab", p.symbol("kzF"))->st_shndx = 0xff05; },
         Kind::kSymbolType,
         "kzF (FUNC, GLOBAL): at a reserved section index (0xff05), which neither the compiler writes nor the module loader places"},
        {"a large common symbol", [](Patch& p) { p.entry<Elf64_Sym>(".symtab", p.symbol("kzF"))->st_shndx = 0xff02; },
         Kind::kSymbolType, "kzF (COMMON, GLOBAL): a common symbol"},
        {"code linked to the symbol table",
         [](Patch& p) { p.section(".text")->sh_link = uint32_t(p.index(".symtab")); }, Kind::kSection,
         ".text (PROGBITS, AX): linked to .symtab (SYMTAB), where the compiler links code to none"},
    };
    Objects objects;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case patches its own build of the same one-function object.
        Patch patch(objects.build(function("kzF", "ret")));
        c.change(patch);
        const Judged judged = judge(patch, {checkSections, checkSymbols});
        ASSERT_EQ(judged.why, "");
        EXPECT_TRUE(judged.has(c.kind, c.named)) << judged.all();
    }
}

}  // namespace
}  // namespace objcheck::testing
