// Frame addresses kept (docs/kernel-object.md, "The model of values": "Frame addresses kept"): a
// local's address comes back through memory or a callee only where it is kept, as compilers call a
// pointer captured: stored where the function does not see it, or given to a callee of the object
// that keeps it (its summary says which arguments it keeps). Kept so, it is what a load from memory
// may give, at its offset from the kept address, and what a callee may give back; a store through it
// writes the slot there, and a call writes it as its callee writes through pointers it loaded.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>

namespace objcheck {

// A call given escaped places' addresses that keeps them (by its callee's summary; one not
// walked yet keeps all, moved): each kept so.
void ValueWalk::Walk::noteKept(size_t place) {
    const Instruction& i = this->at(place);
    if (!callsOut(place)) return;
    const FramePlace& at = frame_->places[place];
    uint8_t given = 0;
    for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
        if (at.arguments[k].known()) given = uint8_t(given | 1u << k);
    if (given == 0) return;
    const size_t callee = calleeOf(destination(i));
    if (callee == kNone) return;  // (outside the object or through a pointer: its result alone)
    const Effects& summary = summaries_[callee];
    const uint8_t keeps = summary.walked ? summary.keeps : given;
    const uint8_t moved = summary.walked ? summary.keepsMoved : given;
    for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
        if ((given & keeps) >> k & 1) {
            // (The place that escaped so: from the deepest the argument may point to up.)
            const FrameRange& argument = at.arguments[k];
            Escape escaped;
            escaped.epoch = argument.epoch;
            escaped.whole = argument.epoch == FramePlace::kAnyEpoch || argument.high == FrameRange::kBottom;
            escaped.offset = escaped.whole ? 0 : argument.high;
            const auto found = std::find(frame_->escapes.begin(), frame_->escapes.end(), escaped);
            if (found != frame_->escapes.end())
                kept_[size_t(found - frame_->escapes.begin())] |=
                    uint8_t(kKeptReachable | kKeptInMemory | ((moved >> k & 1) != 0 ? kKeptMoved : 0));
        }
    }
}

// The address of the frame a value's frame names (1 + its index; 0, any escaped slot, past
// kFrameAddresses): a slot exactly, or the addresses the function keeps moved by `at` bytes.
uint16_t ValueWalk::Walk::frameAddress(uint32_t epoch, int64_t at) {
    for (size_t k = 0; k < frameAddresses_.size(); ++k)
        if (frameAddresses_[k].epoch == epoch && frameAddresses_[k].at == at) return uint16_t(k + 1);
    if (frameAddresses_.size() == kFrameAddresses) return 0;
    frameAddresses_.push_back({epoch, at});
    return uint16_t(frameAddresses_.size());
}

// A value's frame address moved by `delta` bytes.
uint16_t ValueWalk::Walk::movedAddress(uint16_t frame, int64_t delta) {
    const FrameAddress address = frameAddresses_[frame - 1u];
    return address.kept() ? keptMove(address.at + delta) : frameAddress(address.epoch, address.at - delta);
}

// What a load from memory or a callee may give back of the kept addresses: any of them as kept
// (`exact`: as loaded), else any escaped slot; or anything else.
Value ValueWalk::Walk::keptValue(bool exact) {
    Value value = Value::other();
    value.flags |= Value::kFrame;
    value.frame = exact ? keptMove(0) : uint16_t(0);
    return value;
}

// What a load through a frame address reads `at` bytes past it, `bytes` of it.
Value ValueWalk::Walk::frameRead(const State& state, uint16_t frame, int64_t at, int64_t bytes) {
    Value read = Value::other();
    frameReach(
        frame, at, bytes, [&](const FrameSlot& slot) { read = join(read, slotValue(state, slot, bytes)); },
        [&](const FrameRange& reach) { read = join(read, region(state, reach, bytes > 0 ? bytes : 1)); });
    return read;
}

// A value written through a frame address `at` bytes past it, `bytes` of it (0: at offsets not
// known): each slot there may hold it since (but a callee-saved register's saved slot, no local
// object's).
void ValueWalk::Walk::frameWrite(State& state, uint16_t frame, int64_t at, int64_t bytes, const Value& value) {
    if (frame == 0) return spreadEscaped(state, value);
    frameReach(
        frame, at, bytes,
        [&](const FrameSlot& slot) {
            if (savedUnder(state, slot, bytes) == 0) mayWrite(state, slot, bytes, value);
        },
        [&](const FrameRange& reach) { spread(state, reach, bytes > 0 ? bytes : 1, value); });
}

// Whether the function, as walked, keeps in memory an address of its frame the stack pointer's
// walk lost (a callee gave it back), stores it away or gives it to a callee of the object that
// keeps it; and if so, each place it may be kept so, which it was not: the escaped place it lies
// in (at an offset not known, but at its start); of a kept address given back, each kept place
// (moved, where it was moved). (One the walk holds as any escaped slot, read through an index
// or joined from several, is not followed.)
bool ValueWalk::Walk::keepsLost() {
    if (frame_->escapes.empty()) return false;
    std::vector<uint8_t> keeping(kept_.size(), 0);
    for (size_t place = 0; place < flow_->size(); ++place) {
        const State& state = stateAt(place);
        const Instruction& i = at(place);
        const FramePlace& frame = frame_->places[place];
        const Access& named = i.accesses[0];
        auto lost = [&](int reg) {
            const Value& value = state.registers[size_t(reg)];
            if ((value.flags & Value::kFrame) == 0 || value.frame == 0) return;
            const FrameAddress& address = frameAddresses_[value.frame - 1u];
            for (size_t e = 0; e < kept_.size(); ++e) {
                const Escape& escape = frame_->escapes[e];
                if (address.kept() && kept_[e] != 0)
                    keeping[e] |= uint8_t(kKeptInMemory | (address.at != 0 ? kKeptMoved : 0));
                else if (!address.kept() && escape.epoch == address.epoch &&
                         (escape.whole || (address.at <= escape.offset && address.at >= escapeReach(escape).low)))
                    keeping[e] |= uint8_t(kKeptReachable | kKeptInMemory | (address.at != escape.offset ? kKeptMoved : 0));
            }
        };
        const int from = i.operation.kind == Operation::kStore ? i.operation.from : kNoRegister;
        if (from >= 0 && from < kRegisters && named.present() && !frame.reaches[0].known() &&
            !named.has(Access::kSegmented) && !frame.storesCopy)
            lost(from);
        if (!callsOut(place)) continue;
        const size_t callee = calleeOf(destination(i));
        if (callee == kNone) continue;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
            if (!frame.arguments[k].known() &&
                (!summaries_[callee].walked || (summaries_[callee].keeps >> k & 1) != 0))
                lost(kArgumentRegisters[k]);
    }
    bool changed = false;
    for (size_t e = 0; e < kept_.size(); ++e) {
        changed = changed || (keeping[e] & ~kept_[e]) != 0;
        kept_[e] |= keeping[e];
    }
    keptReachable_ = keptReachable_ || changed;
    keptInMemory_ = keptInMemory_ || changed;
    return changed;
}

// Whether a place a store may reach lies in the frame a place whose address escapes reaches (from
// it up).
bool ValueWalk::Walk::inEscapedObject(const FrameRange& range) const {
    if (!range.known()) return false;
    for (const Escape& escape : frame_->escapes) {
        const FrameRange reach = escapeReach(escape);
        if ((escape.epoch == range.epoch || escape.epoch == FramePlace::kAnyEpoch || range.epoch == FramePlace::kAnyEpoch) &&
            range.low <= reach.high && range.high >= reach.low)
            return true;
    }
    return false;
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
        if (choice.reg == Chosen::kInSlot && (epoch == FramePlace::kAnyEpoch || choice.slotEpoch == epoch) &&
            choice.slotOffset > above && choice.slotOffset - 8 < to) {
            choice.reg = kNoRegister;
            chose = true;
        }
    }
    if (chose) compactChoices(state);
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

// A register stored whole into a slot (a move of 4 or 8 bytes, the slot exactly): the slot holds
// its value by name; for want of room, the oldest let go of those no condition names, else the
// oldest.
void ValueWalk::Walk::keepSpill(size_t place, State& state) {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    const FrameSlot& slot = frame_->places[place].accesses[0];
    if (i.mnemonic != ZYDIS_MNEMONIC_MOV || !slot.known() || named.has(Access::kIndexed) || named.has(Access::kHidden) ||
        (named.bytes != 4 && named.bytes != 8) || !i.immediate.empty() || i.read == 0 || (i.read & (i.read - 1)) != 0)
        return;
    int from = 0;
    while ((i.read >> from & 1) == 0) ++from;
    const uint32_t made = from == kStackPointer ? 0 : state.madeAt[size_t(from)];
    if (made == 0 || made == kMadeOnPaths) return;
    if (state.spillCount == kKeptSpills) {
        size_t gone = 0;
        for (size_t s = 0; s < state.spillCount && gone == 0; ++s) {
            const uint32_t name = (state.spills[s].made & ~kLowHalf) - 1;
            if (name >= named_.size() || named_[name] == 0) gone = s + 1;
        }
        gone = gone == 0 ? 0 : gone - 1;
        std::copy(state.spills.begin() + long(gone) + 1, state.spills.end(), state.spills.begin() + long(gone));
        --state.spillCount;
    }
    state.spills[state.spillCount++] = Spill{slot, uint8_t(named.bytes), made};
    noteNamed(made & ~kLowHalf);
}

// The name of the value `bits` of a slot an instruction reads exactly hold, where a register was
// stored there whole: the register's value, or its low half; 0 for none.
uint32_t ValueWalk::Walk::spilledName(size_t place, const State& state, unsigned bits) const {
    const Access& named = at(place).accesses[0];
    const FrameSlot& slot = frame_->places[place].accesses[0];
    if (!slot.known() || named.has(Access::kIndexed) || named.has(Access::kHidden) || (bits != 32 && bits != 64)) return 0;
    for (size_t s = state.spillCount; s-- > 0;) {
        const Spill& spill = state.spills[s];
        if (spill.slot == slot && unsigned(spill.bytes) * 8 >= bits) return bits == 64 ? spill.made : spill.made | kLowHalf;
    }
    return 0;
}

// Whether it keeps anything of a slot's bytes that a number written over them lets go: a bool, a
// value by name, a choice.
bool ValueWalk::Walk::keepsOfSlots(const State& state) {
    return state.spillCount != 0 ||
           std::any_of(state.bools.begin(), state.bools.begin() + state.boolCount, [](const Bool& b) { return b.inSlot(); }) ||
           std::any_of(state.chosen.begin(), state.chosen.begin() + state.chosenCount,
                       [](const Chosen& c) { return c.reg == Chosen::kInSlot; });
}

// `bytes` written at a slot: a slot of the same place and size replaced, the others they
// overlap holding what they held and what was written, changed (a half of an address is one
// still); the value kept where it is of interest (or hides what is kept or was let go).
// `bytes` that may be written at a slot: each slot they overlap may hold what it held or, changed
// where they cover part of it, that too; an address written kept where no slot there holds it.
void ValueWalk::Walk::mayWrite(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
    if (!at.known()) return;
    letGoKept(state, at.epoch, at.offset - bytes, at.offset);
    bool whole = false;
    for (size_t k = 0; k < state.slotCount; ++k) {
        Slot& slot = state.slots[k];
        if (slot.epoch != at.epoch || slot.offset <= at.offset - bytes || slot.offset - slot.bytes >= at.offset) continue;
        const bool same = slot.offset == at.offset && slot.bytes == bytes;
        slot.value = same ? join(slot.value, value) : transformed(join(slot.value, value));
        whole = whole || same;
    }
    if (!whole && !value.plain()) write(state, at, bytes, join(slotValue(state, at, bytes), value));
}

void ValueWalk::Walk::write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
    if (!at.known()) return;
    letGoKept(state, at.epoch, at.offset - bytes, at.offset);
    size_t kept = 0;
    bool over = false;
    for (size_t k = 0; k < state.slotCount; ++k) {
        Slot slot = state.slots[k];
        // A slot at offset o holds [base - o, base - o + bytes); the bytes written [base - at, base - at + bytes).
        const bool overlaps = slot.epoch == at.epoch && slot.offset > at.offset - bytes &&
                              slot.offset - slot.bytes < at.offset;
        if (overlaps && slot.offset == at.offset && slot.bytes <= bytes && at.offset - bytes <= slot.offset - slot.bytes)
            continue;  // written over whole
        if (overlaps) {
            over = true;
            slot.value = transformed(join(slot.value, value));
        }
        state.slots[kept++] = slot;
    }
    state.slotCount = uint8_t(kept);
    const Value stored = bytes == 8 ? value : transformed(value);
    if (!stored.plain() || over || state.overForgotten(at)) keep(state, {at.epoch, at.offset, uint8_t(bytes), stored});
}

// A slot kept; where all are taken, the oldest that can be let go without changing a judgement
// (one holding no address nor a callee-saved register's value at entry), else the new one when
// it is such a one, else the oldest that holds no callee-saved register's value (whose loss
// would make a return look as if it gave back another), else the oldest: one holding an address
// is let go into the state's summary of such slots, which a load of any slot near them may
// read, so that no store through it passes unseen.
void ValueWalk::Walk::keep(State& state, const Slot& slot) {
    if (state.slotCount == kKeptSlots) {
        size_t gone = 0;
        while (gone < state.slotCount && !forgettable(state.slots[gone].value)) ++gone;
        if (gone == state.slotCount) {
            // (One over slots let go is kept all the same: it hides what they held.)
            if (forgettable(slot.value) && !state.overForgotten(FrameSlot{slot.epoch, slot.offset})) return;
            gone = 0;
            while (gone < state.slotCount && (state.slots[gone].value.entries & calleeSavedBits()) != 0) ++gone;
            if (gone == state.slotCount) gone = 0;
            const Slot& lost = state.slots[gone];
            summarize(state, lost.value, lost.epoch, Strided::exactly(lost.offset), lost.bytes);
        }
        std::copy(state.slots.begin() + long(gone) + 1, state.slots.begin() + state.slotCount,
                  state.slots.begin() + long(gone));
        --state.slotCount;
    }
    state.slots[state.slotCount++] = slot;
}

// Neither an address nor a callee-saved register's value at entry.
bool ValueWalk::Walk::forgettable(const Value& value) {
    return value.count == 0 && (value.entries & calleeSavedBits()) == 0;
}

// Slots written `bytes` at offsets of an epoch that held a value, let go: added to the state's
// summary; whether it changed.
bool ValueWalk::Walk::summarize(State& state, const Value& value, uint32_t epoch, const Strided& offsets, int64_t bytes) {
    if (value == Value{}) return false;
    // Nothing where a range over it holds it already; into the range of the same offsets; a new one;
    // else a range of its epoch it meets, one of its epoch, or the last, grown over it. (Ranges
    // apart keep apart what was stored over parts of the frame that do not meet: a stride's slots
    // from those between them.)
    size_t into = state.forgottenCount;
    for (size_t k = 0; k < state.forgottenCount; ++k) {
        const Forgotten& range = state.forgotten[k];
        if (range.epoch == epoch && range.offsets.holds(offsets) && range.bytes >= bytes &&
            join(range.value, value) == range.value)
            return false;
        if (range.epoch == epoch && range.offsets == offsets && range.bytes == bytes) into = k;
    }
    for (size_t k = 0; k < state.forgottenCount && into == state.forgottenCount && state.forgottenCount == kForgottenRanges; ++k)
        if (state.forgotten[k].over(epoch, offsets, bytes)) into = k;
    if (into == state.forgottenCount && state.forgottenCount < kForgottenRanges) {
        state.forgotten[state.forgottenCount++] = Forgotten{value, epoch, offsets, bytes};
        return true;
    }
    if (into == state.forgottenCount) {
        into = state.forgottenCount - 1;
        for (size_t k = 0; k < state.forgottenCount; ++k)
            if (state.forgotten[k].epoch == epoch) into = k;
    }
    // (Offsets of two epochs are of two bases: of either, any.)
    Forgotten& range = state.forgotten[into];
    const Forgotten both{join(range.value, value), range.epoch == epoch ? epoch : FrameSlot::kUnknown,
                         range.epoch == epoch ? range.offsets.join(offsets) : Strided::any(), std::max(range.bytes, bytes)};
    if (both.value == range.value && both.epoch == range.epoch && both.offsets == range.offsets && both.bytes == range.bytes)
        return false;
    range = both;
    return true;
}

}  // namespace objcheck
