// What each function does with the stack pointer, followed along its code (its cold parts with it)
// from its start, as the compiler left it: the stack exactly as deep on every path that joins, and
// undone at each return and tail call (the registers it saved on the stack restored); how far the
// stack goes below where the function was entered against the compiler's figure of its frame; and
// every place %rsp is set from, or memory is touched below it or written over the return address,
// behind the compiler's back. Kernel code has no red zone: an interrupt runs on the stack just
// below %rsp.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/flow.h"
#include "tools/objectCheck/stack.h"
#include "tools/objectCheck/values.h"

namespace objcheck {

namespace {

std::string signedGrouped(int64_t number) {
    return number < 0 ? "-" + grouped(0 - uint64_t(number)) : grouped(uint64_t(number));
}

// An address on the stack: `offset` bytes below the base of its epoch (the place the function was
// entered, at its return address, or where a realignment left the stack pointer), and up to
// `extra` bytes further down where it was rounded down (an and with a mask).
struct StackValue {
    uint32_t epoch = 0;
    int64_t offset = 0;
    int64_t extra = 0;
    bool operator==(const StackValue& other) const {
        return epoch == other.epoch && offset == other.offset && extra == other.extra;
    }
    bool operator!=(const StackValue& other) const { return !(*this == other); }
};

// How far below the function's entry an epoch's base lies, at least and at most.
struct Epoch {
    int64_t lowest = 0, highest = 0;
};

// What a register or a slot of the frame holds to the walk: a copy of the stack pointer, copies
// that differ on paths that joined or that an instruction chose between without a branch (which
// StackWalk::mixes_ holds; `value` then what was added to them since), or neither. Either with a
// register added (`indexed`): its offset within its local object not known, `value` where that
// local array starts (of a mix, each copy's), which a number moves no more. Either with a register
// taken off (`below`: subtracted, or a number taken off added): anywhere below `value`, which a
// number still moves, down to the frame's lowest slot; with a register added too, anywhere below
// the end of the local object that holds `value`. Neither, but `below`: a number taken off (negated,
// or a difference of registers), which as an index may reach below its start.
struct Copy {
    enum State : uint8_t { kNothing, kValue, kMixed };
    StackValue value;
    uint32_t mix = 0;
    State state = kNothing;
    bool indexed = false;
    bool below = false;

    static Copy of(const StackValue& value) {
        Copy copy;
        copy.state = kValue;
        copy.value = value;
        return copy;
    }
    // Exactly where it points.
    bool known() const { return state == kValue && !indexed && !below; }
    bool takenOff() const { return state == kNothing && below; }
    std::optional<StackValue> address() const { return known() ? std::optional<StackValue>(value) : std::nullopt; }
    // Moved `down` bytes by a number: within its local array still, where an index was added.
    void move(int64_t down) {
        if (!indexed) value.offset += down;
    }
    bool operator==(const Copy& other) const {
        return state == other.state && below == other.below &&
               (state == kNothing || (value == other.value && indexed == other.indexed && (state != kMixed || mix == other.mix)));
    }
    bool operator!=(const Copy& other) const { return !(*this == other); }
};

// What a register added to copies makes of them, or an amount not told (lea with an index, add of
// a register; inc, dec, or or xor of a number): of one copy, that copy with its offset within its
// local object not known, its local array starting where it pointed (past the lea's displacement),
// or where the other is a number taken off, that copy below where it pointed; of none, a number
// (taken off where either was); of two, none.
Copy offsetCopy(const Copy& from, const Copy& index, int32_t displacement) {
    if (from.state == Copy::kNothing && index.state == Copy::kNothing) {
        Copy number;
        number.below = from.below || index.below;
        return number;
    }
    if (from.state != Copy::kNothing && index.state != Copy::kNothing) return {};
    const bool fromCopy = from.state != Copy::kNothing;
    Copy copy = fromCopy ? from : index;
    copy.move(-int64_t(displacement));
    if ((fromCopy ? index : from).below)
        copy.below = true;
    else
        copy.indexed = true;
    return copy;
}

// Of two copies met where paths join, one that stands for both, where there is one: of a copy at a
// local array's start and one a register was added to from there, the latter; of copies below
// where they point in one epoch (or one such and another copy where it points), one below the
// higher, its offset in its local object not known, so that a pointer walked down or up from
// there converges at once. (Not where a mask chooses between them, whose bits may make another
// address.) None for any other two.
std::optional<Copy> spanning(const Copy& a, const Copy& b) {
    if (a.state != Copy::kValue || b.state != Copy::kValue) return std::nullopt;
    if (!a.below && !b.below) {
        if (a.indexed == b.indexed || a.value != b.value) return std::nullopt;
        return a.indexed ? a : b;
    }
    if (a.value.epoch != b.value.epoch || a.value.extra != 0 || b.value.extra != 0 ||
        (!(a.below && b.below) && a.value != b.value))
        return std::nullopt;
    Copy higher = a.value.offset <= b.value.offset ? a : b;
    higher.indexed = higher.below = true;
    return higher;
}

// Whether an instruction no stack operation describes leaves a number taken off in the register it
// writes: a neg, or a sub of a register in 32 bits or of memory (of a register in 64 bits, an
// operation's); a left shift or a sign extension of one (the compilers scale an index before or
// after they negate it, and negate an int in 32 bits, then extend it). A negation in 32 bits is
// taken off too, though as 64 bits it is no negative number: its extension is one.
bool takesOff(const Instruction& i, const std::array<Copy, kRegisters>& registers) {
    if (i.operandSize != 64 && i.operandSize != 32) return false;
    auto readTakenOff = [&] {
        for (int r = 0; r < kRegisters; ++r)
            if ((i.read >> r & 1) != 0 && registers[size_t(r)].takenOff()) return true;
        return false;
    };
    switch (i.mnemonic) {
        case ZYDIS_MNEMONIC_NEG:
            return true;
        case ZYDIS_MNEMONIC_SUB:
            return i.immediate.empty() && i.read != 0;
        case ZYDIS_MNEMONIC_SHL:
        case ZYDIS_MNEMONIC_MOVSXD:
        case ZYDIS_MNEMONIC_CDQE:
            return readTakenOff();
        default:
            return false;
    }
}

// Whether any register holds a number taken off: only then is an index's register looked up.
bool anyTakenOff(const std::array<Copy, kRegisters>& registers) {
    return std::any_of(registers.begin(), registers.end(), [](const Copy& copy) { return copy.takenOff(); });
}

// A stack slot known to hold a copy of the stack pointer (a register pushed or stored there).
struct StackSlot {
    StackValue address;
    Copy value;
};

// Where paths joined with copies that differ, or an instruction chose between them (`chosen`: a
// conditional move, or a mask's choice), and what each held.
struct Mix {
    size_t place;
    int reg;  // the register, or kNoRegister for a slot at `slot`
    StackValue slot;
    Copy first, second;
    bool chosen = false;
    // Whether a holder of the mix may hold copies it does not list: met at a join with others, or a
    // mask's choice (whose bits may make another address).
    bool loose = false;
};

struct StackState {
    bool stackKnown = true;  // false once %rsp was set from something else: its stack is not this one
    StackValue stack;
    std::array<Copy, kRegisters> registers;
    std::vector<StackSlot> slots;
    // Where each callee-saved register's value at entry is kept, once pushed or stored on the stack.
    std::array<std::optional<StackValue>, kCalleeSaved.size()> saved;
    // Under clang's figures: the stack arguments of calls still on the stack, and the pushes since
    // the last call that may be the next call's (with the deepest they took, counted unless a call
    // takes them).
    int64_t arguments = 0, pending = 0, pendingDeepest = 0;
    size_t pendingBy = 0;
};

// What a function does first of each kind, and the deepest it takes the stack: the places that do
// it (kNone: none) and what the finding says of them, shown once the walk is done.
struct Notes {
    size_t below = kNone, copyBelow = kNone, set = kNone, up = kNone, trampoline = kNone, returnAddress = kNone;
    size_t join = kNone, leaving = kNone, into = kNone, mixed = kNone, mixedBy = kNone;
    std::string joinWhat, leavingWhat, intoWhat;
    int64_t deepest = 0;
    size_t deepestBy = kNone;
    int64_t upBy = 0;
    uint16_t unrestored = 0;  // at `leaving`, the registers not restored
};

void note(size_t& first, size_t place) {
    if (first == kNone) first = place;
}

// An and, or or xor of two registers: how a mask chooses between addresses without a branch.
bool masks(const Instruction& i) {
    return (i.mnemonic == ZYDIS_MNEMONIC_AND || i.mnemonic == ZYDIS_MNEMONIC_OR || i.mnemonic == ZYDIS_MNEMONIC_XOR) &&
           !i.accesses[0].present() && i.immediate.empty();
}

// The bytes of an indirect jump through a register (jmp *%rax ... jmp *%r15), which GCC writes into
// the frame as the end of a nested function's trampoline (49 ff e3: jmp *%r11).
bool holdsIndirectJump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i + 3 <= size; ++i)
        if ((bytes[i] == 0x41 || bytes[i] == 0x49) && bytes[i + 1] == 0xff && bytes[i + 2] >= 0xe0 && bytes[i + 2] <= 0xe7)
            return true;
    return false;
}

class StackWalk {
public:
    StackWalk(Context& context, const StackFigures& figures) : context_(context), figures_(figures) {}

    // Follows a function with its parts (their indices into Code::functions(), the function first)
    // along their flow and reports what it finds; whether it was followed to the end.
    bool judge(const std::vector<size_t>& parts, const FlowPlaces& flow);
    // The frame of the function judged last as its walk measured it, in its figure's terms, where
    // it realigns its stack (the measure holds over the figure); 0 for another.
    uint64_t measured() const { return measured_; }
    // What the walk judged last found of each place, for the values' walk: the frame's slots, and
    // what escapes.
    void frame(Frame& frame) const;

private:
    int64_t lowest(const StackValue& v) const { return epochs_[v.epoch].lowest + v.offset; }
    int64_t highest(const StackValue& v) const { return epochs_[v.epoch].highest + v.offset + v.extra; }
    // Whether an address may lie below the stack pointer: exactly within one epoch, else against
    // the highest the stack pointer can be.
    bool mayBeBelow(const StackValue& address, const StackValue& stack) const {
        if (address.epoch == stack.epoch) return address.offset + address.extra > stack.offset;
        return highest(address) > lowest(stack);
    }
    // How far below the function's entry: "24", "8 to 64" after a realignment.
    std::string depth(const StackValue& v) const {
        const std::string least = signedGrouped(lowest(v));
        return lowest(v) == highest(v) ? least : least + " to " + signedGrouped(highest(v));
    }
    uint32_t epochAt(size_t place, int64_t lowestDepth, int64_t highestDepth);
    void setStack(StackState& state, size_t place, const Copy& value, Notes* notes);
    std::optional<StackValue> address(const StackState& state, const Instruction& instruction, const Access& access) const;
    Copy slot(const StackState& state, const std::optional<StackValue>& at) const;
    void store(StackState& state, const std::optional<StackValue>& at, const Copy& value) const;
    static void save(StackState& state, int reg, const std::optional<StackValue>& at);
    static void restore(StackState& state, int reg, const std::optional<StackValue>& from);
    Copy joined(const Copy& into, const Copy& from, size_t place, int reg, const StackValue& slot);
    Copy chosen(const Copy& first, const Copy& second, size_t place, int reg);
    bool candidates(const Copy& copy, std::vector<Copy>& out) const;
    bool lists(const Copy& mixed, const Copy& other) const;
    void prepare(size_t owner, Notes& notes);
    void step(size_t place, StackState& state, Notes* notes);
    void noteAccesses(size_t place, const StackState& before, Notes& notes) const;
    bool operate(size_t place, StackState& state, Notes* notes);
    bool apply(size_t place, const Operation& op, bool own, StackState& state, Notes* notes);
    int offsetIndex(size_t place, const StackState& state) const;
    void countArguments(size_t place, StackState& state, Notes* notes) const;
    void noteDepth(size_t place, const StackValue* before, StackState& state, Notes& notes) const;
    bool merge(size_t to, StackState& into, const StackState& from, Notes& notes);
    void leave(size_t place, const StackState& state, Notes& notes) const;
    std::string mixText(const Mix& mix) const;
    uint32_t epochHeld(const Copy& copy) const;
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    size_t sectionOf(size_t place) const { return (*flow_)[place].section; }
    // Bounds of a number, both within.
    struct Bounds {
        int64_t least = 0, most = 0;
    };
    std::optional<Bounds> boundsBefore(size_t place, int reg) const;
    std::optional<int64_t> immediateOf(size_t place) const;
    // A number less another it cannot exceed, at a place (each register holding a number, neither
    // taken off, before it): a number, not one taken off.
    bool noLess(size_t place, const StackState& state, int from, int less) const;
    // The instruction at a place, located and shown: "kzScratch+0x4 (sub $0x2000, %rsp)".
    std::string text(size_t place) const { return context_.code.located(sectionOf(place), at(place)); }

    Context& context_;
    const StackFigures& figures_;
    const FlowPlaces* flow_ = nullptr;
    // Places whose depth is no stack taken: a push the code pops back at once.
    std::vector<uint8_t> uncounted_;
    std::vector<StackState> states_;
    std::vector<Epoch> epochs_;
    std::unordered_map<size_t, uint32_t> epochOf_;
    std::vector<Mix> mixes_;
    // The mix each place's choice made last into a register (place * kRegisters + the register).
    std::unordered_map<size_t, uint32_t> choices_;
    // Where the function first leaves with its stack not as it found it, and the registers then
    // not restored, that the walk named.
    size_t leaving_ = kNone;
    uint16_t unrestored_ = 0;
    // How far the function's realignments may take the stack beyond its figure, and its frame as
    // measured.
    int64_t realignedBy_ = 0;
    uint64_t measured_ = 0;
};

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
    if (!value.known()) {
        // (Set from a copy a register was added to, or from such copies that differ, it is set from
        // other than a copy.)
        const bool mixed = value.state == Copy::kMixed && !value.indexed && !value.below;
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
    if (value.value.extra == 0) {
        state.stack = value.value;
        return;
    }
    state.stack = {epochAt(place, lowest(value.value), highest(value.value)), 0, 0};
}

// The stack address a memory access names: through %rsp or a register holding a copy of it, with
// no index.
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

void StackWalk::store(StackState& state, const std::optional<StackValue>& at, const Copy& value) const {
    if (!at || at->extra != 0) return;
    for (size_t i = 0; i < state.slots.size(); ++i)
        if (state.slots[i].address == *at) {
            state.slots.erase(state.slots.begin() + long(i));
            break;
        }
    if (value.state == Copy::kNothing && !value.below) return;
    if (state.slots.size() >= kRememberedCopies) state.slots.erase(state.slots.begin());
    state.slots.push_back({*at, value});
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

// What a register or slot holds where paths join: what both hold, else copies that differ, named
// here (a mix met before stays the one named, loose where it does not list what the other holds).
Copy StackWalk::joined(const Copy& into, const Copy& from, size_t place, int reg, const StackValue& slot) {
    if (into == from) return into;
    // (Of two numbers, one taken off where either is.)
    if (into.state == Copy::kNothing && from.state == Copy::kNothing) return into.below ? into : from;
    if (const std::optional<Copy> either = spanning(into, from)) return *either;
    if (into.state == Copy::kMixed || from.state == Copy::kMixed) {
        const bool intoMixed = into.state == Copy::kMixed;
        const Copy& kept = intoMixed ? into : from;
        if (!lists(kept, intoMixed ? from : into)) mixes_[kept.mix].loose = true;
        return kept;
    }
    Copy mixed;
    mixed.state = Copy::kMixed;
    mixed.mix = uint32_t(mixes_.size());
    mixes_.push_back({place, reg, slot, into, from});
    return mixed;
}

// What an instruction chooses between without a branch: both, as a join of paths holds them (a
// place walked again makes the same mix while it chooses between the same copies, so that a loop
// through it converges).
Copy StackWalk::chosen(const Copy& first, const Copy& second, size_t place, int reg) {
    if (first == second) return first;
    if (first.state == Copy::kNothing && second.state == Copy::kNothing) return first.below ? first : second;
    Copy mixed;
    mixed.state = Copy::kMixed;
    const auto [made, fresh] = choices_.try_emplace(place * kRegisters + size_t(reg), uint32_t(mixes_.size()));
    if (!fresh && mixes_[made->second].first == first && mixes_[made->second].second == second) {
        mixed.mix = made->second;
        return mixed;
    }
    made->second = mixed.mix = uint32_t(mixes_.size());
    mixes_.push_back({place, reg, {}, first, second, true});
    return mixed;
}

// The copies a copy may be: itself, or each one a mix lists, with what was added to the mix since;
// false where a mix may hold others, or there are too many to list.
bool StackWalk::candidates(const Copy& copy, std::vector<Copy>& out) const {
    out.clear();
    std::vector<Copy> open{copy};
    for (size_t visits = 0; !open.empty(); ++visits) {
        const Copy next = open.back();
        open.pop_back();
        if (next.state != Copy::kMixed) {
            if (std::find(out.begin(), out.end(), next) == out.end()) out.push_back(next);
            continue;
        }
        const Mix& mix = mixes_[next.mix];
        if (mix.loose || visits >= 64) return false;
        for (Copy listed : {mix.first, mix.second}) {
            if (listed.state != Copy::kNothing) {
                listed.move(next.value.offset);
                listed.value.extra += next.value.extra;
                listed.indexed = listed.indexed || next.indexed;
                listed.below = listed.below || next.below;
            }
            open.push_back(listed);
        }
    }
    return true;
}

// Whether every copy `other` may be is one a mix lists.
bool StackWalk::lists(const Copy& mixed, const Copy& other) const {
    std::vector<Copy> listed, others;
    if (!candidates(mixed, listed) || !candidates(other, others)) return false;
    for (const Copy& copy : others)
        if (std::find(listed.begin(), listed.end(), copy) == listed.end()) return false;
    return true;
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
    if (!operate(place, state, notes)) return;
    if (!figures_.countsReturn) countArguments(place, state, notes);
    if (notes != nullptr) noteDepth(place, knownBefore ? &stackBefore : nullptr, state, *notes);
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

// An instruction's stack operations in order, as objtool has them: leave is a copy of %rbp into
// %rsp and a pop of %rbp; enter a push of %rbp, a copy of %rsp into %rbp and its frame taken; any
// other its record's one operation. Whether the flow goes on to follow the stack: not where it was
// lost on the way (a pop into %rsp, a leave without a frame).
bool StackWalk::operate(size_t place, StackState& state, Notes* notes) {
    const Instruction& i = at(place);
    if (i.flow == Flow::kCall) {
        for (int r = 0; r < kRegisters; ++r)
            if ((kCallerSaved >> r & 1) != 0) state.registers[size_t(r)] = Copy{};
        return true;
    }
    if (i.flow == Flow::kReturn) return true;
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
    uint16_t assigned = 0;
    for (size_t k = 0; k < count; ++k) {
        const Operation& op = list[k];
        const bool known = state.stackKnown;
        if (!apply(place, op, count == 1, state, notes)) return false;
        if (known && !state.stackKnown && k + 1 < count) return false;
        if (op.to >= 0 && op.to < kRegisters) assigned = uint16_t(assigned | 1u << op.to);
    }
    // The registers it writes besides hold no copy; but a mask's choice between addresses (sbb
    // %rcx, %rcx; and %rcx, %rax; ...; or %rdx, %rax, or xor mixing them) holds any of what it
    // reads, a copy or none.
    Copy mixed;
    if (masks(i)) {
        int to = 0;
        while (to < kRegisters && (to == kStackPointer || !i.writes(to))) ++to;
        bool first = true;
        for (int r = 0; r < kRegisters && to < kRegisters; ++r) {
            if ((i.read >> r & 1) == 0) continue;
            const Copy read = r != kStackPointer ? state.registers[size_t(r)]
                              : state.stackKnown  ? Copy::of(state.stack)
                                                  : Copy{};
            mixed = first ? read : chosen(mixed, read, place, to);
            first = false;
        }
        if (mixed.state == Copy::kMixed && mixes_[mixed.mix].place == place) mixes_[mixed.mix].loose = true;
    }
    // (Of 32 bits: a number less one it cannot exceed is a number.)
    bool takenOff = takesOff(i, state.registers);
    if (takenOff && i.mnemonic == ZYDIS_MNEMONIC_SUB && i.operandSize == 32 && !i.accesses[0].present() &&
        (i.written & (i.written - 1)) == 0) {
        int to = 0;
        while (to < kRegisters && !i.writes(to)) ++to;
        const uint16_t others = uint16_t(i.read & ~(1u << to));
        int less = 0;
        while (less < kRegisters && (others >> less & 1) == 0) ++less;
        takenOff = !(to < kRegisters && less < kRegisters && (others & (others - 1)) == 0 && noLess(place, state, to, less));
    }
    for (int r = 0; r < kRegisters; ++r) {
        if (r == kStackPointer || !i.writes(r) || (assigned >> r & 1) != 0) continue;
        Copy& held = state.registers[size_t(r)];
        if (!takenOff) {
            held = mixed;
        } else if (i.mnemonic == ZYDIS_MNEMONIC_SUB && i.operandSize == 64 && held.state != Copy::kNothing) {
            held.below = true;  // a number from memory taken off a copy: below it
        } else {
            held = Copy{};
            held.below = true;
        }
    }
    return true;
}

// One stack operation, of the instruction's own record (whose memory operand and registers it
// names) or of its list; false where the stack is lost and nothing more of the instruction is
// followed (a pop into %rsp).
bool StackWalk::apply(size_t place, const Operation& op, bool own, StackState& state, Notes* notes) {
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
        state.stack.offset += op.amount;
        store(state, top(), pushed);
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

    // The value the operation's register gets, when it is a copy of %rsp.
    Copy result;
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
            result = chosen(held(op.to), held(op.from), place, op.to);
            break;
        case Operation::kLoadIf:
            result = chosen(held(op.to), slot(state, memory), place, op.to);
            break;
        case Operation::kAdd:
            result = held(op.from);
            result.move(-int64_t(op.amount));
            understood = true;
            break;
        case Operation::kSubtract:
            result = held(op.to);
            result.move(op.amount);
            understood = true;
            break;
        // (Not understood as the stack pointer's own: set so, it is set from other than a copy.)
        case Operation::kOffset:
            result = offsetCopy(held(op.from), held(offsetIndex(place, state)), own ? i.displacementValue : 0);
            break;
        // (A number from memory added to a copy: as a register added, from where it pointed.)
        case Operation::kAddMemory:
            result = offsetCopy(held(op.to), Copy{}, 0);
            break;
        // A number negated: taken off.
        case Operation::kNegate:
            result.below = true;
            break;
        // A register taken off a copy: below it; a number less one it cannot exceed, a number;
        // any other difference, a number taken off.
        case Operation::kDifference:
            if (op.to != op.from && !noLess(place, state, op.to, op.from)) {
                result = held(op.from).state == Copy::kNothing ? held(op.to) : Copy{};
                result.below = true;
            }
            break;
        case Operation::kAnd:
            if (op.amount < 0 && op.to != kStackPointer) {
                result = held(op.to);
                result.value.extra += ~int64_t(op.amount);
            }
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
        } else if (understood && result.state != Copy::kNothing) {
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
        store(state, memory, Copy{});
    }
    if (op.kind == Operation::kLoad) restore(state, op.to, memory);
    return true;
}

// An instruction's immediate, sign-extended from its width; none where it has none or a relocation
// writes it (an address, no number).
std::optional<int64_t> StackWalk::immediateOf(size_t place) const {
    const Instruction& i = at(place);
    const std::optional<uint64_t> bits = context_.code.immediateBits(sectionOf(place), i);
    if (!bits || context_.code.relocationAt(sectionOf(place), i, i.immediate) != nullptr) return std::nullopt;
    const unsigned unused = 64 - 8 * unsigned(i.immediate.size);
    return unused == 0 ? int64_t(*bits) : int64_t(*bits << unused) >> unused;
}

// The bounds of the number a register holds at a place, where the run of code before it alone made
// it (within kBoundsReach instructions, no other path landing in the run, no call): a constant put
// there, or an and's mask, copied from register to register; none where another instruction writes
// it first. (Looked for where a difference asks, not kept along the walk: a loop's counter starts
// as a constant, and bounds that changed round the loop would walk it again.)
std::optional<StackWalk::Bounds> StackWalk::boundsBefore(size_t place, int reg) const {
    // (Past a copy of 32 bits, bounds of more than 32 bits hold of no low half.)
    bool low = false;
    auto within = [&](Bounds bounds) -> std::optional<Bounds> {
        if (low && bounds.most > int64_t(UINT32_MAX)) return std::nullopt;
        return bounds;
    };
    for (size_t steps = 0; steps < kBoundsReach; ++steps) {
        if (reg < 0 || reg >= kRegisters || reg == kStackPointer || !flow_->follows(place) || flow_->landed(place))
            return std::nullopt;
        const Instruction& i = at(--place);
        if (i.flow != Flow::kOther && i.flow != Flow::kConditional) return std::nullopt;
        if (!i.writes(reg)) continue;
        if (i.operation.kind == Operation::kCopy && i.operation.to == reg) {
            reg = i.operation.from;
            continue;
        }
        const bool wide = i.operandSize == 64;
        if ((!wide && i.operandSize != 32) || i.accesses[0].present() || (i.written & (i.written - 1)) != 0)
            return std::nullopt;
        const std::optional<int64_t> number = immediateOf(place);
        const int64_t value = !number ? -1 : wide ? *number : int64_t(uint32_t(*number));
        if (i.mnemonic == ZYDIS_MNEMONIC_MOV && number && value >= 0) return within({value, value});
        if (i.mnemonic == ZYDIS_MNEMONIC_AND && number && value >= 0) return within({0, value});
        // A copy of 32 bits, of one register.
        const uint16_t others = uint16_t(i.read & ~i.written);
        if (i.mnemonic == ZYDIS_MNEMONIC_MOV && !number && !wide && others != 0 && (others & (others - 1)) == 0 &&
            i.read == others) {
            reg = 0;
            while ((others >> reg & 1) == 0) ++reg;
            low = true;
            continue;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool StackWalk::noLess(size_t place, const StackState& state, int from, int less) const {
    auto number = [&](int reg) { return reg >= 0 && reg < kRegisters && reg != kStackPointer && state.registers[size_t(reg)] == Copy{}; };
    if (!number(from) || !number(less)) return false;
    const std::optional<Bounds> a = boundsBefore(place, from);
    const std::optional<Bounds> b = a ? boundsBefore(place, less) : std::nullopt;
    return b && a->least >= b->most;
}

// The register an instruction's kOffset adds whole: its record's, or a lea's scaled index, which
// the record does not name, where it may hold a number taken off.
int StackWalk::offsetIndex(size_t place, const StackState& state) const {
    const Instruction& i = at(place);
    if (i.operation.index != kNoRegister || !anyTakenOff(state.registers)) return i.operation.index;
    return context_.code.indexRegister(sectionOf(place), i);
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
// is what both hold (a copy that differs is named once it sets the stack pointer).
bool StackWalk::merge(size_t to, StackState& into, const StackState& from, Notes& notes) {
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
    // (Not followed again for these alone: they only ever grow at a join.)
    into.arguments = std::max(into.arguments, from.arguments);
    into.pending = std::max(into.pending, from.pending);
    if (from.pendingDeepest > into.pendingDeepest) {
        into.pendingDeepest = from.pendingDeepest;
        into.pendingBy = from.pendingBy;
    }
    for (size_t r = 0; r < into.registers.size(); ++r) {
        const Copy both = joined(into.registers[r], from.registers[r], to, int(r), {});
        changed = changed || both != into.registers[r];
        into.registers[r] = both;
    }
    for (StackSlot& s : into.slots) {
        const Copy both = joined(s.value, slot(from, s.address), to, kNoRegister, s.address);
        changed = changed || both != s.value;
        s.value = both;
    }
    for (const StackSlot& s : from.slots) {
        if (into.slots.size() >= kRememberedCopies) break;
        if (slot(into, s.address) != Copy{}) continue;  // (kept there: a copy, or a number taken off)
        into.slots.push_back({s.address, joined(Copy{}, s.value, to, kNoRegister, s.address)});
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
    auto shown = [&](const Copy& copy) {
        return copy.state != Copy::kValue ? std::string("none")
               : copy.below               ? depth(copy.value) + " bytes down less a register"
               : copy.indexed             ? depth(copy.value) + " bytes down and an index"
                                          : depth(copy.value) + " bytes down";
    };
    const std::string holder = mix.reg != kNoRegister ? registerName(mix.reg) : "the slot " + depth(mix.slot) + " bytes down";
    const std::string copies = "copies of the stack pointer that differ (" + shown(mix.first) + " and " + shown(mix.second) + ")";
    if (mix.chosen) return holder + " chosen of " + copies;
    return "a place reached with " + holder + " holding " + copies;
}

bool StackWalk::judge(const std::vector<size_t>& parts, const FlowPlaces& flow) {
    // (Demangled only for a finding.)
    auto name = [&] { return stackName(context_, figures_, parts.front()); };
    flow_ = &flow;
    Notes notes;
    prepare(parts.front(), notes);
    epochs_.assign(1, Epoch{});
    epochOf_.clear();
    mixes_.clear();
    choices_.clear();
    realignedBy_ = 0;
    measured_ = 0;
    Findings& findings = context_.findings;
    if (notes.into != kNone) findings.add(Kind::kMidFunction, notes.intoWhat + " in " + name() + ": " + text(notes.into));
    const bool followed = walkFlow(
        flow, states_,
        [&](size_t place, StackState& state, bool noting) {
            if (noting && flow.leaves(place)) leave(place, state, notes);
            step(place, state, noting ? &notes : nullptr);
        },
        [&](size_t to, StackState& into, const StackState& from, size_t, bool) { return merge(to, into, from, notes); },
        kStackPointerVisitsPerInstruction * flow.size());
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

void StackWalk::frame(Frame& frame) const {
    frame.places.assign(flow_->size(), FramePlace{});
    frame.escapes.clear();
    frame.choices.clear();
    frame.leaving = leaving_;
    frame.unrestored = unrestored_;
    // A place on the stack, exactly (not rounded down by a realignment).
    auto exactly = [](const StackValue& at, int64_t below) {
        FrameSlot slot;
        if (at.extra == 0) {
            slot.epoch = at.epoch;
            slot.offset = at.offset + below;
        }
        return slot;
    };
    // (A copy a register was added to escapes as its local array does, from its start; one below
    // where it points, as its epoch.)
    auto escape = [&](const Copy& copy, Escape::Keeping keeping) {
        if (copy.state == Copy::kNothing) return;
        Escape escaped;
        const FrameSlot slot = copy.state == Copy::kValue && !copy.below ? exactly(copy.value, 0) : FrameSlot{};
        if (slot.known()) {
            escaped.epoch = slot.epoch;
            escaped.offset = slot.offset;
        } else {
            escaped.epoch = epochHeld(copy);
            escaped.whole = true;
        }
        escaped.keeping = keeping;
        const auto known = std::find(frame.escapes.begin(), frame.escapes.end(), escaped);
        if (known == frame.escapes.end())
            frame.escapes.push_back(escaped);
        else
            known->keeping = std::max(known->keeping, keeping);
    };
    // Copies stored into the frame's own slots: they escape with the slot.
    std::vector<std::pair<StackValue, Copy>> kept;
    std::vector<Copy> copies;
    for (size_t p = 0; p < flow_->size(); ++p) {
        const StackState& state = states_[p];
        const Instruction& i = at(p);
        FramePlace& place = frame.places[p];
        place.atEntry = state.stackKnown && state.stack == StackValue{};
        // (A repeated string instruction counts %rcx down.)
        if (i.repeatedString())
            if (const std::optional<Bounds> count = boundsBefore(p, 1); count && count->most < int64_t(UINT32_MAX))
                place.count = uint32_t(count->most);
        auto copyIn = [&](int reg) -> Copy {
            if (reg == kStackPointer) return state.stackKnown ? Copy::of(state.stack) : Copy{};
            return reg >= 0 && reg < kRegisters ? state.registers[size_t(reg)] : Copy{};
        };
        for (size_t k = 0; k < std::size(i.accesses); ++k) {
            const Access& access = i.accesses[k];
            if (!access.present()) continue;
            const std::optional<StackValue> at = address(state, i, access);
            if (at) place.accesses[k] = exactly(*at, 0);
            // An index that holds a number taken off reaches below where the access lies without it.
            const bool indexBelow = access.has(Access::kIndexed) && anyTakenOff(state.registers) &&
                                    copyIn(context_.code.indexRegister(sectionOf(p), i)).takenOff();
            if (access.has(Access::kIndexed)) {
                Access unindexed = access;
                unindexed.flags = uint8_t(unindexed.flags & ~Access::kIndexed);
                const std::optional<StackValue> start = address(state, i, unindexed);
                if (start) place.indexed[k] = exactly(*start, 0);
                if (start && indexBelow) place.lowered = uint8_t(place.lowered | 1u << k);
            }
            if (!place.accesses[k].known() && !place.indexed[k].known() && !access.has(Access::kSegmented) &&
                access.base >= 0 && access.base < kRegisters) {
                // Through a copy a register was added to (or the store's own index added whole to
                // one, where its base holds none): from its local array's start, at any
                // displacement. Through one below where it points: below that, moved by the
                // displacement; with an index too, below the end of its local object.
                Copy base = copyIn(access.base);
                int32_t displacement = access.has(Access::kHidden) ? 0 : i.displacementValue;
                if (base.state == Copy::kNothing && i.addedIndex != kNoRegister && !access.has(Access::kHidden)) {
                    base = offsetCopy(base, copyIn(i.addedIndex), displacement);
                    displacement = 0;
                }
                if (base.state == Copy::kValue && access.has(Access::kIndexed) && (base.indexed || base.below)) {
                    base.below = base.below || indexBelow;
                    base.indexed = true;
                }
                if (base.state == Copy::kValue && base.below) base.move(-int64_t(displacement));
                if (base.state == Copy::kValue && (base.indexed || base.below) && base.value.extra == 0) {
                    place.indexed[k] = exactly(base.value, 0);
                    if (base.below) place.lowered = uint8_t(place.lowered | 1u << k);
                } else if (base.state == Copy::kMixed || (base.state == Copy::kValue && base.value.extra != 0)) {
                    place.spread[k] = epochHeld(base);
                }
                // Through copies chosen between, each known exactly: where each one lies (of one a
                // register was added to, where its local array starts).
                if (base.state == Copy::kMixed && !indexBelow && candidates(base, copies)) {
                    FrameChoice choice;
                    bool exact = true;
                    for (const Copy& copy : copies) {
                        if (copy.state == Copy::kNothing) {
                            choice.elsewhere = true;
                            continue;
                        }
                        StackValue at = copy.value;
                        if (!access.has(Access::kHidden) && !copy.indexed) at.offset -= i.displacementValue;
                        exact = exact && at.extra == 0 && !copy.below;
                        (copy.indexed ? choice.starts : choice.slots).push_back(exactly(at, 0));
                    }
                    if (exact) {
                        place.choice[k] = uint32_t(frame.choices.size());
                        frame.choices.push_back(std::move(choice));
                    }
                }
            }
        }
        const Operation& op = i.operation;
        if ((op.kind == Operation::kAdd && op.from != op.to) || op.kind == Operation::kCopy) {
            std::optional<StackValue> taken;
            if (op.from == kStackPointer && state.stackKnown)
                taken = state.stack;
            else if (op.from >= 0 && op.from < kRegisters && op.from != kStackPointer)
                taken = state.registers[size_t(op.from)].address();
            if (taken && op.kind == Operation::kAdd) taken->offset -= op.amount;
            if (taken) place.taken = exactly(*taken, 0);
        } else if (op.kind == Operation::kOffset) {
            // A register added to a copy: the start of the local array it points into.
            const Copy made = offsetCopy(copyIn(op.from), copyIn(offsetIndex(p, state)), i.displacementValue);
            if (made.state == Copy::kValue && !made.below) place.taken = exactly(made.value, 0);
        }
        if (op.kind == Operation::kLeave && state.registers[kFramePointer].known())
            place.moved = exactly(state.registers[kFramePointer].value, 0);
        else if (state.stackKnown && (op.kind == Operation::kPush || op.kind == Operation::kEnter))
            place.moved = exactly(state.stack, op.kind == Operation::kPush ? op.amount : 8);
        else if (state.stackKnown && op.kind == Operation::kPop)
            place.moved = exactly(state.stack, 0);
        // What escapes: copies given to a call or a tail call (the argument registers: kept where
        // the callee keeps them, which the values' walk tells), pushed (a stack argument), stored
        // outside the frame, or returned.
        const bool returns = flow_->leaves(p) && isReturn(context_, i);
        if (i.flow == Flow::kCall || (flow_->leaves(p) && !returns)) {
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
                const Copy copy = copyIn(kArgumentRegisters[k]);
                escape(copy, Escape::kGiven);
                if (copy.state == Copy::kValue && copy.value.extra == 0 && !copy.below) {
                    place.arguments[k] = exactly(copy.value, 0);
                    if (copy.indexed) place.argumentsIndexed = uint8_t(place.argumentsIndexed | 1u << k);
                } else if (copy.state != Copy::kNothing) {
                    place.argumentEpochs[k] = epochHeld(copy);
                }
            }
        }
        if (returns) escape(copyIn(0), Escape::kStoredAway);
        if (op.kind == Operation::kPush && op.from >= 0 && op.from != kStackPointer)
            escape(copyIn(op.from), Escape::kStoredAway);
        if ((op.kind == Operation::kStore || op.kind == Operation::kExchange) && op.from >= 0) {
            const int value = op.kind == Operation::kStore ? op.from : op.to;
            const std::optional<StackValue> memory = address(state, i, i.accesses[0]);
            if (memory && memory->extra == 0) {
                kept.push_back({*memory, copyIn(value)});
            } else {
                escape(copyIn(value), Escape::kStoredAway);
                place.storesCopy = copyIn(value).state != Copy::kNothing;
            }
        }
    }
    // A copy kept in a slot that escapes escapes with it, held there: a callee given the slot may
    // give it back (once over: a copy of a copy is as rare as it is harmless to miss twice over).
    for (const auto& [slot, copy] : kept)
        for (size_t e = 0; e < frame.escapes.size(); ++e) {
            const Escape& escaped = frame.escapes[e];
            if (escaped.epoch == slot.epoch || escaped.epoch == FramePlace::kAnyEpoch) {
                if (escaped.whole || slot.offset <= escaped.offset) {
                    escape(copy, Escape::kHeld);
                    break;
                }
            }
        }
}

// The epoch a copy lies in: its own, or of copies that differ, the one they share, else any.
uint32_t StackWalk::epochHeld(const Copy& copy) const {
    uint32_t epoch = FrameSlot::kUnknown;
    std::vector<Copy> open{copy};
    for (size_t visits = 0; !open.empty(); ++visits) {
        const Copy next = open.back();
        open.pop_back();
        if (next.state == Copy::kMixed && visits < 64) {
            open.push_back(mixes_[next.mix].first);
            open.push_back(mixes_[next.mix].second);
            continue;
        }
        const uint32_t own = next.state == Copy::kValue ? next.value.epoch : FramePlace::kAnyEpoch;
        if (next.state == Copy::kNothing) continue;
        if (epoch == FrameSlot::kUnknown)
            epoch = own;
        else if (epoch != own)
            epoch = FramePlace::kAnyEpoch;
    }
    return epoch == FrameSlot::kUnknown ? FramePlace::kAnyEpoch : epoch;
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
    }
    values.finish();
    context.findings.orderBy(UINT64_MAX);
}

}  // namespace objcheck
