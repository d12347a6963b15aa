/*
 * Turns ELF numbers into the text readelf shows for them, for the findings to quote. Each lookup
 * scans a small constant table for the number and falls back to text of its own when the number is
 * not listed: hexadecimal for a section type, "type N", "binding N" or "relocation type N" in
 * decimal for the rest. Section flags become letters by testing the known bits in table order.
 * Relocation types also carry the bytes they write and whether they reach a symbol through a
 * global offset table. No state is shared but the constant tables.
 */
#include "tools/objectCheck/elfNames.h"

#include <elf.h>

#include <cstdio>
#include <iterator>

namespace objcheck {

namespace {

struct Named {
    uint32_t number;
    const char* name;
};

// A linear scan where the first match wins, so a number listed twice would show its earlier name.
// Null when the number is absent; each caller then substitutes its own fallback text.
const char* find(const Named* begin, const Named* end, uint32_t number) {
    for (const Named* entry = begin; entry != end; ++entry)
        if (entry->number == number) return entry->name;
    return nullptr;
}

const Named kSectionTypes[] = {
    {SHT_NULL, "NULL"},
    {SHT_PROGBITS, "PROGBITS"},
    {SHT_SYMTAB, "SYMTAB"},
    {SHT_STRTAB, "STRTAB"},
    {SHT_RELA, "RELA"},
    {SHT_HASH, "HASH"},
    {SHT_DYNAMIC, "DYNAMIC"},
    {SHT_NOTE, "NOTE"},
    {SHT_NOBITS, "NOBITS"},
    {SHT_REL, "REL"},
    {SHT_SHLIB, "SHLIB"},
    {SHT_DYNSYM, "DYNSYM"},
    {SHT_INIT_ARRAY, "INIT_ARRAY"},
    {SHT_FINI_ARRAY, "FINI_ARRAY"},
    {SHT_PREINIT_ARRAY, "PREINIT_ARRAY"},
    {SHT_GROUP, "GROUP"},
    {SHT_SYMTAB_SHNDX, "SYMTAB SECTION INDICES"},
    {19, "RELR"},
    {SHT_GNU_ATTRIBUTES, "GNU_ATTRIBUTES"},
    {SHT_GNU_HASH, "GNU_HASH"},
    {SHT_GNU_LIBLIST, "GNU_LIBLIST"},
    {SHT_GNU_verdef, "VERDEF"},
    {SHT_GNU_verneed, "VERNEED"},
    {SHT_GNU_versym, "VERSYM"},
    {kShtLlvmAddrsig, "LLVM_ADDRSIG"},
    {0x70000001, "X86_64_UNWIND"},
};

// In readelf's order, which is the bits'.
const struct {
    uint64_t flag;
    char letter;
} kSectionFlags[] = {
    {SHF_WRITE, 'W'},         {SHF_ALLOC, 'A'},      {SHF_EXECINSTR, 'X'},  {SHF_MERGE, 'M'},
    {SHF_STRINGS, 'S'},       {SHF_INFO_LINK, 'I'},  {SHF_LINK_ORDER, 'L'}, {SHF_OS_NONCONFORMING, 'O'},
    {SHF_GROUP, 'G'},         {SHF_TLS, 'T'},        {SHF_COMPRESSED, 'C'}, {0x200000, 'R'} /* SHF_GNU_RETAIN */,
    {0x1000000, 'D'} /* SHF_GNU_MBIND */, {0x10000000, 'l'} /* SHF_X86_64_LARGE */, {SHF_EXCLUDE, 'E'},
};

const Named kSymbolTypes[] = {
    {STT_NOTYPE, "NOTYPE"}, {STT_OBJECT, "OBJECT"}, {STT_FUNC, "FUNC"}, {STT_SECTION, "SECTION"},
    {STT_FILE, "FILE"},     {STT_COMMON, "COMMON"}, {STT_TLS, "TLS"},   {STT_GNU_IFUNC, "IFUNC"},
};

const Named kSymbolBindings[] = {
    {STB_LOCAL, "LOCAL"}, {STB_GLOBAL, "GLOBAL"}, {STB_WEAK, "WEAK"}, {STB_GNU_UNIQUE, "UNIQUE"},
};

// Each entry gives the number, the name, the bytes written at the relocation's offset, and the got
// flag. Code::named reads that flag to measure a relocation's target from the instruction's end,
// as it does for PC32 and PLT32.
const RelocationType kRelocationTypes[] = {
    {R_X86_64_NONE, "R_X86_64_NONE", 0, false},
    {R_X86_64_64, "R_X86_64_64", 8, false},
    {R_X86_64_PC32, "R_X86_64_PC32", 4, false},
    {R_X86_64_GOT32, "R_X86_64_GOT32", 4, true},
    {R_X86_64_PLT32, "R_X86_64_PLT32", 4, false},
    {R_X86_64_COPY, "R_X86_64_COPY", 0, false},
    {R_X86_64_GLOB_DAT, "R_X86_64_GLOB_DAT", 8, false},
    {R_X86_64_JUMP_SLOT, "R_X86_64_JUMP_SLOT", 8, false},
    {R_X86_64_RELATIVE, "R_X86_64_RELATIVE", 8, false},
    {R_X86_64_GOTPCREL, "R_X86_64_GOTPCREL", 4, true},
    {R_X86_64_32, "R_X86_64_32", 4, false},
    {R_X86_64_32S, "R_X86_64_32S", 4, false},
    {R_X86_64_16, "R_X86_64_16", 2, false},
    {R_X86_64_PC16, "R_X86_64_PC16", 2, false},
    {R_X86_64_8, "R_X86_64_8", 1, false},
    {R_X86_64_PC8, "R_X86_64_PC8", 1, false},
    {R_X86_64_DTPMOD64, "R_X86_64_DTPMOD64", 8, false},
    {R_X86_64_DTPOFF64, "R_X86_64_DTPOFF64", 8, false},
    {R_X86_64_TPOFF64, "R_X86_64_TPOFF64", 8, false},
    {R_X86_64_TLSGD, "R_X86_64_TLSGD", 4, false},
    {R_X86_64_TLSLD, "R_X86_64_TLSLD", 4, false},
    {R_X86_64_DTPOFF32, "R_X86_64_DTPOFF32", 4, false},
    {R_X86_64_GOTTPOFF, "R_X86_64_GOTTPOFF", 4, false},
    {R_X86_64_TPOFF32, "R_X86_64_TPOFF32", 4, false},
    {R_X86_64_PC64, "R_X86_64_PC64", 8, false},
    {R_X86_64_GOTOFF64, "R_X86_64_GOTOFF64", 8, true},
    {R_X86_64_GOTPC32, "R_X86_64_GOTPC32", 4, true},
    {R_X86_64_GOT64, "R_X86_64_GOT64", 8, true},
    {R_X86_64_GOTPCREL64, "R_X86_64_GOTPCREL64", 8, true},
    {R_X86_64_GOTPC64, "R_X86_64_GOTPC64", 8, true},
    {R_X86_64_GOTPLT64, "R_X86_64_GOTPLT64", 8, true},
    {R_X86_64_PLTOFF64, "R_X86_64_PLTOFF64", 8, true},
    {R_X86_64_SIZE32, "R_X86_64_SIZE32", 4, false},
    {R_X86_64_SIZE64, "R_X86_64_SIZE64", 8, false},
    {R_X86_64_GOTPC32_TLSDESC, "R_X86_64_GOTPC32_TLSDESC", 4, false},
    {R_X86_64_TLSDESC_CALL, "R_X86_64_TLSDESC_CALL", 0, false},
    {R_X86_64_TLSDESC, "R_X86_64_TLSDESC", 16, false},
    {R_X86_64_IRELATIVE, "R_X86_64_IRELATIVE", 8, false},
    {R_X86_64_RELATIVE64, "R_X86_64_RELATIVE64", 8, false},
    {41, "R_X86_64_GOTPCRELX", 4, true},
    {42, "R_X86_64_REX_GOTPCRELX", 4, true},
    {43, "R_X86_64_CODE_4_GOTPCRELX", 4, true},
    {44, "R_X86_64_CODE_4_GOTTPOFF", 4, false},
    {45, "R_X86_64_CODE_4_GOTPC32_TLSDESC", 4, false},
};

}  // namespace

std::string hexadecimal(uint64_t number) {
    // 24 bytes hold "0x", up to 16 hex digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(number));
    return text;
}

std::string offsetText(int64_t offset) {
    if (offset == 0) return "";
    // The negation is done in unsigned arithmetic, so the most negative int64_t becomes
    // -0x8000000000000000 without overflowing. A plain case: -4 gives "-0x4".
    return offset > 0 ? "+" + hexadecimal(uint64_t(offset)) : "-" + hexadecimal(0 - uint64_t(offset));
}

std::string sectionTypeName(uint32_t type) {
    const char* name = find(std::begin(kSectionTypes), std::end(kSectionTypes), type);
    return name != nullptr ? name : hexadecimal(type);
}

std::string sectionFlagLetters(uint64_t flags) {
    std::string letters;
    // Letters come out in table order, not in the order the caller set the bits. For example,
    // flags 0x6 (SHF_ALLOC | SHF_EXECINSTR) give "AX".
    for (const auto& entry : kSectionFlags)
        if ((flags & entry.flag) != 0) {
            letters += entry.letter;
            // Clearing each named bit leaves only the bits the table does not name for the test
            // below.
            flags &= ~entry.flag;
        }
    // A single 'x' is added however many unnamed bits remain. For example, 0xe (0x6 plus the
    // unlisted bit 0x8) gives "AXx".
    if (flags != 0) letters += 'x';
    return letters;
}

std::string symbolTypeName(uint8_t type) {
    const char* name = find(std::begin(kSymbolTypes), std::end(kSymbolTypes), type);
    return name != nullptr ? name : "type " + std::to_string(type);
}

std::string symbolBindingName(uint8_t bind) {
    const char* name = find(std::begin(kSymbolBindings), std::end(kSymbolBindings), bind);
    return name != nullptr ? name : "binding " + std::to_string(bind);
}

// The pointer is into the static table, so it stays valid for the whole run. Callers read its
// bytes and got fields through it.
const RelocationType* relocationType(uint32_t type) {
    for (const RelocationType& entry : kRelocationTypes)
        if (entry.type == type) return &entry;
    return nullptr;
}

std::string relocationTypeName(uint32_t type) {
    const RelocationType* known = relocationType(type);
    return known != nullptr ? known->name : "relocation type " + std::to_string(type);
}

}  // namespace objcheck
