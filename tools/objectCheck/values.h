// What the registers and the frame's slots hold along a function's flow (values.cpp), walked over
// the flow and the frame the stack pointer's walk found (stackPointer.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/flow.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

// A place on the stack, exactly: `offset` bytes below the base of an epoch of the stack pointer's
// walk (where the function was entered, or where a realignment left the stack pointer); a frame
// slot is kept by it.
struct FrameSlot {
    static constexpr uint32_t kUnknown = UINT32_MAX;
    uint32_t epoch = kUnknown;
    int64_t offset = 0;

    bool known() const { return epoch != kUnknown; }
    bool operator==(const FrameSlot& other) const { return epoch == other.epoch && offset == other.offset; }
};

// What the stack pointer's walk found of a place, before its instruction: whether the stack
// pointer was known there and back where the function was entered (at its return address: where a
// return or tail call is not, the stack pointer's findings name it), the slot a push, pop, leave
// or enter moves a register through (a push's and enter's: the new top; a pop's and leave's: the
// slot popped), and where its memory operands lie on the stack (unknown where they lie elsewhere
// or not exactly); of one with an index, where it lies without the index, and of one through a
// copy a register was added to, where that copy's local array starts: the start of a local array,
// from which it may reach any slot up to the return address; and the place on the stack whose
// address a lea or a copy of the stack pointer takes, or a register added to a copy starts from
// (the start of a local object).
struct FramePlace {
    // An epoch of copies that differ: any of the function's.
    static constexpr uint32_t kAnyEpoch = UINT32_MAX - 1;

    bool atEntry = false;
    // Of `arguments` (below), those a register was added to, a bit each: anywhere in the local
    // array that starts there.
    uint8_t argumentsIndexed = 0;
    // Of `indexed` (below), those that lie below it (a register taken off: a negated index, a
    // register subtracted from a copy), a bit each: anywhere from where the local object there
    // ends down to the frame's lowest slot. No local object starts there.
    uint8_t lowered = 0;
    // Of a repeated string instruction: the most %rcx may count there, where the run of code before
    // it puts it there (a constant, a mask); kAnyCount where it does not.
    static constexpr uint32_t kAnyCount = UINT32_MAX;
    uint32_t count = kAnyCount;
    FrameSlot moved;
    FrameSlot accesses[2];
    FrameSlot indexed[2];
    FrameSlot taken;
    // Where a memory operand lies on the stack at an offset not known (through copies of the stack
    // pointer that differ on paths that joined, or one rounded down): the epoch it lies in, or
    // kAnyEpoch; FrameSlot::kUnknown for none.
    uint32_t spread[2] = {FrameSlot::kUnknown, FrameSlot::kUnknown};
    // Of those, one through copies whose every one the walk knows exactly: where each lies
    // (Frame::choices), kNoChoice for none.
    static constexpr uint32_t kNoChoice = UINT32_MAX;
    uint32_t choice[2] = {kNoChoice, kNoChoice};
    // At a call or a tail call: where each argument register points on the stack (exactly; or
    // anywhere in an epoch, or kAnyEpoch, in `argumentEpochs`, FrameSlot::kUnknown for none).
    FrameSlot arguments[6];
    uint32_t argumentEpochs[6] = {FrameSlot::kUnknown, FrameSlot::kUnknown, FrameSlot::kUnknown,
                                  FrameSlot::kUnknown, FrameSlot::kUnknown, FrameSlot::kUnknown};
    // At a store: whether it stores a copy of the stack pointer where the walk does not place it
    // (an escape stored away).
    bool storesCopy = false;
};

// Where a memory operand through copies of the stack pointer that differ lies, each copy known
// exactly: the slot through each (of one with an index, the start of its local array), the start of
// the local array of each a register was added to, and whether the operand may lie outside the
// frame as well (through a register that holds no copy on a path).
struct FrameChoice {
    std::vector<FrameSlot> slots;
    std::vector<FrameSlot> starts;
    bool elsewhere = false;
};

// A place of the frame whose address escapes the function's sight: given to a call (in an argument
// register, or pushed as one), stored outside the frame, returned; a local object from there, or
// the whole of an epoch where the copy's offset is not known. How its address is kept, whatever the
// calls it is given to do with it: held in a slot that escapes itself (a callee given that slot may
// give it back), or stored away (outside the frame, pushed, returned: a load may give it back too).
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
struct Frame {
    std::vector<FramePlace> places;
    std::vector<Escape> escapes;
    std::vector<FrameChoice> choices;  // FramePlace::choice's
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
    // Judges every store and call the walks saw, each under its function's order.
    void finish();

private:
    class Walk;
    std::unique_ptr<Walk> walk_;
};

}  // namespace objcheck
