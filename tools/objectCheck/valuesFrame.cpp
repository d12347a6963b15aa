// The frame's slots (docs/kernel-object.md, "The model of values": "A frame slot", "Frame addresses
// as strided intervals", "Escaped slots"): a slot kept by its epoch, offset and width, kKeptSlots of
// interest at once, those let go for want of room summed up in kForgottenRanges ranges (the offsets
// written, a strided interval, and their width) that a load whose bytes meet them reads; a write of
// part of a slot leaves the rest of what it held, changed, and a load that overlaps slots reads what
// they hold, changed. What an access at offsets the stack pointer's walk knows as an interval
// reaches: the slots those offsets and its width cover; what a call writes into the slots it is
// given; and what any slot whose address escaped may hold. A callee-saved register's saved slot is
// no local object's.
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
    const Strided offset = Strided::exactly(at.offset);
    if (overlapped) return join(transformed(parts), forgottenOver(state, at.epoch, offset, bytes));
    if (!state.overForgotten(at)) return Value::other();
    return forgottenOver(state, at.epoch, offset, bytes);
}

// What the slots let go under `bytes` at any offset of `at` of an epoch may hold: any of their
// addresses.
Value ValueWalk::Walk::forgottenOver(const State& state, uint32_t epoch, const Strided& at, int64_t bytes) {
    Value value{};
    for (size_t k = 0; k < state.forgottenCount; ++k)
        if (state.forgotten[k].over(epoch, at, bytes)) value = join(value, state.forgotten[k].value);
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

// Whether a slot's bytes meet those an access of `bytes` at any offset of a range touches (at
// offset x, the bytes of the offsets over x - bytes up to x; a slot's at o, over o - its bytes up to
// o).
bool ValueWalk::Walk::meets(const FrameRange& range, int64_t bytes, const Slot& slot) {
    if (range.epoch != FramePlace::kAnyEpoch && slot.epoch != range.epoch) return false;
    return offsetsOf(range).meets(slot.offset - slot.bytes + 1, slot.offset + bytes - 1);
}

// What any slot `bytes` at an offset of a range reach may hold: any address a slot there holds.
Value ValueWalk::Walk::region(const State& state, const FrameRange& range, int64_t bytes) {
    Value read = Value::other();
    for (size_t k = 0; k < state.slotCount; ++k)
        if (meets(range, bytes, state.slots[k])) read = join(read, addressesOf(state.slots[k].value));
    read = join(read, addressesOf(forgottenOver(state, range.epoch, offsetsOf(range), bytes)));
    return read;
}

// What a memory operand the stack pointer's walk places in the frame, but not exactly, reads:
// what any slot it may reach holds (through a copy chosen of others, exactly where it may be one
// slot alone).
Value ValueWalk::Walk::reached(const State& state, const FrameRange& range, int64_t bytes) {
    if (range.low == range.high && range.epoch != FramePlace::kAnyEpoch)
        return slotValue(state, FrameSlot{range.epoch, range.low}, bytes);
    return region(state, range, bytes);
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
        if (surely)
            write(state, slot, part, value);
        else
            mayWrite(state, slot, part, value);
    }
}

// A value stored `bytes` at any offset of a range: any slot it reaches may hold it since, those
// kept (but a callee-saved register's, which no local object reaches over its guard) and those let
// go alike.
void ValueWalk::Walk::spread(State& state, const FrameRange& range, int64_t bytes, const Value& value) {
    // (A number changes a bool there: the bytes of any slot it reaches.)
    letGoKept(state, range.epoch, range.low - bytes, range.high);
    if (value.plain()) return;
    const Value addresses = addressesOf(value);
    for (size_t k = 0; k < state.slotCount; ++k) {
        Slot& slot = state.slots[k];
        if (meets(range, bytes, slot) && (slot.value.entries & calleeSavedBits()) == 0) slot.value = join(slot.value, addresses);
    }
    summarize(state, addresses, range.epoch == FramePlace::kAnyEpoch ? FrameSlot::kUnknown : range.epoch,
              offsetsOf(range), bytes);
}

// A frame's reach from a place up: from its top (up to the return address) down to `deepest`.
FrameRange ValueWalk::Walk::upFrom(uint32_t epoch, int64_t deepest) {
    FrameRange range;
    range.epoch = epoch;
    range.low = std::min(FrameRange::kTop, deepest);
    range.high = deepest;
    range.stride = range.low == range.high ? 0 : 1;
    return range;
}

// An escaped place's reach: from it up, or its whole epoch.
FrameRange ValueWalk::Walk::escapeReach(const Escape& escape) {
    return escape.whole ? upFrom(escape.epoch, FrameRange::kBottom) : upFrom(escape.epoch, escape.offset);
}

// What any slot whose address escaped may hold.
Value ValueWalk::Walk::escaped(const State& state) {
    Value read = Value::other();
    for (const Escape& escape : frame_->escapes) read = join(read, region(state, escapeReach(escape), 1));
    return read;
}

// A value written anywhere a slot whose address escaped may lie.
void ValueWalk::Walk::spreadEscaped(State& state, const Value& value) {
    for (const Escape& escape : frame_->escapes) spread(state, escapeReach(escape), 1, value);
}

}  // namespace objcheck
