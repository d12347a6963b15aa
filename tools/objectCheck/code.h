// The code of an object's executable sections, decoded once: where each instruction starts, which
// function holds it, and where a direct branch goes, through the object's relocations.
#pragma once

#include <Zydis/Zydis.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/objectCheck/elfObject.h"

namespace objcheck {

// An instruction as the sweep found it; its decoding is repeated on demand (decode), as a whole
// decoded instruction takes a kilobyte.
struct Instruction {
    uint64_t offset = 0;  // into its section
    uint8_t length = 0;   // 1 for a byte that starts no instruction
    bool valid = false;
    ZydisMnemonic mnemonic = ZYDIS_MNEMONIC_INVALID;
    uint64_t end() const { return offset + length; }
};

struct Decoded {
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
};

// A function: the code from a symbol of type FUNC (or one without a type in an executable
// section: code written in assembly without .type) to its end, with every name at that address.
struct Function {
    size_t section = 0;
    // end: the largest start + size of its names (without one, the next start), at most the next start
    uint64_t start = 0, end = 0;
    std::vector<size_t> symbols;  // indices into Object::symbols, the first the one it is named by
    bool typed = false;           // one of its names is of type FUNC
    // Its instructions: [first, last) of the section's.
    size_t first = 0, last = 0;
};

// Where a direct branch (call, jmp, jcc, loop) goes: into one of the object's sections, or
// elsewhere (an undefined or absolute symbol, an absolute address).
struct Target {
    enum Where { kNone, kSection, kElsewhere } where = kNone;
    size_t section = 0;  // kSection: the section and the offset into it
    uint64_t offset = 0;
};

// The instruction of a section's code that holds a relocation, decoded.
struct Holder {
    const Instruction* instruction = nullptr;
    Decoded decoded;
    Target branch;                    // where it goes, when it is a direct branch
    bool branchDisplacement = false;  // the relocation is that branch's displacement
};

class Code {
public:
    explicit Code(const Object& object);

    // The instructions of an executable section, in order; empty for any other.
    const std::vector<Instruction>& instructions(size_t section) const { return instructions_[section]; }
    // The instruction that starts at offset, null when none does.
    const Instruction* startingAt(size_t section, uint64_t offset) const;
    // The instruction that covers offset (starts at or before it and ends after), null when none.
    const Instruction* covering(size_t section, uint64_t offset) const;
    bool decode(size_t section, const Instruction& instruction, Decoded& decoded) const;
    // The instruction the bytes from offset up to limit (at most the section's size) start with;
    // not valid, of length 1, when they start none.
    Instruction decodeAt(size_t section, uint64_t offset, uint64_t limit) const;
    // As objdump writes it, in AT&T syntax: "sub $0x2000, %rsp".
    std::string text(size_t section, const Instruction& instruction) const;

    const std::vector<Function>& functions() const { return functions_; }
    // The function that holds an offset of a section, null when none does.
    const Function* functionAt(size_t section, uint64_t offset) const;
    // A function's name as the reports show it: demangled, with the compiler's clone suffixes.
    std::string name(const Function& function) const;

    // Where a direct branch goes: through the relocation of its displacement when it has one,
    // else relative to its end in its own section. kNone for any other instruction.
    Target branchTarget(size_t section, const Instruction& instruction, const Decoded& decoded) const;
    // The instruction that holds a relocation of a section's code; false when none that decodes does.
    bool holderOf(size_t section, const Relocation& relocation, Holder& holder) const;
    // Where a relocation's symbol and addend lead into the symbol's section: a displacement (PC32,
    // PLT32) counts from the end of the instruction that holds it (null: the relocation is in data).
    uint64_t landing(const Relocation& relocation, const Instruction* holder) const;

private:
    const Object& object_;
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
    std::vector<std::vector<Instruction>> instructions_;
    std::vector<Function> functions_;  // by section, then start
};

}  // namespace objcheck
