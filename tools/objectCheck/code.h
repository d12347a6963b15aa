// The code of an object's executable sections, decoded once: a record per instruction, made in one
// sweep, which every family reads (none decodes again): what the instruction is to the flow, where
// a direct branch goes (through the object's relocations), where its fields lie, what it does to
// the registers and the stack pointer, the memory it touches, and whether the tables allow its form.
// An instruction's text is formatted from its bytes when a finding names it.
#pragma once

#include <Zydis/Zydis.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/objectCheck/elfObject.h"
#include "tools/objectCheck/findings.h"

namespace objcheck {

// The general-purpose registers as the records name them, by number in the decoder's order (0 %rax,
// 1 %rcx, 2 %rdx, 3 %rbx, 4 %rsp, 5 %rbp ... 15 %r15), %rip as an address's base, or none.
constexpr int8_t kNoRegister = -1;
constexpr int8_t kStackPointer = 4;
constexpr int8_t kFramePointer = 5;
// %rsi and %rdi: the index registers a string instruction reads through and moves on.
constexpr int8_t kSourceIndex = 6;
constexpr int8_t kDestinationIndex = 7;
constexpr int8_t kInstructionPointer = 16;
constexpr int kRegisters = 16;
// The registers a callee may change (the x86-64 calling convention's caller-saved ones), a bit each:
// %rax, %rcx, %rdx, %rsi, %rdi, %r8 to %r11.
constexpr uint16_t kCallerSaved = 0x0fc7;
// The registers a call's first six arguments are passed in, in order: %rdi, %rsi, %rdx, %rcx, %r8,
// %r9.
constexpr std::array<int8_t, 6> kArgumentRegisters = {7, 6, 2, 1, 8, 9};
// The registers a callee gives back as it found them (the callee-saved ones): %rbx, %rbp, %r12 to
// %r15.
constexpr std::array<int8_t, 6> kCalleeSaved = {3, 5, 12, 13, 14, 15};
// A register's place in kCalleeSaved, -1 for any other.
constexpr int calleeSaved(int reg) {
    for (size_t i = 0; i < kCalleeSaved.size(); ++i)
        if (kCalleeSaved[i] == reg) return int(i);
    return -1;
}
// A general-purpose register's 64-bit name, as findings show it: "%rbx".
std::string registerName(int reg);

// What an instruction is to the flow of the code: the one definition of a branch and of the end
// of a flow. Whether a call returns is the stack walk's to decide.
enum class Flow : uint8_t {
    kOther,        // goes on to the next instruction
    kCall,         // a call, direct or through a pointer: goes on to the next when it returns
    kJump,         // an unconditional jump, direct or through a pointer: goes on at its target only
    kConditional,  // a conditional jump (jcc, loop, jrcxz): goes on at its target or the next
    kReturn,       // a return (ret, lret, iret)
    kStop,         // ud2 or int3: no next instruction
    kUndecodable,  // a byte that starts no instruction (a record of length 1)
};

// Where one of an instruction's fields lies: its first byte from the instruction's start, and its
// size in bytes (0: the instruction has none).
struct Field {
    uint8_t offset = 0, size = 0;
    bool empty() const { return size == 0; }
};

// A memory operand the instruction touches (not one that lea only computes, nor a nop's, nor the
// stack a push, pop, call or return moves through): its base, and what it is.
struct Access {
    enum Flags : uint8_t {
        kPresent = 1,
        kRead = 2,
        kWritten = 4,
        kHidden = 8,      // not named by the instruction (a string instruction's %rsi or %rdi)
        kIndexed = 16,    // with an index register
        kSegmented = 32,  // through %fs or %gs
        // A locked read-modify-write that leaves memory as it was (lock addl $0): an interrupt
        // between instructions finds its bytes unchanged.
        kKept = 64,
    };
    int8_t base = kNoRegister;  // a 64-bit register or kInstructionPointer; none: an absolute address
    uint8_t flags = 0;
    uint8_t bytes = 0;  // how many it reads or writes (of a string instruction: one element)
    bool present() const { return (flags & kPresent) != 0; }
    bool has(Flags flag) const { return (flags & flag) != 0; }
};

// What an instruction does that the walks of registers and of the stack pointer follow, as one
// operation on 64-bit registers (objtool's stack operation, reduced). Registers it writes
// otherwise are in Instruction::written.
struct Operation {
    enum Kind : uint8_t {
        kNone,
        kCopy,      // to = from (mov between 64-bit registers)
        kAdd,       // to = from + amount (lea amount(from), to; add $amount, to, from being to)
        kSubtract,  // to = to - amount (sub $amount, to)
        kAnd,       // to = to & amount (amount sign-extended: a realignment's mask)
        kLoad,      // to = the 64 bits at the first access (amount: its index's scale, 0 without one)
        kStore,     // the 64 bits at the first access = from (none: the immediate, sign-extended)
        kConstant,  // to = the immediate (mov $imm32 sign-extended, movabs): an address where a relocation writes it
        kPush,      // %rsp -= amount, then its slot = from (none: not a 64-bit register; the first access: pushed from memory)
        kPop,       // to = its slot (none: not a 64-bit register; the first access: popped into memory), %rsp += amount
        kLeave,     // %rsp = %rbp, then pop %rbp
        kEnter,     // push %rbp, %rbp = %rsp, %rsp -= amount (the frame and 8 bytes a nesting level)
        kCopyIf,    // to = from, or left as it is (cmov between 64-bit registers)
        kLoadIf,    // to = the 64 bits at the first access, or left as it is (cmov from memory; amount as kLoad's)
        kExchange,  // to and from swapped (xchg of 64-bit registers); from none: to and the 64 bits at the first access
        kOffset,    // to = from + index (none: not added) + a value not known (add or sub of a register, lea with an index, inc, dec, or or xor of a number)
        kDifference,  // to = to - from (sub of a 64-bit register)
        kNumber,      // a number made of what it reads, by the rule kNumberRules[amount] (allowed.h)
        kAddMemory,   // to = to + the 64 bits at the first access (add of memory to a 64-bit register)
        kNegate,      // to = -to (neg of a 64-bit register)
    };
    Kind kind = kNone;
    int8_t to = kNoRegister, from = kNoRegister;
    // kOffset: a register added whole (an index scaled by 1, the other register of an add).
    int8_t index = kNoRegister;
    int32_t amount = 0;
};

static_assert(sizeof(Operation) == 8, "a part of every instruction's record");

// An immediate of `bytes` as an instruction takes it, from its bits: sign-extended (8: as it is).
inline int64_t signExtended(uint64_t bits, size_t bytes) {
    return bytes > 0 && bytes < 8 ? int64_t(bits << (64 - 8 * bytes)) >> (64 - 8 * bytes) : int64_t(bits);
}

// An instruction as the sweep decoded it. A file holds at most 4 GiB, so an offset into a section
// fits 32 bits. Kept small: a record for every instruction, and a fuzzed file may hold one a byte.
struct Instruction {
    uint32_t offset = 0;  // into its section
    uint8_t length = 1;   // 1 for a byte that starts no instruction
    Flow flow = Flow::kUndecodable;
    uint16_t mnemonic = ZYDIS_MNEMONIC_INVALID;  // a ZydisMnemonic
    // In bits: the operand size the prefixes ask for (a near branch with 66 is 16, though some
    // processors ignore it) and the address size (32 under 67).
    uint8_t operandSize = 0, addressSize = 0;
    // The class the tables refuse its form by; Kind::kCount for a form they allow.
    Kind form = Kind::kCount;
    // Its displacement is from its end (%rip-relative), not an address or an offset to registers.
    bool ripRelative : 1;
    // It follows bytes that start no instruction, since its function's start: where it starts is
    // the sweep's guess, by which no check judges where a relocation or a branch falls.
    bool guessed : 1;
    // The index register of its named memory operand where it is added whole (scaled by 1, as the
    // base is: either may hold the address); kNoRegister for another scale or none.
    int8_t addedIndex : 5;
    // It changes a status flag a conditional jump tests.
    bool setsFlags : 1;
    // It names %ah, %bh, %ch or %dh: bits 8 to 15 of a register, not its low byte.
    bool highByte : 1;
    Operation operation;
    // The general-purpose registers it writes, a bit each (1 << number), whatever their size:
    // %rsp only where the instruction names it (a push or a call moves it unnamed).
    uint16_t written = 0;
    // The general-purpose registers whose values it reads, a bit each: not those it only addresses
    // memory with, nor those of an idiom that reads none (xor %eax, %eax).
    uint16_t read = 0;
    Field displacement, immediate, branch;
    Access accesses[2];
    // The named memory operand's displacement (of a 64-bit absolute address, which has no base,
    // the low half).
    int32_t displacementValue = 0;
    uint32_t target = kNoTarget;  // a direct branch's, into Code's targets

    static constexpr uint32_t kNoTarget = UINT32_MAX;

    Instruction() : ripRelative(false), guessed(false), addedIndex(kNoRegister), setsFlags(false), highByte(false) {}

    uint64_t end() const { return uint64_t(offset) + length; }
    bool valid() const { return flow != Flow::kUndecodable; }
    // No next instruction: the flow goes on at a jump's target or nowhere.
    bool endsFlow() const {
        return flow == Flow::kJump || flow == Flow::kReturn || flow == Flow::kStop || flow == Flow::kUndecodable;
    }
    // A call or a jump, conditional or not, direct or through a pointer.
    bool branches() const { return flow == Flow::kCall || flow == Flow::kJump || flow == Flow::kConditional; }
    bool writes(int reg) const { return reg >= 0 && reg < kRegisters && (written >> reg & 1) != 0; }
    // A string instruction that stores (stos, movs: through %rdi, unnamed), and one repeated (rep:
    // it counts %rcx down).
    bool stringStore() const { return accesses[0].has(Access::kHidden) && accesses[0].has(Access::kWritten); }
    bool repeatedString() const { return stringStore() && writes(1); }
    // A string instruction's element (movs, stos, lods, scas, cmps: 1, 2, 4 or 8 bytes), by which
    // it moves on the index registers it reads through (stringIndices) a turn; 0 for any other.
    uint8_t stringElement() const;
    uint16_t stringIndices() const;
    // Which of its fields [from, from + bytes) of its section is exactly: its displacement, its
    // immediate or its branch's target; kNone when it is none of them whole.
    enum class FieldKind { kNone, kDisplacement, kImmediate, kBranch };
    FieldKind fieldAt(uint64_t from, uint64_t bytes) const;
};

static_assert(sizeof(Instruction) <= 48, "a record for every instruction: keep it small");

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
// elsewhere (an undefined or absolute symbol, an address no relocation of its field makes).
struct Target {
    enum Where { kSection, kElsewhere } where = kElsewhere;
    size_t section = 0;  // kSection: the section and the offset into it
    uint64_t offset = 0;
    // The instruction that starts there, an index into the section's; kNoInstruction for none.
    size_t instruction = kNoInstruction;
    // The symbol of the relocation of the branch's field (an index into Object::symbols), 0 for
    // none: what an undefined function is called by.
    uint32_t symbol = 0;

    static constexpr size_t kNoInstruction = size_t(-1);
};

class Code {
public:
    explicit Code(const Object& object);

    // The instructions of an executable section, in order; empty for any other.
    const std::vector<Instruction>& instructions(size_t section) const { return instructions_[section]; }
    size_t indexOf(size_t section, const Instruction& instruction) const {
        return size_t(&instruction - instructions_[section].data());
    }
    // The instruction that starts at offset, null when none does.
    const Instruction* startingAt(size_t section, uint64_t offset) const;
    // The instruction that covers offset (starts at or before it and ends after), null when none.
    const Instruction* covering(size_t section, uint64_t offset) const;
    // The instruction the bytes from offset up to the section's end start with; not valid, of
    // length 1, when they start none. (For what a branch into an instruction's middle lands on.)
    Instruction decodeAt(size_t section, uint64_t offset) const;
    // The relocation that starts at a field of an instruction of a section, null when none does.
    const Relocation* relocationAt(size_t section, const Instruction& instruction, const Field& field) const;
    // The bytes of an instruction's immediate as they stand (little-endian, not extended); none
    // where it has none, or its section no bytes.
    std::optional<uint64_t> immediateBits(size_t section, const Instruction& instruction) const;
    // The instruction that holds relocation `index` of a section's (Object::relocations), null for
    // none (a section without code, a place beyond it).
    const Instruction* holderOf(size_t section, size_t index) const {
        const std::vector<uint32_t>& holders = holders_[section];
        return index < holders.size() && holders[index] != kNoHolder ? &instructions_[section][holders[index]] : nullptr;
    }
    // A direct branch's target, null for any other instruction.
    const Target* target(const Instruction& instruction) const {
        return instruction.target == Instruction::kNoTarget ? nullptr : &targets_[instruction.target];
    }

    // As objdump writes it, in AT&T syntax, each field a relocation writes shown as what it names
    // and a branch by where it lands: "sub $0x2000, %rsp", "lea kzR(%rip), %rax", "jmp
    // __x86_return_thunk", "jne kzF+0x9"; "(bad) 0x0f" for a byte that starts none (codeText.cpp).
    std::string text(size_t section, const Instruction& instruction) const;
    // Where an offset of a section lies, as the kernel names a place in code: "FUNCTION+0x1c" (the
    // function demangled), else "SECTION+0x1c".
    std::string place(size_t section, uint64_t offset) const;
    // An instruction located and shown: "kzSlipScale+0x1c (addsd %xmm1, %xmm0)".
    std::string located(size_t section, const Instruction& instruction) const;

    // The full decoding of one instruction, for the words of a finding and what the walks read of
    // the few instructions they ask it of (the records hold what the checks judge); false for bytes
    // that start none.
    bool decodeFull(size_t section, const Instruction& instruction, ZydisDecodedInstruction& decoded,
                    ZydisDecodedOperand* operands) const;
    // The 64-bit index register of an instruction's named memory operand (a lea's too) and its
    // scale, which its record names only where the index is added whole; kNoRegister (scale 0) for
    // none; and its base (%rip as kInstructionPointer, kNoRegister for none). Decoded again.
    struct MemoryIndex {
        int8_t index = kNoRegister;
        uint8_t scale = 0;
        int8_t base = kNoRegister;
    };
    MemoryIndex memoryIndex(size_t section, const Instruction& instruction) const;

    const std::vector<Function>& functions() const { return functions_; }
    // The functions of a section, by start: [first, last) of functions().
    std::pair<size_t, size_t> functionsOf(size_t section) const {
        return {sectionFunctions_[section], sectionFunctions_[section + 1]};
    }
    // The function that holds an offset of a section, null when none does.
    const Function* functionAt(size_t section, uint64_t offset) const;
    // A function's name as the reports show it: demangled, with the compiler's clone suffixes.
    std::string name(const Function& function) const;

    // The address a relocation's symbol and addend make, as an offset into the symbol's section:
    // a displacement (PC32, PLT32) as the instruction that holds it uses it, from its end (holder
    // null: the relocation is in data, S + A).
    uint64_t landing(const Relocation& relocation, const Instruction* holder) const;

    // The formatter's own functions that text()'s hooks hand what they do not show to.
    struct Formatting {
        ZydisFormatterFunc memory = nullptr, immediate = nullptr, printImmediate = nullptr;
    };

private:
    // What the relocation at a field of an instruction names, with the offset from it, as the
    // instruction uses the address: "kzR", "__x86_return_thunk+0x1", "kzG+0x4" (a section's
    // symbol by the function there, else by the section: ".rodata+0x8"); empty for no relocation.
    std::string named(size_t section, const Instruction& instruction, const Field& field) const;
    void setUpFormatter();
    void hook(ZydisFormatterFunction type, ZydisFormatterFunc own, ZydisFormatterFunc& original);
    // The record of the instruction the bytes from offset up to limit start with, without its
    // target; a direct branch's displacement from its end into relative.
    Instruction record(size_t section, uint64_t offset, uint64_t limit, int64_t& relative) const;
    // Where a direct branch goes: through the relocation of its field where it has one (of those
    // in the instruction, [first, last)), else relative to its end in its own section.
    Target resolve(size_t section, const Instruction& instruction, int64_t relative, const Relocation* first,
                   const Relocation* last) const;
    // The index of the instruction that starts at an offset of a section, searched for from the
    // instruction at index `near` outwards (a branch's target lies near it); kNoInstruction for none.
    size_t startingNear(size_t section, size_t near, uint64_t offset) const;

    static constexpr uint32_t kNoHolder = UINT32_MAX;

    const Object& object_;
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
    Formatting formatting_;
    std::vector<std::vector<Instruction>> instructions_;
    // By section: for each relocation, the index of the instruction that holds it (kNoHolder:
    // none); for each instruction, the index of its section's first relocation at or after its start.
    std::vector<std::vector<uint32_t>> holders_, firstRelocations_;
    std::vector<Target> targets_;
    std::vector<Function> functions_;  // by section, then start
    std::vector<size_t> sectionFunctions_;  // where each section's functions start in functions_, and the end
};

}  // namespace objcheck
