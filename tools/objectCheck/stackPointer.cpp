// What each function does with the stack pointer, followed along its code (its cold parts with it)
// from its start, as the compiler left it: the stack exactly as deep on every path that joins, and
// undone at each return and tail call (the registers it saved on the stack restored); how far the
// stack goes below where the function was entered against the compiler's figure of its frame; and
// every place %rsp is set from, or memory is touched below it or written over the return address,
// behind the compiler's back. Kernel code has no red zone: an interrupt runs on the stack just
// below %rsp. Where an address of the frame is not known exactly, numbers and frame addresses are
// followed as strided intervals (docs/kernel-object.md, "Frame addresses as strided intervals"),
// for the values' walk to place each access on the frame.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/arithmetic.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/flow.h"
#include "tools/objectCheck/stack.h"
#include "tools/objectCheck/strided.h"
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

// What a register or a slot of the frame holds to the walk: an address of the frame, its epoch and
// the offsets below that epoch's base it may point to (a strided interval: one offset for a copy of
// the stack pointer moved by numbers, and up to `extra` bytes below it where it was rounded down;
// more where a number of more values was added, or copies that differ were joined where paths met
// or an instruction chose between them, `mix` naming where for the finding that sets the stack
// pointer from them), whether it may be another value besides (a choice of a copy and another);
// or a number, the values it may be. A number the walk does not follow how it was made counts up
// from 0, as a compiler's index into a local array does.
struct Copy {
    enum State : uint8_t { kNumber, kFrame, kFrameOrElse };
    static constexpr uint16_t kNoMix = UINT16_MAX;
    // (Its range's fields, and its small ones, laid out flat: a state holds a copy of each
    // register, walked and copied at every place.)
    int64_t low = 0, high = Strided::kMost;
    uint32_t stride = 1;
    uint32_t epoch = 0;
    uint16_t mix = kNoMix;
    // Where the walk follows numbers: the register whose value it is a multiple of plus a number,
    // its position p (a number's value, an address's distance up from the epoch's base, less its
    // offset) being scale * p(sameAs) + plus: a copy, lea d(%A), %B, or a pointer walked in step with
    // a loop's counter (%rdi up by 24 as %rax up by 1). A branch that narrows the one narrows the
    // other, and a loop's counter bounded by its test bounds the pointer.
    int16_t plus = 0;
    int8_t sameAs = kNoRegister;
    int8_t scale = 1;
    // Rounded down by up to 2 to this power less 1 bytes (an alignment's low bits), 0 for none.
    uint8_t rounding = 0;
    State state = kNumber;

    static Copy of(const StackValue& value) {
        Copy copy;
        copy.state = kFrame;
        copy.epoch = value.epoch;
        copy.setRange(Strided::exactly(value.offset));
        copy.setExtra(value.extra);
        return copy;
    }
    static Copy number(const Strided& values) {
        Copy copy;
        copy.setRange(values);
        return copy;
    }
    Strided range() const { return {low, high, stride}; }
    void setRange(const Strided& values) {
        low = values.low;
        high = values.high;
        stride = values.stride <= UINT32_MAX ? uint32_t(values.stride) : 1;
    }
    int64_t extra() const { return rounding == 0 ? 0 : (int64_t(1) << rounding) - 1; }
    // Rounded down by up to `by` bytes: an alignment's low bits (one less than a power of 2) kept so;
    // else an address of the offsets that makes.
    void setExtra(int64_t by) {
        rounding = 0;
        if (by <= 0) return;
        if ((by & (by + 1)) == 0 && by < (int64_t(1) << 62)) {
            while ((int64_t(1) << rounding) - 1 < by) ++rounding;
            return;
        }
        setRange(Strided::between(low, range().plus(by).high));
    }
    bool frame() const { return state != kNumber; }
    bool elsewhere() const { return state == kFrameOrElse; }
    void setElsewhere(bool also) { state = also ? kFrameOrElse : kFrame; }
    // One address of the frame, exactly (rounded down, where `extra` says so).
    bool known() const { return state == kFrame && low == high && epoch != FrameSlot::kAnyEpoch; }
    std::optional<StackValue> address() const {
        return known() ? std::optional<StackValue>(StackValue{epoch, low, extra()}) : std::nullopt;
    }
    // The offsets it may point to, the rounding down among them.
    Strided offsets() const { return rounding == 0 ? range() : Strided::between(low, range().plus(extra()).high); }
    // (Where paths joined is only named by `mix`, and how it relates to another register is the
    // state's: neither makes the copies differ.)
    bool operator==(const Copy& o) const {
        return state == o.state && low == o.low && high == o.high && stride == o.stride &&
               (state == kNumber || (epoch == o.epoch && rounding == o.rounding));
    }
    bool operator!=(const Copy& o) const { return !(*this == o); }
};
static_assert(sizeof(Copy) == 32, "a copy of each register at every place of every walk");

// A stack slot known to hold a copy of the stack pointer, or a number the walk knows more of than
// that it counts up (a register pushed or stored there).
struct StackSlot {
    StackValue address;
    Copy value;
};

// Where paths joined with copies that differ, or an instruction chose between them (`chosen`: a
// conditional move, or a mask's choice), and the first two each held: what a finding names.
struct Mix {
    size_t place;
    int reg;  // the register, or kNoRegister for a slot at `slot`
    StackValue slot;
    Copy first, second;
    bool chosen = false;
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
    // The registers related to another (Copy::sameAs), a bit each.
    uint16_t related = 0;
    // A register written: it and the registers related to it related no more.
    void unrelate(int reg) {
        registers[size_t(reg)].sameAs = kNoRegister;
        if (related == 0) return;
        related = uint16_t(related & ~(1u << reg));
        for (uint32_t rest = related; rest != 0; rest &= rest - 1) {
            Copy& other = registers[size_t(__builtin_ctz(rest))];
            if (other.sameAs == reg) {
                other.sameAs = kNoRegister;
                related = uint16_t(related & ~(1u << __builtin_ctz(rest)));
            }
        }
    }
    void relate(int reg, int to, int64_t scale, int64_t plus) {
        registers[size_t(reg)].sameAs = kNoRegister;
        related = uint16_t(related & ~(1u << reg));
        if (plus < INT16_MIN || plus > INT16_MAX || scale < INT8_MIN || scale > INT8_MAX || scale == 0 || to == reg) return;
        registers[size_t(reg)].sameAs = int8_t(to);
        registers[size_t(reg)].scale = int8_t(scale);
        registers[size_t(reg)].plus = int16_t(plus);
        related = uint16_t(related | 1u << reg);
    }
    // A register moved up by a number in place: related as before, the numbers of the relations
    // moved alike (of one related to it, by the move times its scale).
    void moveRelated(int reg, int64_t by) {
        Copy& moved = registers[size_t(reg)];
        if (moved.sameAs != kNoRegister) relate(reg, moved.sameAs, moved.scale, moved.plus + by);
        for (uint32_t rest = related & ~(1u << reg); rest != 0; rest &= rest - 1) {
            const int other = __builtin_ctz(rest);
            const Copy& copy = registers[size_t(other)];
            if (copy.sameAs == reg) relate(other, reg, copy.scale, copy.plus - int64_t(copy.scale) * by);
        }
    }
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

// The bytes of an indirect jump through a register (jmp *%rax ... jmp *%r15), which GCC writes into
// the frame as the end of a nested function's trampoline (49 ff e3: jmp *%r11).
bool holdsIndirectJump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i + 3 <= size; ++i)
        if ((bytes[i] == 0x41 || bytes[i] == 0x49) && bytes[i + 1] == 0xff && bytes[i + 2] >= 0xe0 && bytes[i + 2] <= 0xe7)
            return true;
    return false;
}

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
    void frame(Frame& frame);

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
    Copy addressed(size_t place, const StackState& state, size_t k);
    Copy slot(const StackState& state, const std::optional<StackValue>& at) const;
    void store(StackState& state, const std::optional<StackValue>& at, const Copy& value) const;
    void storeThrough(StackState& state, const Copy& at, int64_t bytes, const Copy& value);
    static void save(StackState& state, int reg, const std::optional<StackValue>& at);
    static void restore(StackState& state, int reg, const std::optional<StackValue>& from);
    Copy held(const StackState& state, int reg) const;
    // Whether a register holds an address of the frame (without a copy of what it holds).
    static bool framed(const StackState& state, int reg) {
        if (reg == kStackPointer) return state.stackKnown;
        return reg >= 0 && reg < kRegisters && state.registers[size_t(reg)].frame();
    }
    Copy joined(const Copy& into, const Copy& from, size_t place, int reg, const StackValue& slot, bool chosen);
    Copy widened(const Copy& before, const Copy& grown, int reg) const;
    int64_t boundBeyond(int64_t at, bool above, bool offsets, uint32_t epoch, int reg) const;
    void prepare(size_t owner, Notes& notes);
    void step(size_t place, StackState& state, Notes* notes);
    void noteAccesses(size_t place, const StackState& before, Notes& notes) const;
    bool operate(size_t place, StackState& state, Notes* notes);
    bool apply(size_t place, const Operation& op, bool own, StackState& state, Notes* notes, const Copy& made);
    Copy computed(size_t place, const StackState& state);
    static std::optional<Strided> together(const StackState& state, int x, int64_t xTimes, int y, int64_t yTimes);
    // The relation the register an instruction writes gets (Copy::sameAs), of 64 bits: a register's
    // value times a number plus a number.
    struct Related {
        int reg = kNoRegister, base = kNoRegister;
        int64_t scale = 1, plus = 0;
    };
    Related relationMade(size_t place, const StackState& state);
    const Arithmetic& arithmetic(size_t place);
    void countArguments(size_t place, StackState& state, Notes* notes) const;
    void noteDepth(size_t place, const StackValue* before, StackState& state, Notes& notes) const;
    bool merge(size_t to, StackState& into, const StackState& from, bool visited, Notes& notes);
    // A register found to step with a loop's counter: its positions scale times the counter's plus
    // a number.
    struct Induction {
        int reg, counter, scale;
        int64_t plus;
    };
    static std::vector<Induction> steppedWith(const StackState& into, const StackState& from);
    bool narrow(size_t from, size_t to, StackState& out, bool back);
    const Comparison& comparisonAt(size_t branch);
    void leave(size_t place, const StackState& state, Notes& notes) const;
    std::string mixText(const Mix& mix) const;
    bool walk(const FlowPlaces& flow, Notes& notes);
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    size_t sectionOf(size_t place) const { return (*flow_)[place].section; }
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
    // The mix each place's choice or join made last into a register (place * kRegisters + the
    // register), so that a place walked again names the same.
    std::unordered_map<size_t, uint32_t> mixAt_;
    // Whether the walk follows numbers and the offsets a frame address may point to (`ranges_`): a
    // function whose first walk, of copies of the stack pointer alone, met a frame address it does
    // not know exactly (`inexact_`: an index added, copies that differ joined or chosen between,
    // a repeated string instruction) is walked again so.
    bool ranges_ = false, inexact_ = false;
    std::vector<Arithmetic> arithmetic_;
    std::vector<uint8_t> decoded_;
    std::vector<Comparison> comparisons_;
    std::vector<uint8_t> compared_;
    // How often each register's value grew at each place walked again (place * kRegisters + the
    // register): past kExactGrowths, widened.
    std::vector<uint8_t> grown_;
    // What the comparisons the walk read compared each register with, where that was one value: a
    // number, or an offset of a frame address of an epoch; where a value that keeps growing round
    // a loop is widened to.
    struct Bound {
        int reg;
        bool offset;
        uint32_t epoch;
        int64_t at;
        bool operator==(const Bound& o) const { return reg == o.reg && offset == o.offset && epoch == o.epoch && at == o.at; }
    };
    std::vector<Bound> bounds_;
    // The registers a branch's way narrowed, as they were (to give back once the flow went on).
    std::vector<std::pair<int, Copy>> narrowed_;
    // Where the function first leaves with its stack not as it found it, and the registers then
    // not restored, that the walk named.
    size_t leaving_ = kNone;
    uint16_t unrestored_ = 0;
    // How far the function's realignments may take the stack beyond its figure, and its frame as
    // measured.
    int64_t realignedBy_ = 0;
    uint64_t measured_ = 0;
};

// How often a value may grow round a loop exactly, by the values the loop's turns add, before it is
// widened to the bound the loop's test gives: a loop over a local array of a few entries is
// followed turn by turn.
constexpr uint8_t kExactGrowths = 2;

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
    if (value == Copy{}) return;
    if (state.slots.size() >= kRememberedCopies) state.slots.erase(state.slots.begin());
    state.slots.push_back({*at, value});
}

// A value stored through a frame address not known exactly: each slot it may reach may hold it, or
// what it held.
void StackWalk::storeThrough(StackState& state, const Copy& at, int64_t bytes, const Copy& value) {
    if (!at.frame()) return;
    const Strided offsets = at.offsets();
    for (StackSlot& s : state.slots)
        if ((at.epoch == FrameSlot::kAnyEpoch || s.address.epoch == at.epoch) && s.address.extra == 0 &&
            offsets.meets(s.address.offset - bytes + 1, s.address.offset + 7))
            s.value = joined(s.value, value, kNone, kNoRegister, s.address, false);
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
    }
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
            if ((kCallerSaved >> r & 1) != 0) {
                state.registers[size_t(r)] = Copy{};
                state.unrelate(r);
            }
        return true;
    }
    if (i.flow == Flow::kReturn) return true;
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
    const bool inPlace = ranges_ && a.to != kNoRegister && a.to != kStackPointer && a.width == 64 && a.first == a.to &&
                         a.second == kNoRegister && !a.memory && !a.relocated &&
                         (a.kind == Arithmetic::kAdd || a.kind == Arithmetic::kSubtract);
    // (As it was: the operation writes the register anew.)
    const Copy movedFrom = inPlace ? state.registers[size_t(a.to)] : Copy{};
    uint32_t writes = i.written;
    for (size_t k = 0; k < count; ++k)
        if (list[k].to >= 0 && list[k].to < kRegisters) writes |= 1u << list[k].to;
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
    }
    // The registers it writes besides: what it computes, where the walk follows it; else a number.
    for (uint32_t rest = i.written & ~assigned & ~(1u << kStackPointer); rest != 0; rest &= rest - 1) {
        const int r = __builtin_ctz(rest);
        state.registers[size_t(r)] = r == a.to ? made : Copy{};
    }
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

// What an instruction computes into the register it writes (a number of its width; an address of
// the frame where it moves, adds to or takes off one), where the walk follows numbers; else a number
// that counts up (where it reads a frame address, the walk is made again following them).
Copy StackWalk::computed(size_t place, const StackState& state) {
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
    if (a.to == kNoRegister) return Copy{};
    const unsigned width = a.width;
    auto reg = [&](int r) { return r == kNoRegister ? Copy::number(Strided::exactly(0)) : held(state, r); };
    // (A load: what the slot holds, where the walk knows it exactly.)
    auto loaded = [&] { return slot(state, address(state, i, i.accesses[0])); };
    auto source = [&]() -> Copy {
        if (a.memory) return loaded();
        if (a.second != kNoRegister) return reg(a.second);
        return a.relocated ? Copy{} : Copy::number(Strided::exactly(a.number));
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
            const Copy left = reg(a.first), right = source();
            if (width == 64) return a.kind == Arithmetic::kAdd ? added(left, right) : subtracted(left, right);
            const Strided l = bitsOf(left, width), r = bitsOf(right, width);
            return number(a.kind == Arithmetic::kAdd ? l.plus(r) : l.minus(r));
        }
        case Arithmetic::kAnd:
        case Arithmetic::kOr:
        case Arithmetic::kXor: {
            const Copy left = reg(a.first), right = source();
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
            const Strided bits = bitsOf(reg(a.first), width);
            return number(a.number < 62 ? bits.times(int64_t(1) << a.number) : Strided::any());
        }
        case Arithmetic::kShiftRight:
            return number(bitsOf(reg(a.first), width).shiftedRight(unsigned(a.number)));
        case Arithmetic::kShiftDown: {
            const Strided bits = bitsOf(reg(a.first), width);
            return number((width == 32 ? bits.signExtended32() : bits).shiftedDown(unsigned(a.number)));
        }
        case Arithmetic::kMultiply:
            return number(bitsOf(a.memory ? loaded() : reg(a.first), width).times(a.number));
        case Arithmetic::kNegate:
        case Arithmetic::kNot: {
            const Copy value = reg(a.first);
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
            return number(bitsOf(a.memory ? loaded() : reg(a.first), a.from));
        case Arithmetic::kSignExtend: {
            const Strided bits = bitsOf(a.memory ? loaded() : reg(a.first), a.from);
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
    return number(width == 64 ? Strided::upward() : Strided::between(0, int64_t((uint64_t(1) << width) - 1)));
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
        store(state, memory, Copy{});
    }
    // (Through a frame address not known exactly, what any slot it may reach holds.)
    if (ranges_ && namedMemory && named.has(Access::kWritten) && !memory) {
        const Copy through = addressed(place, state, 0);
        if (through.frame()) storeThrough(state, through, named.bytes > 0 ? named.bytes : 8, stored);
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
        if (ranges_ && visited && head && both.sameAs == kNoRegister && grew(into.registers[r], both)) {
            uint8_t& growths = grown_[to * kRegisters + r];
            if (growths < UINT8_MAX) ++growths;
            if (growths > kExactGrowths) both = widened(into.registers[r], both, int(r));
        }
        changed = changed || both != into.registers[r];
        into.registers[r] = both;
    }
    for (const Induction& induction : inductions) {
        into.relate(induction.reg, induction.counter, induction.scale, induction.plus);
        changed = true;
    }
    // A register related on every path: what the relation says of it, as the other is now.
    for (uint32_t rest = into.related; rest != 0; rest &= rest - 1) {
        Copy& value = into.registers[size_t(__builtin_ctz(rest))];
        const Copy narrowed = relatedTo(value, into.registers[size_t(value.sameAs)]);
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
        into.slots.push_back({s.address, joined(Copy{}, s.value, to, kNoRegister, s.address, false)});
        changed = true;
    }
    return changed;
}

// What a conditional jump's way says of what it compares, the first against the second: equal or
// not, an unsigned order, a signed one.
enum class Relation : uint8_t {
    kNone,
    kEqual,
    kNotEqual,
    kBelow,
    kBelowOrEqual,
    kAbove,
    kAboveOrEqual,
    kLess,
    kLessOrEqual,
    kGreater,
    kGreaterOrEqual,
};
// Where the jump is taken: by its mnemonic; of an operation's result, its zero flag alone.
Relation relationOf(ZydisMnemonic mnemonic, const Comparison& comparison) {
    const bool withZero = comparison.second == kNoRegister && comparison.number == 0;
    switch (mnemonic) {
        case ZYDIS_MNEMONIC_JZ: return Relation::kEqual;
        case ZYDIS_MNEMONIC_JNZ: return Relation::kNotEqual;
        default: break;
    }
    if (comparison.zeroOnly) return Relation::kNone;
    switch (mnemonic) {
        case ZYDIS_MNEMONIC_JB: return Relation::kBelow;
        case ZYDIS_MNEMONIC_JNB: return Relation::kAboveOrEqual;
        case ZYDIS_MNEMONIC_JBE: return Relation::kBelowOrEqual;
        case ZYDIS_MNEMONIC_JNBE: return Relation::kAbove;
        case ZYDIS_MNEMONIC_JL: return Relation::kLess;
        case ZYDIS_MNEMONIC_JNL: return Relation::kGreaterOrEqual;
        case ZYDIS_MNEMONIC_JLE: return Relation::kLessOrEqual;
        case ZYDIS_MNEMONIC_JNLE: return Relation::kGreater;
        case ZYDIS_MNEMONIC_JS: return withZero ? Relation::kLess : Relation::kNone;
        case ZYDIS_MNEMONIC_JNS: return withZero ? Relation::kGreaterOrEqual : Relation::kNone;
        default: return Relation::kNone;
    }
}
// Where it does not hold.
Relation negated(Relation r) {
    switch (r) {
        case Relation::kEqual: return Relation::kNotEqual;
        case Relation::kNotEqual: return Relation::kEqual;
        case Relation::kBelow: return Relation::kAboveOrEqual;
        case Relation::kBelowOrEqual: return Relation::kAbove;
        case Relation::kAbove: return Relation::kBelowOrEqual;
        case Relation::kAboveOrEqual: return Relation::kBelow;
        case Relation::kLess: return Relation::kGreaterOrEqual;
        case Relation::kLessOrEqual: return Relation::kGreater;
        case Relation::kGreater: return Relation::kLessOrEqual;
        case Relation::kGreaterOrEqual: return Relation::kLess;
        case Relation::kNone: break;
    }
    return Relation::kNone;
}
// The second against the first.
Relation swapped(Relation r) {
    switch (r) {
        case Relation::kBelow: return Relation::kAbove;
        case Relation::kBelowOrEqual: return Relation::kAboveOrEqual;
        case Relation::kAbove: return Relation::kBelow;
        case Relation::kAboveOrEqual: return Relation::kBelowOrEqual;
        case Relation::kLess: return Relation::kGreater;
        case Relation::kLessOrEqual: return Relation::kGreaterOrEqual;
        case Relation::kGreater: return Relation::kLess;
        case Relation::kGreaterOrEqual: return Relation::kLessOrEqual;
        default: return r;
    }
}
bool isSigned(Relation r) {
    return r == Relation::kLess || r == Relation::kLessOrEqual || r == Relation::kGreater || r == Relation::kGreaterOrEqual;
}
bool isUnsigned(Relation r) {
    return r == Relation::kBelow || r == Relation::kBelowOrEqual || r == Relation::kAbove || r == Relation::kAboveOrEqual;
}
// An unsigned order as the signed one of numbers that are not negative.
Relation signedOf(Relation r) {
    switch (r) {
        case Relation::kBelow: return Relation::kLess;
        case Relation::kBelowOrEqual: return Relation::kLessOrEqual;
        case Relation::kAbove: return Relation::kGreater;
        case Relation::kAboveOrEqual: return Relation::kGreaterOrEqual;
        default: return r;
    }
}

// A number narrowed to where a signed order (or equality) with another holds; as it was where the
// walk cannot tell, or where none of it does (a way the walk does not tell is never taken).
Strided ordered(const Strided& a, Relation r, const Strided& b) {
    bool empty = false;
    Strided narrowed = a;
    switch (r) {
        case Relation::kEqual:
            narrowed = a.meet(b.low, b.high, empty);
            break;
        case Relation::kNotEqual:
            if (!b.exact()) return a;
            if (a.low == b.low)
                narrowed = a.meet(b.low + 1, Strided::kMost, empty);
            else if (a.high == b.low)
                narrowed = a.meet(Strided::kLeast, b.low - 1, empty);
            break;
        case Relation::kLess:
        case Relation::kLessOrEqual:
            if (!b.boundedAbove()) return a;
            narrowed = a.meet(Strided::kLeast, r == Relation::kLess ? b.high - 1 : b.high, empty);
            break;
        case Relation::kGreater:
        case Relation::kGreaterOrEqual:
            if (!b.boundedBelow()) return a;
            narrowed = a.meet(r == Relation::kGreater ? b.low + 1 : b.low, Strided::kMost, empty);
            break;
        default:
            return a;
    }
    return empty ? a : narrowed;
}

// A value narrowed to where the relation with another holds, at a comparison's width: numbers of
// that width; addresses of one epoch (an address below another lies deeper, at a larger offset).
Copy narrowedTo(const Copy& a, Relation r, const Copy& b, unsigned width) {
    if (r == Relation::kNone) return a;
    Copy made = a;
    if (a.frame() || b.frame()) {
        if (!a.frame() || !b.frame() || width != 64 || a.epoch != b.epoch || a.epoch == FrameSlot::kAnyEpoch ||
            a.elsewhere() || b.elsewhere() || a.rounding != 0 || b.rounding != 0)
            return a;
        Relation offsets = r;
        switch (signedOf(r)) {
            case Relation::kLess: offsets = Relation::kGreater; break;
            case Relation::kLessOrEqual: offsets = Relation::kGreaterOrEqual; break;
            case Relation::kGreater: offsets = Relation::kLess; break;
            case Relation::kGreaterOrEqual: offsets = Relation::kLessOrEqual; break;
            default: break;
        }
        made.setRange(ordered(a.range(), offsets, b.range()));
        return made;
    }
    const Strided& values = a.range();
    const Strided& other = b.range();
    if (width == 32) {
        // (Compared in 32 bits: numbers of 32 bits alone, as the low half holds them.)
        const int64_t most = isSigned(r) ? INT32_MAX : int64_t(UINT32_MAX);
        if (values.low < 0 || values.high > most || other.low < (isSigned(r) ? INT32_MIN : 0) || other.high > most)
            return a;
    }
    if (!isUnsigned(r)) {
        made.setRange(ordered(values, r, other));
    } else if (values.low >= 0 && other.low >= 0) {
        made.setRange(ordered(values, signedOf(r), other));
    } else if ((r == Relation::kBelow || r == Relation::kBelowOrEqual) && other.low >= 0 && other.boundedAbove()) {
        // (Below a number that is not negative, unsigned: a negative one is above any such.)
        bool empty = false;
        const Strided below = values.meet(0, r == Relation::kBelow ? other.high - 1 : other.high, empty);
        if (!empty) made.setRange(below);
    }
    return made;
}

// What the flags a conditional jump reads compare: the last instruction before it in the code that
// sets any, where no other path lands between (what may change flags between is what matters:
// moves, pushes, other conditional jumps change none), and neither register it compares is
// written after it.
const Comparison& StackWalk::comparisonAt(size_t branch) {
    Comparison& found = comparisons_[branch];
    if (compared_[branch]) return found;
    compared_[branch] = 1;
    uint16_t written = 0;
    for (size_t q = branch;;) {
        if (!flow_->follows(q) || flow_->landed(q)) return found;
        const Instruction& i = at(--q);
        if (i.setsFlags) {
            const Comparison c = comparisonOf(context_.code, sectionOf(q), i);
            if (c.first != kNoRegister && (written >> c.first & 1) == 0 &&
                (c.second == kNoRegister || (written >> c.second & 1) == 0))
                found = c;
            return found;
        }
        if (i.flow != Flow::kOther && i.flow != Flow::kConditional) return found;
        written = uint16_t(written | i.written);
    }
}

// A conditional jump's way: the registers it compares narrowed to where the way's relation holds
// (given back once the flow went on there: `back`); what they were compared with noted, where a
// value growing round a loop is widened to.
bool StackWalk::narrow(size_t from, size_t to, StackState& out, bool back) {
    if (!ranges_) return true;
    if (back) {
        // (In reverse: a register narrowed twice gets back what it held first.)
        for (auto it = narrowed_.rbegin(); it != narrowed_.rend(); ++it) out.registers[size_t(it->first)] = it->second;
        narrowed_.clear();
        return true;
    }
    narrowed_.clear();
    const Instruction& i = at(from);
    if (i.flow != Flow::kConditional || flow_->next(from)[0] == flow_->next(from)[1]) return true;
    const Comparison& c = comparisonAt(from);
    if (c.first == kNoRegister) return true;
    Relation r = relationOf(ZydisMnemonic(i.mnemonic), c);
    if (r == Relation::kNone) return true;
    if (flow_->next(from)[1] != to) r = negated(r);
    const Copy first = held(out, c.first);
    Copy second;
    if (c.second != kNoRegister) {
        second = held(out, c.second);
    } else {
        // (An immediate compared in 32 bits: as the order reads its 32 bits.)
        const int64_t number = c.width == 64 ? c.number : isSigned(r) ? int64_t(int32_t(c.number)) : int64_t(uint64_t(c.number) & UINT32_MAX);
        second = Copy::number(Strided::exactly(number));
    }
    // (Of one value alone: a value compared with another that grows round the loop is no bound.)
    auto noteBound = [&](int reg, const Copy& value) {
        if (reg == kNoRegister || !value.range().exact() || value.range().low <= Strided::kLeast || value.range().low >= Strided::kMost)
            return;
        if (value.frame() && (!value.known() || value.rounding != 0)) return;
        const Bound bound{reg, value.frame(), value.frame() ? value.epoch : 0, value.range().low};
        if (bounds_.size() < kRememberedCopies * 4 && std::find(bounds_.begin(), bounds_.end(), bound) == bounds_.end())
            bounds_.push_back(bound);
    };
    noteBound(c.first, second);
    noteBound(c.second, first);
    // (Narrowed, a register keeps its relation.)
    auto related = [](Copy narrowed, const Copy& was) {
        narrowed.sameAs = was.sameAs;
        narrowed.scale = was.scale;
        narrowed.plus = was.plus;
        return narrowed;
    };
    if (c.first != kStackPointer) {
        const Copy narrowed = related(narrowedTo(first, r, second, c.width), first);
        if (narrowed != first) {
            narrowed_.push_back({c.first, first});
            out.registers[size_t(c.first)] = narrowed;
        }
    }
    if (c.second != kNoRegister && c.second != kStackPointer && c.second != c.first) {
        const Copy narrowed = related(narrowedTo(second, swapped(r), first, c.width), second);
        if (narrowed != second) {
            narrowed_.push_back({c.second, second});
            out.registers[size_t(c.second)] = narrowed;
        }
    }
    // The registers related to a compared one, narrowed alike.
    const size_t compared = narrowed_.size();
    for (size_t n = 0; n < compared; ++n) {
        const int reg = narrowed_[n].first;
        for (int other = 0; other < kRegisters; ++other) {
            if (other == reg) continue;
            const Copy was = out.registers[size_t(other)];
            Copy made = was;
            if (was.sameAs == reg)
                made = relatedTo(was, out.registers[size_t(reg)]);
            else if (out.registers[size_t(reg)].sameAs == other)
                made = relatingTo(was, out.registers[size_t(reg)]);
            if (made == was) continue;
            narrowed_.push_back({other, was});
            out.registers[size_t(other)] = made;
        }
    }
    return true;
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
        [&](size_t from, size_t to, StackState& out, bool back) { return narrow(from, to, out, back); });
}

bool StackWalk::judge(const std::vector<size_t>& parts, const FlowPlaces& flow) {
    // (Demangled only for a finding.)
    auto name = [&] { return stackName(context_, figures_, parts.front()); };
    flow_ = &flow;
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


void StackWalk::frame(Frame& frame) {
    frame.places.assign(flow_->size(), FramePlace{});
    frame.escapes.clear();
    frame.leaving = leaving_;
    frame.unrestored = unrestored_;
    // Where a frame address may point, as the values' walk reads it: the frame's top and its lowest
    // slot where it knows no bound (a stride kept from a bound that holds).
    auto rangeOf = [](const Copy& copy) {
        FrameRange range;
        if (!copy.frame()) return range;
        range.epoch = copy.epoch;
        range.elsewhere = copy.elsewhere();
        const Strided offsets = copy.offsets();
        if (copy.epoch == FrameSlot::kAnyEpoch || (!offsets.boundedBelow() && !offsets.boundedAbove())) {
            range.low = FrameRange::kTop;
            range.high = FrameRange::kBottom;
            range.stride = 1;
            return range;
        }
        range.low = offsets.boundedBelow() ? offsets.low : FrameRange::kTop;
        range.high = offsets.boundedAbove() ? offsets.high : FrameRange::kBottom;
        range.stride = offsets.boundedBelow() ? offsets.stride : range.low == range.high ? 0 : 1;
        if (range.low > range.high) range.low = range.high;
        return range;
    };
    // (What escapes reaches the frame from the deepest it may point to up; an address that may
    // point below any bound, its whole epoch.)
    auto escape = [&](const Copy& copy, Escape::Keeping keeping) {
        if (!copy.frame()) return;
        Escape escaped;
        escaped.epoch = copy.epoch;
        const Strided offsets = copy.offsets();
        if (copy.epoch == FrameSlot::kAnyEpoch || !offsets.boundedAbove())
            escaped.whole = true;
        else
            escaped.offset = offsets.high;
        escaped.keeping = keeping;
        const auto known = std::find(frame.escapes.begin(), frame.escapes.end(), escaped);
        if (known == frame.escapes.end())
            frame.escapes.push_back(escaped);
        else
            known->keeping = std::max(known->keeping, keeping);
    };
    // Copies stored into the frame's own slots: they escape with the slot.
    std::vector<std::pair<StackValue, Copy>> kept;
    for (size_t p = 0; p < flow_->size(); ++p) {
        const StackState& state = states_[p];
        const Instruction& i = at(p);
        FramePlace& place = frame.places[p];
        place.atEntry = state.stackKnown && state.stack == StackValue{};
        const Copy count = held(state, 1);
        if (i.repeatedString() && !count.frame() && count.range().low >= 0 && count.range().high < int64_t(UINT32_MAX))
            place.count = uint32_t(count.range().high);
        for (size_t k = 0; k < std::size(i.accesses); ++k) {
            const Access& access = i.accesses[k];
            // (Through a register that holds no address of the frame, and no index that may: elsewhere.)
            if (!access.present() || (!framed(state, access.base) && !access.has(Access::kIndexed))) continue;
            Copy address = addressed(p, state, k);
            if (!address.frame()) continue;
            // A repeated string instruction's elements, forwards: as many as %rcx counts at most.
            if (i.repeatedString() && access.has(Access::kHidden)) {
                const int64_t elements = place.count != FramePlace::kAnyCount ? int64_t(place.count) : -1;
                const Strided first = address.offsets();
                address.setRange(elements <= 1 ? first
                                                : Strided::between(elements < 0 ? Strided::kLeast
                                                                                : first.plus(-(elements - 1) * int64_t(access.bytes)).low,
                                                                   first.high, first.exact() ? access.bytes : 1));
                address.rounding = 0;
            }
            place.reaches[k] = rangeOf(address);
            // (A repeated string instruction may run over none of its elements: none surely.)
            place.accesses[k] = address.rounding == 0 && !i.repeatedString() ? place.reaches[k].slot() : FrameSlot{};
        }
        const Operation& op = i.operation;
        // The frame address the register it writes gets (from one it reads, or the stack pointer).
        const uint16_t others = uint16_t(i.written & ~(1u << kStackPointer));
        if (others != 0 && (others & (others - 1)) == 0) {
            int to = 0;
            while ((others >> to & 1) == 0) ++to;
            // (From a register that holds one, the stack pointer among them, or a slot that does.)
            uint32_t read = i.read;
            for (const int reg : {int(op.from), int(op.index), int(i.addedIndex)})
                if (reg >= 0 && reg < kRegisters) read |= 1u << reg;
            bool reads = false;
            for (; read != 0 && !reads; read &= read - 1) reads = framed(state, __builtin_ctz(read));
            if (!reads && (op.kind == Operation::kLoad || op.kind == Operation::kLoadIf))
                reads = slot(state, address(state, i, i.accesses[0])).frame();
            else if (!reads && op.kind == Operation::kPop && state.stackKnown)
                reads = slot(state, state.stack).frame();
            if (reads) {
                StackState after = state;
                step(p, after, nullptr);
                place.taken = rangeOf(after.registers[size_t(to)]);
            }
        }
        if (op.kind == Operation::kLeave && state.registers[kFramePointer].known())
            place.moved = FrameSlot{state.registers[kFramePointer].epoch, state.registers[kFramePointer].range().low};
        else if (state.stackKnown && (op.kind == Operation::kPush || op.kind == Operation::kEnter) && state.stack.extra == 0)
            place.moved = FrameSlot{state.stack.epoch, state.stack.offset + (op.kind == Operation::kPush ? op.amount : 8)};
        else if (state.stackKnown && op.kind == Operation::kPop && state.stack.extra == 0)
            place.moved = FrameSlot{state.stack.epoch, state.stack.offset};
        if (op.kind == Operation::kLeave && state.registers[kFramePointer].rounding != 0) place.moved = FrameSlot{};
        // What escapes: copies given to a call or a tail call (the argument registers: kept where
        // the callee keeps them, which the values' walk tells), pushed (a stack argument), stored
        // outside the frame, or returned.
        const bool returns = flow_->leaves(p) && isReturn(context_, i);
        if (i.flow == Flow::kCall || (flow_->leaves(p) && !returns)) {
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
                const Copy copy = held(state, kArgumentRegisters[k]);
                escape(copy, Escape::kGiven);
                place.arguments[k] = rangeOf(copy);
            }
        }
        if (returns) escape(held(state, 0), Escape::kStoredAway);
        if (op.kind == Operation::kPush && op.from >= 0 && op.from != kStackPointer)
            escape(held(state, op.from), Escape::kStoredAway);
        if ((op.kind == Operation::kStore || op.kind == Operation::kExchange) && op.from >= 0) {
            const int value = op.kind == Operation::kStore ? op.from : op.to;
            const std::optional<StackValue> memory = address(state, i, i.accesses[0]);
            if (memory && memory->extra == 0) {
                kept.push_back({*memory, held(state, value)});
            } else {
                escape(held(state, value), Escape::kStoredAway);
                place.storesCopy = held(state, value).frame();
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
