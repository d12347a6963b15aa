// A relocatable object as the kernel's module loader and modpost read one: its sections, symbols
// and relocations, read through libelf and checked for consistency before any check looks at
// them, so that a damaged or hostile file is refused with a reason, never read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace objcheck {

struct Section {
    size_t index = 0;
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t size = 0;
    uint64_t align = 0;
    uint32_t link = 0, info = 0;
    // The section's bytes (size of them), null for one that has none in the file (NOBITS).
    const uint8_t* bytes = nullptr;

    bool loaded() const;      // SHF_ALLOC: the loader places it
    bool executable() const;  // SHF_EXECINSTR
    bool writable() const;    // SHF_WRITE
};

struct Symbol {
    size_t index = 0;
    std::string name;
    uint64_t value = 0, size = 0;
    uint8_t type = 0, bind = 0;
    // The section it lies in, by its real index (past 0xff00 the file gives it in .symtab_shndx);
    // 0 when it lies in none.
    uint32_t section = 0;
    // Where one that lies in no section is, by the reserved index the file gives: SHN_UNDEF,
    // SHN_ABS, SHN_COMMON or another; SHN_UNDEF for one in a section.
    uint16_t reserved = 0;

    bool undefined() const;
    // Defined in one of the object's sections (not absolute, not common).
    bool inSection() const;
    bool absolute() const;
    // A variable left for the linker to place: SHN_COMMON, or x86-64's large SHN_X86_64_LCOMMON.
    bool common() const;
};

struct Relocation {
    uint64_t offset = 0;  // into the section it applies to
    uint32_t type = 0;
    uint32_t symbol = 0;  // 0: no symbol, an absolute target
    int64_t addend = 0;
};

class Object {
public:
    // Reads the file; false with why ("not a 64-bit ELF relocatable object (.o)", "damaged: ...")
    // when it cannot be read or is not one for x86-64.
    bool read(const std::string& path, std::string& why);
    // Reads an object held in memory, as read() reads a file; `name` stands for its path.
    bool readBytes(std::vector<uint8_t> bytes, const std::string& name, std::string& why);

    std::string path;
    std::vector<Section> sections;  // by index; index 0 is the null section
    std::vector<Symbol> symbols;    // by index; index 0 is the null symbol
    // The relocations that apply to each section the loader loads, by the section's index, sorted by
    // offset (none for any other: the loader applies none there).
    std::vector<std::vector<Relocation>> relocations;

    // The section a symbol lies in, null for one that lies in none.
    const Section* sectionOf(const Symbol& symbol) const;
    // The relocations of section `index` whose offset lies in [from, to).
    std::pair<const Relocation*, const Relocation*> relocationsIn(size_t index, uint64_t from, uint64_t to) const;

private:
    bool readImage(std::string& why);

    // The object's bytes, which the sections' point into: the file's, or those given.
    struct Unmapper {
        size_t size;
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Unmapper> file_{nullptr, Unmapper{0}};
    std::vector<uint8_t> given_;
    uint8_t* image_ = nullptr;
    size_t imageSize_ = 0;
};

// Why a path names no regular file to read ("no such file", "not readable", "not a regular file":
// a folder, a pipe or a device, whose open would wait for a writer), empty when it names one.
std::string noRegularFile(const std::string& path);

// A symbol's name as the C++ compiler wrote it, demangled; the name itself when it is no C++ name.
std::string demangled(const std::string& name);
// A symbol as a finding names it: demangled, or "symbol N" for one without a name.
std::string symbolName(const Symbol& symbol);
// The function a compiler's clone (NAME.part.0, NAME.constprop.0.isra.0, NAME.cold) was made of,
// demangled: the name up to its first '.'.
std::string cloneOrigin(const std::string& name);

// "1,234,567".
std::string grouped(uint64_t number);

}  // namespace objcheck
