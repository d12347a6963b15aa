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

}  // namespace objcheck
