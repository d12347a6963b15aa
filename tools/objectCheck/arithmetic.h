// What an instruction computes into the one general register it writes, and what the flags a
// conditional jump reads say of registers, as the stack pointer's walk follows numbers and frame
// addresses with them (stackIntervals.cpp, stackComparisons.cpp): decoded once a walk asks, from the
// full decoding.
#pragma once

#include <cstdint>

#include "tools/objectCheck/code.h"

namespace objcheck {

struct Arithmetic {
    enum Kind : uint8_t {
        kUnknown,      // a value the walk does not follow: a number not known, at its width
        kConstant,     // the immediate (sign-extended to the width)
        kMove,         // the first register, or the memory operand, at the width
        kAddress,      // lea: first + second * scale + number (the displacement)
        kAdd,          // to + (the second register, the memory operand or the number)
        kSubtract,     // to - (the same)
        kAnd,          // to & (the same)
        kOr,           // to | (the same)
        kXor,          // to ^ (the same)
        kShiftLeft,    // to << number
        kShiftRight,   // to >> number, logically
        kShiftDown,    // to >> number, arithmetically
        kMultiply,     // the first register (or memory) * number
        kNegate,       // -to
        kNot,          // ~to
        kZeroExtend,   // the first register's (or memory's) low `from` bits
        kSignExtend,   // the first register's (or memory's) low `from` bits, sign-extended
        kBitIndex,     // a bit's index or count: 0 to 64
        kSet,          // a condition's byte (setcc): 0 or 1 in the low byte
        kBorrowMask,   // sbb of a register from itself: 0 or all ones
        kChoose,       // cmov: to, or the first register (or memory)
    };
    Kind kind = kUnknown;
    int8_t to = kNoRegister;  // the register written: kNoRegister for none (or more than one)
    // The named memory operand written in place of a register (to: kNoRegister), what it held read
    // where `first` is: add, sub, and, or, xor, inc, dec, neg, not and shifts by a number of memory.
    bool intoMemory = false;
    uint8_t width = 64;       // of the result, in bits: 8, 16, 32 or 64
    uint8_t from = 64;        // kZeroExtend, kSignExtend: the source's width
    int8_t first = kNoRegister, second = kNoRegister;
    uint8_t scale = 1;
    bool memory = false;  // the source is the named memory operand
    bool relocated = false;  // the immediate or displacement is an address a relocation writes
    int64_t number = 0;
};

// What the instruction at a place of a section computes into the register it writes, or into its
// memory operand.
Arithmetic arithmeticOf(const Code& code, size_t section, const Instruction& instruction);

// What an instruction that sets the flags compares, as a conditional jump reads them: `first`
// less `second` (a register, else the number), at a width; a test of a register with itself is its
// comparison with 0, and an operation's result (and, or, xor, add, sub, inc, dec) is compared with
// 0 by its zero flag alone (`zeroOnly`). kNoRegister for an instruction the walk does not read so.
struct Comparison {
    int8_t first = kNoRegister, second = kNoRegister;
    uint8_t width = 64;
    bool zeroOnly = false;
    int64_t number = 0;
};
Comparison comparisonOf(const Code& code, size_t section, const Instruction& instruction);

}  // namespace objcheck
