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
        if (at.arguments[k].known() || at.argumentEpochs[k] != FrameSlot::kUnknown) given = uint8_t(given | 1u << k);
    if (given == 0) return;
    const size_t callee = calleeOf(destination(i));
    if (callee == kNone) return;  // (outside the object or through a pointer: its result alone)
    const Effects& summary = summaries_[callee];
    const uint8_t keeps = summary.walked ? summary.keeps : given;
    const uint8_t moved = summary.walked ? summary.keepsMoved : given;
    for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
        if ((given & keeps) >> k & 1) {
            Escape escaped;
            escaped.whole = !at.arguments[k].known();
            escaped.epoch = escaped.whole ? at.argumentEpochs[k] : at.arguments[k].epoch;
            escaped.offset = escaped.whole ? 0 : at.arguments[k].offset;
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
        [&](uint32_t epoch, int64_t low, int64_t high) { read = join(read, region(state, epoch, low, high)); });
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
            if (savedUnder(state, slot, bytes) == 0) write(state, slot, bytes, join(slotValue(state, slot, bytes), value));
        },
        [&](uint32_t epoch, int64_t low, int64_t high) { spreadOver(state, epoch, low, high, value); });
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
                         (escape.whole || (address.at <= escape.offset && address.at >= escapeEnds_[e])))
                    keeping[e] |= uint8_t(kKeptReachable | kKeptInMemory | (address.at != escape.offset ? kKeptMoved : 0));
            }
        };
        const int from = i.operation.kind == Operation::kStore ? i.operation.from : kNoRegister;
        if (from >= 0 && from < kRegisters && named.present() && !frame.accesses[0].known() && !frame.indexed[0].known() &&
            !named.has(Access::kSegmented) && !frame.storesCopy)
            lost(from);
        if (!callsOut(place)) continue;
        const size_t callee = calleeOf(destination(i));
        if (callee == kNone) continue;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
            if (!frame.arguments[k].known() && frame.argumentEpochs[k] == FrameSlot::kUnknown &&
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

// Whether a slot lies in a local object whose address escapes (from its start up).
bool ValueWalk::Walk::inEscapedObject(const FrameSlot& slot) const {
    for (size_t e = 0; e < frame_->escapes.size(); ++e) {
        const Escape& escape = frame_->escapes[e];
        if ((escape.epoch == slot.epoch || escape.epoch == FramePlace::kAnyEpoch) &&
            (escape.whole || (slot.offset <= escape.offset && slot.offset >= escapeEnds_[e])))
            return true;
    }
    return false;
}

// The bools kept in slots whose bytes meet those of the offsets over `above` up to `to` of an
// epoch, let go: written over.
void ValueWalk::Walk::letGoBools(State& state, uint32_t epoch, int64_t above, int64_t to) {
    size_t kept = 0;
    for (size_t b = 0; b < state.boolCount; ++b)
        if (!state.bools[b].under(epoch, above, to)) state.bools[kept++] = state.bools[b];
    state.boolCount = uint8_t(kept);
}

bool ValueWalk::Walk::keepsSlotBools(const State& state) {
    return std::any_of(state.bools.begin(), state.bools.begin() + state.boolCount, [](const Bool& b) { return b.inSlot(); });
}

// `bytes` written at a slot: a slot of the same place and size replaced, the others they
// overlap holding what they held and what was written, changed (a half of an address is one
// still); the value kept where it is of interest (or hides what is kept or was let go).
void ValueWalk::Walk::write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
    if (!at.known()) return;
    letGoBools(state, at.epoch, at.offset - bytes, at.offset);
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
            summarize(state, lost.value, lost.epoch, lost.offset, lost.offset);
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

// Slots of [low, high] of an epoch that held a value, let go: added to the state's summary;
// whether it changed.
bool ValueWalk::Walk::summarize(State& state, const Value& value, uint32_t epoch, int64_t low, int64_t high) {
    if (value == Value{}) return false;
    // Into a range of its epoch it overlaps; a new one; else one of its
    // epoch, or the last, grown over it.
    size_t into = state.forgottenCount;
    for (size_t k = 0; k < state.forgottenCount && into == state.forgottenCount; ++k) {
        const Forgotten& range = state.forgotten[k];
        if (range.epoch == epoch && range.low <= high && range.high >= low) into = k;
    }
    if (into == state.forgottenCount && state.forgottenCount < kForgottenRanges) {
        state.forgotten[state.forgottenCount++] = Forgotten{value, epoch, low, high};
        return true;
    }
    if (into == state.forgottenCount) {
        into = state.forgottenCount - 1;
        for (size_t k = 0; k < state.forgottenCount; ++k)
            if (state.forgotten[k].epoch == epoch) into = k;
    }
    Forgotten& range = state.forgotten[into];
    const Value both = join(range.value, value);
    const uint32_t bothEpoch = range.epoch == epoch ? epoch : FrameSlot::kUnknown;
    const int64_t bothLow = std::min(range.low, low), bothHigh = std::max(range.high, high);
    if (both == range.value && bothEpoch == range.epoch && bothLow == range.low && bothHigh == range.high) return false;
    range = Forgotten{both, bothEpoch, bothLow, bothHigh};
    return true;
}

}  // namespace objcheck
