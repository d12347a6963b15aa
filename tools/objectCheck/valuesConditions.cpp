// Conditions (docs/kernel-object.md, "The model of values": "Conditions"): a condition read from
// the instruction that set the flags a branch, a conditional move or a setcc reads, by the value it
// tests (named by the place that made it); kept as a path's condition while the value is unchanged;
// values that paths taking opposite ways of it joined, or a conditional move chose, kept apart by it
// (in registers, and in frame slots a register was stored to whole), narrowed by a later branch on
// it; bools made of conditions (a setcc's, an sbb's, a bit shifted down and masked), in registers
// and frame slots; and values kept in slots by name, which a write over their bytes lets go.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>

namespace objcheck {

// How many low bytes of the register an instruction writes hold a bool it makes of a condition:
// a setcc's one (all, where the register was cleared before: xor of itself; into a frame slot,
// its byte there), an sbb of a register from itself all it writes; 0 for none.
uint8_t ValueWalk::Walk::boolBytes(size_t place, const State& state) const {
    const Instruction& i = at(place);
    if (i.highByte) return 0;
    if (i.mnemonic == ZYDIS_MNEMONIC_SBB) return passesCarry(i) ? uint8_t(8) : uint8_t(0);
    const uint8_t reading = kConditionReadings[i.mnemonic];
    if (reading == 0 || kConditionCodes[(reading >> 1) - 1][(reading & 1) != 0 ? 0 : 1].set != i.mnemonic) return 0;
    // Into a frame slot: its byte there.
    if (i.accesses[0].present())
        return frame_->places[place].accesses[0].known() && !i.accesses[0].has(Access::kIndexed) ? uint8_t(1) : uint8_t(0);
    if (i.written == 0 || (i.written & (i.written - 1)) != 0) return 0;
    int reg = 0;
    while ((i.written >> reg & 1) == 0) ++reg;
    const uint32_t made = state.madeAt[size_t(reg)];
    if ((made & (kCallers | kLowBits)) != 0 || made == 0 || made > flow_->size()) return 1;
    const Instruction& before = at(made - 1);
    const bool cleared = before.mnemonic == ZYDIS_MNEMONIC_XOR && before.read == 0 && before.written == i.written &&
                         !before.accesses[0].present() && before.operandSize >= 32;
    return cleared ? uint8_t(8) : uint8_t(1);
}

// An sbb of a register from itself: a mask of the carry it reads, which it sets again.
bool ValueWalk::Walk::passesCarry(const Instruction& i) {
    return i.mnemonic == ZYDIS_MNEMONIC_SBB && !i.accesses[0].present() && i.immediate.empty() && i.written != 0 &&
           (i.written & (i.written - 1)) == 0 && (i.read == 0 || i.read == i.written);
}

// What a bool maker reads the flags as: a setcc, its condition; an sbb, the carry.
uint8_t ValueWalk::Walk::boolReading(const Instruction& i) {
    return i.mnemonic == ZYDIS_MNEMONIC_SBB ? kConditionReadings[ZYDIS_MNEMONIC_JB] : kConditionReadings[i.mnemonic];
}

// A movzx of a bool's low byte (0f b6): the same bool, whole; key 0 for none.
Bool ValueWalk::Walk::zeroExtended(size_t place, const State& state) const {
    const Instruction& i = at(place);
    Bool widened{};
    if (i.highByte) return widened;
    if (i.mnemonic != ZYDIS_MNEMONIC_MOVZX || i.accesses[0].present() || i.read == 0 || (i.read & (i.read - 1)) != 0)
        return widened;
    const Section& section = object_.sections[sectionOf(place)];
    if (section.bytes == nullptr) return widened;
    size_t opcode = 0;
    while (opcode + 1 < i.length && section.bytes[i.offset + opcode] != 0x0f) ++opcode;
    if (opcode + 1 >= i.length || section.bytes[i.offset + opcode + 1] != 0xb6) return widened;
    int reg = 0;
    while ((i.read >> reg & 1) == 0) ++reg;
    const uint32_t made = state.madeAt[size_t(reg)] & ~kLowBits;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (state.bools[b].made == made && !state.bools[b].inSlot()) {
            widened = state.bools[b];
            widened.made = uint32_t(place + 1);
            widened.bytes = 8;
        }
    return widened;
}

// A bool made at a place (or stored in a slot): the one made there before replaced, the oldest
// let go for want of room.
void ValueWalk::Walk::keepBool(State& state, const Bool& made) {
    noteNamed(made.of);
    noteNamed(made.made);
    size_t kept = 0;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (state.bools[b].made != made.made || !(state.bools[b].slot == made.slot)) state.bools[kept++] = state.bools[b];
    if (kept == kKeptConditions) {
        std::copy(state.bools.begin() + 1, state.bools.end(), state.bools.begin());
        --kept;
    }
    state.bools[kept++] = made;
    state.boolCount = uint8_t(kept);
}

// A bool of a register stored into a frame slot (its low bytes, as many as are stored), or a
// bool kept in a slot loaded into a register (whole where what it loads of it is widened: movzx,
// movsx, a 32-bit register); key 0 for none. A move by the slot it writes or reads.
Bool ValueWalk::Walk::spilled(size_t place, const State& state) const {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    Bool moved{};
    if (state.boolCount == 0 || i.highByte || !named.present() || named.has(Access::kHidden) || named.has(Access::kIndexed) ||
        (i.mnemonic != ZYDIS_MNEMONIC_MOV && i.mnemonic != ZYDIS_MNEMONIC_MOVZX && i.mnemonic != ZYDIS_MNEMONIC_MOVSX &&
         i.mnemonic != ZYDIS_MNEMONIC_MOVSXD))
        return moved;
    const FrameSlot& slot = frame_->places[place].accesses[0];
    const bool stored = named.has(Access::kWritten);
    const uint16_t reg = stored ? i.read : i.written;
    if (!slot.known() || reg == 0 || (reg & (reg - 1)) != 0 || !i.immediate.empty()) return moved;
    int r = 0;
    while ((reg >> r & 1) == 0) ++r;
    const uint32_t made = state.madeAt[size_t(r)];
    const uint32_t of = named.bytes < 8 ? made & ~kLowBits : made;
    for (size_t b = 0; b < state.boolCount; ++b) {
        const Bool& kept = state.bools[b];
        if (stored ? kept.inSlot() || kept.made != of : !(kept.slot == slot)) continue;
        moved = kept;
        if (stored) {
            moved.made = 0;
            moved.slot = slot;
            moved.bytes = std::min(kept.bytes, named.bytes);
        } else {
            moved.made = made;
            moved.slot = FrameSlot{};
            moved.bytes = named.bytes > kept.bytes ? kept.bytes : i.operandSize >= 32 ? uint8_t(8) : uint8_t(i.operandSize / 8);
        }
    }
    return moved;
}

// Where a conditional jump goes on: the condition it tested holds one way and not the other;
// values a join or a conditional move chose by that condition, tested again unchanged, are
// narrowed to the way the flow goes, and what other conditions chose of them to what is left.
// Whether the flow may go that way: not where every path here took the other way of the
// condition the jump tests again (unchanged).
bool ValueWalk::Walk::follow(size_t from, size_t to, State& state) {
    const Tested tested = conditionAt(from, state);
    const uint64_t key = tested.key;
    const bool taken = flow_->next(from)[1] == to && flow_->next(from)[0] != to;
    if (key == 0) {
        if (!narrowPoints(from, taken, tested, state)) return false;
        if (tested.back != 0) bound(from, taken, tested, state);
        return true;
    }
    // (je and jne test one condition, taken where it holds and not.)
    const int way = wayOf(tested, taken);
    for (size_t c = 0; c < state.conditionCount; ++c)
        if (state.conditions[c].key == key && int(state.conditions[c].taken) != way) return false;
    if (!narrowPoints(from, taken, tested, state)) return false;
    if (tested.back != 0) bound(from, taken, tested, state);
    // What it changes, to change back once the flow went on.
    followed_.conditionCount = state.conditionCount;
    followed_.conditions = state.conditions;
    followed_.narrowed = 0;
    followed_.slotsNarrowed = 0;
    followed_.changed = true;
    size_t by = 0;
    while (by < state.choiceCount && state.choices[by].key != key) ++by;
    if (by < state.choiceCount) {
        followed_.choiceCount = state.choiceCount;
        followed_.chosenCount = state.chosenCount;
        followed_.choices = state.choices;
        followed_.chosen = state.chosen;
        uint16_t narrowed = 0;
        for (size_t c = 0; c < state.chosenCount; ++c) {
            Chosen& choice = state.chosen[c];
            if (choice.by != by) continue;
            if (choice.reg == Chosen::kInSlot) {
                // (A slot let go for want of room is not narrowed.)
                for (size_t k = 0; k < state.slotCount; ++k) {
                    Slot& slot = state.slots[k];
                    if (slot.bytes != 8 || !choice.inSlot(FrameSlot{slot.epoch, slot.offset})) continue;
                    followed_.slots[followed_.slotsNarrowed++] = {uint8_t(k), slot.value};
                    slot.value = choice.when[way];
                }
                choice.reg = kNoRegister;
                continue;
            }
            followed_.registers[followed_.narrowed++] = {choice.reg, state.registers[size_t(choice.reg)]};
            state.registers[size_t(choice.reg)] = choice.when[way];
            narrowed = uint16_t(narrowed | 1u << choice.reg);
            choice.reg = kNoRegister;
        }
        // (Each within what is left: what both hold, so that a way holds what its own paths
        // brought alone.)
        for (size_t c = 0; c < state.chosenCount; ++c) {
            Chosen& choice = state.chosen[c];
            if (choice.reg == kNoRegister || choice.reg >= kRegisters || (narrowed >> choice.reg & 1) == 0) continue;
            const Value& left = state.registers[size_t(choice.reg)];
            for (Value& when : choice.when) when = met(when, left);
            if (choice.when[0] == choice.when[1]) choice.reg = kNoRegister;
        }
        state.choices[by].key = 0;
        compactChoices(state);
    }
    // The latest last; for want of room the oldest let go, of the value it tests where one is kept
    // (a switch's comparisons one after another let go none of what other values were tested for).
    size_t kept = 0;
    for (size_t c = 0; c < state.conditionCount; ++c)
        if (state.conditions[c].key != key) state.conditions[kept++] = state.conditions[c];
    if (kept == kKeptConditions) {
        size_t gone = 0;
        while (gone < kept && state.conditions[gone].of != tested.of) ++gone;
        if (gone == kept) gone = 0;
        std::copy(state.conditions.begin() + long(gone) + 1, state.conditions.end(), state.conditions.begin() + long(gone));
        --kept;
    }
    state.conditions[kept++] = Condition{key, tested.of, way == 1};
    state.conditionCount = uint8_t(kept);
    noteNamed(tested.of);
    return true;
}

void ValueWalk::Walk::unfollow(State& state) {
    for (size_t c = 0; c < followed_.cutCount; ++c)
        state.registers[size_t(followed_.cutRegisters[c].first)] = followed_.cutRegisters[c].second;
    for (size_t c = 0; c < followed_.cutSlotCount; ++c)
        state.slots[followed_.cutSlots[c].first].value = followed_.cutSlots[c].second;
    followed_.cutCount = followed_.cutSlotCount = 0;
    if (followed_.bounded) {
        followed_.bounded = false;
        state.boundCount = followed_.boundCount;
        state.bounds = followed_.bounds;
    }
    if (!followed_.changed) return;
    followed_.changed = false;
    state.conditionCount = followed_.conditionCount;
    state.conditions = followed_.conditions;
    if (followed_.narrowed == 0 && followed_.slotsNarrowed == 0) return;
    for (size_t c = 0; c < followed_.narrowed; ++c)
        state.registers[size_t(followed_.registers[c].first)] = followed_.registers[c].second;
    for (size_t c = 0; c < followed_.slotsNarrowed; ++c)
        state.slots[followed_.slots[c].first].value = followed_.slots[c].second;
    state.choiceCount = followed_.choiceCount;
    state.chosenCount = followed_.chosenCount;
    state.choices = followed_.choices;
    state.chosen = followed_.chosen;
}

// The name of the value a register held at the setter of the flags `user` reads: by the place
// that made it, unchanged since, the same value; written between (GCC sets the next call's
// argument there), the value the setter read, as the state it was walked with names it (the
// walk steps the places between after it, none landed on), where no place between made a value
// of that name since (a loop's next turn); kMadeOnPaths for none.
uint32_t ValueWalk::Walk::nameAt(size_t setter, size_t user, int reg, uint16_t between, const State& state) const {
    if ((between >> reg & 1) == 0) return state.madeAt[size_t(reg)];
    const uint32_t made =
        at(setter).writes(reg) ? uint32_t(setter + 1) : stateAt(setter).madeAt[size_t(reg)];
    const uint32_t madeBy = (made & ~kLowBits) - 1;
    return madeBy > setter && madeBy < user ? kMadeOnPaths : made;
}

Tested ValueWalk::Walk::conditionAt(size_t user, const State& state, uint8_t reading) {
    Tested tested;
    int pair = reading >> 1;
    tested.holds = (reading & 1) != 0;
    if (pair == 0) return tested;
    size_t setter = user;
    uint16_t between = 0;  // the registers written between
    bool stored = false;   // and whether memory was
    for (;;) {
        if (!flow_->follows(setter) || flow_->landed(setter)) return tested;
        --setter;
        if (at(setter).setsFlags && (pair != kCarryPair || !passesCarry(at(setter)))) break;
        if (at(setter).flow != Flow::kOther) return tested;
        between = uint16_t(between | at(setter).written);
        stored = stored || at(setter).accesses[0].has(Access::kWritten) || at(setter).accesses[1].has(Access::kWritten) ||
                 at(setter).operation.kind == Operation::kPush;
    }
    const Instruction& i = at(setter);
    // (Of bits 8 to 15 of a register, %ch: no condition of a value the walk names.)
    if (i.highByte) return tested;
    tested.setter = uint32_t(setter);
    if ((pair == kCarryPair || pair == kBelowOrEqualPair) && i.mnemonic == ZYDIS_MNEMONIC_CMP && i.operandSize == 64 &&
        !i.accesses[0].present())
        tested.back = uint8_t(user - setter);
    int64_t number = 0;
    const bool immediate = !i.immediate.empty() && readImmediate(setter, number);
    ZydisMnemonic form = ZydisMnemonic(i.mnemonic);
    bool numbered = immediate;
    uint32_t made = 0;
    // A bool kept in a frame slot, tested there unchanged since; or a value kept there by name,
    // tested or compared with a number there as in its register.
    if (i.accesses[0].present()) {
        const FrameSlot& slot = frame_->places[setter].accesses[0];
        // (As the slot held it where it was tested: what is stored between lands after the flags.)
        const State& tester = stored ? stateAt(setter) : state;
        if (!slot.known() || i.read != 0 || i.accesses[0].has(Access::kIndexed) || !immediate ||
            (form != ZYDIS_MNEMONIC_TEST && form != ZYDIS_MNEMONIC_CMP && form != ZYDIS_MNEMONIC_BT))
            return tested;
        if (form == ZYDIS_MNEMONIC_BT) {
            // The bit's carry: the zero flag of a test of its mask in the slot, the other way round.
            if (pair != kCarryPair || number < 0 || number >= int64_t(i.operandSize)) return tested;
            form = ZYDIS_MNEMONIC_TEST;
            number = int64_t(uint64_t(1) << number);
            pair = kZeroPair;
            tested.inverted = true;
        }
        if (pair == kZeroPair && testsBool(form, immediate, number))
            for (size_t b = 0; b < tester.boolCount; ++b)
                if (tester.bools[b].slot == slot && int(tester.bools[b].bytes) * 8 >= i.operandSize)
                    return asBool(tested, tester.bools[b]);
        made = spilledName(setter, tester, i.operandSize);
        if (made == 0) return tested;
    }
    // Of one register, no memory named (its record tells; the immediate's bytes are the number).
    if (made == 0 && ((i.read & (i.read - 1)) != 0 || ((i.read | i.written) >> kStackPointer & 1) != 0)) return tested;
    uint16_t tests = made != 0 ? uint16_t(0) : i.read;
    switch (made != 0 ? ZYDIS_MNEMONIC_INVALID : form) {
        case ZYDIS_MNEMONIC_INVALID:
            break;
        case ZYDIS_MNEMONIC_TEST:
            break;
        case ZYDIS_MNEMONIC_CMP:
            if (!immediate) return tested;
            break;
        case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR:
        case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC: {
            // (Their result's zero, sign and parity flags as a test's; a logical one's carry and
            // overflow too, cleared alike.)
            const bool logical = form == ZYDIS_MNEMONIC_AND || form == ZYDIS_MNEMONIC_OR || form == ZYDIS_MNEMONIC_XOR;
            const bool counted = form == ZYDIS_MNEMONIC_INC || form == ZYDIS_MNEMONIC_DEC;
            if (immediate == counted || i.written != i.read || i.written == 0) return tested;
            if (!logical && pair != kZeroPair && pair != kSignPair && pair != kParityPair) return tested;
            form = ZYDIS_MNEMONIC_TEST;
            numbered = false;
            break;
        }
        case ZYDIS_MNEMONIC_SHR: case ZYDIS_MNEMONIC_SAR: case ZYDIS_MNEMONIC_SHL:
            // Shifted by a number not 0: its result's zero, sign and parity flags as a test's.
            if (!immediate || (number & (i.operandSize - 1)) == 0 || i.written != i.read || i.written == 0) return tested;
            if (pair != kZeroPair && pair != kSignPair && pair != kParityPair) return tested;
            form = ZYDIS_MNEMONIC_TEST;
            numbered = false;
            break;
        case ZYDIS_MNEMONIC_BT:
            // The bit's carry: the zero flag of a test of its mask, the other way round.
            if (!immediate || pair != kCarryPair || number < 0 || number >= int64_t(i.operandSize)) return tested;
            form = ZYDIS_MNEMONIC_TEST;
            number = int64_t(uint64_t(1) << number);
            numbered = true;
            pair = kZeroPair;
            tested.inverted = true;
            break;
        case ZYDIS_MNEMONIC_SBB:
            // Its mask of the carry, zero where the carry was clear: a test of the bool it made.
            if (!passesCarry(i) || pair != kZeroPair) return tested;
            form = ZYDIS_MNEMONIC_TEST;
            numbered = false;
            tests = i.written;
            break;
        default:
            return tested;
    }
    if (made == 0) {
        if (tests == 0) return tested;
        int8_t reg = 0;
        while ((tests >> reg & 1) == 0) ++reg;
        made = nameAt(setter, user, reg, between, state);
    }
    if (made == kMadeOnPaths) return tested;
    // (By the value, whichever register holds it; of its low half, where the test reads no more.)
    // (Of a copy of a value's low bits, or of the low bits the test reads: of the value.)
    const uint32_t whole = made & ~kLowBits;
    const unsigned low = lowBitsOf(made);
    uint32_t of = i.operandSize <= low ? whole : made;
    // (An immediate a relocation writes is an address, by its symbol and addend: no number.)
    const Relocation* relocated = numbered ? code_.relocationAt(sectionOf(setter), i, i.immediate) : nullptr;
    // A bool tested: the condition it was made of.
    if (pair == kZeroPair && relocated == nullptr && testsBool(form, numbered, number))
        for (size_t b = 0; b < state.boolCount; ++b) {
            const Bool& kept = state.bools[b];
            if (kept.made == of && !kept.inSlot() && int(kept.bytes) * 8 >= i.operandSize) return asBool(tested, kept);
        }
    // (A test wider than a copy of a value's low bits says what one of those bits says at their
    // width, where the flags it reads are alike; and a test of a value whose high bits are 0 at a
    // width that holds it, what one at 64 bits says: one condition each.)
    // (Of the copy, where its bits' sign tells at their width and not at the test's: one condition
    // at every width above theirs.)
    size_t width = i.operandSize;
    const unsigned bits = bitsOf(whole);
    if (relocated == nullptr && width > low &&
        oneAtEveryWidth(form, numbered, number, i.immediate.size, pair, std::min(bits, low), low)) {
        width = low;
        of = whole;
    } else if (relocated == nullptr && width > low &&
               oneAtEveryWidth(form, numbered, number, i.immediate.size, pair, std::min(bits, low), width)) {
        width = 64;
    }
    if (relocated == nullptr && of == whole && oneAtEveryWidth(form, numbered, number, i.immediate.size, pair, bits, width))
        width = 64;
    tested.of = of;
    const uint64_t said = relocated == nullptr
                              ? saying(form, numbered, number, i.immediate.size, width, pair)
                              : (uint64_t(relocated->symbol) << 32 ^ uint64_t(relocated->addend)) * 0xc2b2ae3d27d4eb4full ^
                                    uint64_t(pair) << 8 ^ i.operandSize;
    tested.key = keyOf(said, of);
    return tested;
}

// How many of its low bits a value named so may have set, by the instruction that made it: those
// of a mask or a number, of a zero extension (8 or 16), or that a logical shift down leaves; 32
// where its high half is 0 (an instruction that writes a register at 32 bits zero-extends it, a
// copy of a low half among them); else 64.
unsigned ValueWalk::Walk::bitsOf(uint32_t made) const {
    if (made == 0 || made == kMadeOnPaths) return 64;
    if ((made & kLowBits) != 0) return std::min(bitsOf(made & ~kLowBits), lowBitsOf(made));
    if ((made & kCallers) != 0 || made > flow_->size()) return 64;
    const size_t place = made - 1;
    const Instruction& i = at(place);
    if (i.accesses[0].has(Access::kWritten) || i.operandSize < 32) return 64;
    int64_t number = 0;
    const bool immediate = numberIn(place, number);
    unsigned length = 0;
    for (uint64_t rest = uint64_t(number); immediate && number >= 0 && rest != 0; rest >>= 1) ++length;
    switch (i.mnemonic) {
        case ZYDIS_MNEMONIC_MOVZX:
            return zeroExtendedFrom(place);
        case ZYDIS_MNEMONIC_AND:
        case ZYDIS_MNEMONIC_MOV:
            if (immediate && number >= 0) return length;
            break;
        case ZYDIS_MNEMONIC_SHR:
            if (immediate && (number & (i.operandSize - 1)) != 0) return unsigned(i.operandSize - (number & (i.operandSize - 1)));
            break;
        // (Of those that write a register at 32 bits, the ones that may leave its high half as it
        // was: a bit scan of 0, a comparison and exchange that finds it equal.)
        case ZYDIS_MNEMONIC_BSF: case ZYDIS_MNEMONIC_BSR: case ZYDIS_MNEMONIC_CMPXCHG:
            return 64;
        default:
            break;
    }
    return i.operandSize == 32 ? 32 : 64;
}

// The bits a movzx extends from (8 or 16, by its opcode: 0f b6 or 0f b7); 64 where the walk does
// not read them.
unsigned ValueWalk::Walk::zeroExtendedFrom(size_t place) const {
    const Instruction& i = at(place);
    const Section& section = object_.sections[sectionOf(place)];
    if (section.bytes == nullptr) return 64;
    size_t opcode = 0;
    while (opcode + 1 < i.length && section.bytes[i.offset + opcode] != 0x0f) ++opcode;
    if (opcode + 1 >= i.length) return 64;
    const uint8_t second = section.bytes[i.offset + opcode + 1];
    return second == 0xb6 ? 8 : second == 0xb7 ? 16 : 64;
}

// Whether a test or comparison at `width` says of a value below 2 to the `bits` what it says at
// every width that holds it: a test of itself, a comparison with a number or a test of a mask in
// [0, 2^(width - 1)). Where the value lies below 2^width, the zero flag, the carry, parity and a
// test's cleared overflow are alike at every such width; the sign and the signed orders, where it
// lies below 2^(width - 1) too; a mask's bits are the value's at any width that holds them.
bool ValueWalk::Walk::oneAtEveryWidth(ZydisMnemonic form, bool numbered, int64_t number, size_t immediateBytes, int pair,
                                      unsigned bits, size_t width) {
    if ((form != ZYDIS_MNEMONIC_TEST && form != ZYDIS_MNEMONIC_CMP) ||
        (width != 8 && width != 16 && width != 32 && width != 64))
        return false;
    if (numbered) {
        // (A comparison's immediate sign-extended, as the instruction takes it; a mask's bits as
        // they are, which a bit test's is.)
        if (form == ZYDIS_MNEMONIC_CMP) number = signExtended(uint64_t(number), immediateBytes);
        if (number < 0 || number >= (int64_t(1) << (width - 1))) return false;
        if (form == ZYDIS_MNEMONIC_TEST) return true;
    }
    const bool signedOrder = pair == kSignPair || pair == kLessPair || pair == kLessOrEqualPair ||
                             (pair == kOverflowPair && form == ZYDIS_MNEMONIC_CMP);
    return bits <= (signedOrder ? width - 1 : width);
}

// A condition's key: what the flags say, of the value.
uint64_t ValueWalk::Walk::keyOf(uint64_t said, uint32_t of) { return (said * 0x100000001b3ull ^ of * 0x9e3779b97f4a7c15ull) | 1; }

// A bit of a value made a number 0 or 1 by a mask of 1, shifted down to it before (shr or sar $k;
// and $1):
// the bool of that bit's test (test $1 << k of the value the shift read, set where it is not zero),
// in the register the mask writes (whole, of 32 bits or more; else its low bytes); key 0 for none.
Bool ValueWalk::Walk::maskedBit(size_t place, const State& before) const {
    const Instruction& i = at(place);
    Bool made{};
    int64_t mask = 0;
    if (i.mnemonic != ZYDIS_MNEMONIC_AND || i.highByte || i.accesses[0].present() || i.written == 0 || i.written != i.read ||
        (i.written & (i.written - 1)) != 0 || !readImmediate(place, mask) || mask != 1 ||
        code_.relocationAt(sectionOf(place), i, i.immediate) != nullptr)
        return made;
    int reg = 0;
    while ((i.written >> reg & 1) == 0) ++reg;
    uint32_t of = before.madeAt[size_t(reg)];
    unsigned bit = 0;
    // (Shifted down right before, in the same register: the bit of what the shift read.)
    if ((of & (kCallers | kLowBits)) == 0 && of != 0 && of != kMadeOnPaths && of - 1 < flow_->size()) {
        const size_t shift = of - 1;
        const Instruction& s = at(shift);
        int64_t by = 0;
        // (Shifted logically or arithmetically: its low bit is the bit either way.)
        if ((s.mnemonic == ZYDIS_MNEMONIC_SHR || s.mnemonic == ZYDIS_MNEMONIC_SAR) && !s.accesses[0].present() && s.written == i.written && s.read == i.written &&
            s.operandSize == i.operandSize && readImmediate(shift, by) && by > 0 && by < int64_t(i.operandSize)) {
            of = stateAt(shift).madeAt[size_t(reg)];
            bit = unsigned(by);
        }
    }
    if (of == 0 || of == kMadeOnPaths) return made;
    // (A bit of a copy of a value's low bits is the value's.)
    if (of != kMadeOnPaths && bit < lowBitsOf(of)) of &= ~kLowBits;
    Tested tested;
    const uint8_t reading = kConditionReadings[ZYDIS_MNEMONIC_SETNZ];
    tested.holds = (reading & 1) != 0;
    tested.of = of;
    tested.key = keyOf(saying(ZYDIS_MNEMONIC_TEST, true, int64_t(1) << bit, 1, i.operandSize, reading >> 1), of);
    made = Bool{tested.key, of, uint32_t(place + 1), uint8_t(i.operandSize >= 32 ? 8 : i.operandSize / 8),
                uint8_t(wayOf(tested, true))};
    return made;
}

// What the flags a test or a comparison set say of the value, read by a pair, at the width it
// compares: a test of the value with itself is its comparison with 0 (carry and overflow clear,
// the rest alike). Of a comparison with a number, what the orders say: the value equal to it,
// at most it unsigned, at most it signed, the number taken one down where an order reads below
// it (`cmp $0x11; jb` and `cmp $0x10; jbe` say one thing; so does `jl` of 0 and `js`), exactly,
// and at most 0 unsigned is equal to 0; a pair that says no order (below 0, or the least signed
// number; the sign but of 0; overflow, parity), and a test of a mask, by the form, its number
// and the pair. A hash.
uint64_t ValueWalk::Walk::saying(ZydisMnemonic form, bool numbered, int64_t number, size_t immediateBytes, size_t width, int pair) {
    constexpr uint64_t kEqual = 1, kAtMost = 2, kAtMostSigned = 3;
    const uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    const uint64_t sign = mask ^ (mask >> 1);
    uint64_t relation = uint64_t(form) << 8 | uint64_t(pair), than = numbered ? uint64_t(number) : uint64_t(1) << 63;
    if (form == ZYDIS_MNEMONIC_CMP || (form == ZYDIS_MNEMONIC_TEST && !numbered)) {
        // (The immediate sign-extended to the width; signed, the least number is `sign`.)
        const uint64_t value = numbered ? uint64_t(signExtended(uint64_t(number), immediateBytes)) & mask : 0;
        relation = uint64_t(ZYDIS_MNEMONIC_CMP) << 8 | uint64_t(pair);
        than = value;
        const uint64_t order = pair == kZeroPair                   ? kEqual
                               : pair == kCarryPair && value != 0   ? kAtMost
                               : pair == kBelowOrEqualPair          ? kAtMost
                               : pair == kLessPair && value != sign ? kAtMostSigned
                               : pair == kLessOrEqualPair           ? kAtMostSigned
                               : pair == kSignPair && value == 0    ? kAtMostSigned
                                                                    : 0;
        const bool below = pair == kCarryPair || pair == kLessPair || pair == kSignPair;
        if (order != 0) {
            relation = order;
            than = below ? (value - 1) & mask : value;
            if (relation == kAtMost && than == 0) relation = kEqual;
        }
    }
    // (A mask's bits are the value's at any width that holds them: testb $4 of a byte and test $4
    // of its register say one thing.)
    const bool bits = form == ZYDIS_MNEMONIC_TEST && numbered && (uint64_t(number) & ~mask) == 0;
    return (relation << 8 | uint64_t(bits ? 0 : width)) * 0x9e3779b97f4a7c15ull ^ than * 0xc2b2ae3d27d4eb4full;
}

// Whether a test or comparison (of a number, where `numbered`) tells a bool zero or not: a test
// of itself or of its low bit (a setcc's bool is 0 or 1, an sbb's mask 0 or all ones), a
// comparison with 0.
bool ValueWalk::Walk::testsBool(ZydisMnemonic form, bool numbered, int64_t number) {
    return form == ZYDIS_MNEMONIC_TEST ? !numbered || (number & 1) != 0 : form == ZYDIS_MNEMONIC_CMP && numbered && number == 0;
}

// A bool's zero flag read as the condition it was made of, of the value that condition tests (let
// go where that value is made again): set where it is zero, the way it is not zero the other way
// round (and bt's carry of its low bit, once more).
Tested ValueWalk::Walk::asBool(Tested tested, const Bool& kept) {
    tested.key = kept.key;
    tested.of = kept.of;
    tested.inverted = tested.inverted != (kept.nonzero == 1);
    return tested;
}

// Which way of a condition a state's paths take (a bit each), and what a register holds on
// each: its choices where it keeps that condition's; one way where a branch tested it on the way
// here; else both, holding its value on each.
uint8_t ValueWalk::Walk::waysOf(const State& state, uint64_t key) {
    for (size_t c = 0; c < state.conditionCount; ++c)
        if (state.conditions[c].key == key) return uint8_t(1u << (state.conditions[c].taken ? 1 : 0));
    return 3;
}

const Value& ValueWalk::Walk::whenOf(const State& state, uint64_t key, size_t reg, int way) {
    for (size_t c = 0; c < state.chosenCount; ++c)
        if (size_t(state.chosen[c].reg) == reg && state.choices[state.chosen[c].by].key == key) return state.chosen[c].when[way];
    return state.registers[reg];
}

// What a slot holds on one way of a condition: its choice's, where it keeps that condition's;
// else what it holds.
Value ValueWalk::Walk::whenInSlot(const State& state, uint64_t key, const FrameSlot& slot, int way) {
    for (size_t c = 0; c < state.chosenCount; ++c)
        if (state.chosen[c].inSlot(slot) && state.choices[state.chosen[c].by].key == key) return state.chosen[c].when[way];
    return slotValue(state, slot, 8);
}

void ValueWalk::Walk::choose(const State& into, const State& from, Choices& out) {
    // The slots of 8 bytes either keeps a choice of, or that hold addresses that differ by path.
    std::array<FrameSlot, kKeptChoices> slots;
    size_t slotCount = 0;
    auto note = [&](const FrameSlot& slot) {
        if (slotCount == slots.size() || slot.offset < INT32_MIN || slot.offset > INT32_MAX ||
            std::find(slots.begin(), slots.begin() + long(slotCount), slot) != slots.begin() + long(slotCount))
            return;
        slots[slotCount++] = slot;
    };
    for (const State* state : {&into, &from})
        for (size_t c = 0; c < state->chosenCount; ++c)
            if (state->chosen[c].reg == Chosen::kInSlot) note(FrameSlot{state->chosen[c].slotEpoch, state->chosen[c].slotOffset});
    // (Most often both keep the same slots in the same order.)
    const bool sameSlots = into.slotCount == from.slotCount;
    for (const auto& [mine, theirs] : {std::pair<const State*, const State*>{&into, &from}, {&from, &into}})
        for (size_t k = 0; k < mine->slotCount; ++k) {
            const Slot& kept = mine->slots[k];
            if (kept.bytes != 8 || (kept.value.count == 0 && (kept.value.flags & Value::kFrame) == 0)) continue;
            const Slot& other = theirs->slots[k];
            const bool same = sameSlots && other.epoch == kept.epoch && other.offset == kept.offset && other.bytes == 8;
            if (same ? other.value != kept.value && mine == &into : slotValue(*theirs, FrameSlot{kept.epoch, kept.offset}) != kept.value)
                note(FrameSlot{kept.epoch, kept.offset});
        }
    auto consider = [&](const Choice& choice) {
        if (out.choiceCount == kKeptConditions || out.chosenCount == kKeptChoices) return;
        for (size_t c = 0; c < out.choiceCount; ++c)
            if (out.choices[c].key == choice.key) return;
        const uint8_t mine = waysOf(into, choice.key), theirs = waysOf(from, choice.key);
        if ((mine | theirs) != 3) return;
        const uint8_t by = out.choiceCount;
        for (size_t r = 0; r < kRegisters && out.chosenCount < kKeptChoices; ++r) {
            // (What a condition chose of a register lies within what it holds.)
            if (into.registers[r].count == 0 && from.registers[r].count == 0) continue;
            const Value& a0 = whenOf(into, choice.key, r, 0);
            const Value& a1 = whenOf(into, choice.key, r, 1);
            const Value& b0 = whenOf(from, choice.key, r, 0);
            const Value& b1 = whenOf(from, choice.key, r, 1);
            Value when[2];
            when[0] = (mine & 1) != 0 && (theirs & 1) != 0 ? join(a0, b0) : (mine & 1) != 0 ? a0 : b0;
            when[1] = (mine & 2) != 0 && (theirs & 2) != 0 ? join(a1, b1) : (mine & 2) != 0 ? a1 : b1;
            if (when[0] == when[1]) continue;
            Chosen& chosen = out.chosen[out.chosenCount++];
            chosen = Chosen{};
            chosen.reg = int8_t(r);
            chosen.by = by;
            chosen.when[0] = when[0];
            chosen.when[1] = when[1];
        }
        // The slots so too.
        for (size_t s = 0; s < slotCount && out.chosenCount < kKeptChoices; ++s) {
            const FrameSlot& slot = slots[s];
            Value when[2];
            when[0] = (mine & 1) != 0 && (theirs & 1) != 0 ? join(whenInSlot(into, choice.key, slot, 0), whenInSlot(from, choice.key, slot, 0))
                      : (mine & 1) != 0                   ? whenInSlot(into, choice.key, slot, 0)
                                                          : whenInSlot(from, choice.key, slot, 0);
            when[1] = (mine & 2) != 0 && (theirs & 2) != 0 ? join(whenInSlot(into, choice.key, slot, 1), whenInSlot(from, choice.key, slot, 1))
                      : (mine & 2) != 0                   ? whenInSlot(into, choice.key, slot, 1)
                                                          : whenInSlot(from, choice.key, slot, 1);
            if (when[0] == when[1]) continue;
            Chosen& chosen = out.chosen[out.chosenCount++];
            chosen = Chosen{};
            chosen.reg = Chosen::kInSlot;
            chosen.slotEpoch = slot.epoch;
            chosen.slotOffset = int32_t(slot.offset);
            chosen.by = by;
            chosen.when[0] = when[0];
            chosen.when[1] = when[1];
        }
        if (out.chosenCount > 0 && out.chosen[out.chosenCount - 1].by == by) out.choices[out.choiceCount++] = choice;
    };
    for (size_t c = 0; c < into.choiceCount; ++c) consider(into.choices[c]);
    for (size_t c = 0; c < from.choiceCount; ++c) consider(from.choices[c]);
    for (size_t c = into.conditionCount; c-- > 0;)
        for (size_t d = 0; d < from.conditionCount; ++d)
            if (into.conditions[c].key == from.conditions[d].key) {
                if (into.conditions[c].taken != from.conditions[d].taken)
                    consider(Choice{into.conditions[c].key, into.conditions[c].of});
                break;
            }
}

// A join's choices, and the conditions both paths took the same way; whether they changed. Where
// a path round a loop comes `again`, from the kRotating-th change of its choices other than growth
// on, those that grew alone.
bool ValueWalk::Walk::mergeChoices(size_t to, State& into, const State& from, const Choices& made, bool again) {
    bool moved = false;
    size_t kept = 0;
    for (size_t c = 0; c < into.conditionCount; ++c) {
        bool both = false;
        for (size_t d = 0; d < from.conditionCount && !both; ++d)
            both = from.conditions[d].key == into.conditions[c].key && from.conditions[d].taken == into.conditions[c].taken;
        if (both) into.conditions[kept++] = into.conditions[c];
    }
    if (kept != into.conditionCount) moved = true;
    into.conditionCount = uint8_t(kept);
    // (Bools and values kept by name, where both keep them alike.)
    auto keepBoth = [&](auto& mine, uint8_t& count, const auto& theirs, uint8_t theirCount) {
        size_t both = 0;
        for (size_t k = 0; k < count; ++k)
            if (std::find(theirs.begin(), theirs.begin() + theirCount, mine[k]) != theirs.begin() + theirCount)
                mine[both++] = mine[k];
        moved = moved || both != count;
        count = uint8_t(both);
    };
    keepBoth(into.bools, into.boolCount, from.bools, from.boolCount);
    keepBoth(into.spills, into.spillCount, from.spills, from.spillCount);
    // (A value's bounds, at the ends both paths keep.)
    if (into.boundCount != 0) {
        kept = 0;
        for (size_t b = 0; b < into.boundCount; ++b) {
            Bound bound = into.bounds[b];
            uint8_t theirs = 0;
            for (size_t d = 0; d < from.boundCount; ++d)
                if (from.bounds[d].of == bound.of && from.bounds[d].object == bound.object) theirs = from.bounds[d].ends;
            if ((bound.ends & theirs) != bound.ends) moved = true;
            bound.ends = uint8_t(bound.ends & theirs);
            if (bound.ends != 0) into.bounds[kept++] = bound;
        }
        into.boundCount = uint8_t(kept);
    }
    auto same = [&](const Choices& as) {
        bool alike = into.choiceCount == as.choiceCount && into.chosenCount == as.chosenCount;
        for (size_t c = 0; c < as.choiceCount && alike; ++c) alike = into.choices[c].key == as.choices[c].key;
        for (size_t c = 0; c < as.chosenCount && alike; ++c)
            alike = into.chosen[c].sameHolder(as.chosen[c]) && into.chosen[c].by == as.chosen[c].by &&
                    into.chosen[c].when[0] == as.chosen[c].when[0] && into.chosen[c].when[1] == as.chosen[c].when[1];
        return alike;
    };
    if (same(made)) return moved;
    // (Grown alone, each value within what the register holds, they are bound by the registers'
    // values, which converge; a value no longer kept apart holds both ways' values, grown too: only
    // a value kept apart anew, or narrowed, counts.)
    static_assert(kKeptChoices <= 32, "a bit each");
    uint32_t grown = 0;
    for (size_t d = 0; d < made.chosenCount; ++d) {
        const Chosen& theirs = made.chosen[d];
        bool grew = false;
        for (size_t c = 0; c < into.chosenCount && !grew; ++c) {
            const Chosen& mine = into.chosen[c];
            grew = theirs.sameHolder(mine) && made.choices[theirs.by].key == into.choices[mine.by].key &&
                   join(mine.when[0], theirs.when[0]) == theirs.when[0] && join(mine.when[1], theirs.when[1]) == theirs.when[1];
        }
        if (grew) grown |= 1u << d;
    }
    auto keep = [&](const Choices& kept) {
        into.choiceCount = kept.choiceCount;
        into.chosenCount = kept.chosenCount;
        std::copy(kept.choices.begin(), kept.choices.begin() + kept.choiceCount, into.choices.begin());
        std::copy(kept.chosen.begin(), kept.chosen.begin() + kept.chosenCount, into.chosen.begin());
        return true;
    };
    const bool grewAll = grown == uint32_t((uint64_t(1) << made.chosenCount) - 1);
    if (again && !grewAll && rechosen_[to] < kRotating) ++rechosen_[to];
    if (grewAll || rechosen_[to] < kRotating) return keep(made);
    // (Given up here, what is kept apart only grows or is let go: so it converges.)
    Choices grewAlone = made;
    for (size_t d = 0; d < grewAlone.chosenCount; ++d)
        if ((grown >> d & 1) == 0) grewAlone.chosen[d].reg = kNoRegister;
    compactChoices(grewAlone);
    return same(grewAlone) ? moved : keep(grewAlone);
}

// The values chosen whose register is none let go, and those of a choice whose key is 0, and
// the choices left without values (of a state, or of what a join keeps apart).
template <typename Holder>
void ValueWalk::Walk::compactChoices(Holder& state) {
    std::array<uint8_t, kKeptConditions> renamed;
    renamed.fill(UINT8_MAX);
    for (size_t c = 0; c < state.chosenCount; ++c)
        if (state.chosen[c].reg != kNoRegister && state.choices[state.chosen[c].by].key != 0) renamed[state.chosen[c].by] = 0;
    size_t kept = 0;
    for (size_t c = 0; c < state.choiceCount; ++c)
        if (renamed[c] == 0) {
            renamed[c] = uint8_t(kept);
            state.choices[kept++] = state.choices[c];
        }
    state.choiceCount = uint8_t(kept);
    kept = 0;
    for (size_t c = 0; c < state.chosenCount; ++c) {
        Chosen& choice = state.chosen[c];
        if (choice.reg == kNoRegister || renamed[choice.by] == UINT8_MAX) continue;
        choice.by = renamed[choice.by];
        state.chosen[kept++] = choice;
    }
    state.chosenCount = uint8_t(kept);
}

// A register written: what conditions chose of it no longer holds.
void ValueWalk::Walk::dropChoice(State& state, int reg) {
    bool chose = false;
    for (size_t c = 0; c < state.chosenCount; ++c)
        if (state.chosen[c].reg == reg) {
            state.chosen[c].reg = kNoRegister;
            chose = true;
        }
    if (chose) compactChoices(state);
}

// A value named by a place (its own, not a caller's) that what the walk keeps names.
void ValueWalk::Walk::noteNamed(uint32_t made) {
    if (made - 1 < named_.size()) named_[made - 1] = 1;
}

// A value made at a place again (a loop's next turn): what the walk kept of the one made there
// before (the conditions that tested it, the values chosen by them, the bools made of them or
// held there, its bounds) is of another value, and let go.
void ValueWalk::Walk::forgetMade(State& state, uint32_t made) {
    size_t kept = 0;
    for (size_t c = 0; c < state.conditionCount; ++c)
        if (state.conditions[c].of != made) state.conditions[kept++] = state.conditions[c];
    state.conditionCount = uint8_t(kept);
    kept = 0;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (state.bools[b].of != made && state.bools[b].made != made) state.bools[kept++] = state.bools[b];
    state.boolCount = uint8_t(kept);
    kept = 0;
    for (size_t s = 0; s < state.spillCount; ++s)
        if ((state.spills[s].made & ~kLowBits) != made) state.spills[kept++] = state.spills[s];
    state.spillCount = uint8_t(kept);
    kept = 0;
    for (size_t b = 0; b < state.boundCount; ++b)
        if (state.bounds[b].of != made) state.bounds[kept++] = state.bounds[b];
    state.boundCount = uint8_t(kept);
    bool chose = false;
    for (size_t c = 0; c < state.choiceCount; ++c)
        if (state.choices[c].of == made) {
            state.choices[c].key = 0;
            chose = true;
        }
    if (chose) compactChoices(state);
}

// The bools and the values kept by name in slots whose bytes meet those of the offsets over
// `above` up to `to` of an epoch, let go: written over.
void ValueWalk::Walk::letGoKept(State& state, uint32_t epoch, int64_t above, int64_t to) {
    size_t kept = 0;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (!state.bools[b].under(epoch, above, to)) state.bools[kept++] = state.bools[b];
    state.boolCount = uint8_t(kept);
    kept = 0;
    for (size_t s = 0; s < state.spillCount; ++s)
        if (!state.spills[s].under(epoch, above, to)) state.spills[kept++] = state.spills[s];
    state.spillCount = uint8_t(kept);
    bool chose = false;
    for (size_t c = 0; c < state.chosenCount; ++c) {
        Chosen& choice = state.chosen[c];
        if (choice.reg == Chosen::kInSlot && slotUnder(choice.slotEpoch, choice.slotOffset, 8, epoch, above, to)) {
            choice.reg = kNoRegister;
            chose = true;
        }
    }
    if (chose) compactChoices(state);
}

// Whether it keeps anything of a slot's bytes that a number written over them lets go: a bool, a
// value by name, a choice.
bool ValueWalk::Walk::keepsOfSlots(const State& state) {
    return state.spillCount != 0 ||
           std::any_of(state.bools.begin(), state.bools.begin() + state.boolCount, [](const Bool& b) { return b.inSlot(); }) ||
           std::any_of(state.chosen.begin(), state.chosen.begin() + state.chosenCount,
                       [](const Chosen& c) { return c.reg == Chosen::kInSlot; });
}

// A register stored whole into a slot (a move of 4 or 8 bytes, the slot exactly): the slot holds
// its value by name; for want of room, the oldest let go of those no condition names, else the
// oldest.
// Whether a condition, a choice or a bool the walk kept may name a value: one a place made, where
// any of them named it; the caller's, where the state's do.
bool ValueWalk::Walk::namedIn(const State& state, uint32_t made) const {
    if ((made & kCallers) == 0) return made - 1 < named_.size() && named_[made - 1] != 0;
    for (size_t c = 0; c < state.conditionCount; ++c)
        if (state.conditions[c].of == made) return true;
    for (size_t c = 0; c < state.choiceCount; ++c)
        if (state.choices[c].of == made) return true;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (state.bools[b].of == made) return true;
    return false;
}

void ValueWalk::Walk::keepSpill(size_t place, State& state) {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    const FrameSlot& slot = frame_->places[place].accesses[0];
    if (i.mnemonic != ZYDIS_MNEMONIC_MOV || i.highByte || !slot.known() || named.has(Access::kIndexed) ||
        named.has(Access::kHidden) || (named.bytes != 1 && named.bytes != 2 && named.bytes != 4 && named.bytes != 8) ||
        !i.immediate.empty() || i.read == 0 || (i.read & (i.read - 1)) != 0)
        return;
    int from = 0;
    while ((i.read >> from & 1) == 0) ++from;
    const uint32_t made = from == kStackPointer ? 0 : state.madeAt[size_t(from)];
    if (made == 0 || made == kMadeOnPaths) return;
    // (A number the code made of nothing, a local zeroed, is no value a condition tests.)
    if ((made & kCallers) == 0 && (made & ~kLowBits) - 1 < flow_->size()) {
        const Instruction& maker = at((made & ~kLowBits) - 1);
        if (maker.read == 0 && !maker.accesses[0].present() && !maker.accesses[1].present() && maker.written != 0 &&
            (maker.mnemonic == ZYDIS_MNEMONIC_XOR || maker.mnemonic == ZYDIS_MNEMONIC_MOV))
            return;
    }
    if (state.spillCount == kKeptSpills) {
        size_t gone = 0;
        for (size_t s = 0; s < state.spillCount && gone == 0; ++s)
            if (!namedIn(state, state.spills[s].made & ~kLowBits)) gone = s + 1;
        gone = gone == 0 ? 0 : gone - 1;
        std::copy(state.spills.begin() + long(gone) + 1, state.spills.end(), state.spills.begin() + long(gone));
        --state.spillCount;
    }
    // (Its low bytes, as many as the slot holds.)
    state.spills[state.spillCount++] = Spill{slot, uint8_t(named.bytes), lowOf(made, 8u * named.bytes)};
    noteNamed(made & ~kLowBits);
}

// The name of the value `bits` of a slot an instruction reads exactly hold, where a register was
// stored there whole: the register's value, or its low half; 0 for none.
uint32_t ValueWalk::Walk::spilledName(size_t place, const State& state, unsigned bits) const {
    const Access& named = at(place).accesses[0];
    const FrameSlot& slot = frame_->places[place].accesses[0];
    if (!slot.known() || named.has(Access::kIndexed) || named.has(Access::kHidden) ||
        (bits != 8 && bits != 16 && bits != 32 && bits != 64))
        return 0;
    for (size_t s = state.spillCount; s-- > 0;) {
        const Spill& spill = state.spills[s];
        if (spill.slot == slot && unsigned(spill.bytes) * 8 >= bits) return lowOf(spill.made, bits);
    }
    return 0;
}

// What conditions chose of a register copied into another, stored whole into a slot (`to`
// Chosen::kInSlot), or of a slot loaded whole into a register (`from` Chosen::kInSlot): chosen of
// where it went so too.
void ValueWalk::Walk::keepChosen(State& state, int from, int to, const FrameSlot& slot) {
    if ((from == Chosen::kInSlot || to == Chosen::kInSlot) && (!slot.known() || slot.offset < INT32_MIN || slot.offset > INT32_MAX))
        return;
    for (size_t c = 0, count = state.chosenCount; c < count && state.chosenCount < kKeptChoices; ++c) {
        const Chosen& choice = state.chosen[c];
        if (from == Chosen::kInSlot ? !choice.inSlot(slot) : choice.reg != from) continue;
        Chosen copy = choice;
        copy.reg = int8_t(to);
        copy.slotEpoch = to == Chosen::kInSlot ? slot.epoch : 0;
        copy.slotOffset = to == Chosen::kInSlot ? int32_t(slot.offset) : 0;
        state.chosen[state.chosenCount++] = copy;
    }
}

}  // namespace objcheck
