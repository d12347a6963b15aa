// The stack pointer's walk (docs/kernel-object.md: "the stack pointer" and "Frame addresses as
// strided intervals"): its records and the class that walks them, declared once, its members
// defined a file per part: the walk, the stack's depth and its findings (stackPointer.cpp), frame
// addresses and numbers as strided intervals (stackIntervals.cpp), a branch's way narrowing what
// its comparison compared (stackComparisons.cpp), and what the values' walk reads of each place's
// frame (stackFrame.cpp). Only those files include it, and they are compiled as one unit
// (tools/objectCheck/CMakeLists.txt), as when the walk was one file: its records have internal
// linkage.
#pragma once

#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
// that it counts up (a register pushed or stored there); whether a push wrote it (a register saved,
// a stack argument: no local object's).
struct StackSlot {
    StackValue address;
    Copy value;
    bool pushed = false;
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
    // How deep the frame's addresses that escaped the function's sight may point (given to a call,
    // pushed, stored outside the frame), of an epoch (FrameSlot::kAnyEpoch: of any; kUnknown: none
    // escaped): what a callee, or a store through an address the walk does not place, may write
    // from there up.
    uint32_t escapedEpoch = FrameSlot::kUnknown;
    int64_t escapedDeepest = 0;
    // The low bits of one register as a comparison at their width left them, where the walk does
    // not know its high ones (a caller's `unsigned`: `cmp $2, %edi; ja`): what a zero extension of
    // them holds (`mov %edi, %eax`, `movzbl %dil, %eax`). Of no register once it is written.
    struct LowBits {
        int8_t reg = kNoRegister;
        uint8_t width = 0;
        int64_t low = 0, high = 0;
        bool operator==(const LowBits& o) const { return reg == o.reg && width == o.width && low == o.low && high == o.high; }
        bool operator!=(const LowBits& o) const { return !(*this == o); }
    };
    LowBits compared;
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

// Frame addresses and numbers as strided intervals (stackIntervals.cpp).
Copy added(const Copy& a, const Copy& b);
Copy subtracted(const Copy& a, const Copy& b);
Strided bitsOf(const Copy& value, unsigned width);
Strided positionsOf(const Copy& copy);
bool relatable(const Copy& a, const Copy& b);
Copy relatedTo(const Copy& value, const Copy& base);
Copy relatedImage(const Copy& value, const Copy& base);
Copy relatingTo(const Copy& base, const Copy& related);

class StackWalk {
public:
    StackWalk(Context& context, const StackFigures& figures) : context_(context), figures_(figures) {}

    // Follows a function with its parts (their indices into Code::functions(), the function first)
    // along their flow and reports what it finds; whether it was followed to the end.
    bool judge(const std::vector<size_t>& parts, const FlowPlaces& flow);
    // The caller-saved registers a function walked (by its index into Code::functions()) may change,
    // as the values' walk found them: its callers' walks keep the others across a call of it.
    void noteClobbers(size_t function, uint16_t registers) {
        if (clobbers_.size() <= function) clobbers_.resize(context_.code.functions().size(), kCallerSaved);
        clobbers_[function] = registers;
    }
    // The frame of the function judged last as its walk measured it, in its figure's terms, where
    // it realigns its stack (the measure holds over the figure); 0 for another.
    uint64_t measured() const { return measured_; }
    // What the walk judged last found of each place, for the values' walk: the frame's slots, and
    // what escapes.
    void frame(Frame& frame);

private:
    void loops(Frame& frame) const;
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
    void store(StackState& state, const std::optional<StackValue>& at, const Copy& value, bool pushed = false) const;
    void storeThrough(StackState& state, const Copy& at, int64_t bytes, const Copy& value, size_t combining = kNone);
    Copy combined(size_t place, const StackState& state, const Copy& held);
    void writtenElsewhere(size_t place, StackState& state, const Copy& stored);
    void stringStore(size_t place, StackState& state);
    int64_t elements(size_t place, const StackState& state) const;
    static Strided elementsFrom(const Strided& first, int64_t elements, int64_t bytes);
    static bool escape(StackState& state, const Copy& address);
    static bool escapeFrom(StackState& state, uint32_t epoch, int64_t deepest);
    static bool escapedOver(const StackState& state, const StackValue& slot);
    void letGoEscaped(StackState& state) const;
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
    bool indexedObject(size_t place) const;
    bool readsBelowZero(size_t place, const StackState& state) const;
    static bool withinHalf(const Copy& value, const Arithmetic& a);
    bool operate(size_t place, StackState& state, Notes* notes);
    bool apply(size_t place, const Operation& op, bool own, StackState& state, Notes* notes, const Copy& made);
    Copy computed(size_t place, const StackState& state, const Copy* into = nullptr);
    Strided lowBitsOf(const StackState& state, int reg, unsigned width) const;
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
    size_t owner_ = 0;
    // Whether each function walked takes stack arguments (Frame::stackArguments), by its index into
    // Code::functions(); and whether each call or tail call of the function walked goes to one that
    // does: what its slots from the stack pointer up hold is given to it, and escapes.
    std::vector<uint8_t> takes_, passes_;
    // The caller-saved registers each function walked may change, itself or by the calls it makes
    // (the values' walk's summary), by its index into Code::functions(); and those each call of the
    // function walked may change: all but where it goes to one of those (GCC keeps values in the
    // others across the call).
    std::vector<uint16_t> clobbers_, callClobbers_;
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
    // The order the walk takes the places in (enterDepthFirst; entered_ unused but by it).
    std::vector<std::pair<uint32_t, uint32_t>> entered_;
    std::vector<uint32_t> order_;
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
    // The low bits a branch's way bounded, as they were before it.
    std::optional<StackState::LowBits> comparedWas_;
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

}  // namespace

}  // namespace objcheck
