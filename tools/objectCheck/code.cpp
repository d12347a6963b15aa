#include "tools/objectCheck/code.h"

#include <elf.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/forms.h"

namespace objcheck {

namespace {

// A relocation that writes a displacement from the end of its instruction.
bool displacement(const Relocation& relocation) {
    return relocation.type == R_X86_64_PC32 || relocation.type == R_X86_64_PLT32;
}

// A 64-bit general-purpose register's number (%rip as kInstructionPointer), kNoRegister for any
// other: a copy of a value survives only a move of all 64 bits.
int8_t fullRegister(ZydisRegister reg) {
    if (reg >= ZYDIS_REGISTER_RAX && reg <= ZYDIS_REGISTER_R15) return int8_t(reg - ZYDIS_REGISTER_RAX);
    return reg == ZYDIS_REGISTER_RIP ? kInstructionPointer : kNoRegister;
}

// The general-purpose register a register is part of, kNoRegister for any other.
int8_t wholeRegister(ZydisRegister reg) {
    const ZydisRegister whole = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
    return whole >= ZYDIS_REGISTER_RAX && whole <= ZYDIS_REGISTER_R15 ? int8_t(whole - ZYDIS_REGISTER_RAX) : kNoRegister;
}

Flow flowOf(const ZydisDecodedInstruction& d) {
    if (d.mnemonic == ZYDIS_MNEMONIC_UD2 || d.mnemonic == ZYDIS_MNEMONIC_INT3) return Flow::kStop;
    switch (d.meta.category) {
        case ZYDIS_CATEGORY_CALL: return Flow::kCall;
        case ZYDIS_CATEGORY_COND_BR: return Flow::kConditional;
        case ZYDIS_CATEGORY_UNCOND_BR: return Flow::kJump;
        case ZYDIS_CATEGORY_RET: return Flow::kReturn;
        default: return Flow::kOther;
    }
}

// The operand size the prefixes ask for: the decoder's, except that a near branch or return with
// 66 (and no REX.W) is 16 bits, as one processor takes it and another ignores it.
uint8_t operandSizeOf(const ZydisDecodedInstruction& d) {
    const bool branch = d.meta.branch_type == ZYDIS_BRANCH_TYPE_NEAR || d.meta.branch_type == ZYDIS_BRANCH_TYPE_SHORT ||
                        (d.meta.category == ZYDIS_CATEGORY_RET && d.meta.branch_type != ZYDIS_BRANCH_TYPE_FAR);
    if (branch && (d.attributes & ZYDIS_ATTRIB_HAS_OPERANDSIZE) != 0 && d.raw.rex.W == 0) return 16;
    return uint8_t(d.operand_width);
}

// A locked read-modify-write that leaves memory as it was: an interrupt between other instructions
// finds its bytes unchanged, whatever stack it took there.
bool unchanging(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    if (!(d.attributes & ZYDIS_ATTRIB_HAS_LOCK) || d.operand_count_visible != 2 ||
        operands[1].type != ZYDIS_OPERAND_TYPE_IMMEDIATE)
        return false;
    const int64_t value = operands[1].imm.value.s;
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_ADD:
        case ZYDIS_MNEMONIC_SUB:
        case ZYDIS_MNEMONIC_OR:
        case ZYDIS_MNEMONIC_XOR:
            return value == 0;
        case ZYDIS_MNEMONIC_AND:
            return value == -1;
        default:
            return false;
    }
}

Field fieldOf(uint8_t offset, uint8_t bits) { return {offset, uint8_t(bits / 8)}; }

// The memory operands it touches: not a nop's, nor the stack a push, pop, call or return moves
// through unnamed.
void recordAccesses(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands, Instruction& record) {
    if (d.mnemonic == ZYDIS_MNEMONIC_NOP) return;
    const bool kept = unchanging(d, operands);
    size_t count = 0;
    for (uint8_t k = 0; k < d.operand_count && count < std::size(record.accesses); ++k) {
        const ZydisDecodedOperand& operand = operands[k];
        if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || operand.mem.type != ZYDIS_MEMOP_TYPE_MEM) continue;
        const bool hidden = operand.visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN;
        const int8_t base = fullRegister(operand.mem.base);
        if (hidden && base == kStackPointer) continue;
        Access& access = record.accesses[count++];
        access.base = base;
        access.flags = Access::kPresent;
        access.bytes = uint8_t(std::min<unsigned>(operand.size / 8, 255));
        if (operand.actions & ZYDIS_OPERAND_ACTION_MASK_READ) access.flags |= Access::kRead;
        if (operand.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) access.flags |= Access::kWritten;
        if (hidden) access.flags |= Access::kHidden;
        if (operand.mem.index != ZYDIS_REGISTER_NONE) access.flags |= Access::kIndexed;
        if (!hidden && operand.mem.scale == 1 && fullRegister(operand.mem.index) >= 0 &&
            fullRegister(operand.mem.index) < kRegisters)
            record.addedIndex = fullRegister(operand.mem.index) & 0xf;
        if (operand.mem.segment == ZYDIS_REGISTER_FS || operand.mem.segment == ZYDIS_REGISTER_GS)
            access.flags |= Access::kSegmented;
        if (kept) access.flags |= Access::kKept;
    }
}

// The index registers a scas or cmps moves on (%rdi, and %rsi for cmps), which the decoder does
// not list among its operands; none for any other.
uint16_t stringIndices(const ZydisDecodedInstruction& d) {
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_SCASB: case ZYDIS_MNEMONIC_SCASW: case ZYDIS_MNEMONIC_SCASD: case ZYDIS_MNEMONIC_SCASQ:
            return uint16_t(1u << kDestinationIndex);
        case ZYDIS_MNEMONIC_CMPSB: case ZYDIS_MNEMONIC_CMPSW: case ZYDIS_MNEMONIC_CMPSD: case ZYDIS_MNEMONIC_CMPSQ:
            return uint16_t(1u << kSourceIndex | 1u << kDestinationIndex);
        default:
            return 0;
    }
}

// The registers it writes; %rsp only where it is named.
uint16_t writtenBy(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    uint16_t written = stringIndices(d);
    for (uint8_t k = 0; k < d.operand_count; ++k) {
        const ZydisDecodedOperand& operand = operands[k];
        if (operand.type != ZYDIS_OPERAND_TYPE_REGISTER || !(operand.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) continue;
        const int8_t r = wholeRegister(operand.reg.value);
        if (r == kNoRegister || (r == kStackPointer && operand.visibility == ZYDIS_OPERAND_VISIBILITY_HIDDEN)) continue;
        written = uint16_t(written | 1u << r);
    }
    return written;
}

// The registers whose values it reads (not those it addresses memory with); an idiom that sets a
// register to 0 or -1 by itself (xor %eax, %eax; sub; sbb) reads none.
uint16_t readBy(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    if ((d.mnemonic == ZYDIS_MNEMONIC_XOR || d.mnemonic == ZYDIS_MNEMONIC_SUB || d.mnemonic == ZYDIS_MNEMONIC_SBB) &&
        d.operand_count_visible == 2 && operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER &&
        operands[1].type == ZYDIS_OPERAND_TYPE_REGISTER && operands[0].reg.value == operands[1].reg.value)
        return 0;
    uint16_t read = stringIndices(d);
    for (uint8_t k = 0; k < d.operand_count; ++k) {
        const ZydisDecodedOperand& operand = operands[k];
        if (operand.type != ZYDIS_OPERAND_TYPE_REGISTER || !(operand.actions & ZYDIS_OPERAND_ACTION_MASK_READ)) continue;
        const int8_t r = wholeRegister(operand.reg.value);
        if (r != kNoRegister) read = uint16_t(read | 1u << r);
    }
    return read;
}

// The rule of kNumberRules an instruction makes a number by, kNumberRuleCount for none.
size_t numberRule(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    const ZydisDecodedOperand* last =
        d.operand_count_visible >= 2 ? &operands[d.operand_count_visible - 1] : nullptr;
    const bool immediate = last != nullptr && last->type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
    const int64_t value = immediate ? last->imm.value.s : 0;
    for (size_t r = 0; r < kNumberRuleCount; ++r) {
        const NumberRule& rule = kNumberRules[r];
        if (rule.mnemonic != d.mnemonic) continue;
        switch (rule.form) {
            case NumberRule::kShiftBy:
                if (immediate && (value & 63) >= rule.bound) return r;
                break;
            case NumberRule::kMaskBelow:
                if (immediate && value >= 0 && value < rule.bound) return r;
                break;
            case NumberRule::kMultiplyBy:
                if (immediate && value != 1 && value != -1) return r;
                break;
            case NumberRule::kBitIndex:
                return r;
            case NumberRule::kNarrowed:
                if (last != nullptr && last->size <= rule.bound) return r;
                break;
            case NumberRule::kBetween:
                break;
        }
    }
    return kNumberRuleCount;
}

bool conditionalMove(ZydisMnemonic mnemonic) {
    switch (mnemonic) {
        case ZYDIS_MNEMONIC_CMOVB: case ZYDIS_MNEMONIC_CMOVBE: case ZYDIS_MNEMONIC_CMOVL: case ZYDIS_MNEMONIC_CMOVLE:
        case ZYDIS_MNEMONIC_CMOVNB: case ZYDIS_MNEMONIC_CMOVNBE: case ZYDIS_MNEMONIC_CMOVNL: case ZYDIS_MNEMONIC_CMOVNLE:
        case ZYDIS_MNEMONIC_CMOVNO: case ZYDIS_MNEMONIC_CMOVNP: case ZYDIS_MNEMONIC_CMOVNS: case ZYDIS_MNEMONIC_CMOVNZ:
        case ZYDIS_MNEMONIC_CMOVO: case ZYDIS_MNEMONIC_CMOVP: case ZYDIS_MNEMONIC_CMOVS: case ZYDIS_MNEMONIC_CMOVZ:
            return true;
        default:
            return false;
    }
}

// A memory operand's index scale, 0 without an index.
int32_t scaleOf(const ZydisDecodedOperand& memory) {
    return memory.mem.index == ZYDIS_REGISTER_NONE ? 0 : int32_t(memory.mem.scale);
}

Operation operationOf(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    const ZydisDecodedOperand& first = operands[0];
    const ZydisDecodedOperand& second = operands[1];
    const bool named = d.operand_count_visible >= 1;
    const int32_t width = int32_t(d.operand_width / 8);
    const int8_t firstRegister =
        named && first.type == ZYDIS_OPERAND_TYPE_REGISTER ? fullRegister(first.reg.value) : kNoRegister;
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_PUSH:
        case ZYDIS_MNEMONIC_PUSHF:
        case ZYDIS_MNEMONIC_PUSHFD:
        case ZYDIS_MNEMONIC_PUSHFQ:
            return {Operation::kPush, kNoRegister, width == 8 ? firstRegister : kNoRegister, kNoRegister, width};
        case ZYDIS_MNEMONIC_POP:
        case ZYDIS_MNEMONIC_POPF:
        case ZYDIS_MNEMONIC_POPFD:
        case ZYDIS_MNEMONIC_POPFQ:
            return {Operation::kPop, firstRegister, kNoRegister, kNoRegister, width};
        case ZYDIS_MNEMONIC_LEAVE:
            return {Operation::kLeave, kNoRegister, kNoRegister, kNoRegister, 8};
        case ZYDIS_MNEMONIC_ENTER:
            return {Operation::kEnter, kNoRegister, kNoRegister, kNoRegister,
                    int32_t(first.imm.value.u & 0xffff) + 8 * int32_t(second.imm.value.u & 31)};
        default:
            break;
    }
    // A string load of 64 bits through %rsi.
    if (d.mnemonic == ZYDIS_MNEMONIC_LODSQ) return {Operation::kLoad, 0, kNoRegister, kNoRegister, 0};
    const size_t rule = numberRule(d, operands);
    if (rule < kNumberRuleCount && named && first.type == ZYDIS_OPERAND_TYPE_REGISTER)
        return {Operation::kNumber, wholeRegister(first.reg.value), kNoRegister, kNoRegister, int32_t(rule)};
    // inc and dec: moved by one (not followed as the stack pointer's move, which no compiler writes).
    if ((d.mnemonic == ZYDIS_MNEMONIC_INC || d.mnemonic == ZYDIS_MNEMONIC_DEC) && firstRegister >= 0 &&
        firstRegister < kRegisters)
        return {Operation::kOffset, firstRegister, firstRegister, kNoRegister, 0};
    if (d.mnemonic == ZYDIS_MNEMONIC_NEG && firstRegister >= 0 && firstRegister < kRegisters)
        return {Operation::kNegate, firstRegister, firstRegister, kNoRegister, 0};
    if (d.operand_count_visible != 2) return {};
    const int8_t to = firstRegister;
    const bool immediate = second.type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
    // A 64-bit register named second (none for any other: a part of one, %rip, an immediate, memory).
    const int8_t secondRegister = second.type == ZYDIS_OPERAND_TYPE_REGISTER && fullRegister(second.reg.value) >= 0 &&
                                          fullRegister(second.reg.value) != kInstructionPointer
                                      ? fullRegister(second.reg.value)
                                      : kNoRegister;
    if (d.mnemonic == ZYDIS_MNEMONIC_MOV && first.type == ZYDIS_OPERAND_TYPE_MEMORY && first.size == 64 &&
        second.type == ZYDIS_OPERAND_TYPE_REGISTER && fullRegister(second.reg.value) >= 0)
        return {Operation::kStore, kNoRegister, fullRegister(second.reg.value), kNoRegister, 0};
    if (d.mnemonic == ZYDIS_MNEMONIC_MOV && first.type == ZYDIS_OPERAND_TYPE_MEMORY && first.size == 64 && immediate)
        return {Operation::kStore, kNoRegister, kNoRegister, kNoRegister, int32_t(second.imm.value.s)};
    // Memory exchanged with a 64-bit register, named first or second.
    if (d.mnemonic == ZYDIS_MNEMONIC_XCHG && first.type == ZYDIS_OPERAND_TYPE_MEMORY && secondRegister >= 0)
        return {Operation::kExchange, secondRegister, kNoRegister, kNoRegister, 0};
    if (to < 0 || to == kInstructionPointer) return {};
    if (conditionalMove(d.mnemonic)) {
        if (secondRegister >= 0) return {Operation::kCopyIf, to, secondRegister, kNoRegister, 0};
        return second.type == ZYDIS_OPERAND_TYPE_MEMORY ? Operation{Operation::kLoadIf, to, kNoRegister, kNoRegister, scaleOf(second)}
                                                         : Operation{};
    }
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_MOV:
            if (secondRegister >= 0) return {Operation::kCopy, to, secondRegister, kNoRegister, 0};
            if (second.type == ZYDIS_OPERAND_TYPE_MEMORY) return {Operation::kLoad, to, kNoRegister, kNoRegister, scaleOf(second)};
            if (immediate) return {Operation::kConstant, to, kNoRegister, kNoRegister, int32_t(second.imm.value.s)};
            return {};
        case ZYDIS_MNEMONIC_XCHG:
            return secondRegister >= 0 ? Operation{Operation::kExchange, to, secondRegister, kNoRegister, 0} : Operation{};
        case ZYDIS_MNEMONIC_LEA: {
            const int8_t base = fullRegister(second.mem.base);
            if (second.mem.index == ZYDIS_REGISTER_NONE && base >= 0)
                return {Operation::kAdd, to, base, kNoRegister, int32_t(second.mem.disp.value)};
            if (second.mem.index == ZYDIS_REGISTER_NONE) return {};
            const int8_t index = second.mem.scale == 1 ? fullRegister(second.mem.index) : kNoRegister;
            return {Operation::kOffset, to, base, index, 0};
        }
        case ZYDIS_MNEMONIC_ADD:
            if (secondRegister >= 0) return {Operation::kOffset, to, to, secondRegister, 0};
            if (second.type == ZYDIS_OPERAND_TYPE_MEMORY) return {Operation::kAddMemory, to, to, kNoRegister, 0};
            return immediate ? Operation{Operation::kAdd, to, to, kNoRegister, int32_t(second.imm.value.s)} : Operation{};
        case ZYDIS_MNEMONIC_SUB:
            if (secondRegister >= 0) return {Operation::kDifference, to, secondRegister, kNoRegister, 0};
            return immediate ? Operation{Operation::kSubtract, to, to, kNoRegister, int32_t(second.imm.value.s)}
                             : Operation{};
        case ZYDIS_MNEMONIC_AND:
            return immediate ? Operation{Operation::kAnd, to, to, kNoRegister, int32_t(second.imm.value.s)} : Operation{};
        // Bits of a number set or flipped: near the register's value, by an amount not told.
        case ZYDIS_MNEMONIC_OR:
        case ZYDIS_MNEMONIC_XOR:
            return immediate ? Operation{Operation::kOffset, to, to, kNoRegister, 0} : Operation{};
        default:
            return {};
    }
}

}  // namespace

std::string registerName(int reg) {
    return std::string("%") + ZydisRegisterGetString(ZydisRegister(ZYDIS_REGISTER_RAX + reg));
}

Instruction::FieldKind Instruction::fieldAt(uint64_t from, uint64_t bytes) const {
    if (from < offset || from - offset > length) return FieldKind::kNone;
    const uint64_t at = from - offset;
    auto is = [&](const Field& field) { return !field.empty() && field.offset == at && field.size == bytes; };
    if (is(displacement)) return FieldKind::kDisplacement;
    if (is(immediate)) return FieldKind::kImmediate;
    if (is(branch)) return FieldKind::kBranch;
    return FieldKind::kNone;
}

Code::Code(const Object& object) : object_(object) {
    ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    setUpFormatter();
    instructions_.assign(object.sections.size(), {});
    holders_.assign(object.sections.size(), {});
    firstRelocations_.assign(object.sections.size(), {});

    // The functions, by section and address, each with all its names (in the symbol table's order).
    std::vector<std::tuple<size_t, uint64_t, size_t>> names;  // section, address, symbol
    for (const Symbol& symbol : object.symbols) {
        const Section* section = object.sectionOf(symbol);
        if (section == nullptr) continue;
        if (symbol.type == STT_FUNC || (symbol.type == STT_NOTYPE && section->executable()))
            names.emplace_back(section->index, symbol.value, symbol.index);
    }
    std::sort(names.begin(), names.end());
    for (const auto& [section, address, index] : names) {
        if (functions_.empty() || functions_.back().section != section || functions_.back().start != address) {
            functions_.emplace_back();
            functions_.back().section = section;
            functions_.back().start = address;
        }
        Function& function = functions_.back();
        const Symbol& symbol = object.symbols[index];
        const bool typed = symbol.type == STT_FUNC;
        function.end = std::max(function.end, symbol.value + symbol.size);
        // A FUNC name first: it names the function in the reports.
        if (typed && !function.typed)
            function.symbols.insert(function.symbols.begin(), symbol.index);
        else
            function.symbols.push_back(symbol.index);
        function.typed = function.typed || typed;
    }
    for (size_t i = 0; i < functions_.size(); ++i) {
        Function& function = functions_[i];
        const uint64_t sectionEnd = object.sections[function.section].size;
        const bool last = i + 1 == functions_.size() || functions_[i + 1].section != function.section;
        const uint64_t next = last ? sectionEnd : functions_[i + 1].start;
        // It ends where the next starts, as the sweep below restarts there: functions overlapping
        // would each be followed through the others' code, hundreds of times over in a small file.
        function.end = std::min({function.end <= function.start ? next : function.end, next, sectionEnd});
    }

    // A linear sweep of each executable section that starts again at each function's start, so
    // that an instruction that would run into the next function reads as bytes of no instruction.
    // The functions are in the order of their sections: each section's are read once.
    size_t nextFunction = 0;
    std::vector<std::pair<size_t, size_t>> sources;  // each target's branch: its section and index
    for (const Section& section : object.sections) {
        sectionFunctions_.push_back(nextFunction);
        std::vector<uint64_t> starts{0};
        for (; nextFunction < functions_.size() && functions_[nextFunction].section == section.index; ++nextFunction)
            if (functions_[nextFunction].start < section.size) starts.push_back(functions_[nextFunction].start);
        if (!section.executable() || section.bytes == nullptr) continue;
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        starts.push_back(section.size);
        std::vector<Instruction>& list = instructions_[section.index];
        // The section's relocations, in order, met along the sweep, each at the instruction that
        // holds it.
        const std::vector<Relocation>& relocations = object.relocations[section.index];
        std::vector<uint32_t>& holders = holders_[section.index];
        std::vector<uint32_t>& firstRelocations = firstRelocations_[section.index];
        holders.assign(relocations.size(), kNoHolder);
        size_t nextRelocation = 0;
        for (size_t s = 0; s + 1 < starts.size(); ++s) {
            uint64_t offset = starts[s];
            bool guessed = false;
            while (offset < starts[s + 1]) {
                int64_t relative = 0;
                list.push_back(record(section.index, offset, starts[s + 1], relative));
                Instruction& made = list.back();
                made.guessed = guessed;
                guessed = guessed || !made.valid();
                const size_t first = nextRelocation;
                firstRelocations.push_back(uint32_t(first));
                for (; nextRelocation < relocations.size() && relocations[nextRelocation].offset < made.end(); ++nextRelocation)
                    holders[nextRelocation] = uint32_t(list.size() - 1);
                // The one access through %fs or %gs the tables allow is at a fixed place: a
                // relocation in the instruction would write another over it.
                if (nextRelocation > first && made.form == Kind::kCount &&
                    (made.accesses[0].has(Access::kSegmented) || made.accesses[1].has(Access::kSegmented)))
                    made.form = Kind::kSegment;
                if (!made.branch.empty()) {
                    made.target = uint32_t(targets_.size());
                    targets_.push_back(resolve(section.index, made, relative, relocations.data() + first,
                                               relocations.data() + nextRelocation));
                    // Where it lands is found near it, once every section's instructions are known.
                    sources.emplace_back(section.index, list.size() - 1);
                }
                offset += made.length;
            }
        }
        // Each function's instructions, its start and end met along the section's in order.
        size_t at = 0;
        for (size_t f = sectionFunctions_.back(); f < nextFunction; ++f) {
            Function& function = functions_[f];
            while (at < list.size() && list[at].offset < function.start) ++at;
            function.first = at;
            size_t end = at;
            while (end < list.size() && list[end].offset < function.end) ++end;
            function.last = end;
        }
    }
    sectionFunctions_.push_back(functions_.size());
    // Where each target lands, now that every section's instructions are known: in the branch's
    // own section, near it.
    for (size_t t = 0; t < targets_.size(); ++t) {
        Target& target = targets_[t];
        if (target.where != Target::kSection) continue;
        const bool own = target.section == sources[t].first;
        target.instruction = startingNear(target.section, own ? sources[t].second : 0, target.offset);
    }
}

size_t Code::startingNear(size_t section, size_t near, uint64_t offset) const {
    const std::vector<Instruction>& list = instructions_[section];
    if (list.empty()) return Target::kNoInstruction;
    // Steps of growing length away from near bound where it is; a search within them finds it.
    size_t low = std::min(near, list.size() - 1), high = low + 1;
    for (size_t step = 1; high < list.size() && list[high].offset <= offset; step *= 2) {
        low = high;
        high = std::min(list.size(), high + step);
    }
    for (size_t step = 1; low > 0 && list[low].offset > offset; step *= 2) {
        high = low;
        low = low > step ? low - step : 0;
    }
    const auto after = std::upper_bound(list.begin() + long(low), list.begin() + long(high), offset,
                                        [](uint64_t at, const Instruction& i) { return at < i.offset; });
    if (after == list.begin()) return Target::kNoInstruction;
    const size_t found = size_t(after - list.begin()) - 1;
    return list[found].offset == offset ? found : Target::kNoInstruction;
}

Instruction Code::record(size_t section, uint64_t offset, uint64_t limit, int64_t& relative) const {
    Instruction record;
    record.offset = uint32_t(offset);
    ZydisDecodedInstruction d;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, object_.sections[section].bytes + offset, limit - offset, &d,
                                             operands)))
        return record;
    record.length = d.length;
    record.flow = flowOf(d);
    record.mnemonic = uint16_t(d.mnemonic);
    record.operandSize = operandSizeOf(d);
    record.addressSize = uint8_t(d.address_width);
    record.form = judgeForm(d, operands, record.operandSize);
    record.operation = operationOf(d, operands);
    record.written = writtenBy(d, operands);
    record.read = readBy(d, operands);
    for (uint8_t k = 0; k < d.operand_count_visible; ++k)
        if (operands[k].type == ZYDIS_OPERAND_TYPE_REGISTER &&
            (operands[k].reg.value == ZYDIS_REGISTER_AH || operands[k].reg.value == ZYDIS_REGISTER_BH ||
             operands[k].reg.value == ZYDIS_REGISTER_CH || operands[k].reg.value == ZYDIS_REGISTER_DH))
            record.highByte = true;
    record.setsFlags = d.cpu_flags != nullptr && (d.cpu_flags->modified | d.cpu_flags->set_0 | d.cpu_flags->set_1 |
                                                  d.cpu_flags->undefined) != 0;
    if (d.raw.disp.size != 0) {
        record.displacement = fieldOf(d.raw.disp.offset, d.raw.disp.size);
        record.displacementValue = int32_t(d.raw.disp.value);
        for (uint8_t k = 0; k < d.operand_count_visible; ++k)
            record.ripRelative = record.ripRelative ||
                                 (operands[k].type == ZYDIS_OPERAND_TYPE_MEMORY && operands[k].mem.base == ZYDIS_REGISTER_RIP);
    }
    for (const auto& immediate : d.raw.imm) {
        if (immediate.size == 0) continue;
        if (immediate.is_relative) {
            record.branch = fieldOf(immediate.offset, immediate.size);
            relative = immediate.value.s;
        } else if (record.immediate.empty()) {
            record.immediate = fieldOf(immediate.offset, immediate.size);
        }
    }
    recordAccesses(d, operands, record);
    return record;
}

std::optional<uint64_t> Code::immediateBits(size_t section, const Instruction& instruction) const {
    const uint8_t* bytes = object_.sections[section].bytes;
    if (instruction.immediate.empty() || instruction.immediate.size > 8 || bytes == nullptr) return std::nullopt;
    uint64_t read = 0;
    for (size_t b = 0; b < instruction.immediate.size; ++b)
        read |= uint64_t(bytes[instruction.offset + instruction.immediate.offset + b]) << (8 * b);
    return read;
}

const Relocation* Code::relocationAt(size_t section, const Instruction& instruction, const Field& field) const {
    if (field.empty()) return nullptr;
    const uint64_t at = instruction.offset + field.offset;
    const std::vector<Relocation>& relocations = object_.relocations[section];
    for (size_t r = firstRelocations_[section][indexOf(section, instruction)];
         r < relocations.size() && relocations[r].offset <= at; ++r)
        if (relocations[r].offset == at) return &relocations[r];
    return nullptr;
}

Target Code::resolve(size_t section, const Instruction& instruction, int64_t relative, const Relocation* first,
                     const Relocation* last) const {
    Target target;
    const uint64_t field = instruction.offset + instruction.branch.offset;
    const Relocation* on = nullptr;
    for (const Relocation* r = first; r != last && on == nullptr; ++r)
        if (r->offset == field) on = r;
    if (on != nullptr) {
        target.symbol = on->symbol;
        // Only a displacement from the instruction's end reaches a place in a section; any other
        // type writes what the instruction does not add to its end.
        if (on->symbol != 0 && displacement(*on) && object_.symbols[on->symbol].inSection()) {
            target.where = Target::kSection;
            target.section = object_.symbols[on->symbol].section;
            target.offset = landing(*on, &instruction);
        }
        return target;
    }
    // A relocation elsewhere in the instruction changes it at load: where it goes is not known.
    if (first != last) return target;
    target.where = Target::kSection;
    target.section = section;
    target.offset = instruction.end() + uint64_t(relative);
    return target;
}

const Instruction* Code::startingAt(size_t section, uint64_t offset) const {
    const Instruction* found = covering(section, offset);
    return found != nullptr && found->offset == offset ? found : nullptr;
}

const Instruction* Code::covering(size_t section, uint64_t offset) const {
    if (section >= instructions_.size()) return nullptr;
    const std::vector<Instruction>& list = instructions_[section];
    auto after = std::upper_bound(list.begin(), list.end(), offset,
                                  [](uint64_t o, const Instruction& i) { return o < i.offset; });
    if (after == list.begin()) return nullptr;
    const Instruction& found = *(after - 1);
    return offset < found.end() ? &found : nullptr;
}

Instruction Code::decodeAt(size_t section, uint64_t offset) const {
    int64_t relative = 0;
    return record(section, offset, object_.sections[section].size, relative);
}

bool Code::decodeFull(size_t section, const Instruction& instruction, ZydisDecodedInstruction& decoded,
                      ZydisDecodedOperand* operands) const {
    if (!instruction.valid()) return false;
    return ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, object_.sections[section].bytes + instruction.offset,
                                               instruction.length, &decoded, operands));
}

Code::MemoryIndex Code::memoryIndex(size_t section, const Instruction& instruction) const {
    ZydisDecodedInstruction decoded;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    MemoryIndex found;
    if (!decodeFull(section, instruction, decoded, operands) || decoded.address_width != 64) return found;
    for (uint8_t k = 0; k < decoded.operand_count_visible; ++k)
        if (operands[k].type == ZYDIS_OPERAND_TYPE_MEMORY) {
            const int8_t index = fullRegister(operands[k].mem.index);
            if (index >= 0 && index < kRegisters) found = {index, operands[k].mem.scale};
            found.base = fullRegister(operands[k].mem.base);
            return found;
        }
    return found;
}

std::string Code::place(size_t section, uint64_t offset) const {
    const Function* function = functionAt(section, offset);
    if (function != nullptr) return name(*function) + "+" + hexadecimal(offset - function->start);
    return object_.sections[section].name + "+" + hexadecimal(offset);
}

std::string Code::located(size_t section, const Instruction& instruction) const {
    return place(section, instruction.offset) + " (" + text(section, instruction) + ")";
}

const Function* Code::functionAt(size_t section, uint64_t offset) const {
    if (section + 1 >= sectionFunctions_.size()) return nullptr;
    const auto first = functions_.begin() + long(sectionFunctions_[section]);
    const auto last = functions_.begin() + long(sectionFunctions_[section + 1]);
    auto after = std::upper_bound(first, last, offset, [](uint64_t at, const Function& f) { return at < f.start; });
    if (after == first) return nullptr;
    const Function& found = *(after - 1);
    return offset < found.end ? &found : nullptr;
}

std::string Code::name(const Function& function) const {
    return demangled(object_.symbols[function.symbols.front()].name);
}

uint64_t Code::landing(const Relocation& relocation, const Instruction* holder) const {
    const uint64_t offset = object_.symbols[relocation.symbol].value + uint64_t(relocation.addend);
    return holder != nullptr && displacement(relocation) ? offset + (holder->end() - relocation.offset) : offset;
}

namespace {
// The string instructions, a column of forms each by the bytes of their elements (movs, stos, lods,
// scas, cmps), and the index registers each column reads through and moves on, a bit each.
constexpr uint16_t kSource = 1u << kSourceIndex, kDestination = 1u << kDestinationIndex;
constexpr uint16_t kStringIndices[] = {kSource | kDestination, kDestination, kSource, kDestination, kSource | kDestination};
constexpr struct {
    uint8_t bytes;
    ZydisMnemonic forms[std::size(kStringIndices)];
} kStringForms[] = {
    {1, {ZYDIS_MNEMONIC_MOVSB, ZYDIS_MNEMONIC_STOSB, ZYDIS_MNEMONIC_LODSB, ZYDIS_MNEMONIC_SCASB, ZYDIS_MNEMONIC_CMPSB}},
    {2, {ZYDIS_MNEMONIC_MOVSW, ZYDIS_MNEMONIC_STOSW, ZYDIS_MNEMONIC_LODSW, ZYDIS_MNEMONIC_SCASW, ZYDIS_MNEMONIC_CMPSW}},
    {4, {ZYDIS_MNEMONIC_MOVSD, ZYDIS_MNEMONIC_STOSD, ZYDIS_MNEMONIC_LODSD, ZYDIS_MNEMONIC_SCASD, ZYDIS_MNEMONIC_CMPSD}},
    {8, {ZYDIS_MNEMONIC_MOVSQ, ZYDIS_MNEMONIC_STOSQ, ZYDIS_MNEMONIC_LODSQ, ZYDIS_MNEMONIC_SCASQ, ZYDIS_MNEMONIC_CMPSQ}},
};

// A string instruction's element's bytes and index registers, by its mnemonic; none for another.
// (Of the forms with an unnamed memory operand: movsd and cmpsd are SSE's too.)
std::pair<uint8_t, uint16_t> stringForm(const Instruction& i) {
    if (!i.accesses[0].has(Access::kHidden)) return {0, 0};
    for (const auto& size : kStringForms)
        for (size_t k = 0; k < std::size(size.forms); ++k)
            if (size.forms[k] == i.mnemonic) return {size.bytes, kStringIndices[k]};
    return {0, 0};
}
}  // namespace

uint8_t Instruction::stringElement() const { return stringForm(*this).first; }

uint16_t Instruction::stringIndices() const { return stringForm(*this).second; }

}  // namespace objcheck
