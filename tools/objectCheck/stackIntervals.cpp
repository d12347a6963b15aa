// Frame addresses as strided intervals (docs/kernel-object.md, "The model of values"): what each
// register and each slot of the frame may be, where the stack pointer's walk follows numbers too
// (value-set analysis): a number, or an address of the frame, its epoch and the offsets it may
// point to, each a strided interval; either, where a choice or a mask mixed a frame address with
// another value. What an instruction computes of them, a memory operand's address, a store through
// an address not known exactly, joins (the least interval that holds both) and widening round a
// loop to the nearest bound a comparison gave, and relations between registers (a multiple of
// another's value plus a number: a copy, a product, a pointer stepping with a loop's counter).
#include "tools/objectCheck/stackWalk.h"

namespace objcheck {

namespace {

// Two values added (64 bits): an address of the frame moved by a number (down its offsets as the
// address goes up), or a number; two addresses make no address, and a number not known.
Copy added(const Copy& a, const Copy& b) {
    if (a.frame() && b.frame()) return Copy{};
    if (!a.frame() && !b.frame()) return Copy::number(a.range().plus(b.range()));
    const Copy& address = a.frame() ? a : b;
    const Copy& number = a.frame() ? b : a;
    Copy made = address;
    if (number.range().exact()) {
        made.setRange(address.range().plus(-number.range().low));
        return made;
    }
    // (A number of more values than one: the rounding down among the offsets; no longer the copies
    // a join named.)
    made.setRange(address.offsets().minus(number.range()));
    made.rounding = 0;
    made.mix = Copy::kNoMix;
    return made;
}
// A value less another (64 bits): an address of the frame less a number; two addresses of one
// epoch, their distance; a number less an address, a number of any value.
Copy subtracted(const Copy& a, const Copy& b) {
    if (a.frame() && b.frame()) {
        if (a.epoch != b.epoch || a.epoch == FrameSlot::kAnyEpoch || a.elsewhere() || b.elsewhere())
            return Copy::number(Strided::any());
        return Copy::number(b.offsets().minus(a.offsets()));
    }
    if (b.frame()) return Copy::number(Strided::any());
    if (!a.frame()) return Copy::number(a.range().minus(b.range()));
    return added(a, Copy::number(b.range().negated()));
}
// The number a value holds at a width, its higher bits cleared: an address's low bits are a
// number not known.
Strided bitsOf(const Copy& value, unsigned width) {
    if (value.frame()) return width >= 64 ? Strided::upward() : Strided::between(0, int64_t((uint64_t(1) << width) - 1));
    if (width >= 64) return value.range();
    return width == 32 ? value.range().low32() : value.range().lowBits(width);
}

// Where a value lies as a relation (Copy::sameAs) reads it: a number's values, an address's
// distances up from its epoch's base (its offsets negated).
Strided positionsOf(const Copy& copy) { return copy.frame() ? copy.offsets().negated() : copy.range(); }
// Whether two values can be related: numbers, or addresses of the frame alone (not another value
// too), of one epoch, not rounded down.
bool relatable(const Copy& a, const Copy& b) {
    auto one = [](const Copy& c) { return !c.frame() || (!c.elsewhere() && c.rounding == 0 && c.epoch != FrameSlot::kAnyEpoch); };
    return one(a) && one(b) && (!a.frame() || !b.frame() || a.epoch == b.epoch);
}
// A value narrowed to what its relation to another (`base`, the register it relates to) says of it:
// its positions scale times the other's plus its number.
Copy relatedTo(const Copy& value, const Copy& base) {
    if (!relatable(value, base)) return value;
    const Strided positions = positionsOf(base).times(value.scale).plus(value.plus);
    const Strided values = value.frame() ? positions.negated() : positions;
    bool empty = false;
    const Strided narrowed = value.range().meet(values.low, values.high, empty);
    Copy made = value;
    if (!empty) made.setRange(narrowed);
    return made;
}
// A value as wide as its relation to another says, besides what it holds: where both grow round a
// loop, all the positions the other's make.
Copy relatedImage(const Copy& value, const Copy& base) {
    if (!relatable(value, base)) return value;
    const Strided positions = positionsOf(base).times(value.scale).plus(value.plus);
    Copy made = value;
    made.setRange(value.range().join(value.frame() ? positions.negated() : positions));
    made.rounding = 0;
    return made;
}

// The register a value relates to (`related` being that value) narrowed to what the relation says
// of it, where its scale is one or minus one.
Copy relatingTo(const Copy& base, const Copy& related) {
    if ((related.scale != 1 && related.scale != -1) || !relatable(base, related)) return base;
    const Strided positions = positionsOf(related).plus(-int64_t(related.plus)).times(related.scale);
    const Strided values = base.frame() ? positions.negated() : positions;
    bool empty = false;
    const Strided narrowed = base.range().meet(values.low, values.high, empty);
    Copy made = base;
    if (!empty) made.setRange(narrowed);
    return made;
}

// What the address of a memory operand holds: its base, its index scaled (where the walk follows
// numbers: else a number counting up), its displacement; of a relocated one, no frame address.
Copy StackWalk::addressed(size_t place, const StackState& state, size_t k) {
    const Instruction& i = at(place);
    const Access& access = i.accesses[k];
    if (!access.present() || access.has(Access::kSegmented) || access.base == kInstructionPointer) return Copy{};
    Copy address = held(state, access.base);
    if (access.has(Access::kHidden)) return address;
    if (access.has(Access::kIndexed)) {
        Copy index;
        if (ranges_) {
            const Code::MemoryIndex scaled = context_.code.memoryIndex(sectionOf(place), i);
            const Copy held = this->held(state, scaled.index);
            index = scaled.scale <= 1 ? held : held.frame() ? Copy::number(Strided::any()) : Copy::number(held.range().times(scaled.scale));
        } else if (address.frame() || framed(state, i.addedIndex)) {
            inexact_ = true;
        }
        address = added(address, index);
    }
    if (context_.code.relocationAt(sectionOf(place), i, i.displacement) != nullptr) return address.frame() ? Copy{} : address;
    return added(address, Copy::number(Strided::exactly(i.displacementValue)));
}

// A value stored through a frame address not known exactly: each slot it may reach may hold it, or
// what it held; where the instruction at `combining` combines into its memory operand, what it
// makes of what each held.
void StackWalk::storeThrough(StackState& state, const Copy& at, int64_t bytes, const Copy& value, size_t combining) {
    if (!at.frame()) return;
    const Strided offsets = at.offsets();
    for (StackSlot& s : state.slots)
        if ((at.epoch == FrameSlot::kAnyEpoch || s.address.epoch == at.epoch) && s.address.extra == 0 &&
            offsets.meets(s.address.offset - bytes + 1, s.address.offset + 7))
            s.value = joined(s.value, combining == kNone ? value : combined(combining, state, s.value), kNone, kNoRegister,
                             s.address, false);
}

// What an instruction writes into its memory operand, other than a register stored whole, from
// what the operand held: what it computes (add, sub, inc, dec, and, or, xor, neg, not, shifts by a
// number), where the walk follows numbers; of a frame address it does not follow, an address of
// that epoch anywhere, or another value; else a number.
Copy StackWalk::combined(size_t place, const StackState& state, const Copy& held) {
    if (!ranges_) {
        // (A frame address changed asks for the walk that follows numbers.)
        if (held.frame()) inexact_ = true;
        return Copy{};
    }
    const Arithmetic& a = arithmetic(place);
    if (a.intoMemory && a.kind != Arithmetic::kUnknown) return computed(place, state, &held);
    if (!held.frame()) return Copy{};
    Copy anywhere = held;
    anywhere.setRange(Strided::any());
    anywhere.rounding = 0;
    anywhere.mix = Copy::kNoMix;
    anywhere.setElsewhere(true);
    return anywhere;
}

// What a register or slot holds where paths join, or an instruction chooses without a branch
// (`chosen`): what both hold, the least interval of both; of addresses of two epochs, any of the
// function's; of an address and a number, the address or another value. Copies that differ are
// named where they first met (a mix), which a place walked again names again.
Copy StackWalk::joined(const Copy& into, const Copy& from, size_t place, int reg, const StackValue& slot, bool chosen) {
    if (into == from) return into;
    if (!into.frame() && !from.frame()) return Copy::number(into.range().join(from.range()));
    Copy both = into.frame() ? into : from;
    if (into.frame() && from.frame()) {
        if (into.epoch != from.epoch) {
            both.epoch = FrameSlot::kAnyEpoch;
            both.setRange(Strided::any());
            both.rounding = 0;
        } else if (into.rounding != from.rounding) {
            both.setRange(into.offsets().join(from.offsets()));
            both.rounding = 0;
        } else {
            both.setRange(into.range().join(from.range()));
        }
        both.setElsewhere(into.elsewhere() || from.elsewhere());
    } else {
        both.setElsewhere(true);
    }
    // (Of copies alone, a copy or another value is followed so still; copies that differ ask for the
    // walk that follows numbers.)
    if (!ranges_) {
        if (!both.range().exact() || both.epoch == FrameSlot::kAnyEpoch) inexact_ = true;
        return both;
    }
    // (Named once: a mix met before stays the one named.)
    if (into.mix != Copy::kNoMix || from.mix != Copy::kNoMix) {
        both.mix = into.mix != Copy::kNoMix ? into.mix : from.mix;
        return both;
    }
    if (place == kNone) return both;
    const auto [made, fresh] = mixAt_.try_emplace(place * (kRegisters + 1) + size_t(reg + 1), uint32_t(mixes_.size()));
    if (fresh) mixes_.push_back({place, reg, slot, into, from, chosen});
    both.mix = made->second;
    return both;
}

// A value that grew round a loop past kExactGrowths, widened where it grew: to the nearest bound a
// comparison of the function gave (with one past it either way, as the loop's test reads its
// value before or after a turn adds to it), else to none (for an address of the frame, its top or
// its lowest slot).
Copy StackWalk::widened(const Copy& before, const Copy& grown, int reg) const {
    if (grown.frame() && grown.epoch == FrameSlot::kAnyEpoch) return grown;
    Copy wide = grown;
    const Strided& was = before.range();
    Strided range = grown.range();
    const bool offsets = grown.frame();
    if (range.high > was.high) {
        const int64_t bound = boundBeyond(range.high, true, offsets, grown.epoch, reg);
        range = Strided::between(range.low, bound, range.stride == 0 ? 1 : range.stride);
    }
    if (range.low < was.low) {
        const int64_t bound = boundBeyond(range.low, false, offsets, grown.epoch, reg);
        const uint64_t stride = range.stride == 0 ? 1 : range.stride;
        int64_t low = bound;
        if (bound > Strided::kLeast && range.boundedAbove())
            low = bound + int64_t((uint64_t(range.high) - uint64_t(bound)) % stride);
        range = Strided::between(low, range.high, stride);
    }
    wide.setRange(range);
    return wide;
}

int64_t StackWalk::boundBeyond(int64_t at, bool above, bool offsets, uint32_t epoch, int reg) const {
    int64_t best = above ? Strided::kMost : Strided::kLeast;
    // (A number by what its register was compared with; an address of the frame by any address of
    // its epoch the function compared one with: a pointer may walk in one register and be compared
    // in another it is copied to.)
    for (const Bound& bound : bounds_) {
        if (bound.offset != offsets || (offsets ? bound.epoch != epoch : bound.reg != reg)) continue;
        for (const int64_t near : {bound.at - 1, bound.at, bound.at + 1})
            if (above ? near >= at && near < best : near <= at && near > best) best = near;
    }
    return best;
}

// What an instruction computes into the register it writes (a number of its width; an address of
// the frame where it moves, adds to or takes off one), or, given what its memory operand held
// (`into`), into that operand, where the walk follows numbers; else a number that counts up (where
// it reads a frame address, the walk is made again following them).
Copy StackWalk::computed(size_t place, const StackState& state, const Copy* into) {
    const Instruction& i = at(place);
    if (!ranges_) {
        const Operation& op = i.operation;
        const bool exact = op.kind == Operation::kCopy || op.kind == Operation::kAdd || op.kind == Operation::kSubtract ||
                           op.kind == Operation::kLoad || op.kind == Operation::kPop || op.kind == Operation::kExchange ||
                           op.kind == Operation::kPush || op.kind == Operation::kStore || op.kind == Operation::kLeave ||
                           op.kind == Operation::kEnter || (op.kind == Operation::kAnd && op.to == kStackPointer);
        if (!exact && (i.written & ~(1u << kStackPointer)) != 0) {
            uint32_t read = i.read;
            for (const int reg : {int(op.from), int(op.to), int(op.index)})
                if (reg >= 0 && reg < kRegisters) read |= 1u << reg;
            for (int r = 0; r < kRegisters; ++r)
                if ((read >> r & 1) != 0 && framed(state, r)) inexact_ = true;
        }
        return Copy{};
    }
    const Arithmetic& a = arithmetic(place);
    if (a.to == kNoRegister && (!a.intoMemory || into == nullptr)) return Copy{};
    const unsigned width = a.width;
    auto reg = [&](int r) { return r == kNoRegister ? Copy::number(Strided::exactly(0)) : held(state, r); };
    // What the operand it combines into held: its register, or its memory operand.
    auto target = [&] { return a.intoMemory ? *into : reg(a.first); };
    // (A load: what the slot holds, where the walk knows it exactly.)
    auto loaded = [&] { return slot(state, address(state, i, i.accesses[0])); };
    auto source = [&]() -> Copy {
        if (a.memory) return loaded();
        if (a.second != kNoRegister) return reg(a.second);
        return a.relocated ? Copy{} : Copy::number(Strided::exactly(a.number));
    };
    // The low bits of what it reads, at a width (a register's as a comparison may have bounded them).
    auto lowBits = [&](unsigned bits) {
        return a.memory || a.first == kNoRegister ? bitsOf(a.memory ? loaded() : reg(a.first), bits)
                                                  : lowBitsOf(state, a.first, bits);
    };
    // A number of the width: of 8 or 16 bits, into the low bits of what the register held.
    auto number = [&](const Strided& bits) -> Copy {
        if (width == 64) return Copy::number(bits);
        if (width == 32) return Copy::number(bits.low32());
        const Copy old = held(state, a.to);
        if (!old.frame() && old.range().exact() && old.range().low >= 0) {
            const int64_t mask = (int64_t(1) << width) - 1;
            return Copy::number(bits.lowBits(width).plus(old.range().low & ~mask));
        }
        return Copy{};
    };
    constexpr int64_t kWhole32 = int64_t(1) << 32;
    // A mask's choice between addresses (and, or or xor of two registers): an address of either's
    // epoch, anywhere, or another value, whose bits the walk does not know.
    auto chosenByMask = [&](const Copy& left, const Copy& right) {
        Copy both = joined(left, right, place, a.to, {}, true);
        both.setRange(Strided::any());
        both.rounding = 0;
        both.setElsewhere(true);
        return both;
    };
    switch (a.kind) {
        case Arithmetic::kConstant:
            return a.relocated ? Copy{} : number(Strided::exactly(a.number));
        case Arithmetic::kMove: {
            if (width == 32) return number(lowBits(32));
            const Copy moved = a.memory ? loaded() : reg(a.first);
            return width == 64 ? moved : number(bitsOf(moved, width));
        }
        case Arithmetic::kAddress: {
            if (const std::optional<Strided> sum = together(state, a.first, 1, a.second, a.scale <= 1 ? 1 : a.scale))
                return a.relocated ? Copy{} : number(sum->plus(a.number));
            const Copy index = reg(a.second);
            const Copy scaled = a.scale <= 1 ? index
                                : index.frame() ? Copy::number(Strided::any())
                                                : Copy::number(index.range().times(a.scale));
            Copy sum = added(reg(a.first), scaled);
            sum = a.relocated ? (sum.frame() ? Copy{} : Copy::number(Strided::upward()))
                              : added(sum, Copy::number(Strided::exactly(a.number)));
            return width == 64 ? sum : number(bitsOf(sum, width));
        }
        case Arithmetic::kAdd:
        case Arithmetic::kSubtract: {
            const int sign = a.kind == Arithmetic::kAdd ? 1 : -1;
            if (const std::optional<Strided> sum = a.memory ? std::nullopt : together(state, a.first, 1, a.second, sign))
                return number(*sum);
            const Copy left = target(), right = source();
            if (width == 64) return a.kind == Arithmetic::kAdd ? added(left, right) : subtracted(left, right);
            const Strided l = bitsOf(left, width), r = bitsOf(right, width);
            return number(a.kind == Arithmetic::kAdd ? l.plus(r) : l.minus(r));
        }
        case Arithmetic::kAnd:
        case Arithmetic::kOr:
        case Arithmetic::kXor: {
            const Copy left = target(), right = source();
            const bool immediate = !a.memory && a.second == kNoRegister && !a.relocated;
            if (width == 64 && left.frame() && immediate) {
                Copy made = left;
                const Strided offsets = left.offsets();
                if (a.kind == Arithmetic::kAnd && a.number < 0) {
                    // Rounded down to an alignment: up to its low bits further down.
                    if (left.known()) {
                        made.setExtra(left.extra() + ~a.number);
                    } else {
                        made.setRange(Strided::between(offsets.low, offsets.plus(~a.number).high));
                        made.rounding = 0;
                    }
                    return made;
                }
                if (a.kind == Arithmetic::kAnd) return Copy::number(Strided::between(0, a.number));
                if (a.number < 0) return Copy::number(Strided::any());
                // Bits set (or changed) up to the number's: up to that far up (and down).
                made.setRange(Strided::between(offsets.plus(-a.number).low,
                                              a.kind == Arithmetic::kOr ? offsets.high : offsets.plus(a.number).high));
                made.rounding = 0;
                made.mix = Copy::kNoMix;
                return made;
            }
            if (left.frame() || right.frame()) return width == 64 ? chosenByMask(left, right) : number(Strided::any());
            const Strided l = bitsOf(left, width), r = bitsOf(right, width);
            if (immediate) {
                const int64_t n = width == 64 ? a.number : int64_t(uint64_t(a.number) & UINT32_MAX);
                return number(a.kind == Arithmetic::kAnd ? l.masked(n) : a.kind == Arithmetic::kOr ? l.ored(n) : l.xored(n));
            }
            if (a.kind == Arithmetic::kAnd) {
                if (l.low >= 0 && r.low >= 0) return number(Strided::between(0, std::min(l.high, r.high)));
                if (l.low >= 0 || r.low >= 0) return number(Strided::between(0, l.low >= 0 ? l.high : r.high));
                return number(Strided::any());
            }
            if (l.low >= 0 && r.low >= 0) return number(Strided::between(0, l.plus(r).high));
            return number(Strided::any());
        }
        case Arithmetic::kShiftLeft: {
            const Strided bits = bitsOf(target(), width);
            return number(a.number < 62 ? bits.times(int64_t(1) << a.number) : Strided::any());
        }
        case Arithmetic::kShiftRight:
            return number(bitsOf(target(), width).shiftedRight(unsigned(a.number)));
        case Arithmetic::kShiftDown: {
            const Strided bits = bitsOf(target(), width);
            return number((width == 32 ? bits.signExtended32() : bits).shiftedDown(unsigned(a.number)));
        }
        case Arithmetic::kMultiply:
            return number(bitsOf(a.memory ? loaded() : reg(a.first), width).times(a.number));
        case Arithmetic::kNegate:
        case Arithmetic::kNot: {
            const Copy value = target();
            if (width == 64) {
                if (value.frame()) return Copy::number(Strided::any());
                return Copy::number(a.kind == Arithmetic::kNegate ? value.range().negated() : value.range().negated().plus(-1));
            }
            const Strided bits = bitsOf(value, width);
            if (width != 32) return number(Strided::any());
            // (Of 32 bits: taken off 2 to the 32nd, or its last; 0 negated is 0.)
            if (a.kind == Arithmetic::kNot) return number(bits.negated().plus(kWhole32 - 1));
            if (bits.exact()) return number(Strided::exactly((kWhole32 - bits.low) % kWhole32));
            if (bits.low >= 1) return number(bits.negated().plus(kWhole32));
            return number(Strided::between(0, kWhole32 - 1));
        }
        case Arithmetic::kZeroExtend:
            return number(lowBits(a.from));
        case Arithmetic::kSignExtend: {
            const Strided bits = lowBits(a.from);
            if (a.from == 32) return number(bits.signExtended32());
            const int64_t half = int64_t(1) << (a.from - 1);
            if (bits.high < half) return number(bits);
            if (bits.low >= half) return number(bits.plus(-2 * half));
            return number(Strided::between(-half, half - 1));
        }
        case Arithmetic::kBitIndex:
            return number(Strided::between(0, 64));
        case Arithmetic::kSet:
            return number(Strided::between(0, 1));
        case Arithmetic::kBorrowMask:
            return width == 64 ? Copy::number(Strided::between(-1, 0)) : number(Strided::between(0, kWhole32 - 1, uint64_t(kWhole32 - 1)));
        case Arithmetic::kChoose: {
            const Copy other = a.memory ? loaded() : reg(a.first);
            if (width == 64) return joined(held(state, a.to), other, place, a.to, {}, true);
            return number(bitsOf(held(state, a.to), width).join(bitsOf(other, width)));
        }
        case Arithmetic::kUnknown:
            break;
    }
    // (A number the walk does not follow counts up from 0, as a compiler's index does; but made of
    // one that may be below 0, a difference or a sign, it may be any.)
    if (width == 64 && readsBelowZero(place, state)) return Copy::number(Strided::any());
    return number(width == 64 ? Strided::upward() : Strided::between(0, int64_t((uint64_t(1) << width) - 1)));
}

// A register's low bits, of a width: as a comparison at that width or a wider one bounded them
// (StackState::compared), where it did.
Strided StackWalk::lowBitsOf(const StackState& state, int reg, unsigned width) const {
    const Strided bits = bitsOf(held(state, reg), width);
    const StackState::LowBits& compared = state.compared;
    if (compared.reg != reg || width > compared.width) return bits;
    // (Fewer of them: those bits of each number the comparison left.)
    const Strided left = Strided::between(compared.low, compared.high).lowBits(width);
    bool empty = false;
    const Strided bounded = bits.meet(left.low, left.high, empty);
    return empty ? bits : bounded;
}

// Whether an instruction reads a number the walk knows may be below 0 (a register's, or its
// memory operand's where that is a slot the walk knows), or takes one off another (sbb): what it
// makes of it, where the walk does not follow it, may be too.
bool StackWalk::readsBelowZero(size_t place, const StackState& state) const {
    const Instruction& i = at(place);
    if (i.mnemonic == ZYDIS_MNEMONIC_SBB && i.read != 0) return true;
    for (uint32_t rest = i.read & ~(1u << kStackPointer); rest != 0; rest &= rest - 1) {
        const Copy& value = state.registers[size_t(__builtin_ctz(rest))];
        if (!value.frame() && value.range().low < 0) return true;
    }
    const Access& named = i.accesses[0];
    if (named.present() && named.has(Access::kRead) && !named.has(Access::kHidden)) {
        const Copy value = slot(state, address(state, i, named));
        if (!value.frame() && value.range().low < 0) return true;
    }
    return false;
}

// Two numbers summed, each times a factor (one of them two registers' values, or one register's
// twice), where one is known as a multiple of the other plus a number (the same register, or one
// related to the other, or both to a third: Copy::sameAs): the multiple of the one they share,
// exactly, where intervals of each would lose that they move together. None where neither is so.
std::optional<Strided> StackWalk::together(const StackState& state, int x, int64_t xTimes, int y, int64_t yTimes) {
    if (x < 0 || y < 0 || x >= kRegisters || y >= kRegisters || x == kStackPointer || y == kStackPointer) return std::nullopt;
    const Copy& a = state.registers[size_t(x)];
    const Copy& b = state.registers[size_t(y)];
    if (a.frame() || b.frame()) return std::nullopt;
    if (x == y) return a.range().times(xTimes + yTimes);
    auto of = [&](int base, int64_t times, int64_t plus) -> std::optional<Strided> {
        const Copy& shared = state.registers[size_t(base)];
        if (shared.frame()) return std::nullopt;
        return shared.range().times(times).plus(plus);
    };
    if (a.sameAs == y) return of(y, xTimes * a.scale + yTimes, xTimes * a.plus);
    if (b.sameAs == x) return of(x, yTimes * b.scale + xTimes, yTimes * b.plus);
    if (a.sameAs != kNoRegister && a.sameAs == b.sameAs)
        return of(a.sameAs, xTimes * a.scale + yTimes * b.scale, xTimes * a.plus + yTimes * b.plus);
    return std::nullopt;
}

// (Numbers of 64 bits alone: the relation holds of every value the register may hold, without a
// wrap.)
StackWalk::Related StackWalk::relationMade(size_t place, const StackState& state) {
    const Arithmetic& a = arithmetic(place);
    Related made;
    if (a.to == kNoRegister || a.to == kStackPointer || a.width != 64 || a.memory || a.relocated) return made;
    auto number = [&](int r) { return r >= 0 && r < kRegisters && r != kStackPointer && !state.registers[size_t(r)].frame(); };
    // A relation of the register read, as a relation of what it is related to.
    auto through = [&](int base, int64_t scale, int64_t plus) {
        const Copy& read = state.registers[size_t(base)];
        if (read.sameAs != kNoRegister && read.sameAs != a.to) return Related{a.to, read.sameAs, scale * read.scale, plus + scale * read.plus};
        if (base == a.to) return Related{};
        return Related{a.to, base, scale, plus};
    };
    // Multiplied by a number: in place, its relation scaled (the registers related to it are not).
    auto times = [&](int64_t factor) {
        if (a.first == kNoRegister || !number(a.first) || factor < INT8_MIN || factor > INT8_MAX) return Related{};
        return through(a.first, factor, 0);
    };
    switch (a.kind) {
        case Arithmetic::kAddress:
            // (An index scaled, with no base, or with itself as the base.)
            if (a.second != kNoRegister && number(a.second) && a.second != a.to &&
                (a.first == kNoRegister || a.first == a.second))
                return through(a.second, (a.scale <= 1 ? 1 : a.scale) + (a.first == a.second ? 1 : 0), a.number);
            break;
        case Arithmetic::kMultiply:
            return times(a.number);
        case Arithmetic::kShiftLeft:
            return a.number < 7 ? times(int64_t(1) << a.number) : made;
        default:
            break;
    }
    return made;
}

const Arithmetic& StackWalk::arithmetic(size_t place) {
    if (!decoded_[place]) {
        decoded_[place] = 1;
        arithmetic_[place] = arithmeticOf(context_.code, sectionOf(place), at(place));
    }
    return arithmetic_[place];
}

// Where a loop closes (`into` what its head held, each value exactly, `from` what a turn leaves,
// each exactly and moved): each register a number or frame address that moved by a multiple of
// what a counter (a number) moved, related to it by that multiple. One turn's moves are a
// guess that the next turns hold to: a relation holds on at the loop's head only while every path
// round it keeps it.
std::vector<StackWalk::Induction> StackWalk::steppedWith(const StackState& into, const StackState& from) {
    std::vector<Induction> found;
    for (int c = 0; c < kRegisters; ++c) {
        const Copy& before = into.registers[size_t(c)];
        const Copy& after = from.registers[size_t(c)];
        if (c == kStackPointer || before.frame() || after.frame() || !before.range().exact() || !after.range().exact() ||
            before.low == after.low)
            continue;
        const int64_t counted = after.low - before.low;
        // (A relation both paths keep stands; one they do not is let go at the join.)
        auto kept = [](const Copy& a, const Copy& b) {
            return a.sameAs != kNoRegister && a.sameAs == b.sameAs && a.scale == b.scale && a.plus == b.plus;
        };
        for (int r = 0; r < kRegisters; ++r) {
            const Copy& was = into.registers[size_t(r)];
            const Copy& now = from.registers[size_t(r)];
            if (r == c || r == kStackPointer || kept(was, now) || (kept(before, after) && before.sameAs == r) ||
                was.frame() != now.frame() || !relatable(was, now) || !was.range().exact() ||
                !now.range().exact() || was == now ||
                std::any_of(found.begin(), found.end(), [&](const Induction& i) { return i.reg == r || i.reg == c; }))
                continue;
            const int64_t moved = positionsOf(now).low - positionsOf(was).low;
            if (moved % counted != 0) continue;
            const int64_t scale = moved / counted;
            found.push_back({r, c, int(scale), positionsOf(was).low - scale * before.low});
        }
    }
    return found;
}

}  // namespace

}  // namespace objcheck
