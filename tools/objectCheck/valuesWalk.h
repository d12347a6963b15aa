// The values' walk (values.h, docs/kernel-object.md "The model of values"): its records and the
// class that walks them, declared once, its members defined a file per section of the model: the
// walk's entry and what is judged (values.cpp), values (valuesCandidates.cpp), strides
// (valuesStrides.cpp), the frame (valuesFrame.cpp), frame addresses kept in memory (valuesKept.cpp),
// the walk of each instruction (valuesSteps.cpp) and conditions (valuesConditions.cpp). Only those
// files include it, and they are compiled as one unit (tools/objectCheck/CMakeLists.txt): the
// records have internal linkage and every member is declared inline, as when the class was defined
// in one file, so that the compiler inlines and clones the members as it did (each called once,
// each small one), which is most of the judge's instructions.
#pragma once

#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tools/objectCheck/addresses.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/strided.h"
#include "tools/objectCheck/values.h"

namespace objcheck {

namespace {
using Node = AddressGraph::Node;

// The caller's values a function takes besides its registers (Value::entries' bits past them): its
// stack arguments' slots, the first at kFirstStackInput.
constexpr int kFirstStackInput = kRegisters;
// What a register or a frame slot may hold: the caller's registers and stack arguments as the
// function found them (entries), addresses made from them (derived), a bit each; addresses of the
// object's code and data (ids into the walk's refs, at most kKeptAddresses, in order); and anything
// else.
struct Value {
    enum Flags : uint8_t {
        kOther = 1,        // anything else
        kTransformed = 2,  // its addresses changed by an instruction the walk does not follow
        kChosen = 4,       // chosen of others where paths joined (or by a conditional move)
        kFrame = 8,        // an address in the function's own frame, where the stack pointer's walk lost it
        kNegated = 16,     // its addresses taken off a number: none of them, until taken off again
        kShifted = 32,     // a page's number of its addresses: none of them, until shifted back up
        kUnusable = kNegated | kShifted,
    };
    // (No initialisers: a state's slots are left as they are until used. Value{} is none. No byte
    // the compiler pads with: a value is compared whole.)
    uint32_t entries;
    uint32_t derived;
    uint8_t flags;
    // How many refs it holds (at most kKeptAddresses); and of an address of the frame (kFrame): 1 +
    // which of the function's FrameAddress it is (a slot exactly, or the addresses it keeps moved by
    // a number); 0: any slot whose address escaped (0 without kFrame). Bit-fields: a value is copied
    // at every place of every walk, and its 24 bytes hold it.
    uint8_t count : 3;
    uint8_t frame : 5;
    // What it is a multiple of as a number, on every path (0 or 1: not known; one past 16 bits
    // not kept): a table's index multiplied by the entry's size, by the instructions that made it.
    uint16_t multiple;
    std::array<uint32_t, kKeptAddresses> refs;

    static Value other() {
        Value value{};
        value.flags = kOther;
        return value;
    }
    static Value entry(int input) {
        Value value{};
        value.entries = 1u << input;
        return value;
    }
    // (Refs past count are 0 in every value.)
    bool operator==(const Value& o) const { return std::memcmp(this, &o, sizeof(Value)) == 0; }
    bool operator!=(const Value& o) const { return !(*this == o); }
    // Nothing a walk looks for: neither a register's value at entry nor an address.
    bool plain() const { return entries == 0 && derived == 0 && count == 0; }
    // What a frame slot keeps: not plain, or an address of the frame (one the stack pointer's walk
    // may not know there: a callee wrote it).
    bool kept() const { return !plain() || (flags & kFrame) != 0; }
    // Exactly the caller's value of the register, on every path.
    bool callers(int reg) const { return *this == entry(reg); }
    // Addresses alone, on every path.
    bool addressesOnly() const { return addresses() > 0 && entries == 0 && derived == 0 && (flags & kOther) == 0; }
    // How many of its refs are addresses as they are (none where they were taken off a number).
    uint8_t addresses() const { return (flags & kUnusable) != 0 ? 0 : count; }
};

static_assert(std::has_unique_object_representations<Value>::value, "a value is compared whole, as its bytes");
static_assert(sizeof(Value) == 24 && kFirstStackInput + kStackArguments <= 32, "a value's inputs fit its 32 bits");

// An address and the place that took it (a section's instruction).
struct Ref {
    Node node;
    uint32_t section, instruction;
    bool operator==(const Ref& o) const { return node == o.node && section == o.section && instruction == o.instruction; }
};
struct RefHash {
    size_t operator()(const Ref& r) const {
        return size_t((uint64_t(r.node) * 0x9e3779b97f4a7c15ull) ^ (uint64_t(r.section) << 40) ^ r.instruction);
    }
};

// Slots let go, summed up: what any of them held, over [low, high] of an epoch (kUnknown: any).
struct Forgotten {
    Value value;
    uint32_t epoch;
    // The offsets written, `bytes` at each.
    Strided offsets;
    int64_t bytes;
    // Whether it lies under `reach` bytes at any offset of `at` of an epoch (FramePlace::kAnyEpoch:
    // of any): bytes written at o, (o - bytes, o], meet those at x, (x - reach, x], where o - x
    // lies within [1 - reach, bytes - 1].
    bool over(uint32_t of, const Strided& at, int64_t reach) const {
        return (epoch == FrameSlot::kUnknown || of == FramePlace::kAnyEpoch || of == epoch) &&
               offsets.minus(at).meets(1 - reach, bytes - 1);
    }
};
constexpr size_t kForgottenRanges = 4;

// A frame slot (FrameSlot's epoch and offset, the bytes written there) and its value.
struct Slot {
    uint32_t epoch;
    int64_t offset;
    uint8_t bytes;
    Value value;
    bool at(const FrameSlot& slot) const { return epoch == slot.epoch && offset == slot.offset && bytes == 8; }
};
static_assert(std::is_trivial<Slot>::value, "a state's slots are left as they are until used");

// A condition a branch tested: what a test or comparison says of a register's value (by the place
// that made it, `of`, so that it is let go where that place makes a value again: a loop's next
// turn) or of a slot's; and which way.
struct Condition {
    uint64_t key = 0;  // 0: none
    uint32_t of = 0;
    bool taken = false;
};
// A condition as what reads the flags tests it: its key (0: one the walk does not tell) and the
// value it tests, whether what reads it is the one of its pair that holds where the condition does,
// and whether its ways are the other way round of what reads it (a bit's carry read as its mask's
// zero flag, a bool's zero).
struct Tested {
    uint64_t key = 0;
    uint32_t of = 0;
    bool holds = false;
    bool inverted = false;
    // Where the flags are read as an unsigned order of a comparison at 64 bits of registers (what
    // may bound a value within an object): how far before what reads them the comparison lies; 0
    // for any other.
    uint8_t back = 0;
    // The place that set the flags, where the walk found it.
    uint32_t setter = UINT32_MAX;
};
// A register's value no condition names (made at places that differ by path, or by an instruction
// beside another register's: see State::madeAt), and marks of a copy of another's low 32, 16 or 8
// bits (a mov of 32 bits, a zero extension, a load of a value's low bytes spilled).
constexpr uint32_t kMadeOnPaths = UINT32_MAX;
constexpr uint32_t kLowHalf = 1u << 31, kLowWord = 1u << 29, kLowByte = 1u << 28;
constexpr uint32_t kLowBits = kLowHalf | kLowWord | kLowByte;
// The caller's value of a register, by the register's number (no place is made so).
constexpr uint32_t kCallers = 1u << 30;
// How many low bits of the value it names a name is of (64: the whole value).
inline unsigned lowBitsOf(uint32_t made) {
    return (made & kLowByte) != 0 ? 8 : (made & kLowWord) != 0 ? 16 : (made & kLowHalf) != 0 ? 32 : 64;
}
// The name of the low `bits` of a value named so.
inline uint32_t lowOf(uint32_t made, unsigned bits) {
    if (made == kMadeOnPaths || made == 0) return made;
    bits = std::min(bits, lowBitsOf(made));
    return (made & ~kLowBits) | (bits == 8 ? kLowByte : bits == 16 ? kLowWord : bits == 32 ? kLowHalf : 0);
}

// The conditions a state keeps, of the branches on the way to it: a condition stays true as long as
// the register it tested holds the same value, and a branch that tests what the walk does not tell
// of comes between the two tests of a flag often. (And as many bools made of conditions, and
// conditions values are kept apart by.)
constexpr size_t kKeptConditions = 8;

// What reads the flags as a condition: a conditional jump, move or set, by its mnemonic, of a pair
// (je/jne, cmove/cmovne, sete/setne: one condition) and the one of it that holds where the
// condition does; the pairs as conditions name them, 1 up (0: none).
struct ConditionCode {
    ZydisMnemonic jump, move, set;
};
constexpr std::array<std::array<ConditionCode, 2>, 8> kConditionCodes = {{
    {{{ZYDIS_MNEMONIC_JZ, ZYDIS_MNEMONIC_CMOVZ, ZYDIS_MNEMONIC_SETZ},
      {ZYDIS_MNEMONIC_JNZ, ZYDIS_MNEMONIC_CMOVNZ, ZYDIS_MNEMONIC_SETNZ}}},
    {{{ZYDIS_MNEMONIC_JB, ZYDIS_MNEMONIC_CMOVB, ZYDIS_MNEMONIC_SETB},
      {ZYDIS_MNEMONIC_JNB, ZYDIS_MNEMONIC_CMOVNB, ZYDIS_MNEMONIC_SETNB}}},
    {{{ZYDIS_MNEMONIC_JBE, ZYDIS_MNEMONIC_CMOVBE, ZYDIS_MNEMONIC_SETBE},
      {ZYDIS_MNEMONIC_JNBE, ZYDIS_MNEMONIC_CMOVNBE, ZYDIS_MNEMONIC_SETNBE}}},
    {{{ZYDIS_MNEMONIC_JL, ZYDIS_MNEMONIC_CMOVL, ZYDIS_MNEMONIC_SETL},
      {ZYDIS_MNEMONIC_JNL, ZYDIS_MNEMONIC_CMOVNL, ZYDIS_MNEMONIC_SETNL}}},
    {{{ZYDIS_MNEMONIC_JLE, ZYDIS_MNEMONIC_CMOVLE, ZYDIS_MNEMONIC_SETLE},
      {ZYDIS_MNEMONIC_JNLE, ZYDIS_MNEMONIC_CMOVNLE, ZYDIS_MNEMONIC_SETNLE}}},
    {{{ZYDIS_MNEMONIC_JO, ZYDIS_MNEMONIC_CMOVO, ZYDIS_MNEMONIC_SETO},
      {ZYDIS_MNEMONIC_JNO, ZYDIS_MNEMONIC_CMOVNO, ZYDIS_MNEMONIC_SETNO}}},
    {{{ZYDIS_MNEMONIC_JP, ZYDIS_MNEMONIC_CMOVP, ZYDIS_MNEMONIC_SETP},
      {ZYDIS_MNEMONIC_JNP, ZYDIS_MNEMONIC_CMOVNP, ZYDIS_MNEMONIC_SETNP}}},
    {{{ZYDIS_MNEMONIC_JS, ZYDIS_MNEMONIC_CMOVS, ZYDIS_MNEMONIC_SETS},
      {ZYDIS_MNEMONIC_JNS, ZYDIS_MNEMONIC_CMOVNS, ZYDIS_MNEMONIC_SETNS}}},
}};
constexpr int kZeroPair = 1, kCarryPair = 2, kBelowOrEqualPair = 3, kLessPair = 4, kLessOrEqualPair = 5, kOverflowPair = 6,
              kParityPair = 7, kSignPair = 8;
// By mnemonic: its pair << 1, and 1 where it is the one that holds where the condition does.
constexpr std::array<uint8_t, ZYDIS_MNEMONIC_MAX_VALUE + 1> conditionReadings() {
    std::array<uint8_t, ZYDIS_MNEMONIC_MAX_VALUE + 1> readings{};
    for (size_t pair = 0; pair < kConditionCodes.size(); ++pair)
        for (size_t one = 0; one < 2; ++one) {
            const uint8_t reading = uint8_t((pair + 1) << 1 | (one == 0 ? 1 : 0));
            const ConditionCode& code = kConditionCodes[pair][one];
            readings[code.jump] = readings[code.move] = readings[code.set] = reading;
        }
    return readings;
}
constexpr std::array<uint8_t, ZYDIS_MNEMONIC_MAX_VALUE + 1> kConditionReadings = conditionReadings();

// Whether `bytes` at a slot of an epoch (over its offset less them up to its offset) meet the
// offsets over `above` up to `to` of an epoch (FramePlace::kAnyEpoch: of any), as a slot's meet
// another's (see ValueWalk::Walk::write).
inline bool slotUnder(uint32_t slotEpoch, int64_t offset, int64_t bytes, uint32_t epoch, int64_t above, int64_t to) {
    return (epoch == FramePlace::kAnyEpoch || slotEpoch == epoch) && offset > above && offset - bytes < to;
}

// A bool made of a condition (by a setcc, or an sbb of a register from itself: a mask of the carry),
// in a register: by the value, as a condition names it (State::madeAt); or stored or set in a frame
// slot (made 0): by the slot, until a store or a call may reach it. Not zero on the way `nonzero` of the
// condition (1: where it holds); its low `bytes` hold it (a setcc's one, but where the register was
// cleared before: all).
struct Bool {
    uint64_t key;
    uint32_t of;  // the value its condition tests (Condition::of)
    uint32_t made;
    uint8_t bytes, nonzero;
    FrameSlot slot{};
    bool inSlot() const { return slot.known(); }
    // Whether, in a slot, its bytes meet the offsets over `above` up to `to` of an epoch.
    bool under(uint32_t epoch, int64_t above, int64_t to) const {
        return inSlot() && slotUnder(slot.epoch, slot.offset, bytes, epoch, above, to);
    }
    bool operator==(const Bool& o) const {
        return key == o.key && of == o.of && made == o.made && bytes == o.bytes && nonzero == o.nonzero && slot == o.slot;
    }
};

// A value a register held stored whole into a frame slot (its `bytes` there, 4 or 8), by the name a
// condition knows it by (State::madeAt): a load of them gives that value back, and a test of them
// tests it, until a store or a call may reach them.
struct Spill {
    FrameSlot slot;
    uint8_t bytes;
    uint32_t made;
    bool under(uint32_t epoch, int64_t above, int64_t to) const { return slotUnder(slot.epoch, slot.offset, bytes, epoch, above, to); }
    bool operator==(const Spill& o) const { return slot == o.slot && bytes == o.bytes && made == o.made; }
};

constexpr size_t kKeptSpills = 8;

// A condition a join or a conditional move chose values by, its paths taking both ways of it (so
// many: kKeptConditions); and a register's values it chose, by the condition (State::choices[by]):
// where it does not hold and where it holds, each within what the register holds.
struct Choice {
    uint64_t key;
    uint32_t of;
};
struct Chosen {
    // The register (kInSlot: a frame slot's 8 bytes, by its epoch and offset, a register's value
    // stored there whole).
    int8_t reg;
    uint8_t by;
    uint32_t slotEpoch = 0;
    int32_t slotOffset = 0;
    Value when[2];
    static constexpr int8_t kInSlot = 64;
    bool inSlot(const FrameSlot& slot) const {
        return reg == kInSlot && slotEpoch == slot.epoch && int64_t(slotOffset) == slot.offset;
    }
    // Of the same register or slot.
    bool sameHolder(const Chosen& o) const {
        return reg == o.reg && (reg != kInSlot || (slotEpoch == o.slotEpoch && slotOffset == o.slotOffset));
    }
};
// The registers whose values a state keeps apart by a condition, over all of its conditions: a
// pointer chosen by each of a few conditions (a name chosen by one, a label by another between).
constexpr size_t kKeptChoices = 32;

// What the comparisons on a path said of a value's place (by its name, as a condition names it)
// against one object's (a loosened point): at or past a place of it (its start end), at or before
// one (its last end); where both, the value is an address within it. The comparison that told the
// last names it.
struct Bound {
    uint32_t of;
    Node object;
    uint32_t place;
    uint8_t ends;
};
constexpr uint8_t kStartEnd = 1, kLastEnd = 2, kBothEnds = kStartEnd | kLastEnd;
// The values a path keeps bounds of: a pointer compared with an object's ends, and a few others
// compared so between.
constexpr size_t kKeptBounds = 4;

struct State {
    bool begun = false;  // a walk's first place starts from the values at entry
    uint8_t slotCount = 0;
    // Each callee-saved register's last writer, a place plus one (0: none).
    std::array<uint32_t, kCalleeSaved.size()> setAt{};
    // The place that made each register's value, plus one (kCallers and the register: the caller;
    // kMadeOnPaths: places that differ by path; kLowBits: a copy of the low bits of one): what a
    // condition names the value by.
    std::array<uint32_t, kRegisters> madeAt{};
    std::array<Value, kRegisters> registers;
    // The registers that may hold what was loaded through a pointer (a bit each), or made of it; and
    // above them (kMovedLoaded), those that may hold it moved or made of it, not as it was loaded.
    uint32_t loaded = 0;
    // The numbers the argument registers hold (a call's count of bytes, up to kCountedBytes), by
    // argument, where known: a bit each, by register.
    uint16_t numbersKnown = 0;
    std::array<uint16_t, kArgumentRegisters.size()> numbers{};
    // The conditions the branches on the way here tested (the latest last), and the conditions
    // whose both ways paths here took, with the values each chose.
    uint8_t conditionCount = 0;
    std::array<Condition, kKeptConditions> conditions;
    uint8_t choiceCount = 0, chosenCount = 0;
    std::array<Choice, kKeptConditions> choices;
    std::array<Chosen, kKeptChoices> chosen;
    // The bools made of conditions on the way here (the latest last).
    uint8_t boolCount = 0;
    std::array<Bool, kKeptConditions> bools;
    // The values kept in frame slots by name (the latest last).
    uint8_t spillCount = 0;
    std::array<Spill, kKeptSpills> spills;
    // The bounds the comparisons on the way here put values within (the latest last).
    uint8_t boundCount = 0;
    std::array<Bound, kKeptBounds> bounds;
    // The slots of interest let go for want of room (or spread over by a local array's, an
    // escaped object's store), summed up by ranges: what any of them held, over the offsets
    // [low, high] of one epoch (kUnknown: of any). A slot there that is not kept may hold it still.
    uint8_t forgottenCount = 0;
    std::array<Forgotten, kForgottenRanges> forgotten;
    // The frame's slots of interest (plain ones are not kept, but over slots let go or others'
    // bytes), the oldest first; those past slotCount are not read, nor copied.
    std::array<Slot, kKeptSlots> slots;

    State() { registers.fill(Value{}); }
    State(const State& other) { *this = other; }
    State& operator=(const State& other) {
        begun = other.begun;
        slotCount = other.slotCount;
        setAt = other.setAt;
        madeAt = other.madeAt;
        loaded = other.loaded;
        registers = other.registers;
        numbersKnown = other.numbersKnown;
        numbers = other.numbers;
        conditionCount = other.conditionCount;
        std::copy(other.conditions.begin(), other.conditions.begin() + other.conditionCount, conditions.begin());
        choiceCount = other.choiceCount;
        std::copy(other.choices.begin(), other.choices.begin() + other.choiceCount, choices.begin());
        chosenCount = other.chosenCount;
        std::copy(other.chosen.begin(), other.chosen.begin() + other.chosenCount, chosen.begin());
        boolCount = other.boolCount;
        spillCount = other.spillCount;
        std::copy(other.spills.begin(), other.spills.begin() + other.spillCount, spills.begin());
        std::copy(other.bools.begin(), other.bools.begin() + other.boolCount, bools.begin());
        boundCount = other.boundCount;
        std::copy(other.bounds.begin(), other.bounds.begin() + other.boundCount, bounds.begin());
        forgottenCount = other.forgottenCount;
        std::copy(other.forgotten.begin(), other.forgotten.begin() + other.forgottenCount, forgotten.begin());
        std::copy(other.slots.begin(), other.slots.begin() + other.slotCount, slots.begin());
        return *this;
    }
    // Whether it holds what another does (what a place one path reaches was given before: the
    // path's state as it was).
    bool operator==(const State& o) const {
        auto same = [](const auto& a, const auto& b, size_t count, auto equal) {
            for (size_t k = 0; k < count; ++k)
                if (!equal(a[k], b[k])) return false;
            return true;
        };
        return begun == o.begun && slotCount == o.slotCount && setAt == o.setAt && madeAt == o.madeAt && loaded == o.loaded &&
               registers == o.registers && numbersKnown == o.numbersKnown && numbers == o.numbers &&
               conditionCount == o.conditionCount && choiceCount == o.choiceCount && chosenCount == o.chosenCount &&
               boolCount == o.boolCount && spillCount == o.spillCount && boundCount == o.boundCount &&
               forgottenCount == o.forgottenCount &&
               same(conditions, o.conditions, conditionCount,
                    [](const Condition& a, const Condition& b) { return a.key == b.key && a.of == b.of && a.taken == b.taken; }) &&
               same(choices, o.choices, choiceCount, [](const Choice& a, const Choice& b) { return a.key == b.key && a.of == b.of; }) &&
               same(chosen, o.chosen, chosenCount,
                    [](const Chosen& a, const Chosen& b) {
                        return a.sameHolder(b) && a.by == b.by && a.when[0] == b.when[0] && a.when[1] == b.when[1];
                    }) &&
               same(bools, o.bools, boolCount, [](const Bool& a, const Bool& b) { return a == b; }) &&
               same(spills, o.spills, spillCount, [](const Spill& a, const Spill& b) { return a == b; }) &&
               same(bounds, o.bounds, boundCount,
                    [](const Bound& a, const Bound& b) {
                        return a.of == b.of && a.object == b.object && a.place == b.place && a.ends == b.ends;
                    }) &&
               same(forgotten, o.forgotten, forgottenCount,
                    [](const Forgotten& a, const Forgotten& b) {
                        return a.value == b.value && a.epoch == b.epoch && a.offsets == b.offsets && a.bytes == b.bytes;
                    }) &&
               same(slots, o.slots, slotCount, [](const Slot& a, const Slot& b) {
                   return a.epoch == b.epoch && a.offset == b.offset && a.bytes == b.bytes && a.value == b.value;
               });
    }
    // Whether 8 bytes at a slot overlap a slot let go.
    bool overForgotten(const FrameSlot& at) const {
        for (size_t k = 0; k < forgottenCount; ++k)
            if (forgotten[k].over(at.epoch, Strided::exactly(at.offset), 8)) return true;
        return false;
    }
};

// Where State::loaded notes the registers that may hold what was loaded moved.
constexpr int kMovedLoaded = 16;
// Whether a register may hold what was loaded, as it was loaded alone.
inline bool loadedAsIs(const State& state, int reg) {
    return (state.loaded >> reg & 1) != 0 && (state.loaded >> (reg + kMovedLoaded) & 1) == 0;
}

// The callee-saved registers, a bit each.
constexpr uint16_t calleeSavedBits() {
    uint16_t bits = 0;
    for (const int8_t reg : kCalleeSaved) bits = uint16_t(bits | 1u << reg);
    return bits;
}
constexpr int kResultRegister = 0;  // %rax
// The most bytes a call told its count writes into the frame that are followed exactly (four
// frames' worth); a larger count writes anywhere in the local object.
constexpr int64_t kCountedBytes = int64_t(kFrameLimit) * 4;
static_assert(kCountedBytes <= UINT16_MAX, "a count kept in 16 bits");
// The argument registers, a bit each.
constexpr uint16_t argumentBits() {
    uint16_t bits = 0;
    for (const int8_t reg : kArgumentRegisters) bits = uint16_t(bits | 1u << reg);
    return bits;
}

// A function's arguments, by index: its argument registers, then its stack arguments; the input
// each is (Value::entries' bit), and those inputs, a bit each.
constexpr size_t kArguments = kArgumentRegisters.size() + kStackArguments;
constexpr int inputOf(size_t argument) {
    return argument < kArgumentRegisters.size() ? kArgumentRegisters[argument]
                                                : kFirstStackInput + int(argument - kArgumentRegisters.size());
}
constexpr uint32_t inputBits() {
    uint32_t bits = 0;
    for (size_t argument = 0; argument < kArguments; ++argument) bits |= 1u << inputOf(argument);
    return bits;
}

// How many times a register's caller's values (or what else it may be) may grow at a place before
// it takes those of every other register growing there.
constexpr uint8_t kRotating = 2;
// How often a loop's cursor (points one place took, joined) grows exactly before it is widened.
constexpr uint8_t kCursorGrowths = 2;

// What a function does with its caller's values and addresses, for its callers: what it returns
// and what it writes through each argument, its caller's registers as entries (the caller's value
// itself) and derived (an address made from it).
// What a function writes at an offset from an argument exactly as its caller gave it.
struct WrittenAt {
    uint8_t argument;
    uint8_t bytes;
    int64_t offset;
    Value value;
};
constexpr size_t kKeptWrittenAt = 16;
// What a function writes through pointers it loaded from memory, beside its arguments (Effects::
// written's last), at an offset from such a pointer: at most kKeptWrittenLoadedAt offsets (a
// callee walking a list writes a field or two of each entry).
constexpr size_t kThroughLoaded = kArguments;
constexpr size_t kKeptWrittenLoadedAt = 8;
// An address of the frame a value names (Value::frame): a slot exactly (of an epoch), or the
// addresses the function keeps in memory (kKept), each moved by `at` bytes; at most
// kFrameAddresses of them a function (a kept address loaded, moved to a field, to the next; each
// local's address taken), past them a value of them is any slot that escaped.
struct FrameAddress {
    static constexpr uint32_t kKept = FrameSlot::kUnknown;
    uint32_t epoch;
    int64_t at;  // a slot's offset, or the bytes the kept addresses are moved by
    bool kept() const { return epoch == kKept; }
};
constexpr size_t kFrameAddresses = 16;
static_assert(kKeptAddresses < 8 && kFrameAddresses < 31, "Value's count and frame fit their bit-fields");
// How many of the places of code or constants a store may reach its finding names (the rest
// counted): enough that the place a fix must change is among them where the store's address came
// by a few routes, few enough that the line stays readable where the walk lost where it came from.
constexpr size_t kNamedPlaces = 16;

struct Effects {
    bool walked = false;
    Value returned{};
    // What it writes through each argument (and, last, through pointers it loaded from memory:
    // kThroughLoaded) where the offset is not known; and, at most kKeptWrittenAt, at an offset from
    // an argument (kKeptWrittenLoadedAt from a pointer it loaded, exactly as loaded).
    std::array<Value, kArguments + 1> written{};
    std::vector<WrittenAt> writtenAt, writtenLoadedAt;
    uint16_t writes = 0;  // the arguments it writes through, itself or by the calls it makes
    // The caller-saved registers it may change, itself or by the calls it makes, where it was
    // followed: GCC keeps values in the others across a call to it.
    uint16_t clobbers = kCallerSaved;
    // Whether what it returns may be what it loaded through a pointer (whatever its caller's memory
    // holds: an address of the caller's frame kept there among it), itself or by the calls it makes;
    // and moved or made of it, not as it was loaded.
    bool returnsLoaded = false, returnsMoved = false;
    // The arguments (a bit each) it keeps, itself or by the calls it makes: stores into memory
    // outside its frame (or into a local object whose address escapes), or gives to a callee of the
    // object that keeps them, so that what its caller loads from memory, or a callee gives back, may
    // be them; of those, the ones kept moved (at an offset not known).
    uint16_t keeps = 0, keepsMoved = 0;
    // The arguments it writes through what it loaded from memory, itself or by the calls it makes.
    uint16_t writesLoaded = 0;
    // Whether it takes stack arguments (Frame::stackArguments); if so, what their slots hold where
    // it leaves (its inputs where it left them), which its caller's slots hold after the call.
    bool takesArguments = false;
    std::array<Value, kStackArguments> left{};
};

// A store or a call the walks saw that may write into code or constants: judged once the sets are
// known.
struct Judged {
    size_t function = 0;  // the flow's index: its findings' order
    size_t section = 0, instruction = 0;
    int reg = kNoRegister;
    int64_t displacement = 0;
    Value value{};
    // A call: the callee (a flow's index, kNone for one outside) and the argument it is given.
    size_t callee = kNone;
    int argument = -1;
    int64_t stackAt = 0;  // a stack argument's: its slot's offset from the stack pointer at the call
    bool writes = true;  // outside the object: whether it writes through the argument
    // The function called (an index into Code::functions()), or the symbol outside the object; none
    // for a store.
    size_t called = kNone;
    uint32_t symbol = 0;
};

}  // namespace

class ValueWalk::Walk {
public:
    Walk(Context& context, const StackFigures& figures, const FunctionFlows& flows);
    inline void judge(size_t n, const std::function<std::string()>& name, const Frame& frame);
    inline void unwalked(size_t n);
    inline void finish();
    // The caller-saved registers a function of the flows may change: its summary's, where walked.
    uint16_t clobbered(size_t callee) const {
        return callee != kNone && summaries_[callee].walked ? summaries_[callee].clobbers : kCallerSaved;
    }

private:
    const FlowPlaces& flow() const { return *flow_; }
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    size_t sectionOf(size_t place) const { return (*flow_)[place].section; }
    std::string located(size_t place) const { return code_.located(sectionOf(place), at(place)); }

    // ---- Values (valuesCandidates.cpp) ----
    inline uint32_t intern(Node node, size_t place);
    inline uint32_t internRef(const Ref& ref);
    inline uint32_t withNode(uint32_t id, Node node);
    inline Value single(uint32_t id);
    inline void joinInto(Node set, Node member);
    inline Value join(const Value& a, const Value& b);
    inline Value met(const Value& a, const Value& b);
    inline bool mayMeet(Node x, Node y) const;
    static inline size_t distinct(std::array<uint32_t, 2 * kKeptAddresses>& ids, size_t count);
    Value with(const Value& value, uint32_t id) { return join(value, single(id)); }
    inline void readAgain(Node set, Node read);
    inline Value chosen(const Value& a, const Value& b);
    inline Value moved(const Value& value, int64_t delta);
    // The value moved by an amount not known (a register added).
    Value loosened(const Value& value) { return strided(value, 0, 1); }
    inline Value strided(const Value& value, int64_t delta, uint32_t multiple);
    static inline Value negated(const Value& value);
    static bool negatedAddresses(const Value& value) { return (value.flags & Value::kNegated) != 0 && value.count > 0; }
    inline Value sum(const Value& a, uint32_t aMultiple, const Value& b, uint32_t bMultiple, int64_t delta = 0);
    inline Value transformed(const Value& value);
    inline bool taken(size_t place, bool exact, uint32_t& id);
    inline Node takenNode(size_t place, bool* whole = nullptr);
    inline uint32_t relocatedSection(size_t place, size_t k) const;
    inline bool readsWritable(size_t place, size_t k) const;
    inline bool readsConstants(size_t place, size_t k) const;
    inline Value load(size_t place, const State& state, size_t k = 0);
    inline Value loaded(size_t place, const State& state, size_t k);
    inline Value outsideFrame(size_t place, const State& state, size_t k);

    // ---- Strides (valuesStrides.cpp) ----
    inline uint32_t strideOf(size_t place, const State& state, int through);
    static inline uint32_t multipleOf(const State& state, int reg);
    static inline uint32_t summedMultiple(const State& state, int base, int index, uint32_t scale);
    // A product of two multiples, kept up to kLargestStride (1 past it: not known).
    static uint32_t product(uint64_t a, uint64_t b) { return a * b <= kLargestStride ? uint32_t(a * b) : 1; }
    // How far after the product a register added to it or taken off it may lie (instructions that
    // write neither between: GCC writes them one after the other).
    static constexpr size_t kProductReach = 4;
    // Two numbers' sum's multiple: their multiples' greatest common divisor (0: a number not added).
    static uint32_t together(uint32_t a, uint32_t b) { return a == 0 ? b : b == 0 ? a : std::gcd(a, b); }
    inline uint32_t timesOf(size_t place, const State& state, int reg, int of);
    inline bool sameRun(size_t from, size_t place, int reg, int other = kNoRegister) const;
    inline uint32_t multipleMade(size_t place, const State& state, int& to);
    // What the walk reads of an instruction's full decoding, decoded once a function's walk: the
    // index register of its named memory operand (64-bit) and its scale; and where the value it
    // writes to a register (`to`) is a product of 64 bits of a register (`source`) by a number the
    // instruction holds (lea (%r,%r,S) by 1 + S, lea (,%r,S) by S, imul $N by N, shl $K by 2 to the
    // K, up to kLargestStride), which a table's index is, that number (`by`); 1 for any other. Of
    // an instruction of two registers (cmp %rax, %rdi), the first and the second as the processor
    // takes them (%rdi, %rax: the flags are %rdi less %rax).
    struct Decoded {
        bool done = false;
        int8_t index = kNoRegister;
        uint8_t scale = 0;
        int8_t source = kNoRegister, to = kNoRegister;
        int8_t first = kNoRegister, second = kNoRegister;
        uint32_t by = 1;
    };
    inline const Decoded& decoded(size_t place);
    inline Node relocatedPoint(const Relocation& relocation, const Instruction& i);
    inline Node relocatedAt(size_t place, const Relocation& relocation, bool* whole = nullptr);
    inline Value readValue(Node node, int64_t displacement, uint32_t stride, size_t place);

    // ---- The frame (valuesFrame.cpp) ----
    inline Value slotValue(const State& state, const FrameSlot& at, int64_t bytes = 8);
    inline Value forgottenOver(const State& state, uint32_t epoch, const Strided& at, int64_t bytes);
    static inline Value addressesOf(const Value& value);
    // Whether a memory operand lies in the frame, wherever there (not elsewhere too).
    static bool inFrame(const FramePlace& frame, size_t k) { return frame.reaches[k].known() && !frame.reaches[k].elsewhere; }
    static inline bool meets(const FrameRange& range, int64_t bytes, const Slot& slot);
    inline Value region(const State& state, const FrameRange& range, int64_t bytes);
    inline Value reached(const State& state, const FrameRange& range, int64_t bytes);
    static inline uint16_t savedUnder(const State& state, const FrameSlot& at, int64_t bytes);
    inline void callWrites(State& state, size_t place, const FrameSlot& at, int64_t bytes, const Value& value, bool surely);
    inline void spread(State& state, const FrameRange& range, int64_t bytes, const Value& value);
    inline void loosenMoved(State& state, const FrameRange& range, int64_t bytes, const Value& written);
    static inline FrameRange upFrom(uint32_t epoch, int64_t deepest);
    static inline FrameRange escapeReach(const Escape& escape);
    inline Value escaped(const State& state);
    inline void spreadEscaped(State& state, const Value& value);
    inline bool inEscapedObject(const FrameRange& range) const;
    inline void mayWrite(State& state, const FrameSlot& at, int64_t bytes, const Value& value);
    inline void write(State& state, const FrameSlot& at, int64_t bytes, const Value& value);
    static inline void writtenOver(State& state, const FrameSlot& at, int64_t bytes);
    inline void keep(State& state, const Slot& slot);
    static inline bool forgettable(const Value& value);
    inline bool summarize(State& state, const Value& value, uint32_t epoch, const Strided& offsets, int64_t bytes);

    // ---- Addresses of the frame kept in memory (valuesKept.cpp) ----

    // How an escaped place is kept (kept_): where a callee may give it back (or write through it);
    // in memory a load may read it back from too; and moved there first, at an offset not known.
    static constexpr uint8_t kKeptReachable = 1, kKeptInMemory = 2, kKeptMoved = 4;
    inline void noteKept(size_t place);
    inline uint16_t frameAddress(uint32_t epoch, int64_t at);
    uint16_t keptMove(int64_t delta) { return frameAddress(FrameAddress::kKept, delta); }
    inline uint16_t movedAddress(uint16_t frame, int64_t delta);
    inline Value keptValue(bool exact);
    // What `bytes` at `at` past a frame address reach (0 bytes: at offsets not known): the slot there
    // (by `slot`), or the frame from there up where the offset is not known (by `object`, with the
    // range); of the kept addresses, each kept place's, or its reach from it up where that lies
    // outside it or it was kept moved (the whole epoch of a place not known).
    template <typename Slot, typename Object>
    void frameReach(uint16_t frame, int64_t at, int64_t bytes, Slot slot, Object object) {
        const FrameAddress address = frameAddresses_[frame - 1u];
        if (!address.kept()) {
            const FrameSlot there{address.epoch, address.at - at};
            if (bytes <= 0) return object(upFrom(there.epoch, there.offset));
            return slot(there);
        }
        for (size_t e = 0; e < kept_.size(); ++e) {
            const Escape& escape = frame_->escapes[e];
            if (kept_[e] == 0) continue;
            const FrameRange reach = escapeReach(escape);
            const FrameSlot there{escape.epoch, escape.offset - address.at - at};
            if (escape.whole || (kept_[e] & kKeptMoved) != 0 || bytes <= 0 || there.offset - bytes + 1 < reach.low ||
                there.offset > reach.high)
                object(reach);
            else
                slot(there);
        }
    }
    inline Value frameRead(const State& state, uint16_t frame, int64_t at, int64_t bytes);
    inline void frameWrite(State& state, uint16_t frame, int64_t at, int64_t bytes, const Value& value);
    inline bool keepsLost();

    // ---- The walk (valuesSteps.cpp) ----
    inline Value inputs(size_t place, const State& state);
    inline Value storedValue(size_t place, const State& state);
    inline std::optional<Value> movedInMemory(size_t place, const State& state);
    inline Value numberOf(size_t place, const State& state);
    inline Value difference(const Value& to, const Value& from);
    static inline Value held(const State& state, int reg);
    inline void step(size_t place, State& state);
    inline Value withSymbol(size_t place, const Value& added, uint32_t multiple, Node symbol, bool whole);
    inline Value offset(size_t place, const State& state);
    inline void store(size_t place, State& state, const Value& stored, int64_t count, const Value& source);
    inline bool copiedSlots(size_t place, State& state, int64_t count, const Value& source, const Value& stored);
    inline bool copiedFrom(size_t place, const Value& source, int64_t bytes, std::array<Value, kKeptSlots>& copied);
    inline bool readImmediate(size_t place, int64_t& value) const;
    inline bool numberIn(size_t place, int64_t& value) const;
    inline const Value* intoFrame(size_t place, const State& state) const;
    inline void call(size_t place, State& state, uint16_t& assigned);
    inline bool callsOut(size_t place) const;
    inline Destination destination(const Instruction& i) const;
    size_t calleeOf(const Destination& to) const { return to.kind == Destination::kFunction ? flowIndex(to.function) : kNone; }
    // The arguments a call gives: its stack arguments too where the callee, of the object and walked,
    // takes them.
    size_t argumentsOf(size_t callee) const {
        return callee != kNone && summaries_[callee].walked && summaries_[callee].takesArguments ? kArguments
                                                                                                : kArgumentRegisters.size();
    }
    inline size_t flowIndex(size_t function) const;
    inline Value instantiate(const Value& summarized, size_t place, const State& state);
    inline FrameSlot stackArgument(size_t place, size_t argument) const;
    inline Value given(size_t place, const State& state, size_t argument);
    // A function outside the object, by its name (found once a symbol): the arguments it writes
    // through, a bit each (the kernel layer's by its declarations, the compiler's copies, fills and
    // string functions their destination), and which of those builtins it is.
    struct Outside {
        bool named = false;  // a call to a symbol outside (not through a pointer)
        uint8_t writes = 0;
        bool fills = false, copies = false;
        bool returnsDestination = false;  // the builtins (not the kernel layer's own)
        // Whether it may keep the addresses it is given, and give them back (all but the builtins).
        bool keeps = false;
        // The bytes written through each argument by its declared type (0: not known), and the
        // argument written through by a count of bytes and the argument of the count (-1: none).
        std::array<uint32_t, kArgumentRegisters.size()> bytes{};
        int8_t counted = -1, countIn = -1;
    };
    inline const Outside& outside(const Destination& to);
    inline bool merge(size_t to, State& into, const State& from, size_t by, bool visited);
    bool closesLoop(size_t from, size_t to) const { return objcheck::closesLoop(entered_, from, to); }

    // ---- Conditions (valuesConditions.cpp) ----

    // A conditional move of a condition the walk tells: on a path that took one way of it, the
    // value of that way; else both, kept apart by it as a join keeps them (where there is room),
    // beside what other conditions chose.
    template <typename Assign>
    void keepApart(State& state, int reg, const Tested& tested, const Value& before, const Value& moved, Assign& assign) {
        assign(reg, chosen(before, moved));
        if (tested.key == 0 || reg < 0 || reg >= kRegisters || reg == kStackPointer || before == moved) return;
        const int way = wayOf(tested, true);  // where it moves
        for (size_t c = 0; c < state.conditionCount; ++c)
            if (state.conditions[c].key == tested.key) {
                state.registers[size_t(reg)] = int(state.conditions[c].taken) == way ? moved : before;
                return;
            }
        size_t by = 0;
        while (by < state.choiceCount && state.choices[by].key != tested.key) ++by;
        if ((before.count == 0 && moved.count == 0) || state.chosenCount == kKeptChoices || by == kKeptConditions) return;
        if (by == state.choiceCount) state.choices[state.choiceCount++] = Choice{tested.key, tested.of};
        noteNamed(tested.of);
        Chosen& choice = state.chosen[state.chosenCount++];
        choice = Chosen{};
        choice.reg = int8_t(reg);
        choice.by = uint8_t(by);
        choice.when[way] = moved;
        choice.when[1 - way] = before;
    }
    inline uint8_t boolBytes(size_t place, const State& state) const;
    static inline bool passesCarry(const Instruction& i);
    static inline uint8_t boolReading(const Instruction& i);
    inline Bool zeroExtended(size_t place, const State& state) const;
    inline Bool maskedBit(size_t place, const State& before) const;
    static inline uint64_t keyOf(uint64_t said, uint32_t of);
    inline void keepBool(State& state, const Bool& made);
    inline Bool spilled(size_t place, const State& state) const;
    inline bool follow(size_t from, size_t to, State& state);
    inline void unfollow(State& state);
    // The way of a tested condition where what reads it acts (jumps, moves, sets) or does not.
    static int wayOf(const Tested& tested, bool acts) { return int((acts == tested.holds) != tested.inverted); }
    inline uint32_t nameAt(size_t setter, size_t user, int reg, uint16_t between, const State& state) const;
    // What a place starts with, as the walk found it so far.
    const State& stateAt(size_t place) const { return states_[place].begun ? states_[place] : entry_; }
    // The condition a conditional jump, move or set tests, by the instruction that set the flags it
    // reads (the last before it in the code that sets any, where no branch lands between; an sbb of
    // a register from itself passes the carry it read on): a test or a comparison of a register's
    // value (by the place that made it, as it was there) with itself or a number, as what it says of
    // the value; the result of an and, or, xor, add, sub, inc or dec of a register with a number, as
    // the test of that register with itself (of the flags both set alike); bt of a bit, as the test
    // of its mask; a test of a bool made of a condition (an sbb's zero flag, of its mask), as that
    // condition.
    Tested conditionAt(size_t user, const State& state) { return conditionAt(user, state, kConditionReadings[at(user).mnemonic]); }
    inline Tested conditionAt(size_t user, const State& state, uint8_t reading);
    static inline uint64_t saying(ZydisMnemonic form, bool numbered, int64_t number, size_t immediateBytes, size_t width, int pair);
    static inline bool testsBool(ZydisMnemonic form, bool numbered, int64_t number);
    inline unsigned bitsOf(uint32_t made) const;
    inline unsigned zeroExtendedFrom(size_t place) const;
    static inline bool oneAtEveryWidth(ZydisMnemonic form, bool numbered, int64_t number, size_t immediateBytes, int pair,
                                       unsigned bits, size_t width);
    static inline Tested asBool(Tested tested, const Bool& kept);
    static inline uint8_t waysOf(const State& state, uint64_t key);
    static inline const Value& whenOf(const State& state, uint64_t key, size_t reg, int way);
    // What a join keeps apart by conditions: by each either side keeps values apart by, then each
    // into's and from's paths took opposite ways of (the latest first), so many as are kept; for each
    // way, what each register holds on the paths that take it, joined; kept where the ways differ and
    // a way holds an address (what a store through it is judged by), so many as are kept.
    struct Choices {
        uint8_t choiceCount = 0, chosenCount = 0;
        std::array<Choice, kKeptConditions> choices;
        std::array<Chosen, kKeptChoices> chosen;
    };
    inline void choose(const State& into, const State& from, Choices& out);
    inline bool mergeChoices(size_t to, State& into, const State& from, const Choices& made, bool again);
    template <typename Holder>
    static void compactChoices(Holder& state);
    static inline void dropChoice(State& state, int reg);
    inline void noteNamed(uint32_t made);
    static inline void forgetMade(State& state, uint32_t made);
    static inline void letGoKept(State& state, uint32_t epoch, int64_t above, int64_t to);
    static inline void keepChosen(State& state, int from, int to, const FrameSlot& slot);
    inline Value whenInSlot(const State& state, uint64_t key, const FrameSlot& slot, int way);
    inline bool namedIn(const State& state, uint32_t made) const;
    inline void keepSpill(size_t place, State& state);
    inline uint32_t spilledName(size_t place, const State& state, unsigned bits) const;
    static inline bool keepsOfSlots(const State& state);

    // ---- A value compared with an object's ends (valuesBounds.cpp) ----
    inline void bound(size_t from, bool taken, const Tested& tested, State& state);
    inline int comparedWith(size_t setter, size_t from, const State& state, Node& address, bool& valueFirst,
                            uint16_t& between);
    inline bool narrowPoints(size_t from, bool taken, const Tested& tested, State& state);
    inline int movedRegister(size_t place, const State& state, int reg, int64_t& delta);
    inline Node cursorOf(const Ref& x, const Ref& y);
    inline size_t loopAt(size_t head) const;
    inline Value bounded(const State& state, int reg);

    // ---- What is judged (values.cpp) ----
    inline void judgeAt(size_t place, const State& state);
    inline void judgeRelocated(size_t place, const State* state);
    static inline void keepArguments(Effects& summary, const Value& value);
    inline void writeThrough(Effects& summary, size_t argument, bool exact, int64_t offset, int64_t bytes, const Value& written);
    inline void storeAll(Node through, const Value& stored, int64_t displacement = 0);
    inline void addAll(Node set, const Value& value);
    inline void judgeCall(size_t place, const State& state);
    inline void passOn(Effects& summary, size_t place, const State& state, size_t callee);
    inline std::string storeText(const Judged& judged, const std::vector<std::pair<const Ref*, Node>>& places) const;
    inline const Ref& taking(size_t function, Node constant, const Ref& held) const;
    inline void judgeLeaving(size_t place, const State& state);

    static constexpr int64_t kLowest = INT64_MIN / 4, kHighest = INT64_MAX / 4;

    Context& context_;
    const Object& object_;
    const Code& code_;
    const StackFigures& figures_;
    const FunctionFlows& flows_;
    AddressGraph graph_;
    size_t function_ = 0;
    const FlowPlaces* flow_ = nullptr;
    const Frame* frame_ = nullptr;
    State entry_;
    std::vector<Ref> refs_;
    std::unordered_map<Ref, uint32_t, RefHash> refIds_;
    // Each function's refs: [first, end) of refs_, by the flow's index.
    std::vector<std::pair<uint32_t, uint32_t>> functionRefs_;
    std::vector<Effects> summaries_;
    // The arguments each function writes through, once every function was walked.
    std::vector<uint16_t> writes_;
    // A function's argument passed on as a callee's: (function, its argument, callee, the callee's).
    std::vector<std::tuple<size_t, size_t, size_t, size_t>> passed_;
    // The stores and calls to judge, in the order the functions were walked, each function's in the
    // order of its places.
    std::vector<Judged> judged_;
    std::vector<std::optional<Outside>> outside_;  // by symbol, found on the first call to it
    // The calls that wrote over callee-saved registers' saved slots in the function walked, with
    // those registers, a bit each.
    std::vector<std::pair<size_t, uint16_t>> overwritten_;
    // Where the function first leaves with a callee-saved register changed (its finding without
    // the function, and the rest), empty for none.
    std::string leaving_, leavingRest_;
    // What each place of a function starts with (kept from one function to the next, for its room).
    std::vector<State> states_;
    // What following a conditional jump one way changed of the state it leaves.
    struct Followed {
        bool changed = false;
        uint8_t conditionCount = 0;
        std::array<Condition, kKeptConditions> conditions;
        uint8_t choiceCount = 0, chosenCount = 0, narrowed = 0;
        std::array<Choice, kKeptConditions> choices;
        std::array<Chosen, kKeptChoices> chosen;
        std::array<std::pair<int8_t, Value>, kKeptChoices> registers;  // those narrowed, as they were
        uint8_t slotsNarrowed = 0;
        std::array<std::pair<uint8_t, Value>, kKeptChoices> slots;  // State::slots' narrowed, as they were
        bool bounded = false;
        uint8_t boundCount = 0;
        std::array<Bound, kKeptBounds> bounds;
        // The registers and slots whose points a comparison narrowed, as they were.
        uint8_t cutCount = 0, cutSlotCount = 0;
        std::array<std::pair<int8_t, Value>, kRegisters> cutRegisters;
        std::array<std::pair<uint8_t, Value>, kKeptSpills> cutSlots;
    } followed_;
    // The exact addresses the function's comparisons compared a register with (comparedWith), by
    // section, as the walk met them: the bounds a loop's cursor that keeps growing is widened to.
    // And how often the points each place took grew where paths joined (by the place: section << 32
    // | instruction).
    std::vector<std::pair<uint32_t, int64_t>> compared_;
    std::unordered_map<uint64_t, uint8_t> cursorGrowths_;
    // Of each loop whose turns the stack pointer's walk bounds (Frame::loops, by its index): what the
    // registers held where the flow came into it, joined; and, while a step back to its head is
    // joined there, the loop and the register joined (a cursor's turns bound it).
    std::vector<std::array<Value, kRegisters>> loopEntries_;
    size_t cursorLoop_ = SIZE_MAX;
    int cursorReg_ = kNoRegister;
    // How often each register's caller's values grew at each place (place * kRegisters + register).
    std::vector<uint8_t> grown_;
    // What each place does, a bit each: reads memory through a register (a frame slot's too: a
    // value spilled there); sets one argument register to a number; loads 64 bits from a frame slot,
    // or from outside the frame.
    static constexpr uint8_t kLoads = 1, kSetsNumber = 2, kReloads = 4, kLoadsWhole = 8;
    std::vector<uint8_t> does_;
    // How often the values a join keeps apart by conditions changed at each place, walked again
    // round a loop, other than by growing (kRotating: kept apart there since only as they grow).
    std::vector<uint8_t> rechosen_;
    // When the flow's depth-first walk entered and left each place, and the order the walk takes
    // the places in (enterDepthFirst): a loop's head has what the paths into the loop bring before
    // the loop is walked round.
    std::vector<std::pair<uint32_t, uint32_t>> entered_;
    std::vector<uint32_t> order_;
    // How often each place one path reaches took that path's state as it came (kReplaced at most).
    std::vector<uint8_t> replaced_;
    static constexpr uint8_t kReplaced = 4;
    // The paths merged into each place (place << 32 | the place it came from).
    std::unordered_set<uint64_t> merged_;
    // The places whose values a condition, a choice or a bool the walk kept names (what forgetMade
    // looks for where they make another).
    std::vector<uint8_t> named_;
    // Each place's instruction as decoded() gives it, once asked.
    std::vector<Decoded> decoded_;
    // The members added to joined sets (set << 32 | member), each once.
    std::unordered_set<uint64_t> joinedMembers_;
    // The sets made to hold what reads through them give (set << 32 | read), each once: at most one
    // a read of the graph's, which names the set it reads through.
    std::unordered_set<uint64_t> readAgain_;
    // How each escaped place of the function's frame is kept (kKeptReachable, kKeptInMemory,
    // kKeptMoved), by Frame::escapes' index; whether any is kept, and kept in memory.
    std::vector<uint8_t> kept_;
    bool keptReachable_ = false, keptInMemory_ = false;
    // Whether the walk stored away a frame address the stack pointer's walk lost, or gave one to a
    // callee of the object (for keepsLost() to tell whether it keeps it).
    bool mayKeepLost_ = false;
    // The addresses of the frame the function's values name (Value::frame), at most kFrameAddresses.
    std::vector<FrameAddress> frameAddresses_;
};

}  // namespace objcheck
