// The frame's slots (docs/kernel-object.md, "The model of values": "A frame slot", "Escaped slots"):
// a slot kept by its epoch, offset and width, kKeptSlots of interest at once, those let go for want
// of room summed up in kForgottenRanges ranges that a load near them reads; a write of part of a slot
// leaves the rest of what it held, changed, and a load that overlaps slots reads what they hold,
// changed. What an access through an index, or through a copy of the stack pointer whose offset is
// not known, reaches; what a call writes into the slots it is given; and what any slot whose address
// escaped may hold. A callee-saved register's saved slot is no local object's.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>

namespace objcheck {

// What `bytes` at a slot hold: a slot kept there, written whole; else what the slots it
// overlaps hold, changed; the slots let go where it lies over them.
Value ValueWalk::Walk::slotValue(const State& state, const FrameSlot& at, int64_t bytes) {
    if (!at.known()) return Value::other();
    Value parts{};
    bool overlapped = false;
    for (size_t k = 0; k < state.slotCount; ++k) {
        const Slot& slot = state.slots[k];
        if (slot.epoch != at.epoch) continue;
        if (slot.offset == at.offset && slot.bytes >= bytes) return slot.value;
        if (slot.offset > at.offset - bytes && slot.offset - slot.bytes < at.offset) {
            parts = join(parts, slot.value);
            overlapped = true;
        }
    }
    if (overlapped) return join(transformed(parts), forgottenOver(state, at.epoch, at.offset - 7, at.offset + 7));
    if (!state.overForgotten(at)) return Value::other();
    return forgottenOver(state, at.epoch, at.offset - 7, at.offset + 7);
}

// What the slots let go over [low, high] of an epoch may hold: any of their addresses.
Value ValueWalk::Walk::forgottenOver(const State& state, uint32_t epoch, int64_t low, int64_t high) {
    Value value{};
    for (size_t k = 0; k < state.forgottenCount; ++k)
        if (state.forgotten[k].over(epoch, low, high)) value = join(value, state.forgotten[k].value);
    value.flags |= Value::kOther;
    return value;
}

// The addresses a value may be, and anything else.
Value ValueWalk::Walk::addressesOf(const Value& value) {
    Value addresses = value;
    addresses.entries = 0;
    addresses.derived = uint16_t(value.derived | value.entries);
    addresses.flags |= Value::kOther;
    return addresses;
}

// The lowest offset of a slot an index from a local array's start may reach: up to where
// another array starts (the next start above it, taken as the end of this one), else up to the
// return address.
int64_t ValueWalk::Walk::arrayEnd(const FrameSlot& start) const {
    auto above = std::lower_bound(starts_.begin(), starts_.end(), start, [](const FrameSlot& a, const FrameSlot& b) {
        return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
    });
    return above != starts_.begin() && (above - 1)->epoch == start.epoch ? (above - 1)->offset + 8 : 8;
}

// The highest offset of a slot a pointer to a local object may reach below it: up to where the
// next local object below starts, else the frame's bottom.
int64_t ValueWalk::Walk::objectBelow(const FrameSlot& at) const {
    auto below = std::upper_bound(starts_.begin(), starts_.end(), at, [](const FrameSlot& a, const FrameSlot& b) {
        return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
    });
    return below != starts_.end() && below->epoch == at.epoch ? below->offset - 8 : kHighest;
}

bool ValueWalk::Walk::within(uint32_t epoch, int64_t low, int64_t high, const Slot& slot) {
    return (epoch == FramePlace::kAnyEpoch || slot.epoch == epoch) && slot.offset >= low && slot.offset <= high;
}

// What any slot of [low, high] of an epoch may hold: any address a slot there holds.
Value ValueWalk::Walk::region(const State& state, uint32_t epoch, int64_t low, int64_t high) {
    Value read = Value::other();
    for (size_t k = 0; k < state.slotCount; ++k)
        if (within(epoch, low, high, state.slots[k])) read = join(read, addressesOf(state.slots[k].value));
    read = join(read, addressesOf(forgottenOver(state, epoch, low, high)));
    return read;
}

// What an index from a local array's start (or a repeated string instruction from there) may
// read; `below` it too, what any slot from its end down to the frame's lowest may.
Value ValueWalk::Walk::reached(const State& state, const FrameSlot& start, bool below) {
    return region(state, start.epoch, arrayEnd(start), below ? kHighest : start.offset);
}

// The callee-saved registers whose saved values (no local object's) `bytes` at a slot lie over.
uint16_t ValueWalk::Walk::savedUnder(const State& state, const FrameSlot& at, int64_t bytes) {
    uint16_t saved = 0;
    for (size_t k = 0; k < state.slotCount; ++k) {
        const Slot& slot = state.slots[k];
        if (slot.epoch == at.epoch && slot.offset > at.offset - bytes && slot.offset - slot.bytes < at.offset)
            saved = uint16_t(saved | (slot.value.entries & calleeSavedBits()));
    }
    return saved;
}

// `bytes` a call at `place` writes from a slot (`surely`: all of them; else each may hold what
// it held still), noting the saved registers' slots among them for the return that gives a
// register back.
void ValueWalk::Walk::callWrites(State& state, size_t place, const FrameSlot& at, int64_t bytes, const Value& value, bool surely) {
    if (const uint16_t saved = savedUnder(state, at, bytes); saved != 0) {
        bool noted = false;
        for (auto& [call, registers] : overwritten_)
            if (call == place) {
                registers = uint16_t(registers | saved);
                noted = true;
            }
        if (!noted) overwritten_.push_back({place, saved});
    }
    for (int64_t done = 0; done < bytes; done += 8) {
        const FrameSlot slot{at.epoch, at.offset - done};
        const int64_t part = std::min<int64_t>(8, bytes - done);
        write(state, slot, part, surely ? value : join(slotValue(state, slot, part), value));
    }
}

// A value stored over [low, high] of an epoch: any slot there may hold it since, those kept (but
// a callee-saved register's, which no local object reaches over its guard) and those let go
// alike.
void ValueWalk::Walk::spreadOver(State& state, uint32_t epoch, int64_t low, int64_t high, const Value& value) {
    // (A number changes a bool there: the bytes of any slot of [low, high].)
    letGoBools(state, epoch, low - 8, high);
    if (value.plain()) return;
    const Value addresses = addressesOf(value);
    for (size_t k = 0; k < state.slotCount; ++k) {
        Slot& slot = state.slots[k];
        if (within(epoch, low, high, slot) && (slot.value.entries & calleeSavedBits()) == 0)
            slot.value = join(slot.value, addresses);
    }
    summarize(state, addresses, epoch == FramePlace::kAnyEpoch ? FrameSlot::kUnknown : epoch, low, high);
}

void ValueWalk::Walk::spread(State& state, const FrameSlot& start, const Value& value, bool below) {
    spreadOver(state, start.epoch, arrayEnd(start), below ? kHighest : start.offset, value);
}

// What any slot whose address escaped may hold.
Value ValueWalk::Walk::escaped(const State& state) {
    Value read = Value::other();
    for (const Escape& escape : frame_->escapes)
        read = join(read, escape.whole ? everywhere(state, escape.epoch) : reached(state, FrameSlot{escape.epoch, escape.offset}));
    return read;
}

// An escaped place's reach: its local object, or its whole epoch.
void ValueWalk::Walk::spreadEscaped(State& state, const Value& value) {
    for (const Escape& escape : frame_->escapes) {
        if (escape.whole)
            spreadOver(state, escape.epoch, kLowest, kHighest, value);
        else
            spread(state, FrameSlot{escape.epoch, escape.offset}, value);
    }
}

}  // namespace objcheck
