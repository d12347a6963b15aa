// ELF's numbers as readelf shows them, for the findings: a section's type and flags, a symbol's
// type and binding, an x86-64 relocation's type (with the bytes it writes).
#pragma once

#include <cstdint>
#include <string>

namespace objcheck {

// clang's address-significance table (SHT_LLVM_ADDRSIG), which no linker loads; elf.h has no name
// for it.
constexpr uint32_t kShtLlvmAddrsig = 0x6fff4c03;
// x86-64's reserved section index of a large common symbol (SHN_X86_64_LCOMMON), which elf.h does
// not name either.
constexpr uint16_t kShnX86_64LargeCommon = 0xff02;

// "0x1f": an offset or a number readelf shows in hexadecimal.
std::string hexadecimal(uint64_t number);
// "+0x8", "-0x4", or nothing for 0: an offset from a name.
std::string offsetText(int64_t offset);

// "PROGBITS", "INIT_ARRAY", "LLVM_ADDRSIG"; "0x..." for a type readelf does not name either.
std::string sectionTypeName(uint32_t type);
// readelf's letters, in its order: "WAX", "AMS", "AXG"; "x" for each bit it does not name.
std::string sectionFlagLetters(uint64_t flags);

// "FUNC", "IFUNC", "TLS"; "type N" for another.
std::string symbolTypeName(uint8_t type);
// "GLOBAL", "UNIQUE"; "binding N" for another.
std::string symbolBindingName(uint8_t bind);

struct RelocationType {
    uint32_t type;
    const char* name;  // "R_X86_64_PC32"
    uint8_t bytes;     // the bytes it writes at its offset (0: none)
    // It reaches an ordinary symbol through a global offset table (thread-local storage's
    // types are not counted).
    bool got;
};
// The x86-64 relocation type, null for a number ELF does not define.
const RelocationType* relocationType(uint32_t type);
// "R_X86_64_PC32", or "relocation type N".
std::string relocationTypeName(uint32_t type);

}  // namespace objcheck
