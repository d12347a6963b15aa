// The frame's slots (docs/kernel-object.md, "The model of values": "A frame slot", "Frame addresses
// as strided intervals", "Escaped slots"): a slot kept by its epoch, offset and width, kKeptSlots of
// interest at once, those let go for want of room summed up in kForgottenRanges ranges (the offsets
// written, a strided interval, and their width) that a load whose bytes meet them reads, and a write
// that covers a slot of a range whole takes out of it; a write of part of a slot leaves the rest of
// what it held, changed, and a load that overlaps slots reads what they hold, changed. What an access
// at offsets the stack pointer's walk knows as an interval reaches: the slots those offsets and its
// width cover; what a call writes into the slots it is given; and what any slot whose address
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
    addresses.derived = value.derived | value.entries;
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
    if (!value.kept()) return;
    const Value addresses = addressesOf(value);
    for (size_t k = 0; k < state.slotCount; ++k) {
        Slot& slot = state.slots[k];
        if (meets(range, bytes, slot) && (slot.value.entries & calleeSavedBits()) == 0) slot.value = join(slot.value, addresses);
    }
    summarize(state, addresses, range.epoch == FramePlace::kAnyEpoch ? FrameSlot::kUnknown : range.epoch,
              offsetsOf(range), bytes);
}

// What a call writes `bytes` at any offset of a range that it does not say exactly (what it loaded,
// changed: anything else) may be the frame address a slot there held, moved: the slot holds one
// the callee may have made of it, any escaped slot (the slot it held it in escaped, or the call
// would not reach it), not the one it held.
void ValueWalk::Walk::loosenMoved(State& state, const FrameRange& range, int64_t bytes, const Value& written) {
    if ((written.flags & (Value::kOther | Value::kTransformed)) == 0) return;
    for (size_t k = 0; k < state.slotCount; ++k) {
        Value& held = state.slots[k].value;
        if ((held.flags & Value::kFrame) != 0 && held.frame != 0 && meets(range, bytes, state.slots[k])) held.frame = 0;
    }
    for (size_t k = 0; k < state.forgottenCount; ++k) {
        Forgotten& summed = state.forgotten[k];
        if ((summed.value.flags & Value::kFrame) != 0 && summed.value.frame != 0 &&
            summed.over(range.epoch, offsetsOf(range), bytes))
            summed.value.frame = 0;
    }
}

// A frame's reach from a place up: from its top (up to the return address; from a stack argument,
// the last) down to `deepest`.
FrameRange ValueWalk::Walk::upFrom(uint32_t epoch, int64_t deepest) {
    FrameRange range;
    range.epoch = epoch;
    range.low = std::min(FrameRange::topAbove(epoch, deepest), deepest);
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

// `bytes` written at a slot: a slot of the same place and size replaced, the others they
// overlap holding what they held and what was written, changed (a half of an address is one
// still); the value kept where it is of interest (or hides what is kept or was let go).
void ValueWalk::Walk::write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
    if (!at.known()) return;
    letGoKept(state, at.epoch, at.offset - bytes, at.offset);
    writtenOver(state, at, bytes);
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
    if (stored.kept() || over || state.overForgotten(at)) keep(state, {at.epoch, at.offset, uint8_t(bytes), stored});
}

// The offsets of the slots let go that `bytes` written at a slot cover whole, taken out of their
// ranges: each such slot holds what was written, not what the range held (a local array's entries
// written one by one after a store at an index). A range loses them at either end, or is parted in
// two around them where there is room for one more, else keeps them, which loses nothing. A slot
// the write covers part of may hold the rest of what it held; a range of another epoch, or of
// any, lies at offsets of another base.
void ValueWalk::Walk::writtenOver(State& state, const FrameSlot& at, int64_t bytes) {
    // (From the last: a range taken out or parted leaves those before it where they are.)
    for (size_t k = state.forgottenCount; k-- > 0;) {
        Forgotten& range = state.forgotten[k];
        if (range.epoch != at.epoch || range.bytes > bytes) continue;
        // (A slot at o holds the bytes over o - range.bytes up to o: within those written where o
        // lies in [at - bytes + range.bytes, at].)
        bool none = false;
        const Strided covered = range.offsets.meet(at.offset - bytes + range.bytes, at.offset, none);
        if (none) continue;
        const Strided offsets = range.offsets;
        const int64_t step = int64_t(offsets.stride);
        const bool low = covered.low == offsets.low, high = covered.high == offsets.high;
        if (low && high) {
            std::copy(state.forgotten.begin() + long(k) + 1, state.forgotten.begin() + state.forgottenCount,
                      state.forgotten.begin() + long(k));
            --state.forgottenCount;
        } else if (low) {
            range.offsets = Strided::between(covered.high + step, offsets.high, offsets.stride);
        } else if (high) {
            range.offsets = Strided::between(offsets.low, covered.low - step, offsets.stride);
        } else if (state.forgottenCount < kForgottenRanges) {
            Forgotten above = range;
            above.offsets = Strided::between(covered.high + step, offsets.high, offsets.stride);
            range.offsets = Strided::between(offsets.low, covered.low - step, offsets.stride);
            state.forgotten[state.forgottenCount++] = above;
        }
    }
}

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
    if (!whole && value.kept()) write(state, at, bytes, join(slotValue(state, at, bytes), value));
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

// Neither an address (of the object's, or of the frame) nor a callee-saved register's value at entry.
bool ValueWalk::Walk::forgettable(const Value& value) {
    return value.count == 0 && (value.flags & Value::kFrame) == 0 && (value.entries & calleeSavedBits()) == 0;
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

}  // namespace objcheck
