// What each function does with the stack pointer, followed along its code (its cold parts with it)
// from its start, as the compiler left it: the stack exactly as deep on every path that joins, and
// undone at each return and tail call (the registers it saved on the stack restored); how far the
// stack goes below where the function was entered against the compiler's figure of its frame; and
// every place %rsp is set from, or memory is touched below it or written over the return address,
// behind the compiler's back. Kernel code has no red zone: an interrupt runs on the stack just
// below %rsp. Where an address of the frame is not known exactly, the function is walked again
// following numbers and frame addresses as strided intervals (stackIntervals.cpp, narrowed by
// comparisons in stackComparisons.cpp), for the values' walk to place each access on the frame
// (stackFrame.cpp). The walk's records and class are declared in stackWalk.h.
#include "tools/objectCheck/stackWalk.h"

namespace objcheck {

namespace {

// The bytes of an indirect jump through a register (jmp *%rax ... jmp *%r15), which GCC writes into
// the frame as the end of a nested function's trampoline (49 ff e3: jmp *%r11).
bool holdsIndirectJump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i + 3 <= size; ++i)
        if ((bytes[i] == 0x41 || bytes[i] == 0x49) && bytes[i + 1] == 0xff && bytes[i + 2] >= 0xe0 && bytes[i + 2] <= 0xe7)
            return true;
    return false;
}

uint32_t StackWalk::epochAt(size_t place, int64_t lowestDepth, int64_t highestDepth) {
    auto found = epochOf_.find(place);
    if (found == epochOf_.end()) {
        epochs_.push_back({lowestDepth, highestDepth});
        found = epochOf_.emplace(place, uint32_t(epochs_.size() - 1)).first;
    }
    Epoch& epoch = epochs_[found->second];
    epoch.lowest = std::min(epoch.lowest, lowestDepth);
    epoch.highest = std::max(epoch.highest, highestDepth);
    return found->second;
}

// %rsp reset from a copy; one rounded down starts an epoch of its own. From copies that differ by
// path, the stack is not known, named where the paths joined.
void StackWalk::setStack(StackState& state, size_t place, const Copy& value, Notes* notes) {
    const std::optional<StackValue> copy = value.address();
    if (!copy) {
        // (Set from a copy a number not known was added to, it is set from other than a copy.)
        const bool mixed = value.frame() && value.mix != Copy::kNoMix;
        if (notes != nullptr && mixed && notes->mixed == kNone) {
            notes->mixed = value.mix;
            notes->mixedBy = place;
        } else if (notes != nullptr && !mixed) {
            note(notes->set, place);
        }
        state.stackKnown = false;
        return;
    }
    state.stackKnown = true;
    if (copy->extra == 0) {
        state.stack = *copy;
        return;
    }
    state.stack = {epochAt(place, lowest(*copy), highest(*copy)), 0, 0};
}

// The stack address a memory access names exactly: through %rsp or a register holding a copy of
// it, with no index.
std::optional<StackValue> StackWalk::address(const StackState& state, const Instruction& instruction,
                                             const Access& access) const {
    if (!access.present() || access.has(Access::kIndexed) || access.has(Access::kSegmented)) return std::nullopt;
    std::optional<StackValue> value;
    if (access.base == kStackPointer && state.stackKnown)
        value = state.stack;
    else if (access.base >= 0 && access.base < kRegisters && access.base != kStackPointer)
        value = state.registers[size_t(access.base)].address();
    if (value && !access.has(Access::kHidden)) value->offset -= instruction.displacementValue;
    return value;
}

Copy StackWalk::slot(const StackState& state, const std::optional<StackValue>& at) const {
    if (at && at->extra == 0)
        for (const StackSlot& s : state.slots)
            if (s.address == *at) return s.value;
    return {};
}

void StackWalk::store(StackState& state, const std::optional<StackValue>& at, const Copy& value, bool pushed) const {
    if (!at || at->extra != 0) return;
    for (size_t i = 0; i < state.slots.size(); ++i)
        if (state.slots[i].address == *at) {
            state.slots.erase(state.slots.begin() + long(i));
            break;
        }
    if (value == Copy{}) return;
    if (state.slots.size() >= kRememberedCopies) state.slots.erase(state.slots.begin());
    state.slots.push_back({*at, value, pushed});
}

// A frame address that escapes the function's sight: what it may point to, from the deepest up,
// may be written by what the walk does not follow; whether that reaches more.
bool StackWalk::escape(StackState& state, const Copy& address) {
    if (!address.frame()) return false;
    const Strided offsets = address.offsets();
    return escapeFrom(state, address.epoch,
                      address.epoch == FrameSlot::kAnyEpoch || !offsets.boundedAbove() ? Strided::kMost : offsets.high);
}

// The frame of an epoch from `deepest` up escaped besides; whether that reaches more.
bool StackWalk::escapeFrom(StackState& state, uint32_t epoch, int64_t deepest) {
    if (state.escapedEpoch == FrameSlot::kUnknown) {
        state.escapedEpoch = epoch;
        state.escapedDeepest = deepest;
        return true;
    }
    const uint32_t was = state.escapedEpoch;
    const int64_t wasDeepest = state.escapedDeepest;
    if (state.escapedEpoch != epoch) state.escapedEpoch = FrameSlot::kAnyEpoch;
    state.escapedDeepest = std::max(state.escapedDeepest, deepest);
    return was != state.escapedEpoch || wasDeepest != state.escapedDeepest;
}

// Whether any byte of a slot lies where an escaped address reaches (from the deepest up).
bool StackWalk::escapedOver(const StackState& state, const StackValue& slot) {
    return state.escapedEpoch != FrameSlot::kUnknown &&
           (state.escapedEpoch == FrameSlot::kAnyEpoch || state.escapedEpoch == slot.epoch) &&
           slot.offset - 7 <= state.escapedDeepest;
}

// What a callee, or a store the walk does not place, may have written: each slot an escaped
// address reaches holds what the walk does not know, a number that counts up, not what it held (a
// frame address that may come there, the one it held moved among them, is the values' walk's to
// follow, by what the callee's summary says it writes). A copy of the stack pointer kept there
// escapes with it first: a callee given the slot may load it and write through it. A slot a push
// wrote, a register saved or a stack argument, is no local object's: no access at an offset not
// known reaches it.
void StackWalk::letGoEscaped(StackState& state) const {
    if (state.escapedEpoch == FrameSlot::kUnknown) return;
    for (bool grew = true; grew;) {
        grew = false;
        for (const StackSlot& s : state.slots)
            if (escapedOver(state, s.address) && !s.pushed) grew = escape(state, s.value) || grew;
    }
    state.slots.erase(std::remove_if(state.slots.begin(), state.slots.end(),
                                     [&](const StackSlot& s) { return escapedOver(state, s.address) && !s.pushed; }),
                      state.slots.end());
}

// A store through an address the walk does not place in the frame alone (a pointer loaded or given,
// a frame address chosen with another value, an object's by %rip): a frame address stored so
// escapes, and where an escaped address may have gone, each slot it reaches may hold anything.
// (Through %rip, an absolute address or a segment, never the frame.)
void StackWalk::writtenElsewhere(size_t place, StackState& state, const Copy& stored) {
    escape(state, stored);
    const Access& named = at(place).accesses[0];
    if (named.base >= 0 && named.base < kRegisters && !named.has(Access::kSegmented)) letGoEscaped(state);
}

// How many elements the string instruction at a place runs over at most: one unrepeated; as many
// as %rcx counts, where the walk knows it; else -1.
int64_t StackWalk::elements(size_t place, const StackState& state) const {
    if (!at(place).repeatedString()) return 1;
    const Copy count = held(state, 1);
    return !count.frame() && count.range().low >= 0 && count.range().high < int64_t(UINT32_MAX) ? count.range().high : -1;
}

// The offsets a string instruction's elements of `bytes` each reach, forwards from the first's, as
// many as `elements` (-1: any number).
Strided StackWalk::elementsFrom(const Strided& first, int64_t elements, int64_t bytes) {
    if (elements == 0 || elements == 1) return first;
    return Strided::between(elements < 0 ? Strided::kLeast : first.plus(-(elements - 1) * bytes).low, first.high,
                            first.exact() ? uint64_t(bytes) : 1);
}

// A string store (stos, movs, repeated or not) writes forwards from its destination as many
// elements as %rcx counts at most: each slot there may hold what it writes (stos's register of 64
// bits; any frame address the source's slots hold from its start up; else a number), or what it
// held.
void StackWalk::stringStore(size_t place, StackState& state) {
    const Instruction& i = at(place);
    const Access& into = i.accesses[0];
    const Copy through = held(state, into.base);
    Copy value;
    if (i.accesses[1].present()) {
        const Copy from = held(state, i.accesses[1].base);
        for (const StackSlot& s : state.slots)
            if (from.frame() && s.value.frame() &&
                (from.epoch == FrameSlot::kAnyEpoch || s.address.epoch == from.epoch) &&
                (!from.offsets().boundedAbove() || s.address.offset - 7 <= from.offsets().high))
                value = joined(value, s.value, kNone, kNoRegister, s.address, false);
    } else if (into.bytes == 8) {
        value = held(state, 0);
    }
    const int64_t count = elements(place, state);
    if (through.frame() && count != 0) {
        const int64_t bytes = into.bytes > 0 ? into.bytes : 8;
        Copy reach = through;
        reach.setRange(elementsFrom(through.offsets(), count, bytes));
        reach.rounding = 0;
        storeThrough(state, reach, bytes, value);
    }
    if (!through.frame() || through.elsewhere()) {
        escape(state, value);
        letGoEscaped(state);
    }
}

// A callee-saved register pushed or stored where nothing else holds its value yet.
void StackWalk::save(StackState& state, int reg, const std::optional<StackValue>& at) {
    const int i = calleeSaved(reg);
    if (i >= 0 && at && at->extra == 0 && !state.saved[size_t(i)]) state.saved[size_t(i)] = *at;
}

// A callee-saved register popped or loaded from where it was saved.
void StackWalk::restore(StackState& state, int reg, const std::optional<StackValue>& from) {
    const int i = calleeSaved(reg);
    if (i >= 0 && from && state.saved[size_t(i)] == *from) state.saved[size_t(i)].reset();
}

Copy StackWalk::held(const StackState& state, int reg) const {
    if (reg == kStackPointer) return state.stackKnown ? Copy::of(state.stack) : Copy{};
    return reg >= 0 && reg < kRegisters ? state.registers[size_t(reg)] : Copy{};
}

// The pushes the code pops back at once, and the first branch into the middle of a function.
void StackWalk::prepare(size_t owner, Notes& notes) {
    const Code& code = context_.code;
    const size_t count = flow_->size();
    uncounted_.assign(count, 0);
    // A push the code pops back at once (pushf; pop %rax) moves a value through the stack: matched
    // as brackets along each run of pushes and pops (the pushes open, with their widths).
    std::vector<std::pair<size_t, int32_t>> open;
    for (size_t p = 0; p < count; ++p) {
        if (!flow_->follows(p)) open.clear();
        const Instruction& i = at(p);
        const Operation& op = i.operation;
        if (op.kind == Operation::kPush) {
            open.push_back({p, op.amount});
        } else if (op.kind == Operation::kPop && !i.writes(kStackPointer) && !open.empty() &&
                   open.back().second == op.amount) {
            uncounted_[open.back().first] = 1;
            open.pop_back();
        } else {
            open.clear();
        }
        const Destination to = destinationOf(context_, figures_, owner, i);
        if (to.kind == Destination::kIntoBody && notes.into == kNone) {
            const Target& target = *code.target(i);
            notes.into = p;
            // (A part's start, a cold path, is the middle of the function it is a part of.)
            const size_t partOf = to.function == kNone ? kNone : figures_.functions[to.function].owner;
            const std::string into =
                to.function == kNone ? "code no function holds"
                : partOf != to.function && target.offset == code.functions()[to.function].start
                    ? code.name(code.functions()[to.function]) + ", a part of " + code.name(code.functions()[partOf]) +
                          " run in its frame,"
                    : "the middle of " + code.name(code.functions()[to.function]);
            notes.intoWhat = std::string(i.flow == Flow::kCall ? "a call" : "a jump") + " into " + into + " at " +
                             code.place(target.section, target.offset);
        }
    }
}

// What one instruction does to the stack pointer and the copies of it: its stack operations, and
// clang's stack arguments; with notes, what it finds.
void StackWalk::step(size_t place, StackState& state, Notes* notes) {
    const Instruction& i = at(place);
    if (!i.valid()) return;
    // (Of the state before it, the notes read the stack pointer alone: no copy of the slots.)
    const StackValue stackBefore = state.stack;
    const bool knownBefore = state.stackKnown;
    if (notes != nullptr) noteAccesses(place, state, *notes);
    // (A frame address through an index, and a repeated string instruction's elements and count,
    // ask for the walk that follows numbers.)
    if (!ranges_) {
        inexact_ = inexact_ || i.repeatedString();
        for (const Access& access : i.accesses)
            if (access.present() && access.has(Access::kIndexed) &&
                (framed(state, access.base) || framed(state, i.addedIndex)))
                inexact_ = true;
        // (And an index added to an object's address, which may count down below it.)
        inexact_ = inexact_ || indexedObject(place);
    }
    if (!operate(place, state, notes)) return;
    if (!figures_.countsReturn) countArguments(place, state, notes);
    if (notes != nullptr) noteDepth(place, knownBefore ? &stackBefore : nullptr, state, *notes);
}

// Whether an instruction adds a register to an address a relocation names (mov kzTable(,%rax,8),
// mov .rodata+0xb0(%rbx), lea kzTable(%rdx)): a table of the object's read, written or taken by an
// index.
bool StackWalk::indexedObject(size_t place) const {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    const bool added = i.mnemonic == ZYDIS_MNEMONIC_LEA
                           ? (i.read & ~(1u << kStackPointer)) != 0
                           : named.present() && !named.has(Access::kHidden) &&
                                 (named.has(Access::kIndexed) || (named.base >= 0 && named.base < kRegisters));
    return added && context_.code.relocationAt(sectionOf(place), i, i.displacement) != nullptr;
}

// The memory an instruction touches below the stack pointer or over the return address, and a
// nested function's trampoline written into the frame.
void StackWalk::noteAccesses(size_t place, const StackState& before, Notes& notes) const {
    const Instruction& i = at(place);
    // (A locked add of 0 writes back what it read in one step, as the kernel's own full barrier
    // does below %rsp; with an index the address may well lie above %rsp.)
    for (const Access& access : i.accesses) {
        if (!access.present() || access.has(Access::kKept)) continue;
        const std::optional<StackValue> at = address(before, i, access);
        // The return address: [0, 8) bytes above the entry's stack pointer.
        const int64_t width = i.operandSize >= 8 ? i.operandSize / 8 : 8;
        if (access.has(Access::kWritten) && at && lowest(*at) < width && highest(*at) > -8)
            note(notes.returnAddress, place);
        if (access.base == kStackPointer) {
            if (!access.has(Access::kHidden) && !access.has(Access::kIndexed) && i.displacementValue < 0)
                note(notes.below, place);
            continue;
        }
        if (at && before.stackKnown && mayBeBelow(*at, before.stack)) note(notes.copyBelow, place);
    }
    // An indirect jump's bytes stored into the frame, as code.
    const Access& named = i.accesses[0];
    if (!i.immediate.empty() && named.present() && !named.has(Access::kHidden) && named.has(Access::kWritten) &&
        address(before, i, named) &&
        holdsIndirectJump(context_.object.sections[sectionOf(place)].bytes + i.offset + i.immediate.offset,
                          i.immediate.size))
        note(notes.trampoline, place);
}

// Whether a number of 32 bits moved in place by a number stays within them, not below 0 nor past
// their last, where the walk knows it: the 64 bits the move writes are then the number moved.
bool StackWalk::withinHalf(const Copy& value, const Arithmetic& a) {
    if (value.frame()) return false;
    const Strided moved = value.range().plus(a.kind == Arithmetic::kAdd ? a.number : -a.number);
    return value.range().low >= 0 && moved.low >= 0 && moved.high <= int64_t(UINT32_MAX);
}

// An instruction's stack operations in order, as objtool has them: leave is a copy of %rbp into
// %rsp and a pop of %rbp; enter a push of %rbp, a copy of %rsp into %rbp and its frame taken; any
// other its record's one operation. Whether the flow goes on to follow the stack: not where it was
// lost on the way (a pop into %rsp, a leave without a frame).
bool StackWalk::operate(size_t place, StackState& state, Notes* notes) {
    const Instruction& i = at(place);
    if (i.flow == Flow::kCall) {
        for (const int8_t reg : kArgumentRegisters) escape(state, held(state, reg));
        // (And what it is given as its stack arguments, from the stack pointer up.)
        for (size_t k = 0; k < kStackArguments && state.stackKnown && passes_[place] != 0; ++k)
            escape(state, slot(state, StackValue{state.stack.epoch, state.stack.offset - 8 * int64_t(k), state.stack.extra}));
        letGoEscaped(state);
        for (int r = 0; r < kRegisters; ++r)
            if ((callClobbers_[place] >> r & 1) != 0) {
                state.registers[size_t(r)] = Copy{};
                state.unrelate(r);
            }
        if (state.compared.reg != kNoRegister && (callClobbers_[place] >> state.compared.reg & 1) != 0) state.compared = {};
        return true;
    }
    if (i.flow == Flow::kReturn) return true;
    // A string instruction moves its index registers on by its elements, as many as it runs over:
    // what they held, as it was.
    const uint8_t element = i.stringElement();
    const int64_t turns = element == 0 ? 0 : !i.writes(1) ? 1 : i.repeatedString() ? elements(place, state) : -1;
    const std::array<Copy, 2> indices = {state.registers[kSourceIndex], state.registers[kDestinationIndex]};
    if (i.stringStore()) stringStore(place, state);
    // What it computes into the register it writes, from what the registers held before it.
    const Copy made = computed(place, state);
    const Operation& own = i.operation;
    std::array<Operation, 3> list{own};
    size_t count = 1;
    if (own.kind == Operation::kLeave) {
        list = {Operation{Operation::kCopy, kStackPointer, kFramePointer, kNoRegister, 0},
                Operation{Operation::kPop, kFramePointer, kNoRegister, kNoRegister, 8}};
        count = 2;
    } else if (own.kind == Operation::kEnter) {
        list = {Operation{Operation::kPush, kNoRegister, kFramePointer, kNoRegister, 8},
                Operation{Operation::kCopy, kFramePointer, kStackPointer, kNoRegister, 0},
                Operation{Operation::kSubtract, kStackPointer, kStackPointer, kNoRegister, own.amount}};
        count = 3;
    }
    const Related relation = ranges_ ? relationMade(place, state) : Related{};
    // (The registers it writes are related to none first, so that they are where the stack is lost
    // too; a register moved up by a number in place keeps its relations, moved below.)
    const Arithmetic& a = ranges_ ? arithmetic(place) : Arithmetic{};
    // (Of 32 bits too, where the number stays within them: a counter of 32 bits zero-extended.)
    const bool inPlace = ranges_ && a.to != kNoRegister && a.to != kStackPointer && a.first == a.to &&
                         a.second == kNoRegister && !a.memory && !a.relocated &&
                         (a.kind == Arithmetic::kAdd || a.kind == Arithmetic::kSubtract) &&
                         (a.width == 64 || (a.width == 32 && withinHalf(state.registers[size_t(a.to)], a)));
    // (As it was: the operation writes the register anew.)
    const Copy movedFrom = inPlace ? state.registers[size_t(a.to)] : Copy{};
    const Copy unfollowed =
        ranges_ && (readsBelowZero(place, state) || i.highByte) ? Copy::number(Strided::any()) : Copy{};
    uint32_t writes = i.written;
    for (size_t k = 0; k < count; ++k) {
        if (list[k].to >= 0 && list[k].to < kRegisters) writes |= 1u << list[k].to;
        if (list[k].kind == Operation::kExchange && list[k].from >= 0 && list[k].from < kRegisters)
            writes |= 1u << list[k].from;
    }
    if (state.compared.reg != kNoRegister && (writes >> state.compared.reg & 1) != 0) state.compared = {};
    if (state.related != 0)
        for (uint32_t rest = writes; rest != 0; rest &= rest - 1)
            if (!inPlace || __builtin_ctz(rest) != a.to) state.unrelate(__builtin_ctz(rest));
    // (What it wrote holds no relation a copy of another value brought along.)
    auto unrelated = [&] {
        for (uint32_t rest = writes & ~(1u << kStackPointer); rest != 0; rest &= rest - 1)
            state.registers[size_t(__builtin_ctz(rest))].sameAs = kNoRegister;
    };
    uint16_t assigned = 0;
    for (size_t k = 0; k < count; ++k) {
        const Operation& op = list[k];
        const bool known = state.stackKnown;
        if (!apply(place, op, count == 1, state, notes, made) || (known && !state.stackKnown && k + 1 < count)) {
            unrelated();
            return false;
        }
        if (op.to >= 0 && op.to < kRegisters) assigned = uint16_t(assigned | 1u << op.to);
        if (op.kind == Operation::kExchange && op.from >= 0 && op.from < kRegisters)
            assigned = uint16_t(assigned | 1u << op.from);
    }
    // The registers it writes besides: what it computes, where the walk follows it; else a number
    // (any, where what it reads may be below 0).
    for (uint32_t rest = i.written & ~assigned & ~(1u << kStackPointer); rest != 0; rest &= rest - 1) {
        const int r = __builtin_ctz(rest);
        state.registers[size_t(r)] = r == a.to ? made : unfollowed;
    }
    for (int r = kSourceIndex; r <= kDestinationIndex && element != 0; ++r)
        if ((i.stringIndices() >> r & 1) != 0)
            state.registers[size_t(r)] =
                added(indices[size_t(r - kSourceIndex)], Copy::number(turns >= 0 ? Strided::exactly(turns * element)
                                                                      : Strided::between(0, Strided::kMost, element)));
    if (ranges_) {
        // (A copy, or a register moved by a number, is related to what it copies.)
        const Operation& op = own;
        unrelated();
        if (inPlace) {
            Copy& moved = state.registers[size_t(a.to)];
            moved.sameAs = movedFrom.sameAs;
            moved.scale = movedFrom.scale;
            moved.plus = movedFrom.plus;
            state.moveRelated(a.to, a.kind == Arithmetic::kAdd ? a.number : -a.number);
        }
        if ((op.kind == Operation::kCopy || op.kind == Operation::kAdd) && op.from != op.to && op.from >= 0 &&
            op.from < kRegisters && op.from != kStackPointer && op.to >= 0 && op.to < kRegisters && op.to != kStackPointer)
            state.relate(op.to, op.from, 1, op.kind == Operation::kAdd ? op.amount : 0);
        if (relation.reg != kNoRegister) state.relate(relation.reg, relation.base, relation.scale, relation.plus);
    }
    return true;
}

// One stack operation, of the instruction's own record (whose memory operand and registers it
// names) or of its list; false where the stack is lost and nothing more of the instruction is
// followed (a pop into %rsp). `made`: what the instruction computes into its register, where no
// move of the stack operation's says.
bool StackWalk::apply(size_t place, const Operation& op, bool own, StackState& state, Notes* notes, const Copy& made) {
    const Instruction& i = at(place);
    const Access& named = i.accesses[0];
    const bool namedMemory = own && named.present() && !named.has(Access::kHidden);
    const std::optional<StackValue> memory = namedMemory ? address(state, i, named) : std::nullopt;
    auto unset = [&] {
        if (notes != nullptr) note(notes->set, place);
        state.stackKnown = false;
    };
    auto top = [&]() -> std::optional<StackValue> {
        return state.stackKnown ? std::optional<StackValue>(state.stack) : std::nullopt;
    };
    // What a register holds before the operation.
    const bool knownBefore = state.stackKnown;
    const StackValue stackBefore = state.stack;
    auto held = [&](int r) -> Copy {
        if (r == kStackPointer) return knownBefore ? Copy::of(stackBefore) : Copy{};
        return r >= 0 && r < kRegisters ? state.registers[size_t(r)] : Copy{};
    };
    const bool stackWritten = op.to == kStackPointer || (own && i.writes(kStackPointer));

    if (op.kind == Operation::kPush) {
        const Copy pushed = op.from >= 0 ? held(op.from) : namedMemory ? slot(state, memory) : Copy{};
        // (A frame address pushed is a stack argument's, or kept there: it escapes, as given.)
        escape(state, pushed);
        state.stack.offset += op.amount;
        store(state, top(), pushed, true);
        save(state, op.from, top());
        return true;
    }
    if (op.kind == Operation::kPop) {
        const Copy popped = op.amount == 8 ? slot(state, top()) : Copy{};
        if (stackWritten) {
            unset();
            return false;
        }
        restore(state, op.to, top());
        if (op.to >= 0 && op.to < kRegisters) state.registers[size_t(op.to)] = popped;
        if (namedMemory) store(state, memory, popped);
        state.stack.offset -= op.amount;
        return true;
    }

    // The value the operation's register gets: a move's, or what the instruction computes.
    Copy result = made;
    bool understood = false;
    switch (op.kind) {
        case Operation::kCopy:
            result = held(op.from);
            understood = true;
            break;
        case Operation::kLoad:
            result = slot(state, memory);
            break;
        // (Not understood as the stack pointer's own: set so, it is set from a choice.)
        case Operation::kCopyIf:
            result = joined(held(op.to), held(op.from), place, op.to, {}, true);
            break;
        case Operation::kLoadIf:
            result = joined(held(op.to), slot(state, memory), place, op.to, {}, true);
            break;
        // (Numbers are followed where the walk follows them alone.)
        case Operation::kAdd:
            result = ranges_ || held(op.from).frame() ? added(held(op.from), Copy::number(Strided::exactly(op.amount))) : Copy{};
            understood = true;
            break;
        // (Of two registers: each gets what the other held.)
        case Operation::kExchange:
            if (op.from >= 0 && op.from < kRegisters && op.from != kStackPointer && op.to != kStackPointer) {
                result = held(op.from);
                state.registers[size_t(op.from)] = held(op.to);
            }
            break;
        case Operation::kSubtract:
            result = ranges_ || held(op.to).frame() ? added(held(op.to), Copy::number(Strided::exactly(-int64_t(op.amount))))
                                                    : Copy{};
            understood = true;
            break;
        default:
            break;
    }
    // A store saves a copy in the frame, or a callee-saved register (or the slot no longer holds one);
    // a load gives one back. (The memory's address and the stored value as they were before.)
    const Copy stored = op.kind == Operation::kStore ? held(op.from) : Copy{};
    if (stackWritten) {
        if (op.to != kStackPointer) {
            unset();
        } else if (op.kind == Operation::kAnd && op.amount < 0) {
            // Realigned: down by at most the mask's low bits above the 8 the stack is aligned to,
            // which the compilers' figures leave out in part (kRealignedSlacks).
            const int64_t slack = ~int64_t(op.amount) & ~int64_t(7);
            realignedBy_ = std::max(realignedBy_, int64_t(kRealignedSlacks) * slack);
            if (knownBefore) state.stack = {epochAt(place, lowest(stackBefore), highest(stackBefore) + slack), 0, 0};
        } else if (understood && result.frame()) {
            setStack(state, place, result, notes);
        } else if (!(op.kind == Operation::kCopy && op.from == kStackPointer)) {
            unset();
        }
    }
    if (op.to >= 0 && op.to < kRegisters && op.to != kStackPointer)
        state.registers[size_t(op.to)] = stackWritten ? Copy{} : result;
    if (op.kind == Operation::kStore) {
        store(state, memory, stored);
        save(state, op.from, memory);
    } else if (namedMemory && named.has(Access::kWritten)) {
        store(state, memory, combined(place, state, slot(state, memory)));
    }
    if (namedMemory && named.has(Access::kWritten) && !memory) {
        const Copy through = addressed(place, state, 0);
        // (Through a frame address not known exactly, what any slot it may reach holds.)
        if (ranges_ && through.frame())
            storeThrough(state, through, named.bytes > 0 ? named.bytes : 8, stored,
                         op.kind == Operation::kStore ? kNone : place);
        if (!through.frame() || through.elsewhere()) writtenElsewhere(place, state, stored);
    }
    if (op.kind == Operation::kLoad) restore(state, op.to, memory);
    return true;
}

// clang's figure leaves out the stack arguments of calls: the pushes before a call (after at most
// the padding that keeps the call's frame aligned) are its arguments until released (add, pop).
// Pushes no call takes are counted when their run ends.
void StackWalk::countArguments(size_t place, StackState& state, Notes* notes) const {
    const Instruction& i = at(place);
    const Operation& op = i.operation;
    const bool stackTarget = i.writes(kStackPointer);
    int64_t moved = 0;  // down
    if (op.to == kStackPointer && op.from == kStackPointer)
        moved = op.kind == Operation::kSubtract ? op.amount : op.kind == Operation::kAdd ? -int64_t(op.amount) : 0;
    auto flush = [&] {
        if (notes != nullptr && state.pendingDeepest > notes->deepest) {
            notes->deepest = state.pendingDeepest;
            notes->deepestBy = state.pendingBy;
        }
        state.pending = state.pendingDeepest = 0;
    };
    if (op.kind == Operation::kPush) {
        state.pending += op.amount;
    } else if (moved > 0 && moved <= int64_t(kCallPadding)) {
        state.pending += moved;
    } else if (i.flow == Flow::kCall) {
        state.arguments += state.pending;
        state.pending = state.pendingDeepest = 0;
    } else if (moved < 0 || op.kind == Operation::kPop) {
        if (state.pending == 0) state.arguments -= std::min<int64_t>(state.arguments, moved < 0 ? -moved : op.amount);
        flush();
    } else if (stackTarget || moved > 0 || op.kind == Operation::kLeave || op.kind == Operation::kEnter ||
               i.flow == Flow::kConditional || i.flow == Flow::kJump || i.flow == Flow::kReturn) {
        flush();
        if (stackTarget && moved == 0) state.arguments = 0;  // reset from a copy: the frame again
    }
}

// The stack moved above the return address, and the deepest it goes (less clang's stack arguments).
void StackWalk::noteDepth(size_t place, const StackValue* before, StackState& state, Notes& notes) const {
    const Instruction& i = at(place);
    if (!state.stackKnown) return;
    if (lowest(state.stack) < 0 && i.flow != Flow::kReturn && notes.up == kNone) {
        notes.up = place;
        notes.upBy = before != nullptr ? lowest(*before) - lowest(state.stack) : -lowest(state.stack);
    }
    if (uncounted_[place]) return;
    int64_t depth = highest(state.stack);
    if (!figures_.countsReturn) {
        if (state.pending > 0 && depth - state.arguments > state.pendingDeepest) {
            state.pendingDeepest = depth - state.arguments;
            state.pendingBy = place;
        }
        depth -= state.arguments + state.pending;
    }
    if (depth > notes.deepest) {
        notes.deepest = depth;
        notes.deepestBy = place;
    }
}

// Where paths join, the stack is as deep on each and the same registers are saved in the same
// places: else the first path's state holds, and the join is named. What a register or slot holds
// is what both hold (a copy that differs is named once it sets the stack pointer); where a jump
// lands on a place walked again, a value that keeps growing is widened (a register past
// kExactGrowths growths there).
bool StackWalk::merge(size_t to, StackState& into, const StackState& from, bool visited, Notes& notes) {
    // (A walk of copies alone that met a frame address it does not know exactly is made again: it
    // goes on no further.)
    if (inexact_ && !ranges_) return false;
    bool changed = false;
    if (into.stackKnown && !from.stackKnown) {
        into.stackKnown = false;
        changed = true;
    } else if (into.stackKnown && from.stackKnown && notes.join == kNone) {
        if (into.stack != from.stack) {
            notes.join = to;
            notes.joinWhat =
                "a place reached at two stack depths, " + depth(into.stack) + " and " + depth(from.stack) + " bytes,";
        }
        for (size_t r = 0; r < kCalleeSaved.size() && notes.join == kNone; ++r) {
            const std::optional<StackValue>& first = into.saved[r];
            const std::optional<StackValue>& second = from.saved[r];
            if (first == second) continue;
            notes.join = to;
            notes.joinWhat = "a place reached with " + registerName(kCalleeSaved[r]) +
                             (first && second
                                  ? " saved at two depths, " + depth(*first) + " and " + depth(*second) + " bytes,"
                                  : " saved on one path only");
        }
    }
    // What escaped on either path.
    if (from.escapedEpoch != FrameSlot::kUnknown && escapeFrom(into, from.escapedEpoch, from.escapedDeepest)) changed = true;
    // (Not followed again for these alone: they only ever grow at a join.)
    into.arguments = std::max(into.arguments, from.arguments);
    into.pending = std::max(into.pending, from.pending);
    if (from.pendingDeepest > into.pendingDeepest) {
        into.pendingDeepest = from.pendingDeepest;
        into.pendingBy = from.pendingBy;
    }
    // (Widened where loops close: where a jump lands.)
    const bool head = flow_->landed(to);
    // Whether a value grew, of one kind (a number, or an address of one epoch): what widening asks.
    auto grew = [](const Copy& before, const Copy& both) {
        return both != before && before.frame() == both.frame() && (!both.frame() || before.epoch == both.epoch);
    };
    // (Where a loop closes: the registers that step with one of its counters, found before the
    // values are joined.)
    const std::vector<Induction> inductions = ranges_ && visited && head ? steppedWith(into, from) : std::vector<Induction>{};
    // (The related registers that grew past kExactGrowths here, a bit each.)
    uint16_t image = 0;
    for (size_t r = 0; r < into.registers.size(); ++r) {
        Copy& mine = into.registers[r];
        const Copy& theirs = from.registers[r];
        // Related as on both paths where they join; where the flow comes from the place before
        // alone, as it comes (what held there before came from that place's older state, which
        // only grew since).
        const bool sameRelation = mine.sameAs == theirs.sameAs && mine.scale == theirs.scale && mine.plus == theirs.plus;
        if (!sameRelation && (mine.sameAs != kNoRegister || !head)) {
            if (ranges_ && !head && theirs.sameAs != kNoRegister) {
                into.relate(int(r), theirs.sameAs, theirs.scale, theirs.plus);
            } else {
                mine.sameAs = kNoRegister;
                into.related = uint16_t(into.related & ~(1u << r));
            }
            changed = true;
        }
        if (mine == theirs) continue;
        Copy both = joined(mine, theirs, to, int(r), {}, false);
        both.sameAs = mine.sameAs;
        both.scale = mine.scale;
        both.plus = mine.plus;
        // (A register related to another grows as that one does: past kExactGrowths, it takes all
        // the relation says of it, below, as that one is widened.)
        if (ranges_ && visited && head && grew(into.registers[r], both)) {
            uint8_t& growths = grown_[to * kRegisters + r];
            if (growths < UINT8_MAX) ++growths;
            if (growths > kExactGrowths && both.sameAs == kNoRegister) both = widened(into.registers[r], both, int(r));
            if (growths > kExactGrowths && both.sameAs != kNoRegister) image = uint16_t(image | 1u << r);
        }
        changed = changed || both != into.registers[r];
        into.registers[r] = both;
    }
    // Low bits bounded on both paths, as either bounds them; where a loop closes, only as before.
    if (into.compared != from.compared) {
        StackState::LowBits both;
        if (into.compared.reg == from.compared.reg && into.compared.width == from.compared.width &&
            into.compared.reg != kNoRegister && !(visited && head)) {
            both = into.compared;
            both.low = std::min(into.compared.low, from.compared.low);
            both.high = std::max(into.compared.high, from.compared.high);
        }
        changed = changed || both != into.compared;
        into.compared = both;
    }
    for (const Induction& induction : inductions) {
        into.relate(induction.reg, induction.counter, induction.scale, induction.plus);
        changed = true;
    }
    // A register related on every path: what the relation says of it, as the other is now (all of
    // it, where it keeps growing round a loop: several induction variables converge as one does).
    for (uint32_t rest = into.related; rest != 0; rest &= rest - 1) {
        Copy& value = into.registers[size_t(__builtin_ctz(rest))];
        const Copy& base = into.registers[size_t(value.sameAs)];
        const Copy narrowed = relatedTo((image >> __builtin_ctz(rest) & 1) != 0 ? relatedImage(value, base) : value, base);
        changed = changed || narrowed != value;
        value = narrowed;
    }
    for (StackSlot& s : into.slots) {
        const Copy theirs = slot(from, s.address);
        if (s.value == theirs) continue;
        Copy both = joined(s.value, theirs, to, kNoRegister, s.address, false);
        if (ranges_ && visited && head && grew(s.value, both)) both = widened(s.value, both, kNoRegister);
        changed = changed || both != s.value;
        s.value = both;
    }
    for (const StackSlot& s : from.slots) {
        if (into.slots.size() >= kRememberedCopies) break;
        if (std::any_of(into.slots.begin(), into.slots.end(), [&](const StackSlot& kept) { return kept.address == s.address; }))
            continue;
        into.slots.push_back({s.address, joined(Copy{}, s.value, to, kNoRegister, s.address, false), s.pushed});
        changed = true;
    }
    return changed;
}

// A return or tail call: the stack as deep as at entry (its return address on top), the registers
// saved given back. A stack moved above the return address was named where it moved.
void StackWalk::leave(size_t place, const StackState& state, Notes& notes) const {
    if (notes.leaving != kNone || !state.stackKnown) return;
    std::string what;
    if (state.stack != StackValue{} && highest(state.stack) > 0) what = depth(state.stack) + " bytes still on the stack";
    for (size_t r = 0; r < kCalleeSaved.size(); ++r)
        if (state.saved[r]) {
            what += (what.empty() ? "" : " and ") + registerName(kCalleeSaved[r]) + " not restored";
            notes.unrestored = uint16_t(notes.unrestored | 1u << kCalleeSaved[r]);
        }
    if (what.empty()) return;
    notes.leaving = place;
    notes.leavingWhat = std::string(isReturn(context_, at(place)) ? "a return" : "a tail call") + " with " + what;
}

std::string StackWalk::mixText(const Mix& mix) const {
    auto shown = [&](const Copy& copy) -> std::string {
        if (!copy.frame()) return "none";
        if (copy.epoch == FrameSlot::kAnyEpoch) return "anywhere in the frame";
        const std::string other = copy.elsewhere() ? " or another value" : "";
        if (copy.known()) return depth(StackValue{copy.epoch, copy.range().low, copy.extra()}) + " bytes down" + other;
        const Strided offsets = copy.offsets();
        auto at = [&](int64_t offset) { return depth(StackValue{copy.epoch, offset, 0}); };
        if (!offsets.boundedBelow() && !offsets.boundedAbove()) return "anywhere in the frame" + other;
        if (!offsets.boundedBelow()) return at(offsets.high) + " bytes down or above" + other;
        if (!offsets.boundedAbove()) return at(offsets.low) + " bytes down or below" + other;
        return at(offsets.low) + " to " + at(offsets.high) + " bytes down" + other;
    };
    const std::string holder = mix.reg != kNoRegister ? registerName(mix.reg) : "the slot " + depth(mix.slot) + " bytes down";
    const std::string copies = "copies of the stack pointer that differ (" + shown(mix.first) + " and " + shown(mix.second) + ")";
    if (mix.chosen) return holder + " chosen of " + copies;
    return "a place reached with " + holder + " holding " + copies;
}

// One walk of the function's flow, from afresh: of copies of the stack pointer alone, or following
// numbers and the offsets frame addresses may point to too (`ranges_`).
bool StackWalk::walk(const FlowPlaces& flow, Notes& notes) {
    epochs_.assign(1, Epoch{});
    epochOf_.clear();
    mixes_.clear();
    mixAt_.clear();
    realignedBy_ = 0;
    measured_ = 0;
    inexact_ = false;
    if (ranges_) {
        const size_t count = flow.size();
        arithmetic_.assign(count, Arithmetic{});
        decoded_.assign(count, 0);
        comparisons_.assign(count, Comparison{});
        compared_.assign(count, 0);
        grown_.assign(count * kRegisters, 0);
        bounds_.clear();
        narrowed_.clear();
    }
    return walkFlow(
        flow, states_,
        [&](size_t place, StackState& state, bool noting) {
            if (noting && flow.leaves(place)) leave(place, state, notes);
            step(place, state, noting ? &notes : nullptr);
        },
        [&](size_t to, StackState& into, const StackState& from, size_t, bool visited) {
            return merge(to, into, from, visited, notes);
        },
        kStackPointerVisitsPerInstruction * flow.size(),
        [&](size_t from, size_t to, StackState& out, bool back) { return narrow(from, to, out, back); },
        order_.empty() ? nullptr : &order_);
}

bool StackWalk::judge(const std::vector<size_t>& parts, const FlowPlaces& flow) {
    // (Demangled only for a finding.)
    auto name = [&] { return stackName(context_, figures_, parts.front()); };
    flow_ = &flow;
    owner_ = parts.front();
    if (takes_.empty()) takes_.assign(context_.code.functions().size(), 0);
    passes_.assign(flow.size(), 0);
    callClobbers_.assign(flow.size(), kCallerSaved);
    for (size_t p = 0; p < flow.size(); ++p) {
        if (at(p).flow != Flow::kCall && (!flow.leaves(p) || isReturn(context_, at(p)))) continue;
        const Destination to = destinationOf(context_, figures_, owner_, at(p));
        const bool own = to.kind == Destination::kFunction;
        passes_[p] = own && to.function < takes_.size() && takes_[to.function] != 0;
        if (own && to.function < clobbers_.size()) callClobbers_[p] = clobbers_[to.function];
    }
    // (A join walked on from once every path into it but round a loop came: a value widened where a
    // loop closes, not where paths laid out after the join land on it.)
    enterDepthFirst(flow, entered_, order_);
    Notes prepared;
    prepare(parts.front(), prepared);
    Findings& findings = context_.findings;
    if (prepared.into != kNone)
        findings.add(Kind::kMidFunction, prepared.intoWhat + " in " + name() + ": " + text(prepared.into));
    // Of copies of the stack pointer first; where that meets a frame address it does not know
    // exactly, again following numbers and the offsets such addresses may point to.
    Notes notes = prepared;
    ranges_ = false;
    bool followed = walk(flow, notes);
    if (inexact_) {
        ranges_ = true;
        notes = prepared;
        followed = walk(flow, notes);
    }
    if (!followed) {
        findings.add(Kind::kStackPointer, "the stack pointer not followed in " + name() + " (" + grouped(flow.size()) +
                                              " instructions walked more than " +
                                              grouped(kStackPointerVisitsPerInstruction) +
                                              " times each on average)");
        return false;
    }
    const size_t owner = parts.front();
    leaving_ = kNone;
    unrestored_ = 0;
    // "WHAT in FUNCTION: PLACE (INSTRUCTION)", or with a clause after the function's name.
    auto add = [&](const std::string& what, size_t place, const std::string& after = "") {
        findings.add(Kind::kStackPointer, what + " in " + name() + after + ": " + text(place));
    };
    if (notes.set != kNone) add("the stack pointer set from other than itself or a copy of it", notes.set);
    if (notes.mixed != kNone) {
        const Mix& mix = mixes_[notes.mixed];
        add(mixText(mix), mix.place,
            ", which set it at " + context_.code.place(sectionOf(notes.mixedBy), at(notes.mixedBy).offset));
    }
    if (notes.below != kNone) add("an access below the stack pointer", notes.below, ", where an interrupt writes");
    if (notes.copyBelow != kNone)
        add("an access below the stack pointer through a copy of it", notes.copyBelow, ", where an interrupt writes");
    if (notes.returnAddress != kNone) add("a store into the return address", notes.returnAddress);
    if (notes.join != kNone) add(notes.joinWhat, notes.join);
    if (notes.leaving != kNone) add(notes.leavingWhat, notes.leaving);
    leaving_ = notes.leaving;
    unrestored_ = notes.unrestored;
    if (notes.up != kNone)
        add("the stack moved " + grouped(uint64_t(std::max<int64_t>(notes.upBy, 0))) + " bytes up", notes.up,
            ", above its return address");
    if (notes.trampoline != kNone)
        findings.add(Kind::kFrame, "a nested function's trampoline written into the frame of " + name() +
                                       ", though the kernel's stack is not executable: " + text(notes.trampoline));
    // Without figures (named by the frame check) the depth is not judged; nor where paths joined at
    // two depths, one of which was not followed on.
    if (!figures_.missing.empty() || notes.deepestBy == kNone || notes.join != kNone) return true;
    const StackFigures::OfFunction& of = figures_.functions[owner];
    const uint64_t counted = figures_.countsReturn ? 8 : 0;
    const uint64_t room = of.known && of.figure.bytes > counted ? of.figure.bytes - counted : 0;
    // A realigned frame as measured holds over the figure: its size is judged (where the figure
    // was not above the limit already), and the chains weigh it.
    const uint64_t deepest = uint64_t(notes.deepest);
    if (realignedBy_ > 0 && of.known) {
        measured_ = deepest + counted;
        if (measured_ > kFrameLimit && of.figure.bytes <= kFrameLimit)
            findings.add(Kind::kFrame, "a stack frame of " + grouped(measured_) + " bytes in " + name() + " (above " +
                                           grouped(kFrameLimit) + "), as its realigned code takes it (its figure: " +
                                           grouped(of.figure.bytes) + " bytes): " + text(notes.deepestBy));
    }
    if (deepest <= room + uint64_t(realignedBy_)) return true;
    findings.add(Kind::kStackPointer,
                 "the stack moved " + grouped(deepest) + " bytes down in " + name() +
                     (!of.known ? ", which has no stack usage figure"
                      : realignedBy_ > 0
                          ? ", beyond its frame of " + grouped(of.figure.bytes) + " bytes and the " +
                                grouped(uint64_t(realignedBy_)) + " its realignment may add"
                          : ", beyond its frame of " + grouped(of.figure.bytes) + " bytes") +
                     ": " + text(notes.deepestBy));
    return true;
}

}  // namespace

namespace {

// The functions of the flows, each after the functions it calls or jumps to (a cycle's in the
// order the search meets them): the values' walk takes what a callee does from its summary.
std::vector<size_t> calleesFirst(const Context& context, const StackFigures& figures, const FunctionFlows& flows) {
    const size_t count = flows.functions().size();
    const FlowPlaces* first = count > 0 ? &flows.flow(0) : nullptr;
    std::vector<std::vector<size_t>> callees(count);
    for (size_t n = 0; n < count; ++n) {
        const FlowPlaces& flow = flows.flow(n);
        for (size_t place = 0; place < flow.size(); ++place) {
            const Instruction& i = flow.instruction(place);
            if (!i.branches()) continue;
            const Destination to = destinationOf(context, figures, flows.functions()[n].front(), i);
            if (to.kind != Destination::kFunction) continue;
            const size_t callee = size_t(&flows.flowOf(to.function) - first);
            if (callee != n) callees[n].push_back(callee);
        }
    }
    std::vector<size_t> order;
    order.reserve(count);
    std::vector<uint8_t> state(count, 0);  // 1: on the way, 2: placed
    std::vector<std::pair<size_t, size_t>> path;  // a function and its next callee to visit
    for (size_t root = 0; root < count; ++root) {
        if (state[root] != 0) continue;
        state[root] = 1;
        path.push_back({root, 0});
        while (!path.empty()) {
            auto& [n, next] = path.back();
            if (next < callees[n].size()) {
                const size_t callee = callees[n][next++];
                if (state[callee] == 0) {
                    state[callee] = 1;
                    path.push_back({callee, 0});
                }
                continue;
            }
            state[n] = 2;
            order.push_back(n);
            path.pop_back();
        }
    }
    return order;
}

}  // namespace

void checkStackPointer(Context& context, const StackFigures& figures, const FunctionFlows& flows,
                       std::vector<uint64_t>* measured) {
    StackWalk walk(context, figures);
    ValueWalk values(context, figures, flows);
    Frame frame;
    // Walked callees first, each function's findings reported in the object's order.
    for (const size_t n : calleesFirst(context, figures, flows)) {
        context.findings.orderBy(n);
        const std::vector<size_t>& parts = flows.functions()[n];
        const FlowPlaces& flow = flows.flow(n);
        if (flow.size() > kFollowedInstructions) {
            context.findings.add(Kind::kStackPointer, "the stack pointer not followed in " +
                                                          stackName(context, figures, parts.front()) + " (" +
                                                          grouped(flow.size()) + " instructions, above the " +
                                                          grouped(kFollowedInstructions) + " a function may hold)");
            values.unwalked(n);
            continue;
        }
        if (!walk.judge(parts, flow)) {
            values.unwalked(n);
            continue;
        }
        if (measured != nullptr && walk.measured() > 0) (*measured)[parts.front()] = walk.measured();
        walk.frame(frame);
        values.judge(n, [&] { return stackName(context, figures, parts.front()); }, frame);
        walk.noteClobbers(parts.front(), values.clobbers(n));
    }
    values.finish();
    context.findings.orderBy(UINT64_MAX);
}

}  // namespace objcheck
