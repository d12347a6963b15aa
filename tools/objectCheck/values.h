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
// or not exactly); of one with an index, where it lies without the index: the start of a local
// array, from which it may reach any slot up to the return address; and the place on the stack
// whose address a lea or a copy of the stack pointer takes (the start of a local object).
struct FramePlace {
    bool atEntry = false;
    FrameSlot moved;
    FrameSlot accesses[2];
    FrameSlot indexed[2];
    FrameSlot taken;
};

// The values' walk of each function, one after another (each leaves its room to the next).
class ValueWalk {
public:
    explicit ValueWalk(Context& context);
    ~ValueWalk();
    ValueWalk(const ValueWalk&) = delete;
    ValueWalk& operator=(const ValueWalk&) = delete;

    // Follows a function (named in the findings by `name`) along its flow with its frame (one
    // FramePlace a place) and reports what it finds.
    void judge(const std::function<std::string()>& name, const FlowPlaces& flow, const std::vector<FramePlace>& frame);

private:
    class Walk;
    std::unique_ptr<Walk> walk_;
};

}  // namespace objcheck
