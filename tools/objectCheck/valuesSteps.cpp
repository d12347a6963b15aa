// The walk of each instruction (docs/kernel-object.md, "The model of values": "Instructions
// followed", "Precision rules", "Calls"): moves, pushes and pops, exchanges, conditional moves, lea
// and additions, loads and stores, each by what it does; every other instruction writes a loosened
// address of every address it reads, changed, but where a rule of kNumberRules makes a number; a
// call by its callee's summary (a function outside the object by its declaration), the caller-saved
// registers it may change changed; and where paths join, what both hold.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>
#include <numeric>

namespace objcheck {

// What an instruction the walk does not follow reads: its registers' values and its memory's.
Value ValueWalk::Walk::inputs(size_t place, const State& state) {
    const Instruction& i = at(place);
    Value read{};
    for (int r = 0; r < kRegisters; ++r)
        if ((i.read >> r & 1) != 0 && r != kStackPointer) read = join(read, state.registers[size_t(r)]);
    const Access& named = i.accesses[0];
    if (named.present() && named.has(Access::kRead)) read = join(read, load(place, state, 0));
    return read;
}

// What an instruction writes to its memory operand, where it writes one: a store's register or
// address, a pop's or a string instruction's value, else what it makes of what it reads.
Value ValueWalk::Walk::storedValue(size_t place, const State& state) {
    const Instruction& i = at(place);
    const Operation& op = i.operation;
    uint32_t id = 0;
    switch (op.kind) {
        case Operation::kStore:
            if (op.from >= 0) return held(state, op.from);
            return taken(place, true, id) ? single(id) : Value::other();
        case Operation::kExchange:
            return held(state, op.to);
        case Operation::kPop:
            return op.amount == 8 ? slotValue(state, frame_->places[place].moved) : Value::other();
        default:
            break;
    }
    if (i.stringStore()) {
        const bool filling = i.mnemonic == ZYDIS_MNEMONIC_STOSB || i.mnemonic == ZYDIS_MNEMONIC_STOSW ||
                             i.mnemonic == ZYDIS_MNEMONIC_STOSD || i.mnemonic == ZYDIS_MNEMONIC_STOSQ;
        const Value value = filling ? held(state, 0) : i.accesses[1].present() ? load(place, state, 1) : Value::other();
        return i.accesses[0].bytes == 8 ? value : transformed(value);
    }
    if (op.kind == Operation::kNumber) return numberOf(place, state);
    if (const std::optional<Value> moved = movedInMemory(place, state)) return *moved;
    return transformed(inputs(place, state));
}

// An add, sub, inc or dec of 64 bits of memory, followed as of a register: what it writes is what
// the memory held moved by its number, or with a register added or taken off (a cursor kept in a
// frame slot, `addq $8, (%rsp)`, moves where it moves); none for any other instruction.
std::optional<Value> ValueWalk::Walk::movedInMemory(size_t place, const State& state) {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    if (i.operandSize != 64 || !named.has(Access::kRead) || !named.has(Access::kWritten) || i.accesses[1].present())
        return std::nullopt;
    int64_t number = 0;
    const bool immediate = numberIn(place, number);
    const bool register_ = i.immediate.empty() && i.read != 0 && (i.read & (i.read - 1)) == 0;
    int reg = 0;
    while (register_ && (i.read >> reg & 1) == 0) ++reg;
    switch (i.mnemonic) {
        case ZYDIS_MNEMONIC_INC:
            return moved(load(place, state), 1);
        case ZYDIS_MNEMONIC_DEC:
            return moved(load(place, state), -1);
        case ZYDIS_MNEMONIC_ADD:
            if (immediate) return moved(load(place, state), number);
            if (register_) return sum(load(place, state), 1, held(state, reg), multipleOf(state, reg), 0);
            break;
        case ZYDIS_MNEMONIC_SUB:
            if (immediate) return moved(load(place, state), -number);
            if (register_) return difference(load(place, state), held(state, reg));
            break;
        default:
            break;
    }
    return std::nullopt;
}

// What a rule of kNumberRules makes: a number; of an address an instruction changed first, where
// the rule holds for an address as it is only, a changed address still.
Value ValueWalk::Walk::numberOf(size_t place, const State& state) {
    const Value read = inputs(place, state);
    const NumberRule& rule = kNumberRules[at(place).operation.amount];
    if (rule.plainOnly && (read.flags & Value::kTransformed) != 0) return transformed(read);
    // A page's number: of its addresses, which shifted back up it is again (a hash of one, or
    // a page's number multiplied, is one: what correct code does with a page's number).
    if (rule.form == NumberRule::kShiftBy && read.count > 0) {
        Value page = transformed(read);
        page.flags |= Value::kShifted;
        return page;
    }
    if (rule.form == NumberRule::kMultiplyBy && (read.flags & Value::kShifted) != 0) {
        Value back = transformed(read);
        back.flags = uint8_t(back.flags & ~Value::kShifted);
        return back;
    }
    return Value::other();
}

// A value less another (kNumberRules' kBetween): each address of the first that lies in what
// the second points into (its objects, made from its caller's registers) gives the distance
// between two places, a number; the rest stays near what it was (an address less a number, or
// less another object's address), with the second's addresses negated: a number less an
// address is its negation, which taken off again is the address (there and back). (Less
// addresses negated, they are added: no distance.)
Value ValueWalk::Walk::difference(const Value& to, const Value& from) {
    const bool distances = negatedAddresses(to) == negatedAddresses(from);
    const uint32_t theirs = distances ? from.entries | from.derived : 0;
    Value near{};
    near.flags = to.flags;
    near.derived = (to.entries | to.derived) & ~theirs;
    bool some = ((to.entries | to.derived) & theirs) != 0;
    for (size_t k = 0; k < to.count; ++k) {
        const Node mine = graph_.loosened(refs_[to.refs[k]].node);
        bool found = false;
        for (size_t j = 0; j < from.count && distances && !found; ++j)
            found = graph_.loosened(refs_[from.refs[j]].node) == mine;
        if (found)
            some = true;
        else
            near = with(near, withNode(to.refs[k], mine));
    }
    if (some && near.derived == 0 && near.count == 0) return Value::other();
    Value less = from;
    less.entries = less.derived = 0;
    less.flags = uint8_t(less.flags ^ Value::kNegated);
    return join(near, less.count > 0 ? loosened(less) : Value{});
}

Value ValueWalk::Walk::held(const State& state, int reg) {
    return reg >= 0 && reg < kRegisters && reg != kStackPointer ? state.registers[size_t(reg)] : Value::other();
}

void ValueWalk::Walk::step(size_t place, State& state) {
    if (!state.begun) state = entry_;
    const Instruction& i = at(place);
    if (!i.valid()) return;
    const FramePlace& frame = frame_->places[place];
    const Operation& op = i.operation;
    uint16_t assigned = 0;
    // What the value it writes to a register is a multiple of, by what it reads.
    int multipleTo = kNoRegister;
    const uint32_t multiple = multipleMade(place, state, multipleTo);
    auto assign = [&](int reg, const Value& value) {
        if (reg < 0 || reg >= kRegisters || reg == kStackPointer) return;
        state.registers[size_t(reg)] = value;
        if (reg == multipleTo && multiple > 1)
            state.registers[size_t(reg)].multiple = uint16_t(multiple <= UINT16_MAX ? multiple : 0);
        state.madeAt[size_t(reg)] = uint32_t(place + 1);
        assigned = uint16_t(assigned | 1u << reg);
        const int saved = calleeSaved(reg);
        if (saved >= 0) state.setAt[size_t(saved)] = uint32_t(place + 1);
        dropChoice(state, reg);
    };
    const Access& named = i.accesses[0];
    const bool namedMemory = named.present() && !named.has(Access::kHidden);
    const bool memoryWritten = named.present() && named.has(Access::kWritten) && !named.has(Access::kKept);
    // What it writes to memory, before it changes the registers; a repeated string instruction's
    // count, where %rcx holds a number the walk knows.
    const Value stored = memoryWritten ? storedValue(place, state) : Value{};
    constexpr size_t kCount = 3;  // %rcx, of kArgumentRegisters
    static_assert(kArgumentRegisters[kCount] == 1, "a string instruction counts in %rcx");
    const int64_t count = i.repeatedString() && (state.numbersKnown >> kArgumentRegisters[kCount] & 1) != 0
                              ? int64_t(state.numbers[kCount])
                              : -1;
    // (And where a repeated movs copies from, as %rsi holds it before it moves on.)
    const Value source = count >= 0 && i.accesses[1].present() ? held(state, kSourceIndex) : Value{};
    // A string instruction moves its index registers on by its elements, as many as it runs over.
    const uint8_t element = i.stringElement();
    const int64_t turns = element == 0 ? 0 : !i.writes(1) ? 1 : count;
    // The condition a conditional move or a bool made here reads, before it changes the registers.
    const uint8_t boolMade = boolBytes(place, state);
    const Tested tested = op.kind == Operation::kCopyIf || op.kind == Operation::kLoadIf ? conditionAt(place, state)
                          : boolMade > 0 ? conditionAt(place, state, boolReading(i))
                                      : Tested{};
    const Bool widened = zeroExtended(place, state);
    const Bool bit = maskedBit(place, state);
    uint32_t id = 0;
    switch (op.kind) {
        case Operation::kCopy:
            assign(op.to, held(state, op.from));
            // A copy names its value as the original does, and is chosen as it is.
            state.madeAt[size_t(op.to)] = state.madeAt[size_t(op.from)];
            if (op.from >= 0 && op.from < kRegisters && op.to != op.from) keepChosen(state, op.from, op.to, FrameSlot{});
            break;
        case Operation::kCopyIf:
            keepApart(state, op.to, tested, held(state, op.to), held(state, op.from), assign);
            break;
        case Operation::kLoad:
            assign(op.to, load(place, state));
            // (What conditions chose of the slot, loaded whole: of the register.)
            if (i.mnemonic == ZYDIS_MNEMONIC_MOV && i.operandSize == 64 && !named.has(Access::kIndexed))
                keepChosen(state, Chosen::kInSlot, op.to, frame.accesses[0]);
            break;
        case Operation::kLoadIf:
            keepApart(state, op.to, tested, held(state, op.to), load(place, state), assign);
            break;
        case Operation::kConstant:
            assign(op.to, taken(place, true, id) ? single(id) : Value::other());
            break;
        case Operation::kAdd:
            if (op.from == kInstructionPointer)
                assign(op.to, taken(place, true, id) ? single(id) : Value::other());
            else if (bool whole = false; const Node symbol = takenNode(place, &whole))  // sym(%reg), add $sym
                assign(op.to, withSymbol(place, held(state, op.from), multipleOf(state, op.from), symbol, whole));
            else
                assign(op.to, moved(held(state, op.from), op.amount));
            break;
        case Operation::kSubtract:
            // Of a symbol's address (the immediate relocated): a distance from it.
            assign(op.to, taken(place, true, id) ? difference(bounded(state, op.to), single(id))
                                                 : moved(held(state, op.to), -int64_t(op.amount)));
            break;
        case Operation::kAnd:  // realigned, or bits taken off: within reach of the address still
            assign(op.to, loosened(held(state, op.to)));
            break;
        case Operation::kOffset:
            assign(op.to, offset(place, state));
            break;
        case Operation::kAddMemory:
            // (The number loaded not known: the register's addresses loosened.)
            assign(op.to, sum(held(state, op.to), multipleOf(state, op.to), load(place, state), 1));
            break;
        case Operation::kNegate:
            assign(op.to, negated(bounded(state, op.to)));
            break;
        case Operation::kDifference:
            assign(op.to, op.to == op.from ? Value::other() : difference(bounded(state, op.to), bounded(state, op.from)));
            break;
        case Operation::kNumber:
            assign(op.to, numberOf(place, state));
            break;
        case Operation::kExchange:
            if (op.from >= 0) {
                const Value to = held(state, op.to), from = held(state, op.from);
                const uint32_t toMade = state.madeAt[size_t(op.to)], fromMade = state.madeAt[size_t(op.from)];
                assign(op.to, from);
                assign(op.from, to);
                // Each names its value as the other did.
                state.madeAt[size_t(op.to)] = fromMade;
                state.madeAt[size_t(op.from)] = toMade;
            } else {
                assign(op.to, load(place, state));
            }
            break;
        case Operation::kPush: {
            const Value pushed = op.from >= 0  ? held(state, op.from)
                                 : namedMemory ? load(place, state)
                                 : taken(place, true, id) ? single(id)
                                                          : Value::other();
            write(state, frame.moved, op.amount, op.amount == 8 ? pushed : transformed(pushed));
            break;
        }
        case Operation::kPop:
            if (op.to >= 0) assign(op.to, op.amount == 8 ? slotValue(state, frame.moved) : Value::other());
            break;
        case Operation::kLeave:
            assign(kFramePointer, slotValue(state, frame.moved));
            break;
        case Operation::kEnter:
            write(state, frame.moved, 8, held(state, kFramePointer));
            assign(kFramePointer, Value::other());
            break;
        default:
            break;
    }
    // An address in the frame: a copy of the stack pointer, or an address taken from one (the
    // slot it is, where the stack pointer's walk knows it exactly; else any escaped slot where a
    // callee gives it back). (Chosen of one and another value, it is what the choice of values made.)
    if (op.to >= 0 && op.to < kRegisters && op.to != kStackPointer &&
        ((frame.taken.known() && !frame.taken.elsewhere) || ((op.kind == Operation::kCopy || op.kind == Operation::kAdd ||
                                  op.kind == Operation::kOffset) && op.from == kStackPointer))) {
        Value& copy = state.registers[size_t(op.to)];
        copy.flags |= Value::kFrame | Value::kOther;
        copy.frame = frame.taken.exact() ? frameAddress(frame.taken.epoch, frame.taken.low) : uint16_t(0);
    }
    // A number an argument register holds: a call's count of bytes, as the compiler sets it
    // (mov $N; xor of itself).
    const uint16_t changed = uint16_t(assigned | i.written);
    state.numbersKnown = uint16_t(state.numbersKnown & ~changed);
    if ((does_[place] & kSetsNumber) != 0 && changed == i.written) {
        int64_t number = 0;
        const bool known = i.mnemonic == ZYDIS_MNEMONIC_MOV
                               ? !named.present() && !i.immediate.empty() &&
                                     code_.relocationAt(sectionOf(place), i, i.immediate) == nullptr &&
                                     readImmediate(place, number) && number >= 0 && number <= kCountedBytes
                               : i.read == 0;
        for (size_t k = 0; k < kArgumentRegisters.size() && known; ++k)
            if (changed == 1u << kArgumentRegisters[k]) {
                state.numbersKnown = uint16_t(state.numbersKnown | changed);
                state.numbers[k] = uint16_t(number);
            }
    }
    // What it writes may be what was loaded through a pointer where it reads memory through a
    // register, or a register that may hold such: as it was loaded where a load of 64 bits from
    // outside the frame gave it, or a copy of one as loaded. (Of a frame slot, a value it is
    // known to hold is not what was loaded: a spilled argument.)
    const uint8_t does = does_[place];
    const bool loads = ((does & kLoads) != 0 && ((does & kReloads) == 0 || (held(state, op.to).flags & Value::kOther) != 0)) ||
                       (state.loaded & i.read) != 0;
    const uint32_t both = changed | uint32_t(changed) << kMovedLoaded;
    const bool asLoaded = (does & kLoadsWhole) != 0 || (op.kind == Operation::kCopy && op.from >= 0 && loadedAsIs(state, op.from));
    state.loaded = (state.loaded & ~both) | (loads ? asLoaded ? changed : both : 0u);
    if (callsOut(place)) call(place, state, assigned);
    // What else it writes, by what it reads.
    for (int r = kSourceIndex; r <= kDestinationIndex && element != 0; ++r)
        if ((i.stringIndices() >> r & 1) != 0 && (assigned >> r & 1) == 0) {
            const Value index = held(state, r);
            assign(r, turns >= 0 ? moved(index, turns * element) : strided(index, 0, element));
        }
    if ((i.written & ~assigned) != 0) {
        Value made = op.kind == Operation::kNumber ? numberOf(place, state) : transformed(inputs(place, state));
        // A page's number shifted back up by a page or more: an address again.
        int64_t by = 0;
        if (i.mnemonic == ZYDIS_MNEMONIC_SHL && readImmediate(place, by) &&
            (by & 63) >= 12)
            made.flags = uint8_t(made.flags & ~Value::kShifted);
        for (int r = 0; r < kRegisters; ++r)
            if (i.writes(r) && (assigned >> r & 1) == 0) assign(r, made);
        // One value, one name: of the registers it wrote (a division's two), the first is named
        // by the place, the others by none.
        bool first = true;
        for (size_t r = 0; r < kRegisters && (i.written & (i.written - 1)) != 0; ++r)
            if (state.madeAt[r] == place + 1 && !std::exchange(first, false)) state.madeAt[r] = kMadeOnPaths;
    }
    // A copy of a register's low half, or a zero extension of its low 8 or 16 bits (but of a
    // bool's, named as a bool): what a condition names it by, as such.
    const unsigned low = i.mnemonic == ZYDIS_MNEMONIC_MOV && i.operandSize == 32 ? 32
                         : i.mnemonic == ZYDIS_MNEMONIC_MOVZX && widened.key == 0 ? zeroExtendedFrom(place)
                                                                                 : 0;
    if (low != 0 && low < 64 && !i.highByte && !named.present() && i.immediate.empty() && i.read != 0 &&
        (i.read & (i.read - 1)) == 0 && i.written != 0 && (i.written & (i.written - 1)) == 0) {
        int from = 0, to = 0;
        while ((i.read >> from & 1) == 0) ++from;
        while ((i.written >> to & 1) == 0) ++to;
        state.madeAt[size_t(to)] = lowOf(state.madeAt[size_t(from)], low);
    }
    // A load of a value kept in a slot by name: that value (of its low bytes, zero-extended: those;
    // a load of 8 or 16 bits leaves the register's bits above them as they were, and names none).
    if (((i.mnemonic == ZYDIS_MNEMONIC_MOV && i.operandSize >= 32) || i.mnemonic == ZYDIS_MNEMONIC_MOVZX) && !i.highByte &&
        named.present() && !named.has(Access::kWritten) && i.written != 0 && (i.written & (i.written - 1)) == 0) {
        int to = 0;
        while ((i.written >> to & 1) == 0) ++to;
        if (const uint32_t name = spilledName(place, state, 8u * named.bytes); name != 0) state.madeAt[size_t(to)] = name;
    }
    // What was said of a value this place made before (a loop's last turn) holds no more.
    if (named_[place] != 0) forgetMade(state, uint32_t(place + 1));
    // A bool made here: in its register, or in the slot it is set into (once the store let go
    // what the slot held).
    const bool madeBool = tested.key != 0 && boolMade > 0;
    if (madeBool && !named.present())
        keepBool(state, Bool{tested.key, tested.of, uint32_t(place + 1), boolMade, uint8_t(wayOf(tested, true))});
    if (widened.key != 0) keepBool(state, widened);
    if (bit.key != 0) keepBool(state, bit);
    // (Kept once the store let go what the slot held.)
    Bool moved = spilled(place, state);
    if (madeBool && named.present())
        moved = Bool{tested.key, tested.of, 0, boolMade, uint8_t(wayOf(tested, true)), frame.accesses[0]};
    if (memoryWritten && op.kind == Operation::kStore && op.from >= 0 && op.from < kRegisters &&
        state.registers[size_t(op.from)].frame != 0 && !frame.reaches[0].known() &&
        !frame.storesCopy)
        mayKeepLost_ = true;
    if (memoryWritten) store(place, state, stored, count, source);
    if (memoryWritten) {
        keepSpill(place, state);
        if (op.kind == Operation::kStore && i.mnemonic == ZYDIS_MNEMONIC_MOV && i.operandSize == 64 && !named.has(Access::kIndexed) && op.from >= 0 &&
            op.from < kRegisters)
            keepChosen(state, op.from, Chosen::kInSlot, frame.accesses[0]);
    }
    if (moved.key != 0) keepBool(state, moved);
}

// An address of a symbol plus a register (sym(%reg), add $sym, %reg) that is a multiple of
// `multiple`: where the register holds addresses negated, their distance from it; else the
// symbol strided at the multiple (as it is where it is `whole`: each place the register makes),
// and the register an offset into it (or the symbol one into the register: loosened).
Value ValueWalk::Walk::withSymbol(size_t place, const Value& added, uint32_t multiple, Node symbol, bool whole) {
    if (negatedAddresses(added)) return difference(single(intern(symbol, place)), negated(added));
    const uint32_t at = intern(whole ? symbol : graph_.strided(symbol, 0, multiple), place);
    return added.plain() ? single(at) : with(loosened(added), at);
}

// What an addition the walk knows only as a sum makes (add of a register, lea with an index,
// inc, dec, or, xor of a number): the base and the index added whole each moved by the rest,
// strided where that is a multiple known on every path (a table's entry by its index: lea
// (%rdx,%rax,8) of an index tripled, add %rsi, %rax of one shifted), loosened else (a number
// not known: inc, or, xor); an address and another negated, their distance; a symbol's address
// besides, strided at what its registers are multiples of together, and each register an
// offset into it.
Value ValueWalk::Walk::offset(size_t place, const State& state) {
    const Instruction& i = at(place);
    const Operation& op = i.operation;
    const bool lea = i.mnemonic == ZYDIS_MNEMONIC_LEA;
    const bool based = op.from >= 0 && op.from < kRegisters && op.from != kStackPointer;
    const Value base = held(state, op.from), added = op.index >= 0 ? held(state, op.index) : Value{};
    bool whole = false;
    const Node symbol = takenNode(place, &whole);
    // What the index adds a multiple of: added whole, or scaled (lea's, decoded where it
    // matters); a number not known (inc, dec, or, xor).
    int index = op.index;
    uint32_t scale = 1;
    if (op.index < 0 && lea && (base.count > 0 || symbol != AddressGraph::kNoNode)) {
        const Decoded& made = decoded(place);
        if (made.index >= 0 && made.index < kRegisters && made.index != kStackPointer) {
            index = made.index;
            scale = made.scale;
        }
    }
    const uint32_t indexMultiple = index >= 0 ? product(scale, multipleOf(state, index)) : 1;
    if (symbol != AddressGraph::kNoNode) {
        // (One register as base and index: clang's lea kzOps(%rax,%rax,2) of an index shifted
        // by 3, every 24 bytes.)
        const uint32_t multiple = !based ? indexMultiple : index >= 0 ? summedMultiple(state, op.from, index, scale) : 1;
        return with(join(loosened(base), loosened(added)), intern(whole ? symbol : graph_.strided(symbol, 0, multiple), place));
    }
    // (An address negated added to one the comparisons on the way bound within an object: their
    // distance.)
    if (op.index >= 0 && negatedAddresses(base) != negatedAddresses(added))
        return sum(negatedAddresses(base) ? base : bounded(state, op.from), 1,
                   negatedAddresses(added) ? added : bounded(state, op.index), 1);
    return sum(base, based ? multipleOf(state, op.from) : 1, added, indexMultiple, lea ? i.displacementValue : 0);
}

// What an instruction writes to its memory: a frame slot's, a local array's, anything of an
// epoch, or through a pointer.
void ValueWalk::Walk::store(size_t place, State& state, const Value& stored, int64_t count, const Value& source) {
    const Instruction& i = at(place);
    const FramePlace& frame = frame_->places[place];
    const int64_t bytes = i.accesses[0].bytes > 0 ? i.accesses[0].bytes : 8;
    if (copiedSlots(place, state, count, source, stored)) return;
    if (frame.accesses[0].known()) {
        write(state, frame.accesses[0], bytes, stored);
    } else if (frame.reaches[0].known()) {
        spread(state, frame.reaches[0], bytes, stored);
    } else if (const Value* through = intoFrame(place, state)) {
        // Into the frame, where the stack pointer's walk does not say: a slot whose address
        // escaped may be where it went (one a callee gave back); through a kept address (one a
        // load gave back), the slot at its offset from each.
        const Access& named = i.accesses[0];
        const bool exact = named.base >= 0 && named.base < kRegisters && through == &state.registers[size_t(named.base)] &&
                           !named.has(Access::kHidden) && !named.has(Access::kIndexed);
        frameWrite(state, exact ? through->frame : uint16_t(0), i.displacementValue, bytes, stored);
    }
}

// A repeated movs or stos of whole slots into the frame by a count the walk knows (`count`, of %rcx
// set as a number before it; else -1): each slot it covers holds what a stos stores (`stored`), or
// what a movs's source's 8 bytes held, from anywhere (`source`, what %rsi held): from the frame
// apart (GCC's -Os copies a structure passed by value into the stack arguments so: mov $8, %ecx;
// rep movsl) or from outside it (a local array's initialiser copied from its image among the
// constants: mov $.rodata+X, %rsi; rep movsl, each slot the pointer the image holds there);
// whether it did.
bool ValueWalk::Walk::copiedSlots(size_t place, State& state, int64_t count, const Value& source, const Value& stored) {
    const Instruction& i = at(place);
    if (count < 0) return false;
    const FramePlace& frame = frame_->places[place];
    const FrameRange &to = frame.reaches[0], &from = frame.reaches[1];
    const int64_t element = i.accesses[0].bytes, bytes = count * element;
    // (Each from its first element, exactly: the elements up from it, as many as counted.)
    auto exactly = [&](const FrameRange& range) {
        return range.known() && range.epoch != FramePlace::kAnyEpoch && !range.elsewhere &&
               range.low == range.high - (count - 1) * element;
    };
    if (count == 0 || bytes % 8 != 0 || bytes > int64_t(kKeptSlots) * 8 || !exactly(to)) return false;
    std::array<Value, kKeptSlots> copied;
    if (!i.accesses[1].present()) {
        // (A fill, rep stos: each slot what it stores.)
        copied.fill(stored);
    } else if (from.known()) {
        if (!exactly(from) || to.epoch != from.epoch || std::abs(to.high - from.high) < bytes) return false;
        for (int64_t k = 0; k < bytes / 8; ++k) copied[size_t(k)] = slotValue(state, FrameSlot{from.epoch, from.high - 8 * k});
    } else if (!copiedFrom(place, source, bytes, copied)) {
        return false;
    }
    for (int64_t k = 0; k < bytes / 8; ++k) write(state, FrameSlot{to.epoch, to.high - 8 * k}, 8, copied[size_t(k)]);
    return true;
}

// What each 8 bytes of `bytes` from a string copy's source outside the frame hold (the addresses
// `source` holds read there exactly, as a load of them gives); false where the walk does not tell
// them apart: a frame address it lost, or an image of constants whose pointers do not lie whole
// within the 8 bytes one by one.
bool ValueWalk::Walk::copiedFrom(size_t place, const Value& source, int64_t bytes, std::array<Value, kKeptSlots>& copied) {
    if ((source.flags & Value::kFrame) != 0) return false;
    const bool other = source.entries != 0 || source.derived != 0 || (source.flags & Value::kOther) != 0 ||
                       source.addresses() != source.count;
    // (Only constants: no address a load from memory may give, kept.)
    bool constants = !other && source.count > 0;
    for (size_t a = 0; a < source.addresses(); ++a) {
        const Node node = refs_[source.refs[a]].node;
        if (!graph_.isPoint(node) || graph_.pointOf(node).memory != AddressGraph::Memory::kConstant) {
            constants = false;
            continue;
        }
        const AddressGraph::Point& point = graph_.pointOf(node);
        if (!point.exact) continue;
        const int64_t start = point.offset;
        const auto [first, last] = object_.relocationsIn(point.section, uint64_t(std::max<int64_t>(start - 7, 0)),
                                                         uint64_t(start + bytes));
        for (const Relocation* r = first; r != last; ++r)
            if (int64_t(r->offset) < start || (int64_t(r->offset) - start) % 8 != 0) return false;
    }
    for (int64_t k = 0; k < bytes / 8; ++k) {
        Value value = other ? Value::other() : Value{};
        for (size_t a = 0; a < source.addresses(); ++a)
            value = join(value, readValue(refs_[source.refs[a]].node, 8 * k, 0, place));
        if (keptInMemory_ && !constants) value = join(value, keptValue(true));
        copied[size_t(k)] = value;
    }
    return true;
}

bool ValueWalk::Walk::readImmediate(size_t place, int64_t& value) const {
    const std::optional<uint64_t> bits = code_.immediateBits(sectionOf(place), at(place));
    if (bits) value = int64_t(*bits);
    return bits.has_value();
}

// An immediate no relocation writes, a number, as the instruction takes it (sign-extended but for a
// whole 8 bytes); whether there is one.
bool ValueWalk::Walk::numberIn(size_t place, int64_t& value) const {
    const Instruction& i = at(place);
    if (i.immediate.empty() || code_.relocationAt(sectionOf(place), i, i.immediate) != nullptr || !readImmediate(place, value))
        return false;
    value = signExtended(uint64_t(value), i.immediate.size);
    return true;
}

// The address in the frame that the stack pointer's walk does not place a memory operand goes
// through (a copy of the stack pointer a callee gave back, say): its register's value, null for
// none.
const Value* ValueWalk::Walk::intoFrame(size_t place, const State& state) const {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    if (named.has(Access::kSegmented)) return nullptr;
    for (const int reg : {int(named.base), named.has(Access::kHidden) ? kNoRegister : int(i.addedIndex)})
        if (reg >= 0 && reg < kRegisters && (state.registers[size_t(reg)].flags & Value::kFrame) != 0)
            return &state.registers[size_t(reg)];
    return nullptr;
}

// A call or a tail call: what the callee returns and writes, by its summary; the registers it
// may change changed.
void ValueWalk::Walk::call(size_t place, State& state, uint16_t& assigned) {
    const Instruction& i = at(place);
    const FramePlace& frame = frame_->places[place];
    const Destination to = destination(i);
    const size_t callee = calleeOf(to);
    const Outside& outside = this->outside(to);
    // What it returns, and what it may write through each argument.
    Value result = Value::other();
    std::array<Value, kArguments> written{};
    // Where a copy's source may point on the stack, and whether the count of bytes a copy or a fill
    // is given is a number the walk knows.
    const FrameRange& source = frame.arguments[1];
    const bool countKnown =
        outside.countIn >= 0 && (state.numbersKnown >> kArgumentRegisters[size_t(outside.countIn)] & 1) != 0;
    // The arguments it is given (its stack arguments where it takes them: a callee of the object
    // walked), those that are frame addresses, and of those the ones the stack pointer's walk does
    // not place (one a load or a callee gave back; a stack argument's, by the value its slot holds),
    // a bit each.
    const size_t arguments = argumentsOf(callee);
    const bool stacked = arguments == kArguments;
    std::array<Value, kArguments> givens;
    uint16_t framed = 0, lost = 0;
    for (size_t k = 0; k < arguments; ++k) {
        givens[k] = given(place, state, k);
        const bool placed = k < kArgumentRegisters.size() && frame.arguments[k].known();
        const bool address = (givens[k].flags & Value::kFrame) != 0;
        framed = uint16_t(framed | (placed || address ? 1u << k : 0u));
        lost = uint16_t(lost | (!placed && address ? 1u << k : 0u));
        mayKeepLost_ = mayKeepLost_ || (!placed && givens[k].frame != 0 && callee != kNone);
    }
    // What its stack arguments' slots hold where it leaves, as the function's slots hold them.
    std::array<Value, kStackArguments> left;
    for (size_t k = 0; k < kStackArguments && stacked; ++k) left[k] = instantiate(summaries_[callee].left[k], place, state);
    if (callee != kNone && summaries_[callee].walked) {
        const Effects& summary = summaries_[callee];
        result = instantiate(summary.returned, place, state);
        // What it writes through an argument that it loaded from memory may be an address the
        // function keeps there.
        const Value kept = keptReachable_ && summary.writesLoaded != 0 ? keptValue(false) : Value{};
        for (size_t k = 0; k < arguments; ++k) {
            written[k] = instantiate(summary.written[k], place, state);
            if ((summary.writesLoaded >> k & 1) != 0) written[k] = join(written[k], kept);
        }
        // At an offset from a slot given exactly: that slot may hold it since, but above the
        // frame's top (a larger object's field the callee writes on a path its caller does not
        // take) or over a saved register's slot (no local object's), where it writes as at an
        // offset not known; given a saved register's slot itself, the slots the write covers. From
        // an address the walk knows less exactly, any slot each offset it may point to reaches.
        std::array<int8_t, kArgumentRegisters.size()> givenSaved;
        givenSaved.fill(-1);
        for (const WrittenAt& at : summary.writtenAt) {
            Value value = instantiate(at.value, place, state);
            if ((summary.writesLoaded >> at.argument & 1) != 0) value = join(value, kept);
            const FrameRange given = at.argument < kArgumentRegisters.size() ? frame.arguments[at.argument] : FrameRange{};
            const uint16_t through = givens[at.argument].frame;
            if ((lost >> at.argument & 1) != 0 && through != 0) {
                frameWrite(state, through, at.offset, at.bytes, value);
                continue;
            }
            if (!given.known()) {
                written[at.argument] = join(written[at.argument], value);
                continue;
            }
            if (!given.exact()) {
                FrameRange moved = given;
                moved.low = given.low - at.offset;
                moved.high = given.high == FrameRange::kBottom ? given.high : given.high - at.offset;
                loosenMoved(state, moved, at.bytes, value);
                spread(state, moved, at.bytes, value);
                continue;
            }
            const FrameSlot slot{given.epoch, given.low - at.offset};
            loosenMoved(state, FrameRange{slot.epoch, slot.offset, slot.offset, 0, false}, at.bytes, value);
            if (givenSaved[at.argument] < 0) givenSaved[at.argument] = savedUnder(state, given.slot(), 1) != 0;
            const bool saved = givenSaved[at.argument] > 0;
            if (!saved && (slot.offset - at.bytes + 1 < FrameRange::topAbove(slot.epoch, given.low) ||
                           savedUnder(state, slot, at.bytes) != 0)) {
                written[at.argument] = join(written[at.argument], value);
                continue;
            }
            callWrites(state, place, slot, at.bytes, value, false);
        }
    } else if (callee != kNone) {
        // Not walked yet (a cycle of calls): anything it was given, and what it returns or
        // writes, known once it is walked.
        Value given{};
        for (const int reg : kArgumentRegisters) given = join(given, loosened(state.registers[size_t(reg)]));
        result = join(with(Value::other(), intern(graph_.returned(callee), place)), given);
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
            written[k] = join(with(Value::other(), intern(graph_.written(callee, k), place)), given);
    } else if (outside.named) {
        // What it copies from: whatever its arguments point to.
        Value copied = Value::other();
        if (!outside.fills)
            for (const int reg : kArgumentRegisters) {
                const Value& given = state.registers[size_t(reg)];
                for (size_t a = 0; a < given.addresses(); ++a)
                    copied = join(copied, readValue(refs_[given.refs[a]].node, 0, 1, place));
            }
        // From the frame by a count not known: what any slot from the deepest the source may point
        // to up holds (by a count known, below: its bytes alone).
        if (outside.copies && !countKnown && source.known())
            copied = join(copied, region(state, upFrom(source.epoch, source.high), 1));
        const int writes = outside.writes;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
            if ((writes >> k & 1) != 0) written[k] = copied;
        if (outside.returnsDestination) result = loosened(state.registers[size_t(kArgumentRegisters[0])]);
    }
    // Through a slot given, what a function outside writes of a size known: exactly its bytes
    // (a copy or a fill of a count of bytes it is given, surely; an out-value of its declared
    // type); of a size not known, at least the slot given, where that is a saved register's.
    for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
        const FrameRange& given = frame.arguments[k];
        if (!given.known() || written[k] == Value{}) continue;
        const bool counted = int(k) == outside.counted && countKnown;
        const int64_t bytes = counted ? state.numbers[size_t(outside.countIn)] : outside.bytes[k];
        if (bytes > 0 && bytes <= kCountedBytes) {
            // (From a frame address the walk knows less exactly, from or into: any slot each offset
            // it may point to reaches.)
            const bool copied = counted && outside.copies && source.known();
            const Value value = copied ? region(state, source, bytes) : written[k];
            loosenMoved(state, given, bytes, value);
            if (!given.exact())
                spread(state, given, bytes, value);
            else
                callWrites(state, place, given.slot(), bytes, value, counted && (outside.fills || outside.copies));
        } else if (!counted && given.exact() && savedUnder(state, given.slot(), 1) != 0) {
            callWrites(state, place, given.slot(), 1, written[k], false);
        }
    }
    // A slot given to it may hold what it writes through the argument: anywhere in the frame from
    // the deepest the argument may point to up.
    // (Where it writes numbers alone too, what is kept of a slot there is let go, a bool, a value
    // by name or a choice; and of any slot whose address escaped, which it may have been given
    // another way.)
    const bool ofSlots = keepsOfSlots(state);
    if (ofSlots) spreadEscaped(state, Value::other());
    for (size_t k = 0; k < arguments; ++k) {
        if (!written[k].kept() && !ofSlots) continue;
        if (k < kArgumentRegisters.size() && frame.arguments[k].known()) {
            const FrameRange reach = upFrom(frame.arguments[k].epoch, frame.arguments[k].high);
            loosenMoved(state, reach, 1, written[k]);
            spread(state, reach, 1, written[k]);
        } else if ((lost >> k & 1) != 0) {  // (through a frame address the walk lost, or a stack argument's)
            frameWrite(state, givens[k].frame, 0, 0, written[k]);
        }
    }
    // What it writes through pointers it loaded from memory lands where the function keeps
    // addresses of its frame there: at its offset from each kept address (a callee of the
    // object by its summary; one not walked yet, anywhere in each kept object).
    if (keptReachable_ && callee != kNone) {
        const Effects& summary = summaries_[callee];
        if (summary.walked) {
            for (const WrittenAt& at : summary.writtenLoadedAt)
                if (!at.value.plain()) frameWrite(state, keptMove(0), at.offset, at.bytes, instantiate(at.value, place, state));
            if (!summary.written[kThroughLoaded].plain())
                frameWrite(state, keptMove(0), 0, 0, instantiate(summary.written[kThroughLoaded], place, state));
        } else {
            frameWrite(state, keptMove(0), 0, 0, with(Value::other(), intern(graph_.written(callee, kThroughLoaded), place)));
        }
    }
    // Its stack arguments' slots are the function's from the stack pointer up: they hold what it
    // left there.
    for (size_t k = 0; k < kStackArguments && stacked; ++k) {
        const FrameSlot slot = stackArgument(place, kArgumentRegisters.size() + k);
        if (left[k] != givens[kArgumentRegisters.size() + k]) write(state, slot, 8, left[k]);
    }
    // What a callee returns may be an address of this frame, whether or not its summary names
    // it: where the function keeps one where a callee may give it back, what a callee of the
    // object may have loaded (by its summary; exactly as loaded, the kept address itself); where
    // it keeps one in memory, whatever another returns; given one, what a function outside the
    // object (but the compiler's builtins, which keep nothing) or one through a pointer returns.
    const Effects* summary = callee != kNone && summaries_[callee].walked ? &summaries_[callee] : nullptr;
    const bool givenOutside = callee == kNone && (!outside.named || outside.keeps) && framed != 0;
    // (A callee's result may be what it loaded through a pointer where its summary says so; one
    // not walked yet, or called through a pointer, anything.)
    const bool resultLoaded = summary != nullptr ? summary->returnsLoaded : callee != kNone || !outside.named;
    const bool resultMoved = summary == nullptr || summary->returnsMoved;
    if ((keptReachable_ && callee != kNone && resultLoaded) || (keptInMemory_ && callee == kNone))
        result = join(result, keptValue(!resultMoved && !givenOutside));
    if (givenOutside) result = join(result, keptValue(false));
    const uint16_t changed = uint16_t(clobbered(callee) | 1u << kResultRegister);
    state.loaded = (state.loaded & ~(changed | uint32_t(changed) << kMovedLoaded)) |
                   (resultLoaded ? 1u << kResultRegister : 0u) | (resultLoaded && resultMoved ? 1u << (kResultRegister + kMovedLoaded) : 0u);
    // (The result named by the place; the others by none: one value, one name.)
    for (int r = 0; r < kRegisters; ++r)
        if ((changed >> r & 1) != 0) {
            state.registers[size_t(r)] = r == kResultRegister ? result : Value::other();
            state.madeAt[size_t(r)] = r == kResultRegister ? uint32_t(place + 1) : kMadeOnPaths;
            assigned = uint16_t(assigned | 1u << r);
            dropChoice(state, r);
        }
    state.numbersKnown = uint16_t(state.numbersKnown & ~changed);
}

// Where a call or tail call goes; the callee (a flow's index), kNone for one outside the object
// or through a pointer.
// A call, or a tail call (a jump that leaves the function, no return).
bool ValueWalk::Walk::callsOut(size_t place) const {
    return at(place).flow == Flow::kCall || (flow_->leaves(place) && !isReturn(context_, at(place)));
}

Destination ValueWalk::Walk::destination(const Instruction& i) const {
    return destinationOf(context_, figures_, flows_.functions()[function_].front(), i);
}

// The flow index of a function of Code::functions() (its owner's).
size_t ValueWalk::Walk::flowIndex(size_t function) const {
    const FlowPlaces* flow = &flows_.flowOf(function);
    return size_t(flow - &flows_.flow(0));
}

// What a callee's summary value is in its caller at a call: its addresses, and the caller's
// registers' values for its entries, and the slots it gives the stack arguments from for those
// (moved for derived ones).
Value ValueWalk::Walk::instantiate(const Value& summarized, size_t place, const State& state) {
    Value value{};
    value.flags = summarized.flags;
    value.count = summarized.count;
    value.refs = summarized.refs;
    // (Each input it names, in order.)
    for (uint32_t inputs = summarized.entries | summarized.derived; inputs != 0; inputs &= inputs - 1) {
        const int input = __builtin_ctz(inputs);
        const Value given = input < kFirstStackInput ? held(state, input)
                                                     : this->given(place, state, kArgumentRegisters.size() + size_t(input - kFirstStackInput));
        if ((summarized.entries >> input & 1) != 0) value = join(value, given);
        if ((summarized.derived >> input & 1) != 0) value = join(value, loosened(given));
    }
    return value;
}

// The slot a call or tail call gives a stack argument from (none where the stack pointer's walk
// does not know the stack there).
FrameSlot ValueWalk::Walk::stackArgument(size_t place, size_t argument) const {
    const FrameSlot& first = frame_->places[place].stackArguments;
    if (!first.known()) return first;
    return FrameSlot{first.epoch, first.offset - 8 * int64_t(argument - kArgumentRegisters.size())};
}

// What a call gives an argument: its register's value, or its slot's.
Value ValueWalk::Walk::given(size_t place, const State& state, size_t argument) {
    if (argument < kArgumentRegisters.size()) return state.registers[size_t(kArgumentRegisters[argument])];
    return slotValue(state, stackArgument(place, argument));
}

const ValueWalk::Walk::Outside& ValueWalk::Walk::outside(const Destination& to) {
    static const Outside none;
    if (to.kind != Destination::kOutside || to.symbol == 0) return none;
    if (outside_.empty()) outside_.resize(object_.symbols.size());
    std::optional<Outside>& known = outside_[to.symbol];
    if (!known) {
        const std::string& name = object_.symbols[to.symbol].name;
        const KernelLayerFunction* layer = kernelLayerFunction(name);
        const Builtin* one = builtin(name);
        Outside found;
        found.named = !name.empty();
        found.writes = uint8_t(layer != nullptr ? layer->written.registers : one != nullptr ? 1 : 0);
        found.fills = one != nullptr && one->kind == Builtin::kFill;
        found.copies = one != nullptr && one->kind == Builtin::kCopy;
        found.returnsDestination = one != nullptr && layer == nullptr;
        found.keeps = found.named && !found.returnsDestination;
        if (layer != nullptr) {
            std::copy(layer->written.bytes.begin(), layer->written.bytes.end(), found.bytes.begin());
            found.counted = layer->written.counted;
            found.countIn = layer->written.countIn;
        } else if (found.fills || found.copies) {
            found.counted = 0;  // their destination, by the count in %rdx
            found.countIn = 2;
        }
        known = found;
    }
    return *known;
}

// Where paths join: every path's candidates, each callee-saved register's writer taken from
// the path that changed it; at a loop's head, the caller's values carried around it.
bool ValueWalk::Walk::merge(size_t to, State& into, const State& from, size_t by, bool visited) {
    // Where one path reaches a place, it holds what that path brings, but where it keeps changing:
    // a loop's values carried round it are joined there, and grow to an end.
    if (!flow_->landed(to) && by + 1 == to && into.begun && replaced_[to] < kReplaced) {
        if (into == from) return false;
        ++replaced_[to];
        into = from;
        return true;
    }
    // A walk's first place holds the values at entry (a loop back to the function's start).
    if (!into.begun) into = entry_;
    // The registers whose caller's values keep growing here (carried from register to register
    // around a loop): after kRotating growths, each may hold what any of them holds.
    uint16_t rotating = 0;
    Value carried{};
    for (size_t r = 0; r < into.registers.size() && visited; ++r) {
        const Value& mine = into.registers[r];
        const Value& theirs = from.registers[r];
        uint8_t& grown = grown_[to * kRegisters + r];
        if (grown == 0 && mine == theirs) continue;
        if ((theirs.entries & ~mine.entries) != 0 || (theirs.derived & ~mine.derived) != 0 ||
            (theirs.flags & ~mine.flags) != 0)
            grown = uint8_t(std::min<int>(grown + 1, UINT8_MAX));
        if (grown < kRotating) continue;
        rotating = uint16_t(rotating | 1u << r);
        carried.entries |= mine.entries | theirs.entries;
        carried.derived |= mine.derived | theirs.derived;
        carried.flags = uint8_t(carried.flags | mine.flags | theirs.flags);
    }
    // (What a join keeps apart by conditions, made of the states as they came.)
    // Made anew at each join, they need not grow as the values do: where they keep changing round
    // a loop (its paths taking a condition's ways in turn), what did not grow stays joined, as the
    // values are sound without it.
    Choices choices;
    choose(into, from, choices);
    bool changed = false;
    // (A step back to the head of a loop whose turns are bounded: its cursors' turns bound them.)
    cursorLoop_ = closesLoop(by, to) ? loopAt(to) : SIZE_MAX;
    for (size_t r = 0; r < into.registers.size(); ++r) {
        cursorReg_ = int(r);
        // (Made on each path elsewhere: a value no condition names.)
        if (into.madeAt[r] != from.madeAt[r] && into.madeAt[r] != kMadeOnPaths) {
            into.madeAt[r] = kMadeOnPaths;
            changed = true;
        }
        if (into.registers[r] == from.registers[r] && (rotating >> r & 1) == 0) continue;
        Value both = chosen(into.registers[r], from.registers[r]);
        if ((rotating >> r & 1) != 0) {
            both.entries |= carried.entries;
            both.derived |= carried.derived;
            both.flags = uint8_t(both.flags | carried.flags);
        }
        if (both == into.registers[r]) continue;
        const int saved = calleeSaved(int(r));
        if (saved >= 0 && (into.setAt[size_t(saved)] == 0 || into.registers[r].callers(int(r))))
            into.setAt[size_t(saved)] = from.setAt[size_t(saved)];
        into.registers[r] = both;
        changed = true;
    }
    cursorLoop_ = SIZE_MAX;
    cursorReg_ = kNoRegister;
    if ((from.loaded & ~into.loaded) != 0) {
        into.loaded = into.loaded | from.loaded;
        changed = true;
    }
    for (size_t k = 0; k < kArgumentRegisters.size() && into.numbersKnown != 0; ++k) {
        const uint16_t bit = uint16_t(1u << kArgumentRegisters[k]);
        if ((into.numbersKnown & bit) != 0 && ((from.numbersKnown & bit) == 0 || from.numbers[k] != into.numbers[k]))
            into.numbersKnown = uint16_t(into.numbersKnown & ~bit);
    }
    for (size_t k = 0; k < from.forgottenCount; ++k) {
        const Forgotten& range = from.forgotten[k];
        if (summarize(into, range.value, range.epoch, range.offsets, range.bytes)) changed = true;
    }
    // (Most often both keep the same slots in the same order: each is the other's.)
    bool same = into.slotCount == from.slotCount;
    for (size_t k = 0; k < into.slotCount && same; ++k)
        same = into.slots[k].epoch == from.slots[k].epoch && into.slots[k].offset == from.slots[k].offset &&
               into.slots[k].bytes == from.slots[k].bytes;
    for (size_t k = 0; k < into.slotCount; ++k) {
        const Slot& slot = into.slots[k];
        if (same && slot.value == from.slots[k].value) continue;
        const Value theirs = same                ? from.slots[k].value
                             : slot.bytes == 8 ? slotValue(from, FrameSlot{slot.epoch, slot.offset})
                                               : Value::other();
        Value both = chosen(slot.value, theirs);
        if (both == into.slots[k].value) continue;
        into.slots[k].value = both;
        changed = true;
    }
    for (size_t k = 0; k < from.slotCount && !same; ++k) {
        const Slot& slot = from.slots[k];
        bool known = false;
        for (size_t j = 0; j < into.slotCount && !known; ++j)
            known = into.slots[j].epoch == slot.epoch && into.slots[j].offset == slot.offset && into.slots[j].bytes == slot.bytes;
        if (known || (into.slotCount == kKeptSlots && forgettable(slot.value))) continue;
        const Value mine = slot.bytes == 8 ? slotValue(into, FrameSlot{slot.epoch, slot.offset}) : Value::other();
        keep(into, {slot.epoch, slot.offset, slot.bytes, join(mine, slot.value)});
        changed = true;
    }
    // (Where paths join, a path round a loop met here again, not one met first, may change what is
    // kept apart for the last time: a place one path reaches changes as the place before it did.)
    const bool again = visited && closesLoop(by, to) && !merged_.insert(uint64_t(to) << 32 | by).second;
    return mergeChoices(to, into, from, choices, again) || changed;
}

}  // namespace objcheck
