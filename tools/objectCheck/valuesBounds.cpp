// A value compared with an object's ends (docs/kernel-object.md, "The model of values": "A value
// compared with an object's ends"): where a conditional jump goes on after an unsigned comparison at
// 64 bits of a value with an address of the object's own, the end of that object it puts the value
// at or within, kept by the value's name; a value a path bounded by both ends of one object is an
// address within it, as the distance rule and a store read it. And the strided points a register
// holds (a loop's cursor) narrowed by such a comparison, equal or not or in an order.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>

namespace objcheck {

// The register a comparison at 64 bits (`setter`, its flags read at `from`) compares with an
// address of the object's own (a relocated immediate, cmp $kzKey, %rdi; or a register holding
// exactly one, clang's mov $kzKey, %rax; cmp %rax, %rdi), either way round: that address, whether
// the register is the first (the flags are the first less the second), and the registers written
// between the two; kNoRegister for none.
int ValueWalk::Walk::comparedWith(size_t setter, size_t from, const State& state, Node& address, bool& valueFirst,
                                  uint16_t& between) {
    const Instruction& i = at(setter);
    if (i.mnemonic != ZYDIS_MNEMONIC_CMP || i.operandSize != 64 || i.accesses[0].present() || i.read == 0 ||
        ((i.read | i.written) >> kStackPointer & 1) != 0)
        return kNoRegister;
    between = 0;
    for (size_t p = setter + 1; p < from; ++p) between = uint16_t(between | at(p).written);
    int value = kNoRegister;
    valueFirst = true;
    address = AddressGraph::kNoNode;
    if ((i.read & (i.read - 1)) == 0) {
        const Relocation* relocation = i.immediate.empty() ? nullptr : code_.relocationAt(sectionOf(setter), i, i.immediate);
        if (relocation == nullptr || !object_.symbols[relocation->symbol].inSection()) return kNoRegister;
        address = relocatedPoint(*relocation, i);
        for (value = 0; (i.read >> value & 1) == 0;) ++value;
    } else {
        // (The one of the two that holds exactly one address, found before their order is.)
        const State& before = (between & i.read) != 0 ? stateAt(setter) : state;
        int holder = kNoRegister;
        for (int r = 0; r < kRegisters; ++r) {
            const Value& holds = before.registers[size_t(r)];
            if ((i.read >> r & 1) == 0 || holds.count != 1 || !holds.addressesOnly() ||
                (holds.flags & (Value::kTransformed | Value::kFrame)) != 0 || !graph_.isPoint(refs_[holds.refs[0]].node) ||
                !graph_.pointOf(refs_[holds.refs[0]].node).exact)
                continue;
            if (holder != kNoRegister) return kNoRegister;
            address = refs_[holds.refs[0]].node;
            holder = r;
        }
        if (holder == kNoRegister) return kNoRegister;
        const Decoded& operands = decoded(setter);
        if (operands.first < 0 || operands.second < 0 || (operands.first != holder && operands.second != holder))
            return kNoRegister;
        valueFirst = operands.second == holder;
        value = valueFirst ? operands.first : operands.second;
    }
    return address == AddressGraph::kNoNode ? kNoRegister : value;
}

// Where a conditional jump goes on after an unsigned comparison at 64 bits of a value with an
// address of the object's own (a relocated immediate, cmp $kzKey, %rdi; or a register holding
// exactly one, clang's mov $kzKey, %rax; cmp %rax, %rdi), either way round: the value at or past
// a place of an object, or at or before one, as the way the flow goes says; an end of that
// object noted for the value (Bound), where the place lies in it.
void ValueWalk::Walk::bound(size_t from, bool taken, const Tested& tested, State& state) {
    const size_t setter = from - tested.back;
    const int pair = kConditionReadings[at(from).mnemonic] >> 1;
    Node address = AddressGraph::kNoNode;
    bool valueFirst = true;
    uint16_t between = 0;
    const int value = comparedWith(setter, from, state, address, valueFirst, between);
    if (value == kNoRegister) return;
    const uint32_t of = nameAt(setter, from, value, between, state);
    if (of == kMadeOnPaths || of == 0) return;
    // The first at most the second (below it: at most one less), or at least it (above it: at
    // least one more); of the value, the other way round where it is the second.
    const bool below = taken == tested.holds;
    const bool carry = pair == kCarryPair;
    bool last = below;
    int64_t delta = below ? (carry ? -1 : 0) : (carry ? 0 : 1);
    if (!valueFirst) {
        last = !last;
        delta = -delta;
    }
    // (Of the object that holds that place, found by it: the one past an object's end its
    // symbol names is another's.)
    const int64_t place = graph_.pointOf(address).offset + delta;
    const Node there = graph_.point(0, graph_.pointOf(address).section, place, true);
    if (there == AddressGraph::kNoNode || place < int64_t(graph_.pointOf(there).begin) ||
        place >= int64_t(graph_.pointOf(there).end))
        return;
    const Node object = graph_.loosened(there);
    // (What it changes, to change back once the flow went on.)
    followed_.bounded = true;
    followed_.boundCount = state.boundCount;
    followed_.bounds = state.bounds;
    noteNamed(of);
    const uint8_t end = last ? kLastEnd : kStartEnd;
    for (size_t b = 0; b < state.boundCount; ++b)
        if (state.bounds[b].of == of && state.bounds[b].object == object) {
            state.bounds[b].ends = uint8_t(state.bounds[b].ends | end);
            state.bounds[b].place = uint32_t(setter);
            return;
        }
    // The latest last; the oldest let go for want of room.
    if (state.boundCount == kKeptBounds) {
        std::copy(state.bounds.begin() + 1, state.bounds.end(), state.bounds.begin());
        --state.boundCount;
    }
    state.bounds[state.boundCount++] = Bound{of, object, uint32_t(setter), end};
}

// Where a conditional jump goes on after a comparison at 64 bits of a register with an exact
// address of the object's own (comparedWith), equal or not (je, jne) or in an unsigned order (jb,
// jae, jbe, ja): what the register holds (and each copy of it, in a register or spilled whole to a
// slot) narrowed to the places of that section the way it goes leaves it, the register unchanged
// since: the strided points (a loop's cursor) to their places there, the exact points that way not
// there let go; not equal, a set of points (a list's next entry) without that place. Not equal, a
// first or last place there taken off; in an order, those past the bound. So too, at as many bytes
// from there, a register moved from it, or that it was moved from, in the run of code before
// (a list's entry and its member compared with the list's head: lea -0x50(%rax), %rbx; cmp
// $head, %rax). Whether a path goes that way: not where every address the value may be is let go
// so.
bool ValueWalk::Walk::narrowPoints(size_t from, bool taken, const Tested& tested, State& state) {
    const int pair = kConditionReadings[at(from).mnemonic] >> 1;
    if (tested.setter == UINT32_MAX || (pair != kZeroPair && pair != kCarryPair && pair != kBelowOrEqualPair)) return true;
    Node address = AddressGraph::kNoNode;
    bool valueFirst = true;
    uint16_t between = 0;
    const int value = comparedWith(tested.setter, from, state, address, valueFirst, between);
    if (value == kNoRegister || (between >> value & 1) != 0) return true;
    const Value held = state.registers[size_t(value)];
    const AddressGraph::Point end = graph_.pointOf(address);
    if (std::find(compared_.begin(), compared_.end(), std::make_pair(end.section, end.offset)) == compared_.end())
        compared_.push_back({end.section, end.offset});
    // (Where the comparison holds, read the jump's way: the flags are the first less the second.)
    const bool holds = taken == tested.holds;
    const int64_t e = end.offset;
    int64_t low = kLowest, high = kHighest;
    bool unequal = false;
    if (pair == kZeroPair) {
        if (holds)
            low = high = e;
        else
            unequal = true;
    } else {
        // At most the number less 1 (below), or at most it (below or equal); else at least it or one
        // more. Of the value, the other way round where it is the second.
        const int64_t below = pair == kCarryPair ? e - 1 : e, notBelow = pair == kCarryPair ? e : e + 1;
        const int64_t above = pair == kCarryPair ? e + 1 : e, notAbove = pair == kCarryPair ? e : e - 1;
        if (holds && valueFirst)
            high = below;
        else if (holds)
            low = above;
        else if (valueFirst)
            low = notBelow;
        else
            high = notAbove;
    }
    // A value narrowed so, `by` bytes from the register compared.
    auto narrowedBy = [&](const Value& value, int64_t by) {
        Value narrowed = value;
        size_t kept = 0;
        auto moved = [by](int64_t bound) { return bound == kLowest || bound == kHighest ? bound : bound + by; };
        const int64_t place = e + by, least = moved(low), most = moved(high);
        for (size_t k = 0; k < value.count; ++k) {
            const Node node = refs_[value.refs[k]].node;
            uint32_t id = value.refs[k];
            if (k < value.addresses() && !graph_.isPoint(node) && unequal) {
                id = withNode(id, graph_.without(node, end.section, place));
            } else if (k < value.addresses() && graph_.isPoint(node) && graph_.pointOf(node).section == end.section) {
                const AddressGraph::Point& point = graph_.pointOf(node);
                if (point.exact && (unequal ? point.offset == place : point.offset < least || point.offset > most)) continue;
                if (!point.exact && point.stride > 0) {
                    const Node left = unequal ? graph_.within(node, point.offset == place ? place + 1 : kLowest,
                                                              point.last == place ? place - 1 : kHighest)
                                              : graph_.within(node, least, most);
                    if (left == AddressGraph::kNoNode) continue;
                    id = withNode(id, left);
                }
            }
            narrowed.refs[kept++] = id;
        }
        std::fill(narrowed.refs.begin() + long(kept), narrowed.refs.end(), 0u);
        narrowed.count = uint8_t(kept);
        return narrowed;
    };
    const Value narrowed = narrowedBy(held, 0);
    if (narrowed != held && narrowed.count == 0 && narrowed.plain() && (narrowed.flags & (Value::kOther | Value::kFrame)) == 0)
        return false;
    followed_.cutCount = followed_.cutSlotCount = 0;
    // Each register narrowed once, and its copies (the same value, made at the same place).
    uint32_t cut = 0;
    auto narrow = [&](int reg, const Value& was, const Value& to) {
        if (to == was) return;
        const uint32_t name = state.madeAt[size_t(reg)];
        for (int r = 0; r < kRegisters; ++r)
            if ((cut >> r & 1) == 0 &&
                (r == reg || (state.registers[size_t(r)] == was && state.madeAt[size_t(r)] == name && name != kMadeOnPaths))) {
                cut |= 1u << r;
                followed_.cutRegisters[followed_.cutCount++] = {int8_t(r), was};
                state.registers[size_t(r)] = to;
            }
    };
    // (The registers moved from the one compared, or from the one it was moved from, before any is
    // narrowed: their values as the comparison found them.)
    std::array<int64_t, kRegisters> movedBy{};
    std::array<bool, kRegisters> related{};
    int64_t delta = 0;
    const int source = movedRegister(from, state, value, delta);
    for (int r = 0; r < kRegisters; ++r) {
        int64_t by = 0;
        if (r == value || r == kStackPointer) continue;
        const int of = movedRegister(from, state, r, by);
        if (of == value) {
            related[size_t(r)] = true;
            movedBy[size_t(r)] = by;
        } else if (source != kNoRegister && (r == source || of == source)) {
            related[size_t(r)] = true;
            movedBy[size_t(r)] = (r == source ? 0 : by) - delta;
        }
    }
    const uint32_t name = state.madeAt[size_t(value)];
    narrow(value, held, narrowed);
    for (int r = 0; r < kRegisters; ++r)
        if (related[size_t(r)] && (cut >> r & 1) == 0)
            narrow(r, state.registers[size_t(r)], narrowedBy(state.registers[size_t(r)], movedBy[size_t(r)]));
    for (size_t s = 0; s < state.spillCount && name != kMadeOnPaths; ++s) {
        if (state.spills[s].made != name || state.spills[s].bytes != 8) continue;
        for (size_t k = 0; k < state.slotCount; ++k)
            if (state.slots[k].at(state.spills[s].slot) && state.slots[k].value == held) {
                followed_.cutSlots[followed_.cutSlotCount++] = {uint8_t(k), held};
                state.slots[k].value = narrowed;
            }
    }
    return true;
}

// The register another's value was moved from by a number of bytes (lea d(%src), %reg) in the run
// of code just before a place (within kProductReach, none between writing either or branching),
// and that number; kNoRegister for none.
int ValueWalk::Walk::movedRegister(size_t place, const State& state, int reg, int64_t& delta) {
    const uint32_t made = state.madeAt[size_t(reg)];
    if (made == 0 || made == kMadeOnPaths || (made & (kCallers | kLowBits)) != 0) return kNoRegister;
    const size_t at = made - 1;
    const Instruction& i = this->at(at);
    const Operation& op = i.operation;
    if (i.mnemonic != ZYDIS_MNEMONIC_LEA || op.kind != Operation::kAdd || op.to != reg || op.from < 0 ||
        op.from >= kRegisters || op.from == kStackPointer || op.from == reg ||
        code_.relocationAt(sectionOf(at), i, i.displacement) != nullptr || !sameRun(at, place, op.from, reg))
        return kNoRegister;
    delta = op.amount;
    return op.from;
}

// What the distance rule and a store read of a register: where the comparisons on the way here
// put its value at or past an object's start and at or before its end, an address within it (a
// loosened point, named by the comparison that told the last); else what it holds. (The
// register keeps its value: a callee-saved one holds the caller's still.)
Value ValueWalk::Walk::bounded(const State& state, int reg) {
    for (size_t b = 0; b < state.boundCount && reg >= 0 && reg < kRegisters && reg != kStackPointer; ++b)
        if (state.bounds[b].of == state.madeAt[size_t(reg)] && state.bounds[b].ends == kBothEnds)
            return single(intern(state.bounds[b].object, state.bounds[b].place));
    return held(state, reg);
}

}  // namespace objcheck
