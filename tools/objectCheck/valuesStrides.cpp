// Tables read by entry (docs/kernel-object.md, "The model of values": "Tables read by entry"): what
// a value is a multiple of as a number, by the instructions that made it, as a compiler multiplies an
// index by an entry's size (a product by a number the instruction holds, a sum by its terms' greatest
// common divisor, a register added to or taken off a product of its own value where the places that
// made them say it is the very value multiplied); the stride a load reads a table at; and what the
// walk reads of an instruction's full decoding.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>
#include <numeric>

namespace objcheck {

// The stride a load reads a table at: what the registers added to its address but `through`
// (the one that holds the table's address) are multiples of together, its index's times the
// scale (a compiler multiplies an index before the scale: lea (%rax,%rax,2), then 8(,%rax,8)
// reads every 24 bytes; the base added to itself as the index too, clang's 8(%rax,%rax,2) of
// an index shifted by 3); 0 for none added.
uint32_t ValueWalk::Walk::strideOf(size_t place, const State& state, int through) {
    const Instruction& i = at(place);
    const int base = i.accesses[0].base >= 0 && i.accesses[0].base < kRegisters && i.accesses[0].base != through
                         ? i.accesses[0].base
                         : kNoRegister;
    const uint32_t scale = uint32_t(i.operation.amount);
    uint32_t stride = base != kNoRegister ? multipleOf(state, base) : 0;
    if (scale == 0) return stride;
    // (Decoded for its index only where a register but the table's holds a product: else at
    // the scale.)
    bool products = false;
    for (int r = 0; r < kRegisters && !products; ++r) products = r != through && multipleOf(state, r) > 1;
    const int index = products ? decoded(place).index : kNoRegister;
    if (index == kNoRegister || index == through) return std::gcd(stride, scale);
    return summedMultiple(state, base, index, scale);
}

// What a base (kNoRegister: none) and an index register times its scale add up to a multiple of:
// their multiples' greatest common divisor, but one register as both, its own 1 + the scale times.
uint32_t ValueWalk::Walk::summedMultiple(const State& state, int base, int index, uint32_t scale) {
    if (index == base) return product(1 + uint64_t(scale), multipleOf(state, base));
    return std::gcd(base != kNoRegister ? multipleOf(state, base) : 0, product(scale, multipleOf(state, index)));
}

// What a register's value is a multiple of on every path here (1: not known).
uint32_t ValueWalk::Walk::multipleOf(const State& state, int reg) {
    const uint16_t multiple = state.registers[size_t(reg)].multiple;
    return multiple > 1 ? multiple : 1;
}

// How many times a register holds another's value at a place, where the instruction that made
// it multiplied that very value: a product of one instruction (Decoded::by) of the other
// register, which holds the same value since (the same run of code, within kProductReach);
// 0 for none.
uint32_t ValueWalk::Walk::timesOf(size_t place, const State& state, int reg, int of) {
    const uint32_t made = state.madeAt[size_t(reg)];
    if (made == 0 || (made & (kCallers | kLowBits)) != 0) return 0;
    const size_t product = made - 1;
    const uint16_t mnemonic = at(product).mnemonic;
    if (mnemonic != ZYDIS_MNEMONIC_LEA && mnemonic != ZYDIS_MNEMONIC_IMUL && mnemonic != ZYDIS_MNEMONIC_SHL) return 0;
    const Decoded& by = decoded(product);
    if (by.by <= 1 || by.source != of || by.to == of || !sameRun(product, place, of)) return 0;
    return by.by;
}

// Whether the code after `from` up to `place` is one run of it, within kProductReach (each place
// reached from the one before alone, none between a branch or a call), that writes neither
// register after `from`.
bool ValueWalk::Walk::sameRun(size_t from, size_t place, int reg, int other) const {
    if (from >= place || place - from > kProductReach) return false;
    for (size_t p = place; p > from; --p) {
        if (!flow_->follows(p) || flow_->landed(p)) return false;
        const Instruction& i = at(p - 1);
        if (p - 1 > from && (i.flow != Flow::kOther || i.writes(reg) || i.writes(other))) return false;
    }
    return true;
}

// What the value an instruction writes to a register (`to`; kNoRegister for none known) is a
// multiple of, by the multiples of what it reads: a product by a number the instruction holds
// (lea (%r,%r,S) by 1 + S, lea (,%r,S) by S, imul $N by N, shl $K by 2 to the K) of its
// register's multiple; a sum (lea, add of registers or a number) by its terms' greatest common
// divisor, but a register added to or taken off a product of its own value, by one more or
// less of it (GCC's 56 as lea (,%rdi,8), %rax; sub %rdi, %rax; 11 as lea (%rdi,%rdi,4), %rax;
// lea (%rdi,%rax,2), %rax), where the places that made them say it is the very value
// multiplied (timesOf), and one register added to itself, 1 + the scale times its own (add
// %rax, %rax; lea 8(%rax,%rax,2)). 1 for any other (a copy keeps its value's).
uint32_t ValueWalk::Walk::multipleMade(size_t place, const State& state, int& to) {
    const Instruction& i = at(place);
    const Operation& op = i.operation;
    to = op.to;
    auto relocated = [&](const Field& field) { return code_.relocationAt(sectionOf(place), i, field) != nullptr; };
    auto number = [](int64_t n) { return uint32_t(std::min<int64_t>(n < 0 ? -n : n, kLargestStride)); };
    const bool lea = i.mnemonic == ZYDIS_MNEMONIC_LEA;
    switch (op.kind) {
        // (A number added to a multiple, not a symbol's address.)
        case Operation::kAdd:
            return op.from >= 0 && op.from < kRegisters && multipleOf(state, op.from) > 1 && !relocated(i.displacement) &&
                           !relocated(i.immediate)
                       ? together(multipleOf(state, op.from), number(op.amount))
                       : 1;
        case Operation::kSubtract:
            return multipleOf(state, op.to) > 1 && !relocated(i.immediate)
                       ? together(multipleOf(state, op.to), number(op.amount))
                       : 1;
        case Operation::kDifference:
            if (const uint32_t times = timesOf(place, state, op.to, op.from); times > 1)
                return product(times - 1, multipleOf(state, op.from));
            return std::gcd(multipleOf(state, op.to), multipleOf(state, op.from));
        case Operation::kOffset:
            if (!lea && i.mnemonic != ZYDIS_MNEMONIC_ADD) return 1;  // inc, dec, or, xor
            break;
        case Operation::kNumber:
            if (i.mnemonic != ZYDIS_MNEMONIC_IMUL) return 1;
            break;
        case Operation::kNone:
            if (i.mnemonic != ZYDIS_MNEMONIC_SHL) return 1;
            break;
        default:
            return 1;
    }
    const Decoded* made = op.kind == Operation::kOffset && !lea ? nullptr : &decoded(place);
    if (made != nullptr && made->by > 1) {
        to = made->to;
        return product(made->by, multipleOf(state, made->source));
    }
    if (op.kind != Operation::kOffset || (lea && relocated(i.displacement))) return 1;
    // A sum: base and index (lea), or two registers added (add).
    const int base = op.from >= 0 && op.from < kRegisters && op.from != kStackPointer ? op.from : kNoRegister;
    const int index = op.index >= 0 ? op.index : made != nullptr ? made->index : kNoRegister;
    const uint32_t scale = op.index >= 0 ? 1 : made != nullptr ? made->scale : 0;
    if (base == kNoRegister || index == kNoRegister || index == kStackPointer) return 1;
    uint32_t multiple = 0;
    if (const uint32_t times = timesOf(place, state, index, base); times > 1)
        multiple = product(1 + uint64_t(scale) * times, multipleOf(state, base));
    else if (const uint32_t timesBase = scale == 1 ? timesOf(place, state, base, index) : 0; timesBase > 1)
        multiple = product(timesBase + 1, multipleOf(state, index));
    else
        multiple = summedMultiple(state, base, index, scale);
    return lea ? together(multiple, number(i.displacementValue)) : multiple;
}

const ValueWalk::Walk::Decoded& ValueWalk::Walk::decoded(size_t place) {
    Decoded& known = decoded_[place];
    if (known.done) return known;
    known.done = true;
    ZydisDecodedInstruction d;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!code_.decodeFull(sectionOf(place), at(place), d, operands)) return known;
    auto full = [](ZydisRegister reg) {
        return reg >= ZYDIS_REGISTER_RAX && reg <= ZYDIS_REGISTER_R15 ? int8_t(reg - ZYDIS_REGISTER_RAX) : kNoRegister;
    };
    for (size_t k = 0; k < d.operand_count_visible; ++k)
        if (operands[k].type == ZYDIS_OPERAND_TYPE_MEMORY && d.address_width == 64) {
            known.index = full(operands[k].mem.index);
            known.scale = uint8_t(operands[k].mem.scale);
        }
    const ZydisDecodedOperand& to = operands[0];
    const ZydisDecodedOperand& last = operands[d.operand_count_visible > 0 ? d.operand_count_visible - 1 : 0];
    if (d.operand_count_visible == 2 && to.type == ZYDIS_OPERAND_TYPE_REGISTER && last.type == ZYDIS_OPERAND_TYPE_REGISTER) {
        known.first = full(to.reg.value);
        known.second = full(last.reg.value);
    }
    // (A relocated field makes an address, not a number.)
    const Instruction& i = at(place);
    if (d.operand_count_visible < 2 || to.type != ZYDIS_OPERAND_TYPE_REGISTER || full(to.reg.value) == kNoRegister ||
        code_.relocationAt(sectionOf(place), i, i.displacement) != nullptr ||
        code_.relocationAt(sectionOf(place), i, i.immediate) != nullptr)
        return known;
    int64_t by = 1;
    int8_t source = kNoRegister;
    if (d.mnemonic == ZYDIS_MNEMONIC_LEA && d.address_width == 64 && last.mem.disp.value == 0 &&
        last.mem.index != ZYDIS_REGISTER_NONE && (last.mem.base == last.mem.index || last.mem.base == ZYDIS_REGISTER_NONE)) {
        by = last.mem.base == last.mem.index ? 1 + last.mem.scale : last.mem.scale;
        source = full(last.mem.index);
    } else if (d.mnemonic == ZYDIS_MNEMONIC_IMUL && last.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
               d.operand_count_visible == 3 && operands[1].type == ZYDIS_OPERAND_TYPE_REGISTER) {
        by = last.imm.value.s < 0 ? -last.imm.value.s : last.imm.value.s;
        source = full(operands[1].reg.value);
    } else if (d.mnemonic == ZYDIS_MNEMONIC_SHL && last.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        by = (last.imm.value.u & 63) < 32 ? int64_t(1) << (last.imm.value.u & 63) : 1;
        source = full(to.reg.value);
    }
    if (source != kNoRegister && by > 1 && by <= int64_t(kLargestStride)) {
        known.by = uint32_t(by);
        known.source = source;
        known.to = full(to.reg.value);
    }
    return known;
}

// The point a relocation of an instruction's field names; kNoNode where its symbol lies in no
// section.
Node ValueWalk::Walk::relocatedPoint(const Relocation& relocation, const Instruction& i) {
    const Symbol& symbol = object_.symbols[relocation.symbol];
    return symbol.inSection() ? graph_.point(relocation.symbol, symbol.section, int64_t(code_.landing(relocation, &i)), true)
                              : AddressGraph::kNoNode;
}

// The point a relocation of an instruction's displacement names where registers are added to it at
// a place, as the stack pointer's walk bounds what they add: where that may take it out of its
// object (a table read by an index counting down to its start from the object after it, or up past
// its end; an index of 32 bits into a table of structures), at each place they may make, from the
// least to the greatest at their stride, and `whole` (read at those places alone, no index added
// again); else the point itself (an index not known stays in the object, as an index the walk does
// not know counts up), the registers to be added by the caller. Of another field (a store's
// immediate), the point it names.
Node ValueWalk::Walk::relocatedAt(size_t place, const Relocation& relocation, bool* whole) {
    if (whole != nullptr) *whole = false;
    const Instruction& i = at(place);
    const Node node = relocatedPoint(relocation, i);
    if (node == AddressGraph::kNoNode || &relocation != code_.relocationAt(sectionOf(place), i, i.displacement)) return node;
    const Strided& added = frame_->places[place].indexAdded;
    Node reached = node;
    if (!added.boundedBelow())
        reached = graph_.reaching(node, AddressGraph::kAnyBelow, added.boundedAbove() ? added.high : 0,
                                  added.boundedAbove() ? added.stride : 1);
    else if (added.boundedAbove() || added.low < 0)
        reached = graph_.reaching(node, added.low, added.boundedAbove() ? added.high : added.low,
                                  added.boundedAbove() ? added.stride : 0);
    if (whole != nullptr) *whole = reached != node && added.boundedAbove();
    return reached;
}

Value ValueWalk::Walk::readValue(Node node, int64_t displacement, uint32_t stride, size_t place) {
    const AddressGraph::Read read = graph_.read(node, displacement, stride);
    Value value = read.other ? Value::other() : Value{};
    if (read.node != AddressGraph::kNoNode) value = with(value, intern(read.node, place));
    return value;
}

}  // namespace objcheck
