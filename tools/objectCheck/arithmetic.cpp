/*
 * Turns one decoded instruction into an Arithmetic or a Comparison when it has one of a small set
 * of shapes. An Arithmetic says what a single written general register, or a 32- or 64-bit memory
 * operand, becomes from its sources; a Comparison says which register and which register or number
 * the flags are set from. Both entry points decode the instruction in full through
 * Code::decodeFull and map each Zydis register to its 64-bit register's number with general(), so
 * %eax, %ax and %al all carry %rax's number, each with its own width. Any mnemonic or operand
 * shape not handled returns the result as default-constructed, or with only the fields filled
 * before the mnemonic was matched. Relocations at the immediate or displacement are only flagged.
 */
#include "tools/objectCheck/arithmetic.h"

#include <Zydis/Zydis.h>

namespace objcheck {

namespace {

// A general register of any width as its 64-bit register's number, and its width in bits.
struct General {
    // kNoRegister with width 0 is what general() returns for anything it does not number; callers
    // test the number only.
    int8_t number = kNoRegister;
    uint8_t width = 0;
};
// The number is the enclosing 64-bit register's offset from RAX in Zydis's enumeration: %esi
// encloses to %rsi, number 6, width 32.
General general(ZydisRegister reg) {
    const ZydisRegister whole = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
    // %rip, segment, vector and other registers enclose to something outside RAX..R15 and get no
    // number.
    if (whole < ZYDIS_REGISTER_RAX || whole > ZYDIS_REGISTER_R15) return {};
    // (The high byte registers, %ah to %bh, hold no number the walk reads.)
    if (reg == ZYDIS_REGISTER_AH || reg == ZYDIS_REGISTER_BH || reg == ZYDIS_REGISTER_CH || reg == ZYDIS_REGISTER_DH)
        return {};
    return {int8_t(whole - ZYDIS_REGISTER_RAX), uint8_t(ZydisRegisterGetWidth(ZYDIS_MACHINE_MODE_LONG_64, reg))};
}

bool isRegister(const ZydisDecodedOperand& operand) { return operand.type == ZYDIS_OPERAND_TYPE_REGISTER; }
bool isImmediate(const ZydisDecodedOperand& operand) { return operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE; }
// An address computed by lea (ZYDIS_MEMOP_TYPE_AGEN) is not counted as memory here.
bool isMemory(const ZydisDecodedOperand& operand) {
    return operand.type == ZYDIS_OPERAND_TYPE_MEMORY && operand.mem.type == ZYDIS_MEMOP_TYPE_MEM;
}

// What an instruction combines into its memory operand, from what it held (`first`, the operand
// itself) and a register or a number.
Arithmetic intoMemory(const Code& code, size_t section, const Instruction& i, const ZydisDecodedInstruction& d,
                      const ZydisDecodedOperand* operands) {
    Arithmetic a;
    const uint8_t count = d.operand_count_visible;
    // Only a first visible operand that is memory of 32 or 64 bits qualifies; otherwise intoMemory
    // stays false.
    if (count == 0 || !isMemory(operands[0]) || (operands[0].size != 32 && operands[0].size != 64)) return a;
    a.intoMemory = true;
    a.width = uint8_t(operands[0].size);
    // A relocation at the immediate, as in addl $symbol,(%rdi), means the immediate read below is
    // not the value used.
    a.relocated = code.relocationAt(section, i, i.immediate) != nullptr;
    // The second operand: a register (`second`) or the immediate; false for another.
    auto second = [&]() {
        // Exactly two visible operands: the memory destination and one source.
        if (count != 2) return false;
        if (isRegister(operands[1])) {
            // addq %rsi,(%rdi) gives second = 6; a register general() does not number fails the
            // case.
            a.second = general(operands[1].reg.value).number;
            return a.second != kNoRegister;
        }
        if (!isImmediate(operands[1])) return false;
        // A signed immediate keeps its sign: $-1 reads as -1, not as 2^64 - 1.
        a.number = operands[1].imm.is_signed ? operands[1].imm.value.s : int64_t(operands[1].imm.value.u);
        return true;
    };
    // The kind is set only when second() succeeds; otherwise intoMemory and width are set but the
    // kind is left as constructed.
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_ADD: if (second()) a.kind = Arithmetic::kAdd; break;
        case ZYDIS_MNEMONIC_SUB: if (second()) a.kind = Arithmetic::kSubtract; break;
        case ZYDIS_MNEMONIC_AND: if (second()) a.kind = Arithmetic::kAnd; break;
        case ZYDIS_MNEMONIC_OR: if (second()) a.kind = Arithmetic::kOr; break;
        case ZYDIS_MNEMONIC_XOR: if (second()) a.kind = Arithmetic::kXor; break;
        case ZYDIS_MNEMONIC_INC:
        case ZYDIS_MNEMONIC_DEC:
            // inc and dec take no second operand and are recorded as adding the constant 1 or -1.
            a.kind = Arithmetic::kAdd;
            a.number = d.mnemonic == ZYDIS_MNEMONIC_INC ? 1 : -1;
            break;
        case ZYDIS_MNEMONIC_NEG: a.kind = Arithmetic::kNegate; break;
        case ZYDIS_MNEMONIC_NOT: a.kind = Arithmetic::kNot; break;
        case ZYDIS_MNEMONIC_SHL:
        case ZYDIS_MNEMONIC_SHR:
        case ZYDIS_MNEMONIC_SAR:
            if (count == 2 && isImmediate(operands[1])) {
                a.kind = d.mnemonic == ZYDIS_MNEMONIC_SHL   ? Arithmetic::kShiftLeft
                         : d.mnemonic == ZYDIS_MNEMONIC_SHR ? Arithmetic::kShiftRight
                                                            : Arithmetic::kShiftDown;
                // The count is masked as the processor masks it: 5 bits for 32-bit operands, 6 for
                // 64, so a 32-bit shift by 33 is recorded as 1.
                a.number = int64_t(operands[1].imm.value.u & (a.width == 64 ? 63 : 31));
            }
            break;
        default:
            break;
    }
    return a;
}

}  // namespace

// Handles one general register written besides the flags, or a named memory destination; cltq and
// cwtl are matched by mnemonic.
Arithmetic arithmeticOf(const Code& code, size_t section, const Instruction& i) {
    Arithmetic a;
    // One general register written, besides the flags; or the memory operand alone.
    const Access& named = i.accesses[0];
    // A memory write counts only when no register is written and the first access is present,
    // written and not hidden.
    const bool memoryWritten = i.written == 0 && named.present() && named.has(Access::kWritten) && !named.has(Access::kHidden);
    // (Bits 8 to 15 of a register, %ah: not followed.)
    if ((i.written == 0 && !memoryWritten) || (i.written & (i.written - 1)) != 0 || i.highByte) return a;
    ZydisDecodedInstruction d;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!code.decodeFull(section, i, d, operands)) return a;
    if (memoryWritten) return intoMemory(code, section, i, d, operands);
    // (cltq and cwtl name no operand: %eax's or %ax's sign extended into %rax or %eax.)
    if ((d.mnemonic == ZYDIS_MNEMONIC_CDQE || d.mnemonic == ZYDIS_MNEMONIC_CWDE) && i.writes(0)) {
        a.kind = Arithmetic::kSignExtend;
        a.to = a.first = 0;
        a.width = d.mnemonic == ZYDIS_MNEMONIC_CDQE ? 64 : 32;
        a.from = d.mnemonic == ZYDIS_MNEMONIC_CDQE ? 32 : 16;
        return a;
    }
    if (d.operand_count_visible == 0 || !isRegister(operands[0])) return a;
    const General to = general(operands[0].reg.value);
    // The decoded destination must also be in the instruction's written set.
    if (to.number == kNoRegister || !i.writes(to.number)) return a;
    a.to = to.number;
    a.width = to.width;
    const uint8_t count = d.operand_count_visible;
    // The source is the last visible operand; for three-operand imul that is the immediate, which
    // is why imul reads operands[1] itself.
    const ZydisDecodedOperand* source = count >= 2 ? &operands[count - 1] : nullptr;
    // The displacement is checked too, since the source may be memory or an lea address.
    a.relocated = code.relocationAt(section, i, i.immediate) != nullptr || code.relocationAt(section, i, i.displacement) != nullptr;
    // An operand read into `reg` (a register), `memory`, or `number` (the immediate); false for
    // another.
    auto read = [&](const ZydisDecodedOperand& operand, int8_t& reg) {
        if (isRegister(operand)) {
            reg = general(operand.reg.value).number;
            return reg != kNoRegister;
        }
        if (isMemory(operand)) {
            a.memory = true;
            return true;
        }
        if (isImmediate(operand)) {
            a.number = operand.imm.is_signed ? operand.imm.value.s : int64_t(operand.imm.value.u);
            return true;
        }
        return false;
    };
    // The source operand: a register (first), the memory operand, or the immediate.
    auto take = [&](const ZydisDecodedOperand& operand) { return read(operand, a.first); };
    // Of two operands, the second as what the first is combined with (a register kept in `second`).
    auto combine = [&](Arithmetic::Kind kind) {
        // The destination is also the first source: addq %rsi,%rax gives first 0, second 6, kind
        // kAdd; with an immediate source, number holds it and second stays unset.
        if (source == nullptr || count != 2 || !read(*source, a.second)) return;
        a.first = a.to;
        a.kind = kind;
    };
    // The full Zydis registers are compared, so xorl %eax,%eax matches but xorl %eax,%ecx does
    // not.
    const bool sameRegisters = count == 2 && isRegister(operands[1]) && operands[1].reg.value == operands[0].reg.value;
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_MOV:
            // A mov of an immediate is a constant in number; from a register or memory it is a
            // move from first or memory.
            if (source != nullptr && count == 2 && take(*source)) a.kind = isImmediate(*source) ? Arithmetic::kConstant : Arithmetic::kMove;
            break;
        case ZYDIS_MNEMONIC_MOVZX:
            if (source != nullptr && count == 2 && take(*source)) {
                a.kind = Arithmetic::kZeroExtend;
                // from is the source width in bits: movzbl (%rdi),%eax gives from 8, width 32.
                a.from = uint8_t(source->size);
            }
            break;
        case ZYDIS_MNEMONIC_MOVSX:
        case ZYDIS_MNEMONIC_MOVSXD:
            if (source != nullptr && count == 2 && take(*source)) {
                a.kind = Arithmetic::kSignExtend;
                a.from = uint8_t(source->size);
            }
            break;
        case ZYDIS_MNEMONIC_LEA:
            // (Its operand computes an address: no memory is read.)
            if (source != nullptr && source->type == ZYDIS_OPERAND_TYPE_MEMORY && source->mem.type == ZYDIS_MEMOP_TYPE_AGEN &&
                d.address_width == 64) {
                const General base = general(source->mem.base), index = general(source->mem.index);
                // A %rip-relative address has a base general() does not number, so the lea is left
                // unclassified.
                if (source->mem.base != ZYDIS_REGISTER_NONE && base.number == kNoRegister) break;  // %rip
                if (source->mem.index != ZYDIS_REGISTER_NONE && index.number == kNoRegister) break;
                a.kind = Arithmetic::kAddress;
                a.first = base.number;
                a.second = index.number;
                // leaq 8(%rdi,%rsi,4),%rax gives first 7, second 6, scale 4, number 8; with no
                // index the scale is 0.
                a.scale = uint8_t(source->mem.index != ZYDIS_REGISTER_NONE ? source->mem.scale : 0);
                a.number = source->mem.disp.value;
            }
            break;
        case ZYDIS_MNEMONIC_ADD:
            combine(Arithmetic::kAdd);
            break;
        case ZYDIS_MNEMONIC_SUB:
        case ZYDIS_MNEMONIC_XOR:
            // (Of a register with itself: 0.)
            if (sameRegisters) {
                a.kind = Arithmetic::kConstant;
                a.number = 0;
            } else {
                combine(d.mnemonic == ZYDIS_MNEMONIC_SUB ? Arithmetic::kSubtract : Arithmetic::kXor);
            }
            break;
        case ZYDIS_MNEMONIC_AND:
            combine(Arithmetic::kAnd);
            break;
        case ZYDIS_MNEMONIC_OR:
            combine(Arithmetic::kOr);
            break;
        case ZYDIS_MNEMONIC_INC:
        case ZYDIS_MNEMONIC_DEC:
            a.kind = Arithmetic::kAdd;
            a.first = a.to;
            a.number = d.mnemonic == ZYDIS_MNEMONIC_INC ? 1 : -1;
            break;
        case ZYDIS_MNEMONIC_NEG:
            a.kind = Arithmetic::kNegate;
            a.first = a.to;
            break;
        case ZYDIS_MNEMONIC_NOT:
            a.kind = Arithmetic::kNot;
            a.first = a.to;
            break;
        case ZYDIS_MNEMONIC_SHL:
        case ZYDIS_MNEMONIC_SHR:
        case ZYDIS_MNEMONIC_SAR:
            // (By a count in %cl: not known.)
            if (source != nullptr && isImmediate(*source)) {
                a.kind = d.mnemonic == ZYDIS_MNEMONIC_SHL   ? Arithmetic::kShiftLeft
                         : d.mnemonic == ZYDIS_MNEMONIC_SHR ? Arithmetic::kShiftRight
                                                            : Arithmetic::kShiftDown;
                a.first = a.to;
                a.number = int64_t(source->imm.value.u & (a.width == 64 ? 63 : 31));
            }
            break;
        case ZYDIS_MNEMONIC_IMUL:
            // Only the three-operand form is handled; the processor sign-extends its immediate, so
            // the signed value is read.
            if (count == 3 && isImmediate(operands[2]) && take(operands[1])) {
                a.kind = Arithmetic::kMultiply;
                a.number = operands[2].imm.value.s;
            }
            break;
        case ZYDIS_MNEMONIC_BSF:
        case ZYDIS_MNEMONIC_BSR:
        case ZYDIS_MNEMONIC_TZCNT:
        case ZYDIS_MNEMONIC_LZCNT:
        case ZYDIS_MNEMONIC_POPCNT:
            // Only the kind is recorded; no source is set.
            a.kind = Arithmetic::kBitIndex;
            break;
        case ZYDIS_MNEMONIC_SBB:
            // sbb of a register with itself leaves 0 or -1 from the carry flag alone.
            if (sameRegisters) a.kind = Arithmetic::kBorrowMask;
            break;
        default:
            // Relies on Zydis enumerating the setcc and cmovcc mnemonics consecutively from B to
            // Z; setcc must write a byte register.
            if (d.mnemonic >= ZYDIS_MNEMONIC_SETB && d.mnemonic <= ZYDIS_MNEMONIC_SETZ && a.width == 8) {
                a.kind = Arithmetic::kSet;
            } else if (d.mnemonic >= ZYDIS_MNEMONIC_CMOVB && d.mnemonic <= ZYDIS_MNEMONIC_CMOVZ && source != nullptr &&
                       count == 2 && take(*source)) {
                a.kind = Arithmetic::kChoose;
            }
            break;
    }
    return a;
}

// Only flag-setting instructions whose first operand is a numbered general register give a
// comparison.
Comparison comparisonOf(const Code& code, size_t section, const Instruction& i) {
    Comparison c;
    ZydisDecodedInstruction d;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!i.setsFlags || !code.decodeFull(section, i, d, operands) || d.operand_count_visible < 1 ||
        !isRegister(operands[0]))
        return c;
    const General first = general(operands[0].reg.value);
    if (first.number == kNoRegister) return c;
    const bool relocated = code.relocationAt(section, i, i.immediate) != nullptr;
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_CMP:
            // A relocated immediate is not the value compared, so such a cmp is refused.
            if (d.operand_count_visible != 2 || relocated) return c;
            if (isRegister(operands[1])) {
                const General second = general(operands[1].reg.value);
                // Both registers must have one width: cmpl %esi,%edi gives first 7, second 6,
                // width 32.
                if (second.number == kNoRegister || second.width != first.width) return c;
                c.second = second.number;
            } else if (isImmediate(operands[1])) {
                c.number = operands[1].imm.is_signed ? operands[1].imm.value.s : int64_t(operands[1].imm.value.u);
            } else {
                return c;
            }
            break;
        case ZYDIS_MNEMONIC_TEST:
            // test of a register with itself sets the flags from that register alone; no second
            // register or number is recorded.
            if (d.operand_count_visible != 2 || !isRegister(operands[1]) || operands[1].reg.value != operands[0].reg.value)
                return c;
            break;
        case ZYDIS_MNEMONIC_AND:
        case ZYDIS_MNEMONIC_OR:
        case ZYDIS_MNEMONIC_XOR:
        case ZYDIS_MNEMONIC_ADD:
        case ZYDIS_MNEMONIC_SUB:
        case ZYDIS_MNEMONIC_INC:
        case ZYDIS_MNEMONIC_DEC:
            // The flags describe the result written to the first register, and only its zero flag
            // is recorded as meaningful.
            if (!i.writes(first.number)) return c;
            c.zeroOnly = true;
            break;
        default:
            return c;
    }
    // first and width are set only on success; every earlier return leaves c as constructed.
    c.first = first.number;
    c.width = first.width;
    return c;
}

}  // namespace objcheck
