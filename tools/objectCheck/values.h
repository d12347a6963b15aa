// What the registers and the frame's slots hold along a function's flow (values.cpp), walked over
// the flow and the frame the stack pointer's walk found (stackFrame.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/flow.h"
#include "tools/objectCheck/stack.h"
#include "tools/objectCheck/strided.h"

namespace objcheck {

// A place on the stack, exactly: `offset` bytes below the base of an epoch of the stack pointer's
// walk (where the function was entered, or where a realignment left the stack pointer); a frame
// slot is kept by it.
struct FrameSlot {
    static constexpr uint32_t kUnknown = UINT32_MAX;
    // An epoch of copies of different epochs joined: any of the function's.
    static constexpr uint32_t kAnyEpoch = UINT32_MAX - 1;
    uint32_t epoch = kUnknown;
    int64_t offset = 0;

    bool known() const { return epoch != kUnknown; }
    bool operator==(const FrameSlot& other) const { return epoch == other.epoch && offset == other.offset; }
};

// The stack arguments a function takes as inputs, as it takes its argument registers: the first
// kStackArguments 8-byte slots above its return address (a seventh argument, a structure passed by
// value), which its caller gives from its stack pointer up.
constexpr size_t kStackArguments = 6;

// Where a memory operand, or an address a register holds, may lie in the frame, as the stack
// pointer's walk places it: the offsets of an epoch it may point to, at a stride between two bounds
// (one offset where it knows it exactly; more where an index was added, copies that differ were
// joined or chosen between, or a repeated string instruction runs over elements), kTop where it
// knows no bound above (up to the return address; from a stack argument, kArgumentsTop: up to the
// last stack argument a function takes), kBottom where it knows none below (the frame's lowest
// slot); and whether it may lie elsewhere too (a choice of a frame address and another value, or a
// mask's). No epoch: not in the frame.
struct FrameRange {
    static constexpr int64_t kTop = 8, kBottom = INT64_MAX / 4;
    // Of the entry's epoch (0), above the return address's slot (0): the first stack argument's slot,
    // and the last's a function takes; the k-th's.
    static constexpr int64_t kFirstArgument = kTop - 16, kArgumentsTop = kFirstArgument - 8 * int64_t(kStackArguments - 1);
    static constexpr int64_t argumentAt(size_t k) { return kFirstArgument - 8 * int64_t(k); }
    // Whether an offset of an epoch lies among the stack arguments, above the return address.
    static bool inArguments(uint32_t epoch, int64_t offset) { return epoch == 0 && offset <= kFirstArgument; }
    // The frame's top above an offset of an epoch: from a stack argument, the last; else the return
    // address.
    static int64_t topAbove(uint32_t epoch, int64_t offset) { return inArguments(epoch, offset) ? kArgumentsTop : kTop; }
    uint32_t epoch = FrameSlot::kUnknown;
    int64_t low = 0, high = 0;
    uint64_t stride = 0;
    bool elsewhere = false;

    bool known() const { return epoch != FrameSlot::kUnknown; }
    // One slot of one epoch, and nowhere else.
    bool exact() const { return known() && epoch != FrameSlot::kAnyEpoch && low == high && !elsewhere; }
    FrameSlot slot() const { return exact() ? FrameSlot{epoch, low} : FrameSlot{}; }
    bool operator==(const FrameRange& o) const {
        return epoch == o.epoch && low == o.low && high == o.high && stride == o.stride && elsewhere == o.elsewhere;
    }
};

// The offsets a range reaches, as a strided interval.
inline Strided offsetsOf(const FrameRange& range) { return Strided::between(range.low, range.high, range.stride); }

// What the stack pointer's walk found of a place, before its instruction: whether the stack
// pointer was known there and back where the function was entered (at its return address: where a
// return or tail call is not, the stack pointer's findings name it), the slot a push, pop, leave
// or enter moves a register through (a push's and enter's: the new top; a pop's and leave's: the
// slot popped), where its memory operands lie on the stack (exactly; and where they may lie, where
// not exactly), the frame address the register it writes gets, and where each argument register
// points at a call and where the callee's stack arguments lie.
struct FramePlace {
    static constexpr uint32_t kAnyEpoch = FrameSlot::kAnyEpoch;

    bool atEntry = false;
    // Of a repeated string instruction: the most %rcx may count there; kAnyCount where the walk
    // knows no bound.
    static constexpr uint32_t kAnyCount = UINT32_MAX;
    uint32_t count = kAnyCount;
    FrameSlot moved;
    FrameSlot accesses[2];
    FrameRange reaches[2];
    // Where the frame address a register gets here (a copy of the stack pointer, lea, a sum) may
    // point.
    FrameRange taken;
    // At a call or a tail call: where each argument register may point on the stack; and the slot of
    // the callee's first stack argument (at the stack pointer; at a tail call, above the return
    // address: the function's own first), the others above it.
    FrameRange arguments[6];
    FrameSlot stackArguments;
    // At a store: whether it stores a copy of the stack pointer where the walk does not place it
    // (an escape stored away).
    bool storesCopy = false;
    // Of an address an object's relocation names with registers added (a table read, written or
    // taken by an index): what they add, scaled, as the walk knows it (its bounds and its stride:
    // a loop counting down to the table's start from the object after it, or up past its end; an
    // index of 32 bits shifted by an entry's size); a number counting up where the walk follows no
    // numbers there (an index it does not know stays in the object).
    Strided indexAdded = Strided::upward();
};

// A place of the frame whose address escapes the function's sight: given to a call (in an argument
// register, or pushed as one), stored outside the frame, returned; what it reaches is the frame
// from there up (`offset`, the deepest it may point to), or the whole of an epoch where it may
// point below any bound. How its address is kept, whatever the calls it is given to do with it:
// held in a slot that escapes itself (a callee given that slot may give it back), or stored away
// (outside the frame, pushed, returned: a load may give it back too).
struct Escape {
    enum Keeping : uint8_t { kGiven, kHeld, kStoredAway };
    uint32_t epoch = FrameSlot::kUnknown;
    int64_t offset = 0;
    bool whole = false;
    Keeping keeping = kGiven;
    // (The same place, however it escapes.)
    bool operator==(const Escape& o) const { return epoch == o.epoch && offset == o.offset && whole == o.whole; }
};

// What the stack pointer's walk found of a function's frame: each place's, what escapes (and
// whether it is kept), and the place it named where the function leaves with callee-saved registers not restored (those
// registers, a bit each), which the values' walk does not name again.
// A loop whose turns a counter bounds: at most `turns` times is its head reached each time the
// flow comes into it (a register that every turn moves the same way by a number, at least once,
// between bounds the walk knows at the head: GCC's pointer to a local array compared with its
// end); and by how much each turn moves each register that one instruction of the loop alone
// moves, by a number, at most once a turn (0 for none: a cursor walked in step with the counter).
struct Loop {
    size_t head = 0;
    uint32_t turns = 0;
    std::array<int32_t, kRegisters> steps{};
};

struct Frame {
    std::vector<FramePlace> places;
    std::vector<Escape> escapes;
    std::vector<Loop> loops;
    // The stack arguments it takes, a bit each: those its accesses above its return address may
    // reach; all where it passes its own on to a tail call's callee that takes them.
    uint8_t stackArguments = 0;
    size_t leaving = SIZE_MAX;
    uint16_t unrestored = 0;
};

// The values' walk of each function, callees before their callers (each leaves its room to the
// next, and its summary to its callers), then the judgement of what the walks stored, once every
// function was walked and the sets of addresses are known.
class ValueWalk {
public:
    ValueWalk(Context& context, const StackFigures& figures, const FunctionFlows& flows);
    ~ValueWalk();
    ValueWalk(const ValueWalk&) = delete;
    ValueWalk& operator=(const ValueWalk&) = delete;

    // Follows function `n` of the flows (named in the findings by `name`) along its flow with its
    // frame and reports what it finds there; what it stores is judged by finish().
    void judge(size_t n, const std::function<std::string()>& name, const Frame& frame);
    // Judges what it can of function `n` of the flows without its values, where the stack
    // pointer's walk did not follow it: its stores by their relocations alone.
    void unwalked(size_t n);
    // The caller-saved registers function `n` of the flows may change, itself or by the calls it
    // makes, a bit each (all of them before it is walked, or where it was not followed).
    uint16_t clobbers(size_t n) const;
    // Judges every store and call the walks saw, each under its function's order.
    void finish();

private:
    class Walk;
    std::unique_ptr<Walk> walk_;
};

}  // namespace objcheck
