// What each general register and each slot of the frame may hold along a function's flow (its cold
// parts with it), as a may-analysis: the caller's value of a register as the function found it (or
// an address made from it), addresses of the object's own code and data (points and sets of them,
// addresses.h, each with the place that took it), or anything else. Every instruction is followed:
// those the walk knows by what they do (moves, pushes and pops, exchanges, conditional moves, lea
// and additions, loads from constants and from writable objects, calls by their callees'
// summaries), any other as writing, to what it writes, a loosened address of every address it
// reads, but where a rule of kNumberRules says it makes a number. Where paths join every path's
// candidates are kept (a fault on any path is a fault), narrowed again where a later branch tests
// the condition that chose them; a value of more addresses than are kept stands for every address
// of their reach the function took (so that a loop carrying addresses from register to register
// converges), and a register whose caller's values keep growing at a loop's head takes those of
// every register growing there. A frame slot whose address escapes takes, at each call, what the callee may write
// through it, and at each store through an address of the frame the stack pointer's walk lost (a
// callee's alias of it, or one loaded back where the function keeps it: at its offset from the kept
// address) what that store writes; one whose address is kept, at each call, what the callee writes
// through what it loads.
//
// Judged: a store through an address of code or constants, and a call of a function that writes
// through an argument given one, which the kernel's module memory protection faults (once every
// function was walked, when the sets are known); a store whose relocated displacement names code or
// constants with registers added, but where they take the address away (a distance); and at each
// return and tail call, each callee-saved register holding the caller's value, or the caller goes on
// with another.
#include "tools/objectCheck/values.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tools/objectCheck/addresses.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

using Node = AddressGraph::Node;

// What a register or a frame slot may hold: the caller's registers as the function found them
// (entries), addresses made from them (derived), a bit each; addresses of the object's code and
// data (ids into the walk's refs, at most kKeptAddresses, in order); and anything else.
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
    uint16_t entries;
    uint16_t derived;
    uint8_t flags;
    // How many refs it holds (at most kKeptAddresses); and of an address of the frame (kFrame): 1 +
    // which of the function's FrameAddress it is (a slot exactly, or the addresses it keeps moved by
    // a number); 0: any slot whose address escaped (0 without kFrame). Bit-fields: a value is copied
    // at every place of every walk, and its 20 bytes hold it.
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
    static Value entry(int reg) {
        Value value{};
        value.entries = uint16_t(1u << reg);
        return value;
    }
    // (Refs past count are 0 in every value.)
    bool operator==(const Value& o) const { return std::memcmp(this, &o, sizeof(Value)) == 0; }
    bool operator!=(const Value& o) const { return !(*this == o); }
    // Nothing a walk looks for: neither a register's value at entry nor an address.
    bool plain() const { return entries == 0 && derived == 0 && count == 0; }
    // Exactly the caller's value of the register, on every path.
    bool callers(int reg) const { return *this == entry(reg); }
    // Addresses alone, on every path.
    bool addressesOnly() const { return addresses() > 0 && entries == 0 && derived == 0 && (flags & kOther) == 0; }
    // How many of its refs are addresses as they are (none where they were taken off a number).
    uint8_t addresses() const { return (flags & kUnusable) != 0 ? 0 : count; }
};

static_assert(std::has_unique_object_representations<Value>::value, "a value is compared whole, as its bytes");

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
    int64_t low, high;
    // Whether it lies over [from, to] of an epoch (FramePlace::kAnyEpoch: of any).
    bool over(uint32_t of, int64_t from, int64_t to) const {
        return (epoch == FrameSlot::kUnknown || of == FramePlace::kAnyEpoch || of == epoch) && low <= to && high >= from;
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
};
// A register's value no condition names (made at places that differ by path, or by an instruction
// beside another register's: see State::madeAt), and a mark of a copy of another's low 32 bits.
constexpr uint32_t kMadeOnPaths = UINT32_MAX;
constexpr uint32_t kLowHalf = 1u << 31;
// The caller's value of a register, by the register's number (no place is made so).
constexpr uint32_t kCallers = 1u << 30;

// The conditions a state keeps, of the branches on the way to it: a condition stays true as long as
// the register it tested holds the same value, and a branch that tests what the walk does not tell
// of comes between the two tests of a flag often. (And as many bools made of conditions, and
// conditions values are kept apart by.)
constexpr size_t kKeptConditions = 4;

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
constexpr int kZeroPair = 1, kCarryPair = 2, kBelowOrEqualPair = 3, kLessPair = 4, kLessOrEqualPair = 5, kParityPair = 7,
              kSignPair = 8;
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
// How far before what reads the flags the instruction that set them may lie (instructions that set
// none between: the compiler schedules moves and pushes there).
constexpr size_t kSetterReach = 8;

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
    // Whether, in a slot, its bytes meet those of the offsets over `above` up to `to` of an epoch
    // (FramePlace::kAnyEpoch: of any), as a slot's meet another's (see State::write).
    bool under(uint32_t epoch, int64_t above, int64_t to) const {
        return inSlot() && (epoch == FramePlace::kAnyEpoch || slot.epoch == epoch) && slot.offset > above &&
               slot.offset - bytes < to;
    }
    bool operator==(const Bool& o) const {
        return key == o.key && of == o.of && made == o.made && bytes == o.bytes && nonzero == o.nonzero && slot == o.slot;
    }
};

// A condition a join or a conditional move chose values by, its paths taking both ways of it (so
// many: kKeptConditions); and a register's values it chose, by the condition (State::choices[by]):
// where it does not hold and where it holds, each within what the register holds.
struct Choice {
    uint64_t key;
    uint32_t of;
};
struct Chosen {
    int8_t reg;
    uint8_t by;
    Value when[2];
};
// The registers whose values a state keeps apart by a condition, over all of its conditions: a
// pointer chosen by each of a few conditions (a name chosen by one, a label by another between).
constexpr size_t kKeptChoices = 8;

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
    // kMadeOnPaths: places that differ by path; kLowHalf: a copy of the low half of one): what a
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
        std::copy(other.bools.begin(), other.bools.begin() + other.boolCount, bools.begin());
        boundCount = other.boundCount;
        std::copy(other.bounds.begin(), other.bounds.begin() + other.boundCount, bounds.begin());
        forgottenCount = other.forgottenCount;
        std::copy(other.forgotten.begin(), other.forgotten.begin() + other.forgottenCount, forgotten.begin());
        std::copy(other.slots.begin(), other.slots.begin() + other.slotCount, slots.begin());
        return *this;
    }
    // Whether 8 bytes at a slot overlap a slot let go.
    bool overForgotten(const FrameSlot& at) const {
        for (size_t k = 0; k < forgottenCount; ++k)
            if (forgotten[k].over(at.epoch, at.offset - 7, at.offset + 7)) return true;
        return false;
    }
};

// Where State::loaded notes the registers that may hold what was loaded moved.
constexpr int kMovedLoaded = 16;
// Whether a register may hold what was loaded, as it was loaded alone.
bool loadedAsIs(const State& state, int reg) {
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

// How many times a register's caller's values (or what else it may be) may grow at a place before
// it takes those of every other register growing there.
constexpr uint8_t kRotating = 2;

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
constexpr size_t kThroughLoaded = kArgumentRegisters.size();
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
    std::array<Value, kArgumentRegisters.size() + 1> written{};
    std::vector<WrittenAt> writtenAt, writtenLoadedAt;
    uint8_t writes = 0;  // the arguments it writes through, itself or by the calls it makes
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
    uint8_t keeps = 0, keepsMoved = 0;
    // The arguments it writes through what it loaded from memory, itself or by the calls it makes.
    uint8_t writesLoaded = 0;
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
    bool writes = true;  // outside the object: whether it writes through the argument
    // The function called (an index into Code::functions()), or the symbol outside the object; none
    // for a store.
    size_t called = kNone;
    uint32_t symbol = 0;
};


}  // namespace

class ValueWalk::Walk {
public:
    Walk(Context& context, const StackFigures& figures, const FunctionFlows& flows)
        : context_(context), object_(context.object), code_(context.code), figures_(figures), flows_(flows),
          graph_(context), summaries_(flows.functions().size()), writes_(flows.functions().size(), 0) {
        for (int r = 0; r < kRegisters; ++r) {
            entry_.registers[size_t(r)] = r == kStackPointer ? Value::other() : Value::entry(r);
            entry_.madeAt[size_t(r)] = kCallers | uint32_t(r);
        }
        entry_.begun = true;
    }

    void judge(size_t n, const std::function<std::string()>& name, const Frame& frame) {
        function_ = n;
        took_.fill(AddressGraph::kNoNode);
        tookAny_ = false;
        overwritten_.clear();
        flow_ = &flows_.flow(n);
        frame_ = &frame;
        const FlowPlaces& flow = *flow_;
        // Where the function's local arrays and objects start (reached through an index, or their
        // address taken): each array taken to end where the next starts; and what each place does
        // that the walk notes (does_).
        starts_.clear();
        does_.assign(flow.size(), 0);
        for (size_t place = 0; place < flow.size(); ++place) {
            const FramePlace& at = frame.places[place];
            const Instruction& i = this->at(place);
            for (size_t k = 0; k < std::size(at.indexed); ++k) {
                const FrameSlot& start = i.repeatedString() && k == 0 ? at.accesses[k] : at.indexed[k];
                if (start.known() && !lowered(at, k)) starts_.push_back(start);
                const Access& access = i.accesses[k];
                if (access.present() && access.has(Access::kRead) &&
                    ((access.base >= 0 && access.base < kRegisters) || readsWritable(place, k)))
                    does_[place] |= kLoads;
            }
            // A load of 64 bits: from a frame slot (a value spilled there), or from outside the frame
            // (the pointer there as it is).
            if ((does_[place] & kLoads) != 0 && i.operation.kind == Operation::kLoad)
                does_[place] |= at.accesses[0].known() || at.indexed[0].known() ? kReloads
                                : i.accesses[0].bytes == 8                    ? kLoadsWhole
                                                                              : 0;
            // A number into one argument register (mov $N; xor of itself): a call's count of bytes.
            if ((i.mnemonic == ZYDIS_MNEMONIC_MOV || i.mnemonic == ZYDIS_MNEMONIC_XOR) &&
                (i.written & argumentBits()) != 0 && (i.written & (i.written - 1)) == 0)
                does_[place] |= kSetsNumber;
            if (at.taken.known()) starts_.push_back(at.taken);
        }
        for (const Escape& escape : frame.escapes)
            if (!escape.whole) starts_.push_back(FrameSlot{escape.epoch, escape.offset});
        // How each escaped place is kept: held in a slot that escapes, or stored away (the stack
        // pointer's walk tells), or given to a call that keeps it.
        kept_.assign(frame.escapes.size(), 0);
        for (size_t e = 0; e < frame.escapes.size(); ++e)
            kept_[e] = frame.escapes[e].keeping == Escape::kStoredAway ? uint8_t(kKeptReachable | kKeptInMemory)
                       : frame.escapes[e].keeping == Escape::kHeld    ? kKeptReachable
                                                                      : uint8_t(0);
        for (size_t place = 0; place < flow.size() && !frame.escapes.empty(); ++place)
            if (at(place).branches()) noteKept(place);
        keptReachable_ = std::any_of(kept_.begin(), kept_.end(), [](uint8_t how) { return how != 0; });
        keptInMemory_ = std::any_of(kept_.begin(), kept_.end(), [](uint8_t how) { return (how & kKeptInMemory) != 0; });
        std::sort(starts_.begin(), starts_.end(), [](const FrameSlot& a, const FrameSlot& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
        });
        escapeEnds_.clear();
        for (const Escape& escape : frame.escapes) escapeEnds_.push_back(arrayEnd(FrameSlot{escape.epoch, escape.offset}));
        decoded_.assign(flow.size(), Decoded{});
        auto walk = [&] {
            grown_.assign(flow.size() * kRegisters, 0);
            rechosen_.assign(flow.size(), 0);
            named_.assign(flow.size(), 0);
            frameAddresses_.clear();
            mayKeepLost_ = false;
            return walkFlow(
                flow, states_, [&](size_t place, State& state, bool) { step(place, state); },
                [&](size_t to, State& into, const State& from, size_t, bool visited) { return merge(to, into, from, visited); },
                kVisitsPerInstruction * flow.size(),
                [&](size_t from, size_t to, State& out, bool back) {
                    if (at(from).flow != Flow::kConditional || flow.next(from)[0] == flow.next(from)[1]) return true;
                    if (back) {
                        unfollow(out);
                        return true;
                    }
                    return follow(from, to, out);
                });
        };
        bool followed = walk();
        // Where it keeps an address of its frame the stack pointer's walk lost, walked again with
        // every place that may be kept so (once: after it, each is).
        if (followed && mayKeepLost_ && keepsLost()) followed = walk();
        Effects& summary = summaries_[n];
        summary.walked = true;
        if (!followed) {
            context_.findings.add(Kind::kStackPointer, "the registers' values not followed in " + name() + " (" +
                                                           grouped(flow.size()) + " instructions walked more than " +
                                                           grouped(kVisitsPerInstruction) + " times each on average)");
            // What it does is not known: anything, through every argument, and it keeps them.
            constexpr uint8_t kAll = uint8_t((1u << kArgumentRegisters.size()) - 1);
            summary.returned = Value::other();
            summary.written.fill(Value::other());
            summary.returnsLoaded = summary.returnsMoved = true;
            summary.keeps = summary.keepsMoved = summary.writesLoaded = kAll;
            writes_[n] = kAll;
            unwalked(n);
            return;
        }
        // Each place judged with what it starts with, once the walk is done (and the registers it
        // changes found, for its callers).
        summary.clobbers = 0;
        leaving_.clear();
        for (size_t place = 0; place < flow.size(); ++place) judgeAt(place, stateAt(place));
        if (!leaving_.empty()) context_.findings.add(Kind::kCalleeSaved, leaving_ + " in " + name() + leavingRest_);
        // What its callers take of it.
        addAll(graph_.returned(n), summary.returned);
        for (size_t k = 0; k < summary.written.size(); ++k) addAll(graph_.written(n, k), summary.written[k]);
        for (const WrittenAt& at : summary.writtenLoadedAt) addAll(graph_.written(n, kThroughLoaded), at.value);
        writes_[n] |= summary.writes;
    }

    // A function the walk does not follow: its stores by their relocations alone.
    void unwalked(size_t n) {
        flow_ = &flows_.flow(n);
        for (size_t place = 0; place < flow_->size(); ++place) judgeRelocated(place, nullptr);
    }

    void finish() {
        graph_.solve();
        // Which arguments each function writes through, by the calls it makes too.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [from, argument, to, its] : passed_) {
                if ((writes_[to] >> its & 1) == 0 || (writes_[from] >> argument & 1) != 0) continue;
                writes_[from] = uint8_t(writes_[from] | 1u << argument);
                changed = true;
            }
        }
        std::vector<std::pair<const Ref*, Node>> places;
        for (const Judged& judged : judged_) {
            if (judged.callee != kNone && (writes_[judged.callee] >> judged.argument & 1) == 0) continue;
            if (judged.callee == kNone && !judged.writes) continue;
            // Each place of code or constants it may reach, once, with the first address that may be it.
            places.clear();
            for (size_t k = 0; k < judged.value.addresses(); ++k) {
                const Ref& ref = refs_[judged.value.refs[k]];
                if (graph_.constantIn(ref.node) == AddressGraph::kNoNode) continue;
                for (const Node constant : graph_.constantsIn(ref.node))
                    if (std::none_of(places.begin(), places.end(), [&](const auto& place) { return place.second == constant; }))
                        places.emplace_back(&ref, constant);
            }
            if (places.empty()) continue;
            context_.findings.orderBy(judged.function);
            context_.findings.add(Kind::kStore, storeText(judged, places));
        }
    }

private:
    const FlowPlaces& flow() const { return *flow_; }
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    size_t sectionOf(size_t place) const { return (*flow_)[place].section; }
    std::string located(size_t place) const { return code_.located(sectionOf(place), at(place)); }

    // ---- Values ----

    uint32_t intern(Node node, size_t place) {
        const Ref ref{node, uint32_t(sectionOf(place)), uint32_t((*flow_)[place].instruction)};
        return internRef(ref);
    }
    uint32_t internRef(const Ref& ref) {
        graph_.noteTaken(function_, ref.node);
        const auto found = refIds_.find(ref);
        if (found != refIds_.end()) return found->second;
        refs_.push_back(ref);
        // (A function's refs are made while it is walked: one run of refs_.)
        if (functionRefs_.size() <= function_) functionRefs_.resize(function_ + 1, {UINT32_MAX, 0});
        auto& [first, end] = functionRefs_[function_];
        if (first == UINT32_MAX) first = uint32_t(refs_.size() - 1);
        end = uint32_t(refs_.size());
        return refIds_.emplace(ref, uint32_t(refs_.size() - 1)).first->second;
    }
    uint32_t withNode(uint32_t id, Node node) {
        Ref ref = refs_[id];
        if (ref.node == node) return id;
        ref.node = node;
        return internRef(ref);
    }
    Value single(uint32_t id) {
        Value value{};
        value.count = 1;
        value.refs[0] = id;
        return value;
    }
    // Every address of a reach the function took (any: all), standing for a value's addresses
    // beyond those kept: named by the place of `like`. (Made when first needed: each is a set of
    // all the function took of its reach.)
    uint32_t tookRef(uint32_t like, AddressGraph::Reach reach) {
        Node& node = took_[size_t(reach)];
        if (node == AddressGraph::kNoNode) node = graph_.took(function_, reach);
        tookAny_ = true;
        return withNode(like, node);
    }
    // The reach of an address (of a set of every address the function took: its own).
    AddressGraph::Reach reachOf(uint32_t id) {
        const Node node = refs_[id].node;
        for (size_t r = 0; r < took_.size(); ++r)
            if (node == took_[r]) return AddressGraph::Reach(r);
        return graph_.reach(node);
    }
    // Whether an address is one of the sets of every address the function took.
    bool tookSet(uint32_t id) const { return std::find(took_.begin(), took_.end(), refs_[id].node) != took_.end(); }

    // Every candidate of both (of one place's address at two offsets: the address at one not
    // known). Addresses beyond kKeptAddresses stand for every address the function took of the
    // reach they all are of (writable data; tables of constants whose pointers all point to
    // writable data), else of any, which then takes in any other of that reach; points of one
    // object among them first count as one, that object loosened.
    Value join(const Value& a, const Value& b) {
        if (a == b) return a;
        Value joined{};
        joined.entries = uint16_t(a.entries | b.entries);
        joined.derived = uint16_t(a.derived | b.derived);
        joined.flags = uint8_t(a.flags | b.flags);
        joined.multiple = a.multiple == b.multiple               ? a.multiple
                          : a.multiple > 1 && b.multiple > 1 ? uint16_t(std::gcd(a.multiple, b.multiple))
                                                             : 0;
        // (Of two addresses of the frame, or one and any escaped slot: any.)
        if ((joined.flags & Value::kFrame) != 0)
            joined.frame = (a.flags & b.flags & Value::kFrame) == 0 ? uint16_t(a.frame | b.frame)
                           : a.frame == b.frame                   ? a.frame
                                                                   : uint16_t(0);
        // (Addresses negated or shifted on one side and as they are on the other: taken as they are.)
        if (a.addresses() > 0 || b.addresses() > 0) joined.flags = uint8_t(joined.flags & ~Value::kUnusable);
        std::array<uint32_t, 2 * kKeptAddresses> ids{};
        size_t count = 0;
        for (const Value* value : {&a, &b})
            for (size_t k = 0; k < value->count; ++k) ids[count++] = value->refs[k];
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j) {
                if (ids[i] == ids[j]) continue;
                const Ref& x = refs_[ids[i]];
                const Ref& y = refs_[ids[j]];
                // (Of one place, a read through what it read before, a list's next entry: the set read
                // first takes in what reads through it give, so that a loop walking a list converges.)
                if (x.section == y.section && x.instruction == y.instruction &&
                    (graph_.readFrom(y.node) == x.node || graph_.readFrom(x.node) == y.node)) {
                    const bool first = graph_.readFrom(y.node) == x.node;
                    readAgain(first ? x.node : y.node, first ? y.node : x.node);
                    ids[first ? j : i] = ids[first ? i : j];
                    continue;
                }
                // (Of one place: points of one object, or a set and its points moved, loosened, so
                // that a loop moving them converges.)
                if (x.section != y.section || x.instruction != y.instruction ||
                    graph_.isPoint(x.node) != graph_.isPoint(y.node) ||
                    (!graph_.isPoint(x.node) && graph_.movedFrom(x.node) != graph_.movedFrom(y.node)))
                    continue;
                const Node looseX = graph_.loosened(x.node);
                if (looseX == graph_.loosened(y.node)) ids[i] = ids[j] = withNode(ids[i], looseX);
            }
        count = distinct(ids, count);
        // Past the bound, points of one object (its symbol's, else the section's) as that object
        // loosened: a distance from it sees one object still.
        if (count > kKeptAddresses) {
            for (size_t i = 0; i < count; ++i)
                for (size_t j = i + 1; j < count; ++j) {
                    const Node x = refs_[ids[i]].node, y = refs_[ids[j]].node;
                    if (ids[i] == ids[j] || !graph_.isPoint(x) || !graph_.isPoint(y)) continue;
                    const Node looseX = graph_.loosened(x);
                    if (looseX == graph_.loosened(y)) ids[i] = ids[j] = withNode(ids[i], looseX);
                }
            count = distinct(ids, count);
        }
        // A set of every address the function took of a reach among them takes in the others of
        // that reach; of any reach (or of two), all, past the first.
        const int kAny = int(AddressGraph::Reach::kAny);
        int held = -1;
        if (tookAny_)
            for (size_t r = 0; r < took_.size(); ++r)
                for (size_t i = 0; i < count; ++i)
                    if (refs_[ids[i]].node == took_[r]) held = held < 0 || held == int(r) ? int(r) : kAny;
        if (held >= 0 && held < kAny) {
            size_t kept = 0;
            for (size_t i = 0; i < count; ++i)
                if (int(reachOf(ids[i])) != held || tookSet(ids[i])) ids[kept++] = ids[i];
            count = kept;
        }
        if (held == kAny || count > kKeptAddresses) {
            // The first named, then what stands for the rest: of the one reach all of them are of,
            // else of any.
            int reach = held;
            for (size_t i = 0; i < count; ++i)
                reach = reach < 0 || reach == int(reachOf(ids[i])) ? int(reachOf(ids[i])) : kAny;
            const uint32_t first = ids[0];
            const uint32_t rest = tookRef(first, AddressGraph::Reach(reach));
            count = 1;
            ids[0] = first;
            if (rest != first) ids[count++] = rest;
        }
        joined.count = uint8_t(count);
        std::copy(ids.begin(), ids.begin() + long(count), joined.refs.begin());
        return joined;
    }
    // The ids each once, in order; how many.
    static size_t distinct(std::array<uint32_t, 2 * kKeptAddresses>& ids, size_t count) {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            bool seen = false;
            for (size_t j = 0; j < kept && !seen; ++j) seen = ids[j] == ids[i];
            if (!seen) ids[kept++] = ids[i];
        }
        return kept;
    }
    Value with(const Value& value, uint32_t id) { return join(value, single(id)); }
    // A set read through again: it holds what the read gives (once each).
    void readAgain(Node set, Node read) {
        if (readAgain_.insert(uint64_t(set) << 32 | read).second) graph_.add(set, read);
    }
    // One of two, as a join of paths or a conditional move chooses.
    Value chosen(const Value& a, const Value& b) {
        Value both = join(a, b);
        if (both != a || both != b) both.flags |= Value::kChosen;
        return both;
    }
    // The value moved by `delta` bytes (lea, add, sub of a number): an address stays one; a value at
    // entry becomes an address made from it.
    Value moved(const Value& value, int64_t delta) {
        if (delta == 0 && value.entries == 0) return value;
        Value result{};
        result.flags = value.flags;
        result.derived = uint16_t(value.derived | value.entries);
        if (value.frame != 0) result.frame = movedAddress(value.frame, delta);
        for (size_t k = 0; k < value.count; ++k) result = with(result, withNode(value.refs[k], graph_.moved(refs_[value.refs[k]].node, delta)));
        result.flags = uint8_t((result.flags & ~Value::kUnusable) | (value.flags & Value::kUnusable));
        return result;
    }
    // The value moved by an amount not known (a register added).
    Value loosened(const Value& value) { return strided(value, 0, 1); }
    // The value moved by `delta` bytes and a number known to be a multiple of `multiple` (a
    // register added, its multiple known: a table's entry by its index), each address strided at
    // it; loosened where the number is not known (1).
    Value strided(const Value& value, int64_t delta, uint32_t multiple) {
        Value result{};
        result.flags = value.flags;
        result.derived = uint16_t(value.derived | value.entries);
        for (size_t k = 0; k < value.count; ++k)
            result = with(result, withNode(value.refs[k], graph_.strided(refs_[value.refs[k]].node, delta, multiple)));
        result.flags = uint8_t((result.flags & ~Value::kUnusable) | (value.flags & Value::kUnusable));
        return result;
    }
    // The value taken off zero (neg): its addresses negated, none until negated again.
    static Value negated(const Value& value) {
        Value result = value;
        result.entries = 0;
        result.derived = uint16_t(value.derived | value.entries);
        result.flags = uint8_t(result.flags ^ Value::kNegated);
        return result;
    }
    static bool negatedAddresses(const Value& value) { return (value.flags & Value::kNegated) != 0 && value.count > 0; }
    // Two values added, with `delta` (lea, add), each a multiple of what is given for it (1: not
    // known): where one is addresses negated and the other not, their distance (kNumberRules'
    // kBetween); else each one's addresses moved by the other, strided at its multiple.
    Value sum(const Value& a, uint32_t aMultiple, const Value& b, uint32_t bMultiple, int64_t delta = 0) {
        if (negatedAddresses(a) != negatedAddresses(b))
            return negatedAddresses(a) ? difference(b, negated(a)) : difference(a, negated(b));
        return join(strided(a, delta, bMultiple), strided(b, delta, aMultiple));
    }
    // What an instruction the walk does not follow makes of a value: a loosened address of each of
    // its addresses, changed.
    Value transformed(const Value& value) {
        if (value.plain()) return Value::other();
        // (Negated, it may be negated back: as it is.)
        Value result = loosened(value);
        result.flags = uint8_t((result.flags & ~Value::kNegated) | Value::kTransformed | Value::kOther);
        return result;
    }

    // The address an instruction takes by its relocated field (its displacement, or a constant's
    // or an addition's immediate), or by %rip alone into its own section; none.
    bool taken(size_t place, bool exact, uint32_t& id) {
        const Node node = takenNode(place);
        if (node == AddressGraph::kNoNode) return false;
        id = intern(exact ? node : graph_.loosened(node), place);
        return true;
    }
    Node takenNode(size_t place) {
        const Instruction& i = at(place);
        const size_t section = sectionOf(place);
        const Operation& op = i.operation;
        const bool immediate = op.kind == Operation::kConstant || op.kind == Operation::kPush ||
                               op.kind == Operation::kSubtract || (op.kind == Operation::kStore && op.from < 0) ||
                               (op.kind == Operation::kAdd && i.displacement.empty());
        const Relocation* relocation = code_.relocationAt(section, i, immediate ? i.immediate : i.displacement);
        Node node = AddressGraph::kNoNode;
        if (relocation != nullptr) {
            node = relocatedPoint(*relocation, i);
        } else if (op.kind == Operation::kAdd && op.from == kInstructionPointer) {
            node = graph_.point(0, uint32_t(section), int64_t(i.end()) + i.displacementValue, true);
        }
        return node;
    }

    // The section a memory operand's relocation names (its own named operand's), 0 for none.
    uint32_t relocatedSection(size_t place, size_t k) const {
        const Instruction& i = at(place);
        if (k != 0 || i.accesses[k].has(Access::kHidden)) return 0;
        const Relocation* relocation = code_.relocationAt(sectionOf(place), i, i.displacement);
        if (relocation == nullptr) return 0;
        const Symbol& symbol = object_.symbols[relocation->symbol];
        return symbol.inSection() ? symbol.section : 0;
    }
    // Whether a memory operand reads writable data by its relocation; reads code or constants so.
    bool readsWritable(size_t place, size_t k) const {
        const uint32_t section = relocatedSection(place, k);
        return section != 0 && object_.sections[section].writable();
    }
    bool readsConstants(size_t place, size_t k) const {
        const uint32_t section = relocatedSection(place, k);
        return section != 0 && !object_.sections[section].writable();
    }

    // What the instruction's memory operand `k` holds, `bytes` of it: a frame slot's value (of a
    // local array through an index, any of its slots); what a read of an address gives; anything
    // else. (A string instruction's source is through %rsi alone; a repeated one reads many.)
    Value load(size_t place, const State& state, size_t k = 0) {
        const Value read = loaded(place, state, k);
        // Where the function keeps addresses of its frame in memory, what a load from memory (but
        // constants) may give: a kept address itself, where 64 bits are loaded.
        if (keptInMemory_ && !frame_->places[place].accesses[k].known() && !frame_->places[place].indexed[k].known() &&
            !readsConstants(place, k))
            return join(read, keptValue(at(place).accesses[k].bytes == 8));
        return read;
    }
    Value loaded(size_t place, const State& state, size_t k) {
        const Instruction& i = at(place);
        const FramePlace& frame = frame_->places[place];
        const Access& access = i.accesses[k];
        const int64_t bytes = access.bytes > 0 ? access.bytes : 8;
        if (frame.accesses[k].known())
            return i.repeatedString() ? reached(state, frame.accesses[k]) : slotValue(state, frame.accesses[k], bytes);
        if (frame.indexed[k].known()) return reached(state, frame.indexed[k], lowered(frame, k));
        if (frame.choice[k] != FramePlace::kNoChoice) {
            // Through copies chosen between: what each one's slot holds (any of its local array's
            // through an index), and where one may be none, what the register's value reaches.
            const FrameChoice& choice = frame_->choices[frame.choice[k]];
            Value read{};
            for (const FrameSlot& slot : choice.slots)
                read = join(read, i.repeatedString() || access.has(Access::kIndexed) ? reached(state, slot)
                                                                              : slotValue(state, slot, bytes));
            for (const FrameSlot& start : choice.starts) read = join(read, reached(state, start));
            return choice.elsewhere ? join(read, outsideFrame(place, state, k)) : read;
        }
        if (frame.spread[k] != FrameSlot::kUnknown) return everywhere(state, frame.spread[k]);
        return outsideFrame(place, state, k);
    }
    // What a memory operand outside the frame holds: what a read of the addresses its registers or
    // its relocation hold gives; anything else.
    Value outsideFrame(size_t place, const State& state, size_t k) {
        const Instruction& i = at(place);
        const Access& access = i.accesses[k];
        if (!access.present() || access.has(Access::kSegmented)) return Value::other();
        const bool hidden = access.has(Access::kHidden);
        // (A load's index is scaled: read at the stride the registers added make.)
        const bool scaled = !i.repeatedString() && (i.operation.kind == Operation::kLoad || i.operation.kind == Operation::kLoadIf);
        const uint32_t stride = i.repeatedString() ? 1 : access.has(Access::kIndexed) ? 1 : 0;
        const Relocation* relocation = hidden ? nullptr : code_.relocationAt(sectionOf(place), i, i.displacement);
        if (relocation != nullptr) {
            const Symbol& symbol = object_.symbols[relocation->symbol];
            if (!symbol.inSection()) return Value::other();
            // With a register added, it chooses the entry: one of any stride.
            const bool alone = access.base == kInstructionPointer || access.base == kNoRegister;
            const Node node = relocatedPoint(*relocation, i);
            return readValue(node, 0, scaled ? strideOf(place, state, kNoRegister) : alone ? stride : 1, place);
        }
        // Through its base, or through an index added whole when that holds the addresses.
        int8_t through = access.base;
        if (!hidden && i.addedIndex >= 0 && i.addedIndex != kStackPointer &&
            (through < 0 || through >= kRegisters || state.registers[size_t(through)].addresses() == 0))
            through = i.addedIndex;
        if (through < 0 || through >= kRegisters || through == kStackPointer) return Value::other();
        const Value& base = state.registers[size_t(through)];
        Value read = base.entries != 0 || base.derived != 0 || (base.flags & Value::kOther) != 0 ? Value::other() : Value{};
        if ((base.flags & Value::kFrame) != 0)
            read = join(read, base.frame != 0 && through == access.base && !hidden && !access.has(Access::kIndexed)
                                  ? frameRead(state, base.frame, i.displacementValue, access.bytes > 0 ? access.bytes : 8)
                                  : escaped(state));
        // (A string copy of a count known reads that many elements from where its source points.)
        const uint32_t count = i.repeatedString() ? frame_->places[place].count : FramePlace::kAnyCount;
        for (size_t a = 0; a < base.addresses(); ++a) {
            const Ref& ref = refs_[base.refs[a]];
            const bool loose =
                graph_.isPoint(ref.node) && !graph_.pointOf(ref.node).exact && graph_.pointOf(ref.node).stride == 0;
            if (count != FramePlace::kAnyCount && access.bytes > 0) {
                const AddressGraph::Read bytes = graph_.readBytes(ref.node, 0, uint64_t(count) * uint64_t(access.bytes));
                Value value = Value::other();
                if (bytes.node != AddressGraph::kNoNode) value = with(value, intern(bytes.node, place));
                read = join(read, value);
                continue;
            }
            read = join(read, readValue(ref.node, hidden ? 0 : i.displacementValue,
                                        loose ? 1 : scaled ? strideOf(place, state, through) : stride, place));
        }
        return read;
    }

    // ---- Strides ----

    // The stride a load reads a table at: what the registers added to its address but `through`
    // (the one that holds the table's address) are multiples of together, its index's times the
    // scale (a compiler multiplies an index before the scale: lea (%rax,%rax,2), then 8(,%rax,8)
    // reads every 24 bytes; the base added to itself as the index too, clang's 8(%rax,%rax,2) of
    // an index shifted by 3); 0 for none added.
    uint32_t strideOf(size_t place, const State& state, int through) {
        const Instruction& i = at(place);
        const int base = i.accesses[0].base >= 0 && i.accesses[0].base < kRegisters && i.accesses[0].base != through
                             ? i.accesses[0].base
                             : kNoRegister;
        const uint32_t scale = uint32_t(i.operation.amount);
        uint32_t stride = base != kNoRegister ? multipleOf(state, base) : 0;
        if (scale == 0) return stride;
        // (Decoded for its index only where a register but the table's holds a product: else at
        // the scale.)
        bool products = false;
        for (int r = 0; r < kRegisters && !products; ++r) products = r != through && multipleOf(state, r) > 1;
        const int index = products ? decoded(place).index : kNoRegister;
        if (index == base && base != kNoRegister) return product(1 + scale, multipleOf(state, base));
        return std::gcd(stride, product(scale, index != kNoRegister && index != through ? multipleOf(state, index) : 1));
    }
    // What a register's value is a multiple of on every path here (1: not known).
    static uint32_t multipleOf(const State& state, int reg) {
        const uint16_t multiple = state.registers[size_t(reg)].multiple;
        return multiple > 1 ? multiple : 1;
    }
    // A product of two multiples, kept up to kLargestStride (1 past it: not known).
    static uint32_t product(uint64_t a, uint64_t b) { return a * b <= kLargestStride ? uint32_t(a * b) : 1; }
    // How far after the product a register added to it or taken off it may lie (instructions that
    // write neither between: GCC writes them one after the other).
    static constexpr size_t kProductReach = 4;
    // Two numbers' sum's multiple: their multiples' greatest common divisor (0: a number not added).
    static uint32_t together(uint32_t a, uint32_t b) { return a == 0 ? b : b == 0 ? a : std::gcd(a, b); }
    // How many times a register holds another's value at a place, where the instruction that made
    // it multiplied that very value: a product of one instruction (Decoded::by) of the other
    // register, which holds the same value since (the same run of code, within kProductReach);
    // 0 for none.
    uint32_t timesOf(size_t place, const State& state, int reg, int of) {
        const uint32_t made = state.madeAt[size_t(reg)];
        if (made == 0 || (made & (kCallers | kLowHalf)) != 0) return 0;
        const size_t product = made - 1;
        const uint16_t mnemonic = at(product).mnemonic;
        if (mnemonic != ZYDIS_MNEMONIC_LEA && mnemonic != ZYDIS_MNEMONIC_IMUL && mnemonic != ZYDIS_MNEMONIC_SHL) return 0;
        const Decoded& by = decoded(product);
        if (by.by <= 1 || by.source != of || by.to == of || product >= place || place - product > kProductReach) return 0;
        for (size_t p = place; p > product; --p) {
            if (!flow_->follows(p) || flow_->landed(p)) return 0;
            if (p - 1 > product && (at(p - 1).flow != Flow::kOther || at(p - 1).writes(of))) return 0;
        }
        return by.by;
    }
    // What the value an instruction writes to a register (`to`; kNoRegister for none known) is a
    // multiple of, by the multiples of what it reads: a product by a number the instruction holds
    // (lea (%r,%r,S) by 1 + S, lea (,%r,S) by S, imul $N by N, shl $K by 2 to the K) of its
    // register's multiple; a sum (lea, add of registers or a number) by its terms' greatest common
    // divisor, but a register added to or taken off a product of its own value, by one more or
    // less of it (GCC's 56 as lea (,%rdi,8), %rax; sub %rdi, %rax; 11 as lea (%rdi,%rdi,4), %rax;
    // lea (%rdi,%rax,2), %rax), where the places that made them say it is the very value
    // multiplied (timesOf). 1 for any other (a copy keeps its value's).
    uint32_t multipleMade(size_t place, const State& state, int& to) {
        const Instruction& i = at(place);
        const Operation& op = i.operation;
        to = op.to;
        auto relocated = [&](const Field& field) { return code_.relocationAt(sectionOf(place), i, field) != nullptr; };
        auto number = [](int64_t n) { return uint32_t(std::min<int64_t>(n < 0 ? -n : n, kLargestStride)); };
        const bool lea = i.mnemonic == ZYDIS_MNEMONIC_LEA;
        switch (op.kind) {
            // (A number added to a multiple, not a symbol's address.)
            case Operation::kAdd:
                return op.from >= 0 && op.from < kRegisters && multipleOf(state, op.from) > 1 && !relocated(i.displacement) &&
                               !relocated(i.immediate)
                           ? together(multipleOf(state, op.from), number(op.amount))
                           : 1;
            case Operation::kSubtract:
                return multipleOf(state, op.to) > 1 && !relocated(i.immediate)
                           ? together(multipleOf(state, op.to), number(op.amount))
                           : 1;
            case Operation::kDifference:
                if (const uint32_t times = timesOf(place, state, op.to, op.from); times > 1)
                    return product(times - 1, multipleOf(state, op.from));
                return std::gcd(multipleOf(state, op.to), multipleOf(state, op.from));
            case Operation::kOffset:
                if (!lea && i.mnemonic != ZYDIS_MNEMONIC_ADD) return 1;  // inc, dec, or, xor
                break;
            case Operation::kNumber:
                if (i.mnemonic != ZYDIS_MNEMONIC_IMUL) return 1;
                break;
            case Operation::kNone:
                if (i.mnemonic != ZYDIS_MNEMONIC_SHL) return 1;
                break;
            default:
                return 1;
        }
        const Decoded* made = op.kind == Operation::kOffset && !lea ? nullptr : &decoded(place);
        if (made != nullptr && made->by > 1) {
            to = made->to;
            return product(made->by, multipleOf(state, made->source));
        }
        if (op.kind != Operation::kOffset || (lea && relocated(i.displacement))) return 1;
        // A sum: base and index (lea), or two registers added (add).
        const int base = op.from >= 0 && op.from < kRegisters && op.from != kStackPointer ? op.from : kNoRegister;
        const int index = op.index >= 0 ? op.index : made != nullptr ? made->index : kNoRegister;
        const uint32_t scale = op.index >= 0 ? 1 : made != nullptr ? made->scale : 0;
        if (base == kNoRegister || index == kNoRegister || index == kStackPointer) return 1;
        uint32_t multiple = 0;
        if (const uint32_t times = timesOf(place, state, index, base); times > 1)
            multiple = product(1 + uint64_t(scale) * times, multipleOf(state, base));
        else if (const uint32_t timesBase = scale == 1 ? timesOf(place, state, base, index) : 0; timesBase > 1)
            multiple = product(timesBase + 1, multipleOf(state, index));
        else
            multiple = together(multipleOf(state, base), product(scale, multipleOf(state, index)));
        return lea ? together(multiple, number(i.displacementValue)) : multiple;
    }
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
    const Decoded& decoded(size_t place) {
        Decoded& known = decoded_[place];
        if (known.done) return known;
        known.done = true;
        ZydisDecodedInstruction d;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        if (!code_.decodeFull(sectionOf(place), at(place), d, operands)) return known;
        auto full = [](ZydisRegister reg) {
            return reg >= ZYDIS_REGISTER_RAX && reg <= ZYDIS_REGISTER_R15 ? int8_t(reg - ZYDIS_REGISTER_RAX) : kNoRegister;
        };
        for (size_t k = 0; k < d.operand_count_visible; ++k)
            if (operands[k].type == ZYDIS_OPERAND_TYPE_MEMORY && d.address_width == 64) {
                known.index = full(operands[k].mem.index);
                known.scale = uint8_t(operands[k].mem.scale);
            }
        const ZydisDecodedOperand& to = operands[0];
        const ZydisDecodedOperand& last = operands[d.operand_count_visible > 0 ? d.operand_count_visible - 1 : 0];
        if (d.operand_count_visible == 2 && to.type == ZYDIS_OPERAND_TYPE_REGISTER && last.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            known.first = full(to.reg.value);
            known.second = full(last.reg.value);
        }
        // (A relocated field makes an address, not a number.)
        const Instruction& i = at(place);
        if (d.operand_count_visible < 2 || to.type != ZYDIS_OPERAND_TYPE_REGISTER || full(to.reg.value) == kNoRegister ||
            code_.relocationAt(sectionOf(place), i, i.displacement) != nullptr ||
            code_.relocationAt(sectionOf(place), i, i.immediate) != nullptr)
            return known;
        int64_t by = 1;
        int8_t source = kNoRegister;
        if (d.mnemonic == ZYDIS_MNEMONIC_LEA && d.address_width == 64 && last.mem.disp.value == 0 &&
            last.mem.index != ZYDIS_REGISTER_NONE && (last.mem.base == last.mem.index || last.mem.base == ZYDIS_REGISTER_NONE)) {
            by = last.mem.base == last.mem.index ? 1 + last.mem.scale : last.mem.scale;
            source = full(last.mem.index);
        } else if (d.mnemonic == ZYDIS_MNEMONIC_IMUL && last.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
                   d.operand_count_visible == 3 && operands[1].type == ZYDIS_OPERAND_TYPE_REGISTER) {
            by = last.imm.value.s < 0 ? -last.imm.value.s : last.imm.value.s;
            source = full(operands[1].reg.value);
        } else if (d.mnemonic == ZYDIS_MNEMONIC_SHL && last.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
            by = (last.imm.value.u & 63) < 32 ? int64_t(1) << (last.imm.value.u & 63) : 1;
            source = full(to.reg.value);
        }
        if (source != kNoRegister && by > 1 && by <= int64_t(kLargestStride)) {
            known.by = uint32_t(by);
            known.source = source;
            known.to = full(to.reg.value);
        }
        return known;
    }
    // The point a relocation of an instruction's field names; kNoNode where its symbol lies in no
    // section.
    Node relocatedPoint(const Relocation& relocation, const Instruction& i) {
        const Symbol& symbol = object_.symbols[relocation.symbol];
        return symbol.inSection() ? graph_.point(relocation.symbol, symbol.section, int64_t(code_.landing(relocation, &i)), true)
                                  : AddressGraph::kNoNode;
    }
    Value readValue(Node node, int64_t displacement, uint32_t stride, size_t place) {
        const AddressGraph::Read read = graph_.read(node, displacement, stride);
        Value value = read.other ? Value::other() : Value{};
        if (read.node != AddressGraph::kNoNode) value = with(value, intern(read.node, place));
        return value;
    }

    // ---- The frame ----

    // What `bytes` at a slot hold: a slot kept there, written whole; else what the slots it
    // overlaps hold, changed; the slots let go where it lies over them.
    Value slotValue(const State& state, const FrameSlot& at, int64_t bytes = 8) {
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
        if (overlapped) return join(transformed(parts), forgottenOver(state, at.epoch, at.offset - 7, at.offset + 7));
        if (!state.overForgotten(at)) return Value::other();
        return forgottenOver(state, at.epoch, at.offset - 7, at.offset + 7);
    }
    // What the slots let go over [low, high] of an epoch may hold: any of their addresses.
    Value forgottenOver(const State& state, uint32_t epoch, int64_t low, int64_t high) {
        Value value{};
        for (size_t k = 0; k < state.forgottenCount; ++k)
            if (state.forgotten[k].over(epoch, low, high)) value = join(value, state.forgotten[k].value);
        value.flags |= Value::kOther;
        return value;
    }
    // The addresses a value may be, and anything else.
    static Value addressesOf(const Value& value) {
        Value addresses = value;
        addresses.entries = 0;
        addresses.derived = uint16_t(value.derived | value.entries);
        addresses.flags |= Value::kOther;
        return addresses;
    }
    // The lowest offset of a slot an index from a local array's start may reach: up to where
    // another array starts (the next start above it, taken as the end of this one), else up to the
    // return address.
    int64_t arrayEnd(const FrameSlot& start) const {
        auto above = std::lower_bound(starts_.begin(), starts_.end(), start, [](const FrameSlot& a, const FrameSlot& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
        });
        return above != starts_.begin() && (above - 1)->epoch == start.epoch ? (above - 1)->offset + 8 : 8;
    }
    // The highest offset of a slot a pointer to a local object may reach below it: up to where the
    // next local object below starts, else the frame's bottom.
    int64_t objectBelow(const FrameSlot& at) const {
        auto below = std::upper_bound(starts_.begin(), starts_.end(), at, [](const FrameSlot& a, const FrameSlot& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
        });
        return below != starts_.end() && below->epoch == at.epoch ? below->offset - 8 : kHighest;
    }
    static bool within(uint32_t epoch, int64_t low, int64_t high, const Slot& slot) {
        return (epoch == FramePlace::kAnyEpoch || slot.epoch == epoch) && slot.offset >= low && slot.offset <= high;
    }
    // What any slot of [low, high] of an epoch may hold: any address a slot there holds.
    Value region(const State& state, uint32_t epoch, int64_t low, int64_t high) {
        Value read = Value::other();
        for (size_t k = 0; k < state.slotCount; ++k)
            if (within(epoch, low, high, state.slots[k])) read = join(read, addressesOf(state.slots[k].value));
        read = join(read, addressesOf(forgottenOver(state, epoch, low, high)));
        return read;
    }
    // What an index from a local array's start (or a repeated string instruction from there) may
    // read; `below` it too, what any slot from its end down to the frame's lowest may.
    Value reached(const State& state, const FrameSlot& start, bool below = false) {
        return region(state, start.epoch, arrayEnd(start), below ? kHighest : start.offset);
    }
    // Whether a memory operand's FramePlace::indexed lies below it too.
    static bool lowered(const FramePlace& frame, size_t k) { return (frame.lowered >> k & 1) != 0; }
    // What a copy of the stack pointer whose offset is not known may read: anything of its epoch.
    Value everywhere(const State& state, uint32_t epoch) { return region(state, epoch, kLowest, kHighest); }
    // The callee-saved registers whose saved values (no local object's) `bytes` at a slot lie over.
    static uint16_t savedUnder(const State& state, const FrameSlot& at, int64_t bytes) {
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
    void callWrites(State& state, size_t place, const FrameSlot& at, int64_t bytes, const Value& value, bool surely) {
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
            write(state, slot, part, surely ? value : join(slotValue(state, slot, part), value));
        }
    }
    // A value stored over [low, high] of an epoch: any slot there may hold it since, those kept (but
    // a callee-saved register's, which no local object reaches over its guard) and those let go
    // alike.
    void spreadOver(State& state, uint32_t epoch, int64_t low, int64_t high, const Value& value) {
        // (A number changes a bool there: the bytes of any slot of [low, high].)
        letGoBools(state, epoch, low - 8, high);
        if (value.plain()) return;
        const Value addresses = addressesOf(value);
        for (size_t k = 0; k < state.slotCount; ++k) {
            Slot& slot = state.slots[k];
            if (within(epoch, low, high, slot) && (slot.value.entries & calleeSavedBits()) == 0)
                slot.value = join(slot.value, addresses);
        }
        summarize(state, addresses, epoch == FramePlace::kAnyEpoch ? FrameSlot::kUnknown : epoch, low, high);
    }
    void spread(State& state, const FrameSlot& start, const Value& value, bool below = false) {
        spreadOver(state, start.epoch, arrayEnd(start), below ? kHighest : start.offset, value);
    }
    // What any slot whose address escaped may hold.
    Value escaped(const State& state) {
        Value read = Value::other();
        for (const Escape& escape : frame_->escapes)
            read = join(read, escape.whole ? everywhere(state, escape.epoch) : reached(state, FrameSlot{escape.epoch, escape.offset}));
        return read;
    }
    // An escaped place's reach: its local object, or its whole epoch.
    void spreadEscaped(State& state, const Value& value) {
        for (const Escape& escape : frame_->escapes) {
            if (escape.whole)
                spreadOver(state, escape.epoch, kLowest, kHighest, value);
            else
                spread(state, FrameSlot{escape.epoch, escape.offset}, value);
        }
    }

    // ---- Addresses of the frame kept in memory ----

    // How an escaped place is kept (kept_): where a callee may give it back (or write through it);
    // in memory a load may read it back from too; and moved there first, at an offset not known.
    static constexpr uint8_t kKeptReachable = 1, kKeptInMemory = 2, kKeptMoved = 4;
    // A call given escaped places' addresses that keeps them (by its callee's summary; one not
    // walked yet keeps all, moved): each kept so.
    void noteKept(size_t place) {
        const Instruction& i = this->at(place);
        if (!callsOut(place)) return;
        const FramePlace& at = frame_->places[place];
        uint8_t given = 0;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
            if (at.arguments[k].known() || at.argumentEpochs[k] != FrameSlot::kUnknown) given = uint8_t(given | 1u << k);
        if (given == 0) return;
        const size_t callee = calleeOf(destination(i));
        if (callee == kNone) return;  // (outside the object or through a pointer: its result alone)
        const Effects& summary = summaries_[callee];
        const uint8_t keeps = summary.walked ? summary.keeps : given;
        const uint8_t moved = summary.walked ? summary.keepsMoved : given;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
            if ((given & keeps) >> k & 1) {
                Escape escaped;
                escaped.whole = !at.arguments[k].known();
                escaped.epoch = escaped.whole ? at.argumentEpochs[k] : at.arguments[k].epoch;
                escaped.offset = escaped.whole ? 0 : at.arguments[k].offset;
                const auto found = std::find(frame_->escapes.begin(), frame_->escapes.end(), escaped);
                if (found != frame_->escapes.end())
                    kept_[size_t(found - frame_->escapes.begin())] |=
                        uint8_t(kKeptReachable | kKeptInMemory | ((moved >> k & 1) != 0 ? kKeptMoved : 0));
            }
        }
    }
    // The address of the frame a value's frame names (1 + its index; 0, any escaped slot, past
    // kFrameAddresses): a slot exactly, or the addresses the function keeps moved by `at` bytes.
    uint16_t frameAddress(uint32_t epoch, int64_t at) {
        for (size_t k = 0; k < frameAddresses_.size(); ++k)
            if (frameAddresses_[k].epoch == epoch && frameAddresses_[k].at == at) return uint16_t(k + 1);
        if (frameAddresses_.size() == kFrameAddresses) return 0;
        frameAddresses_.push_back({epoch, at});
        return uint16_t(frameAddresses_.size());
    }
    uint16_t keptMove(int64_t delta) { return frameAddress(FrameAddress::kKept, delta); }
    // A value's frame address moved by `delta` bytes.
    uint16_t movedAddress(uint16_t frame, int64_t delta) {
        const FrameAddress address = frameAddresses_[frame - 1u];
        return address.kept() ? keptMove(address.at + delta) : frameAddress(address.epoch, address.at - delta);
    }
    // What a load from memory or a callee may give back of the kept addresses: any of them as kept
    // (`exact`: as loaded), else any escaped slot; or anything else.
    Value keptValue(bool exact) {
        Value value = Value::other();
        value.flags |= Value::kFrame;
        value.frame = exact ? keptMove(0) : uint16_t(0);
        return value;
    }
    // What `bytes` at `at` past a frame address reach (0 bytes: at offsets not known): the slot there
    // (by `slot`), or anywhere in the local object where that lies outside it or a kept place was
    // kept moved (by `object`, with [low, high] of an epoch; the whole epoch of a place not known).
    // Of the kept addresses, each kept place's.
    template <typename Slot, typename Object>
    void frameReach(uint16_t frame, int64_t at, int64_t bytes, Slot slot, Object object) {
        const FrameAddress address = frameAddresses_[frame - 1u];
        if (!address.kept()) {
            const FrameSlot there{address.epoch, address.at - at};
            if (bytes <= 0) return object(there.epoch, arrayEnd(there), objectBelow(there));
            return slot(there);
        }
        for (size_t e = 0; e < kept_.size(); ++e) {
            const Escape& escape = frame_->escapes[e];
            if (kept_[e] == 0) continue;
            if (escape.whole) {
                object(escape.epoch, kLowest, kHighest);
                continue;
            }
            const FrameSlot start{escape.epoch, escape.offset};
            const FrameSlot there{escape.epoch, escape.offset - address.at - at};
            const int64_t low = escapeEnds_[e];
            if ((kept_[e] & kKeptMoved) != 0 || bytes <= 0 || there.offset - bytes + 1 < low || there.offset > objectBelow(start))
                object(escape.epoch, low, start.offset);
            else
                slot(there);
        }
    }
    // What a load through a frame address reads `at` bytes past it, `bytes` of it.
    Value frameRead(const State& state, uint16_t frame, int64_t at, int64_t bytes) {
        Value read = Value::other();
        frameReach(
            frame, at, bytes, [&](const FrameSlot& slot) { read = join(read, slotValue(state, slot, bytes)); },
            [&](uint32_t epoch, int64_t low, int64_t high) { read = join(read, region(state, epoch, low, high)); });
        return read;
    }
    // A value written through a frame address `at` bytes past it, `bytes` of it (0: at offsets not
    // known): each slot there may hold it since (but a callee-saved register's saved slot, no local
    // object's).
    void frameWrite(State& state, uint16_t frame, int64_t at, int64_t bytes, const Value& value) {
        if (frame == 0) return spreadEscaped(state, value);
        frameReach(
            frame, at, bytes,
            [&](const FrameSlot& slot) {
                if (savedUnder(state, slot, bytes) == 0) write(state, slot, bytes, join(slotValue(state, slot, bytes), value));
            },
            [&](uint32_t epoch, int64_t low, int64_t high) { spreadOver(state, epoch, low, high, value); });
    }
    // Whether the function, as walked, keeps in memory an address of its frame the stack pointer's
    // walk lost (a callee gave it back), stores it away or gives it to a callee of the object that
    // keeps it; and if so, each place it may be kept so, which it was not: the escaped place it lies
    // in (at an offset not known, but at its start); of a kept address given back, each kept place
    // (moved, where it was moved). (One the walk holds as any escaped slot, read through an index
    // or joined from several, is not followed.)
    bool keepsLost() {
        if (frame_->escapes.empty()) return false;
        std::vector<uint8_t> keeping(kept_.size(), 0);
        for (size_t place = 0; place < flow_->size(); ++place) {
            const State& state = stateAt(place);
            const Instruction& i = at(place);
            const FramePlace& frame = frame_->places[place];
            const Access& named = i.accesses[0];
            auto lost = [&](int reg) {
                const Value& value = state.registers[size_t(reg)];
                if ((value.flags & Value::kFrame) == 0 || value.frame == 0) return;
                const FrameAddress& address = frameAddresses_[value.frame - 1u];
                for (size_t e = 0; e < kept_.size(); ++e) {
                    const Escape& escape = frame_->escapes[e];
                    if (address.kept() && kept_[e] != 0)
                        keeping[e] |= uint8_t(kKeptInMemory | (address.at != 0 ? kKeptMoved : 0));
                    else if (!address.kept() && escape.epoch == address.epoch &&
                             (escape.whole || (address.at <= escape.offset && address.at >= escapeEnds_[e])))
                        keeping[e] |= uint8_t(kKeptReachable | kKeptInMemory | (address.at != escape.offset ? kKeptMoved : 0));
                }
            };
            const int from = i.operation.kind == Operation::kStore ? i.operation.from : kNoRegister;
            if (from >= 0 && from < kRegisters && named.present() && !frame.accesses[0].known() && !frame.indexed[0].known() &&
                !named.has(Access::kSegmented) && !frame.storesCopy)
                lost(from);
            if (!callsOut(place)) continue;
            const size_t callee = calleeOf(destination(i));
            if (callee == kNone) continue;
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
                if (!frame.arguments[k].known() && frame.argumentEpochs[k] == FrameSlot::kUnknown &&
                    (!summaries_[callee].walked || (summaries_[callee].keeps >> k & 1) != 0))
                    lost(kArgumentRegisters[k]);
        }
        bool changed = false;
        for (size_t e = 0; e < kept_.size(); ++e) {
            changed = changed || (keeping[e] & ~kept_[e]) != 0;
            kept_[e] |= keeping[e];
        }
        keptReachable_ = keptReachable_ || changed;
        keptInMemory_ = keptInMemory_ || changed;
        return changed;
    }
    // Whether a slot lies in a local object whose address escapes (from its start up).
    bool inEscapedObject(const FrameSlot& slot) const {
        for (size_t e = 0; e < frame_->escapes.size(); ++e) {
            const Escape& escape = frame_->escapes[e];
            if ((escape.epoch == slot.epoch || escape.epoch == FramePlace::kAnyEpoch) &&
                (escape.whole || (slot.offset <= escape.offset && slot.offset >= escapeEnds_[e])))
                return true;
        }
        return false;
    }
    // The bools kept in slots whose bytes meet those of the offsets over `above` up to `to` of an
    // epoch, let go: written over.
    static void letGoBools(State& state, uint32_t epoch, int64_t above, int64_t to) {
        size_t kept = 0;
        for (size_t b = 0; b < state.boolCount; ++b)
            if (!state.bools[b].under(epoch, above, to)) state.bools[kept++] = state.bools[b];
        state.boolCount = uint8_t(kept);
    }
    static bool keepsSlotBools(const State& state) {
        return std::any_of(state.bools.begin(), state.bools.begin() + state.boolCount, [](const Bool& b) { return b.inSlot(); });
    }

    // `bytes` written at a slot: a slot of the same place and size replaced, the others they
    // overlap holding what they held and what was written, changed (a half of an address is one
    // still); the value kept where it is of interest (or hides what is kept or was let go).
    void write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
        if (!at.known()) return;
        letGoBools(state, at.epoch, at.offset - bytes, at.offset);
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
        if (!stored.plain() || over || state.overForgotten(at)) keep(state, {at.epoch, at.offset, uint8_t(bytes), stored});
    }
    // A slot kept; where all are taken, the oldest that can be let go without changing a judgement
    // (one holding no address nor a callee-saved register's value at entry), else the new one when
    // it is such a one, else the oldest that holds no callee-saved register's value (whose loss
    // would make a return look as if it gave back another), else the oldest: one holding an address
    // is let go into the state's summary of such slots, which a load of any slot near them may
    // read, so that no store through it passes unseen.
    void keep(State& state, const Slot& slot) {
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
                summarize(state, lost.value, lost.epoch, lost.offset, lost.offset);
            }
            std::copy(state.slots.begin() + long(gone) + 1, state.slots.begin() + state.slotCount,
                      state.slots.begin() + long(gone));
            --state.slotCount;
        }
        state.slots[state.slotCount++] = slot;
    }
    // Neither an address nor a callee-saved register's value at entry.
    static bool forgettable(const Value& value) {
        return value.count == 0 && (value.entries & calleeSavedBits()) == 0;
    }
    // Slots of [low, high] of an epoch that held a value, let go: added to the state's summary;
    // whether it changed.
    bool summarize(State& state, const Value& value, uint32_t epoch, int64_t low, int64_t high) {
        if (value == Value{}) return false;
        // Into a range of its epoch it overlaps; a new one; else one of its
        // epoch, or the last, grown over it.
        size_t into = state.forgottenCount;
        for (size_t k = 0; k < state.forgottenCount && into == state.forgottenCount; ++k) {
            const Forgotten& range = state.forgotten[k];
            if (range.epoch == epoch && range.low <= high && range.high >= low) into = k;
        }
        if (into == state.forgottenCount && state.forgottenCount < kForgottenRanges) {
            state.forgotten[state.forgottenCount++] = Forgotten{value, epoch, low, high};
            return true;
        }
        if (into == state.forgottenCount) {
            into = state.forgottenCount - 1;
            for (size_t k = 0; k < state.forgottenCount; ++k)
                if (state.forgotten[k].epoch == epoch) into = k;
        }
        Forgotten& range = state.forgotten[into];
        const Value both = join(range.value, value);
        const uint32_t bothEpoch = range.epoch == epoch ? epoch : FrameSlot::kUnknown;
        const int64_t bothLow = std::min(range.low, low), bothHigh = std::max(range.high, high);
        if (both == range.value && bothEpoch == range.epoch && bothLow == range.low && bothHigh == range.high) return false;
        range = Forgotten{both, bothEpoch, bothLow, bothHigh};
        return true;
    }

    // ---- The walk ----

    // What an instruction the walk does not follow reads: its registers' values and its memory's.
    Value inputs(size_t place, const State& state) {
        const Instruction& i = at(place);
        Value read{};
        for (int r = 0; r < kRegisters; ++r)
            if ((i.read >> r & 1) != 0 && r != kStackPointer) read = join(read, state.registers[size_t(r)]);
        const Access& named = i.accesses[0];
        if (named.present() && named.has(Access::kRead)) read = join(read, load(place, state, 0));
        return read;
    }

    // What an instruction writes to its memory operand, where it writes one: a store's register or
    // address, a pop's or a string instruction's value, else what it makes of what it reads.
    Value storedValue(size_t place, const State& state) {
        const Instruction& i = at(place);
        const Operation& op = i.operation;
        uint32_t id = 0;
        switch (op.kind) {
            case Operation::kStore:
                if (op.from >= 0) return held(state, op.from);
                return taken(place, true, id) ? single(id) : Value::other();
            case Operation::kExchange:
                return held(state, op.to);
            case Operation::kPop:
                return op.amount == 8 ? slotValue(state, frame_->places[place].moved) : Value::other();
            default:
                break;
        }
        if (i.stringStore()) {
            const bool filling = i.mnemonic == ZYDIS_MNEMONIC_STOSB || i.mnemonic == ZYDIS_MNEMONIC_STOSW ||
                                 i.mnemonic == ZYDIS_MNEMONIC_STOSD || i.mnemonic == ZYDIS_MNEMONIC_STOSQ;
            const Value value = filling ? held(state, 0) : i.accesses[1].present() ? load(place, state, 1) : Value::other();
            return i.accesses[0].bytes == 8 ? value : transformed(value);
        }
        if (op.kind == Operation::kNumber) return numberOf(place, state);
        return transformed(inputs(place, state));
    }
    // What a rule of kNumberRules makes: a number; of an address an instruction changed first, where
    // the rule holds for an address as it is only, a changed address still.
    Value numberOf(size_t place, const State& state) {
        const Value read = inputs(place, state);
        const NumberRule& rule = kNumberRules[at(place).operation.amount];
        if (rule.plainOnly && (read.flags & Value::kTransformed) != 0) return transformed(read);
        // A page's number: of its addresses, which shifted back up it is again (a hash of one, or
        // a page's number multiplied, is one: what correct code does with a page's number).
        if (rule.form == NumberRule::kShiftBy && read.count > 0) {
            Value page = transformed(read);
            page.flags |= Value::kShifted;
            return page;
        }
        if (rule.form == NumberRule::kMultiplyBy && (read.flags & Value::kShifted) != 0) {
            Value back = transformed(read);
            back.flags = uint8_t(back.flags & ~Value::kShifted);
            return back;
        }
        return Value::other();
    }
    // A value less another (kNumberRules' kBetween): each address of the first that lies in what
    // the second points into (its objects, made from its caller's registers) gives the distance
    // between two places, a number; the rest stays near what it was (an address less a number, or
    // less another object's address), with the second's addresses negated: a number less an
    // address is its negation, which taken off again is the address (there and back). (Less
    // addresses negated, they are added: no distance.)
    Value difference(const Value& to, const Value& from) {
        const bool distances = negatedAddresses(to) == negatedAddresses(from);
        const uint16_t theirs = distances ? uint16_t(from.entries | from.derived) : 0;
        Value near{};
        near.flags = to.flags;
        near.derived = uint16_t((to.entries | to.derived) & ~theirs);
        bool some = ((to.entries | to.derived) & theirs) != 0;
        for (size_t k = 0; k < to.count; ++k) {
            const Node mine = graph_.loosened(refs_[to.refs[k]].node);
            bool found = false;
            for (size_t j = 0; j < from.count && distances && !found; ++j)
                found = graph_.loosened(refs_[from.refs[j]].node) == mine;
            if (found)
                some = true;
            else
                near = with(near, withNode(to.refs[k], mine));
        }
        if (some && near.derived == 0 && near.count == 0) return Value::other();
        Value less = from;
        less.entries = less.derived = 0;
        less.flags = uint8_t(less.flags ^ Value::kNegated);
        return join(near, less.count > 0 ? loosened(less) : Value{});
    }
    static Value held(const State& state, int reg) {
        return reg >= 0 && reg < kRegisters && reg != kStackPointer ? state.registers[size_t(reg)] : Value::other();
    }

    void step(size_t place, State& state) {
        if (!state.begun) state = entry_;
        const Instruction& i = at(place);
        if (!i.valid()) return;
        const FramePlace& frame = frame_->places[place];
        const Operation& op = i.operation;
        uint16_t assigned = 0;
        // What the value it writes to a register is a multiple of, by what it reads.
        int multipleTo = kNoRegister;
        const uint32_t multiple = multipleMade(place, state, multipleTo);
        auto assign = [&](int reg, const Value& value) {
            if (reg < 0 || reg >= kRegisters || reg == kStackPointer) return;
            state.registers[size_t(reg)] = value;
            if (reg == multipleTo && multiple > 1)
                state.registers[size_t(reg)].multiple = uint16_t(multiple <= UINT16_MAX ? multiple : 0);
            state.madeAt[size_t(reg)] = uint32_t(place + 1);
            assigned = uint16_t(assigned | 1u << reg);
            const int saved = calleeSaved(reg);
            if (saved >= 0) state.setAt[size_t(saved)] = uint32_t(place + 1);
            dropChoice(state, reg);
        };
        const Access& named = i.accesses[0];
        const bool namedMemory = named.present() && !named.has(Access::kHidden);
        const bool memoryWritten = named.present() && named.has(Access::kWritten) && !named.has(Access::kKept);
        // What it writes to memory, before it changes the registers.
        const Value stored = memoryWritten ? storedValue(place, state) : Value{};
        // The condition a conditional move or a bool made here reads, before it changes the registers.
        const uint8_t boolMade = boolBytes(place, state);
        const Tested tested = op.kind == Operation::kCopyIf || op.kind == Operation::kLoadIf ? conditionAt(place, state)
                              : boolMade > 0 ? conditionAt(place, state, boolReading(i))
                                          : Tested{};
        const Bool widened = zeroExtended(place, state);
        uint32_t id = 0;
        switch (op.kind) {
            case Operation::kCopy:
                assign(op.to, held(state, op.from));
                // A copy names its value as the original does.
                state.madeAt[size_t(op.to)] = state.madeAt[size_t(op.from)];
                break;
            case Operation::kCopyIf:
                keepApart(state, op.to, tested, held(state, op.to), held(state, op.from), assign);
                break;
            case Operation::kLoad:
                assign(op.to, load(place, state));
                break;
            case Operation::kLoadIf:
                keepApart(state, op.to, tested, held(state, op.to), load(place, state), assign);
                break;
            case Operation::kConstant:
                assign(op.to, taken(place, true, id) ? single(id) : Value::other());
                break;
            case Operation::kAdd:
                if (op.from == kInstructionPointer)
                    assign(op.to, taken(place, true, id) ? single(id) : Value::other());
                else if (const Node symbol = takenNode(place); symbol != AddressGraph::kNoNode)  // sym(%reg), add $sym
                    assign(op.to, withSymbol(place, held(state, op.from), multipleOf(state, op.from), symbol));
                else
                    assign(op.to, moved(held(state, op.from), op.amount));
                break;
            case Operation::kSubtract:
                // Of a symbol's address (the immediate relocated): a distance from it.
                assign(op.to, taken(place, true, id) ? difference(bounded(state, op.to), single(id))
                                                     : moved(held(state, op.to), -int64_t(op.amount)));
                break;
            case Operation::kAnd:  // realigned, or bits taken off: within reach of the address still
                assign(op.to, loosened(held(state, op.to)));
                break;
            case Operation::kOffset:
                assign(op.to, offset(place, state));
                break;
            case Operation::kAddMemory:
                // (The number loaded not known: the register's addresses loosened.)
                assign(op.to, sum(held(state, op.to), multipleOf(state, op.to), load(place, state), 1));
                break;
            case Operation::kNegate:
                assign(op.to, negated(bounded(state, op.to)));
                break;
            case Operation::kDifference:
                assign(op.to, op.to == op.from ? Value::other() : difference(bounded(state, op.to), bounded(state, op.from)));
                break;
            case Operation::kNumber:
                assign(op.to, numberOf(place, state));
                break;
            case Operation::kExchange:
                if (op.from >= 0) {
                    const Value to = held(state, op.to), from = held(state, op.from);
                    const uint32_t toMade = state.madeAt[size_t(op.to)], fromMade = state.madeAt[size_t(op.from)];
                    assign(op.to, from);
                    assign(op.from, to);
                    // Each names its value as the other did.
                    state.madeAt[size_t(op.to)] = fromMade;
                    state.madeAt[size_t(op.from)] = toMade;
                } else {
                    assign(op.to, load(place, state));
                }
                break;
            case Operation::kPush: {
                const Value pushed = op.from >= 0  ? held(state, op.from)
                                     : namedMemory ? load(place, state)
                                     : taken(place, true, id) ? single(id)
                                                              : Value::other();
                write(state, frame.moved, op.amount, op.amount == 8 ? pushed : transformed(pushed));
                break;
            }
            case Operation::kPop:
                if (op.to >= 0) assign(op.to, op.amount == 8 ? slotValue(state, frame.moved) : Value::other());
                break;
            case Operation::kLeave:
                assign(kFramePointer, slotValue(state, frame.moved));
                break;
            case Operation::kEnter:
                write(state, frame.moved, 8, held(state, kFramePointer));
                assign(kFramePointer, Value::other());
                break;
            default:
                break;
        }
        // An address in the frame: a copy of the stack pointer, or an address taken from one (the
        // slot it is, where known; a register added to it too, anywhere in its local array: any
        // escaped slot where a callee gives it back).
        if (op.to >= 0 && op.to < kRegisters && op.to != kStackPointer &&
            (frame.taken.known() || ((op.kind == Operation::kCopy || op.kind == Operation::kAdd ||
                                      op.kind == Operation::kOffset) && op.from == kStackPointer))) {
            Value& copy = state.registers[size_t(op.to)];
            copy.flags |= Value::kFrame | Value::kOther;
            copy.frame = frame.taken.known() && op.kind != Operation::kOffset
                             ? frameAddress(frame.taken.epoch, frame.taken.offset)
                             : uint16_t(0);
        }
        // A number an argument register holds: a call's count of bytes, as the compiler sets it
        // (mov $N; xor of itself).
        const uint16_t changed = uint16_t(assigned | i.written);
        state.numbersKnown = uint16_t(state.numbersKnown & ~changed);
        if ((does_[place] & kSetsNumber) != 0 && changed == i.written) {
            int64_t number = 0;
            const bool known = i.mnemonic == ZYDIS_MNEMONIC_MOV
                                   ? !named.present() && !i.immediate.empty() &&
                                         code_.relocationAt(sectionOf(place), i, i.immediate) == nullptr &&
                                         readImmediate(place, number) && number >= 0 && number <= kCountedBytes
                                   : i.read == 0;
            for (size_t k = 0; k < kArgumentRegisters.size() && known; ++k)
                if (changed == 1u << kArgumentRegisters[k]) {
                    state.numbersKnown = uint16_t(state.numbersKnown | changed);
                    state.numbers[k] = uint16_t(number);
                }
        }
        // What it writes may be what was loaded through a pointer where it reads memory through a
        // register, or a register that may hold such: as it was loaded where a load of 64 bits from
        // outside the frame gave it, or a copy of one as loaded. (Of a frame slot, a value it is
        // known to hold is not what was loaded: a spilled argument.)
        const uint8_t does = does_[place];
        const bool loads = ((does & kLoads) != 0 && ((does & kReloads) == 0 || (held(state, op.to).flags & Value::kOther) != 0)) ||
                           (state.loaded & i.read) != 0;
        const uint32_t both = changed | uint32_t(changed) << kMovedLoaded;
        const bool asLoaded = (does & kLoadsWhole) != 0 || (op.kind == Operation::kCopy && op.from >= 0 && loadedAsIs(state, op.from));
        state.loaded = (state.loaded & ~both) | (loads ? asLoaded ? changed : both : 0u);
        if (callsOut(place)) call(place, state, assigned);
        // What else it writes, by what it reads.
        if ((i.written & ~assigned) != 0) {
            Value made = op.kind == Operation::kNumber ? numberOf(place, state) : transformed(inputs(place, state));
            // A page's number shifted back up by a page or more: an address again.
            int64_t by = 0;
            if (i.mnemonic == ZYDIS_MNEMONIC_SHL && readImmediate(place, by) &&
                (by & 63) >= 12)
                made.flags = uint8_t(made.flags & ~Value::kShifted);
            for (int r = 0; r < kRegisters; ++r)
                if (i.writes(r) && (assigned >> r & 1) == 0) assign(r, made);
            // One value, one name: of the registers it wrote (a division's two), the first is named
            // by the place, the others by none.
            bool first = true;
            for (size_t r = 0; r < kRegisters && (i.written & (i.written - 1)) != 0; ++r)
                if (state.madeAt[r] == place + 1 && !std::exchange(first, false)) state.madeAt[r] = kMadeOnPaths;
            // A copy of a register's low half: what a condition names it by, as such.
            if (i.mnemonic == ZYDIS_MNEMONIC_MOV && !named.present() && i.immediate.empty() && i.operandSize == 32 &&
                i.read != 0 && (i.read & (i.read - 1)) == 0 && (i.written & (i.written - 1)) == 0) {
                int from = 0, to = 0;
                while ((i.read >> from & 1) == 0) ++from;
                while ((i.written >> to & 1) == 0) ++to;
                state.madeAt[size_t(to)] = state.madeAt[size_t(from)] | kLowHalf;
            }
        }
        // What was said of a value this place made before (a loop's last turn) holds no more.
        if (named_[place] != 0) forgetMade(state, uint32_t(place + 1));
        // A bool made here: in its register, or in the slot it is set into (once the store let go
        // what the slot held).
        const bool madeBool = tested.key != 0 && boolMade > 0;
        if (madeBool && !named.present())
            keepBool(state, Bool{tested.key, tested.of, uint32_t(place + 1), boolMade, uint8_t(wayOf(tested, true))});
        if (widened.key != 0) keepBool(state, widened);
        // (Kept once the store let go what the slot held.)
        Bool moved = spilled(place, state);
        if (madeBool && named.present())
            moved = Bool{tested.key, tested.of, 0, boolMade, uint8_t(wayOf(tested, true)), frame.accesses[0]};
        if (memoryWritten && op.kind == Operation::kStore && op.from >= 0 && op.from < kRegisters &&
            state.registers[size_t(op.from)].frame != 0 && !frame.accesses[0].known() && !frame.indexed[0].known() &&
            !frame.storesCopy)
            mayKeepLost_ = true;
        if (memoryWritten) store(place, state, stored);
        if (moved.key != 0) keepBool(state, moved);
    }
    // An address of a symbol plus a register (sym(%reg), add $sym, %reg) that is a multiple of
    // `multiple`: where the register holds addresses negated, their distance from it; else the
    // symbol strided at the multiple, and the register an offset into it (or the symbol one into
    // the register: loosened).
    Value withSymbol(size_t place, const Value& added, uint32_t multiple, Node symbol) {
        if (negatedAddresses(added)) return difference(single(intern(symbol, place)), negated(added));
        const uint32_t at = intern(graph_.strided(symbol, 0, multiple), place);
        return added.plain() ? single(at) : with(loosened(added), at);
    }
    // What an addition the walk knows only as a sum makes (add of a register, lea with an index,
    // inc, dec, or, xor of a number): the base and the index added whole each moved by the rest,
    // strided where that is a multiple known on every path (a table's entry by its index: lea
    // (%rdx,%rax,8) of an index tripled, add %rsi, %rax of one shifted), loosened else (a number
    // not known: inc, or, xor); an address and another negated, their distance; a symbol's address
    // besides, strided at what its registers are multiples of together, and each register an
    // offset into it.
    Value offset(size_t place, const State& state) {
        const Instruction& i = at(place);
        const Operation& op = i.operation;
        const bool lea = i.mnemonic == ZYDIS_MNEMONIC_LEA;
        const bool based = op.from >= 0 && op.from < kRegisters && op.from != kStackPointer;
        const Value base = held(state, op.from), added = op.index >= 0 ? held(state, op.index) : Value{};
        const Node symbol = takenNode(place);
        // What the index adds a multiple of: added whole, or scaled (lea's, decoded where it
        // matters); a number not known (inc, dec, or, xor).
        uint32_t indexMultiple = 1;
        if (op.index >= 0) {
            indexMultiple = multipleOf(state, op.index);
        } else if (lea && (base.count > 0 || symbol != AddressGraph::kNoNode)) {
            const Decoded& made = decoded(place);
            if (made.index >= 0 && made.index < kRegisters && made.index != kStackPointer)
                indexMultiple = product(made.scale, multipleOf(state, made.index));
        }
        if (symbol != AddressGraph::kNoNode) {
            const uint32_t multiple = based ? std::gcd(multipleOf(state, op.from), indexMultiple) : indexMultiple;
            return with(join(loosened(base), loosened(added)), intern(graph_.strided(symbol, 0, multiple), place));
        }
        // (An address negated added to one the comparisons on the way bound within an object: their
        // distance.)
        if (op.index >= 0 && negatedAddresses(base) != negatedAddresses(added))
            return sum(negatedAddresses(base) ? base : bounded(state, op.from), 1,
                       negatedAddresses(added) ? added : bounded(state, op.index), 1);
        return sum(base, based ? multipleOf(state, op.from) : 1, added, indexMultiple, lea ? i.displacementValue : 0);
    }
    // What an instruction writes to its memory: a frame slot's, a local array's, anything of an
    // epoch, or through a pointer.
    void store(size_t place, State& state, const Value& stored) {
        const Instruction& i = at(place);
        const FramePlace& frame = frame_->places[place];
        const int64_t bytes = i.accesses[0].bytes > 0 ? i.accesses[0].bytes : 8;
        if (frame.accesses[0].known() && !i.repeatedString()) {
            write(state, frame.accesses[0], bytes, stored);
        } else if (frame.accesses[0].known()) {
            spread(state, frame.accesses[0], stored);  // over a local array from its start
        } else if (frame.indexed[0].known()) {
            spread(state, frame.indexed[0], stored, lowered(frame, 0));
        } else if (frame.spread[0] != FrameSlot::kUnknown) {
            spreadOver(state, frame.spread[0], kLowest, kHighest, stored);
        } else if (const Value* through = intoFrame(place, state)) {
            // Into the frame, where the stack pointer's walk does not say: a slot whose address
            // escaped may be where it went (one a callee gave back); through a kept address (one a
            // load gave back), the slot at its offset from each.
            const Access& named = i.accesses[0];
            const bool exact = named.base >= 0 && named.base < kRegisters && through == &state.registers[size_t(named.base)] &&
                               !named.has(Access::kHidden) && !named.has(Access::kIndexed);
            frameWrite(state, exact ? through->frame : uint16_t(0), i.displacementValue, bytes, stored);
        }
    }

    bool readImmediate(size_t place, int64_t& value) const {
        const std::optional<uint64_t> bits = code_.immediateBits(sectionOf(place), at(place));
        if (bits) value = int64_t(*bits);
        return bits.has_value();
    }

    // The address in the frame that the stack pointer's walk does not place a memory operand goes
    // through (a copy of the stack pointer a callee gave back, say): its register's value, null for
    // none.
    const Value* intoFrame(size_t place, const State& state) const {
        const Instruction& i = at(place);
        const Access& named = i.accesses[0];
        if (named.has(Access::kSegmented)) return nullptr;
        for (const int reg : {int(named.base), named.has(Access::kHidden) ? kNoRegister : int(i.addedIndex)})
            if (reg >= 0 && reg < kRegisters && (state.registers[size_t(reg)].flags & Value::kFrame) != 0)
                return &state.registers[size_t(reg)];
        return nullptr;
    }

    // A call or a tail call: what the callee returns and writes, by its summary; the registers it
    // may change changed.
    void call(size_t place, State& state, uint16_t& assigned) {
        const Instruction& i = at(place);
        const FramePlace& frame = frame_->places[place];
        const Destination to = destination(i);
        const size_t callee = calleeOf(to);
        const Outside& outside = this->outside(to);
        // What it returns, and what it may write through each argument.
        Value result = Value::other();
        std::array<Value, kArgumentRegisters.size()> written{};
        // The arguments that are frame addresses, and of those the ones the stack pointer's walk
        // does not place (one a load or a callee gave back), a bit each.
        uint8_t framed = 0, lost = 0;
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
            const bool placed = frame.arguments[k].known() || frame.argumentEpochs[k] != FrameSlot::kUnknown;
            const Value& given = state.registers[size_t(kArgumentRegisters[k])];
            const bool address = (given.flags & Value::kFrame) != 0;
            framed = uint8_t(framed | (placed || address ? 1u << k : 0u));
            lost = uint8_t(lost | (!placed && address ? 1u << k : 0u));
            mayKeepLost_ = mayKeepLost_ || (!placed && given.frame != 0 && callee != kNone);
        }
        if (callee != kNone && summaries_[callee].walked) {
            const Effects& summary = summaries_[callee];
            result = instantiate(summary.returned, state);
            // What it writes through an argument that it loaded from memory may be an address the
            // function keeps there.
            const Value kept = keptReachable_ && summary.writesLoaded != 0 ? keptValue(false) : Value{};
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
                written[k] = instantiate(summary.written[k], state);
                if ((summary.writesLoaded >> k & 1) != 0) written[k] = join(written[k], kept);
            }
            // At an offset from a slot given exactly, within the local object it points into: that
            // slot may hold it since; else anywhere in the object (a write past it is the callee's
            // on a path its caller does not take: a larger object's field, over a saved register's
            // slot too). Given a saved register's slot itself, which no local object holds, the
            // slots the write covers.
            // (Given one a register was added to, anywhere in its local array.)
            std::array<int8_t, kArgumentRegisters.size()> givenSaved;
            givenSaved.fill(-1);
            for (const WrittenAt& at : summary.writtenAt) {
                Value value = instantiate(at.value, state);
                if ((summary.writesLoaded >> at.argument & 1) != 0) value = join(value, kept);
                const FrameSlot& given = frame.arguments[at.argument];
                const uint16_t through = state.registers[size_t(kArgumentRegisters[at.argument])].frame;
                if ((lost >> at.argument & 1) != 0 && through != 0) {
                    frameWrite(state, through, at.offset, at.bytes, value);
                    continue;
                }
                const FrameSlot slot{given.epoch, given.offset - at.offset};
                const bool exact = given.known() && !givenIndexed(frame, at.argument);
                if (exact && givenSaved[at.argument] < 0) givenSaved[at.argument] = savedUnder(state, given, 1) != 0;
                const bool saved = exact && givenSaved[at.argument] > 0;
                if (!exact ||
                    (!saved && (slot.offset - at.bytes + 1 < arrayEnd(given) || slot.offset > objectBelow(given)))) {
                    written[at.argument] = join(written[at.argument], value);
                    continue;
                }
                if (saved || savedUnder(state, slot, at.bytes) == 0) callWrites(state, place, slot, at.bytes, value, false);
            }
        } else if (callee != kNone) {
            // Not walked yet (a cycle of calls): anything it was given, and what it returns or
            // writes, known once it is walked.
            Value given{};
            for (const int reg : kArgumentRegisters) given = join(given, loosened(state.registers[size_t(reg)]));
            result = join(with(Value::other(), intern(graph_.returned(callee), place)), given);
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
                written[k] = join(with(Value::other(), intern(graph_.written(callee, k), place)), given);
        } else if (outside.named) {
            // What it copies from: whatever its arguments point to.
            Value copied = Value::other();
            if (!outside.fills)
                for (const int reg : kArgumentRegisters) {
                    const Value& given = state.registers[size_t(reg)];
                    for (size_t a = 0; a < given.addresses(); ++a)
                        copied = join(copied, readValue(refs_[given.refs[a]].node, 0, 1, place));
                }
            const int writes = outside.writes;
            for (size_t k = 0; k < kArgumentRegisters.size(); ++k)
                if ((writes >> k & 1) != 0) written[k] = copied;
            if (outside.returnsDestination) result = loosened(state.registers[size_t(kArgumentRegisters[0])]);
        }
        // Through a slot given, what a function outside writes of a size known: exactly its bytes
        // (a copy or a fill of a count of bytes it is given, surely; an out-value of its declared
        // type); of a size not known, at least the slot given, where that is a saved register's.
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
            const FrameSlot& given = frame.arguments[k];
            if (!given.known() || written[k] == Value{}) continue;
            const bool counted = int(k) == outside.counted &&
                                 (state.numbersKnown >> kArgumentRegisters[size_t(outside.countIn)] & 1) != 0;
            const int64_t bytes = counted ? state.numbers[size_t(outside.countIn)] : outside.bytes[k];
            if (bytes > 0 && bytes <= kCountedBytes) {
                // (Through a copy a register was added to, from or into: anywhere in its local array.)
                const FrameSlot& source = frame.arguments[1];
                const bool copied = counted && outside.copies && source.known();
                const Value value = !copied            ? written[k]
                                    : givenIndexed(frame, 1) ? reached(state, source)
                                                        : region(state, source.epoch, source.offset - bytes + 1, source.offset);
                if (givenIndexed(frame, k))
                    spread(state, given, value);
                else
                    callWrites(state, place, given, bytes, value, counted && (outside.fills || outside.copies));
            } else if (!counted && savedUnder(state, given, 1) != 0) {
                callWrites(state, place, given, 1, written[k], false);
            }
        }
        // A slot given to it may hold what it writes through the argument: anywhere in the local
        // object it points into, before it too (a part of a larger one: from the local object
        // below); or anywhere in its epoch, where the copy given is not known exactly.
        // (Where it writes numbers alone too, a bool kept there is let go; and in any slot whose
        // address escaped, which it may have been given another way.)
        const bool slotBools = keepsSlotBools(state);
        if (slotBools) spreadEscaped(state, Value::other());
        for (size_t k = 0; k < kArgumentRegisters.size(); ++k) {
            if (written[k].plain() && !slotBools) continue;
            if (frame.arguments[k].known())
                spreadOver(state, frame.arguments[k].epoch, arrayEnd(frame.arguments[k]), objectBelow(frame.arguments[k]),
                           written[k]);
            else if (frame.argumentEpochs[k] != FrameSlot::kUnknown)
                spreadOver(state, frame.argumentEpochs[k], kLowest, kHighest, written[k]);
            else if ((lost >> k & 1) != 0)  // (through a frame address the walk lost)
                frameWrite(state, state.registers[size_t(kArgumentRegisters[k])].frame, 0, 0, written[k]);
        }
        // What it writes through pointers it loaded from memory lands where the function keeps
        // addresses of its frame there: at its offset from each kept address (a callee of the
        // object by its summary; one not walked yet, anywhere in each kept object).
        if (keptReachable_ && callee != kNone) {
            const Effects& summary = summaries_[callee];
            if (summary.walked) {
                for (const WrittenAt& at : summary.writtenLoadedAt)
                    if (!at.value.plain()) frameWrite(state, keptMove(0), at.offset, at.bytes, instantiate(at.value, state));
                if (!summary.written[kThroughLoaded].plain())
                    frameWrite(state, keptMove(0), 0, 0, instantiate(summary.written[kThroughLoaded], state));
            } else {
                frameWrite(state, keptMove(0), 0, 0, with(Value::other(), intern(graph_.written(callee, kThroughLoaded), place)));
            }
        }
        // What a callee returns may be an address of this frame, whether or not its summary names
        // it: where the function keeps one where a callee may give it back, what a callee of the
        // object may have loaded (by its summary; exactly as loaded, the kept address itself); where
        // it keeps one in memory, whatever another returns; given one, what a function outside the
        // object (but the compiler's builtins, which keep nothing) or one through a pointer returns.
        const Effects* summary = callee != kNone && summaries_[callee].walked ? &summaries_[callee] : nullptr;
        const bool givenOutside = callee == kNone && (!outside.named || outside.keeps) && framed != 0;
        // (A callee's result may be what it loaded through a pointer where its summary says so; one
        // not walked yet, or called through a pointer, anything.)
        const bool resultLoaded = summary != nullptr ? summary->returnsLoaded : callee != kNone || !outside.named;
        const bool resultMoved = summary == nullptr || summary->returnsMoved;
        if ((keptReachable_ && callee != kNone && resultLoaded) || (keptInMemory_ && callee == kNone))
            result = join(result, keptValue(!resultMoved && !givenOutside));
        if (givenOutside) result = join(result, keptValue(false));
        const uint16_t changed = uint16_t(clobbered(callee) | 1u << kResultRegister);
        state.loaded = (state.loaded & ~(changed | uint32_t(changed) << kMovedLoaded)) |
                       (resultLoaded ? 1u << kResultRegister : 0u) | (resultLoaded && resultMoved ? 1u << (kResultRegister + kMovedLoaded) : 0u);
        // (The result named by the place; the others by none: one value, one name.)
        for (int r = 0; r < kRegisters; ++r)
            if ((changed >> r & 1) != 0) {
                state.registers[size_t(r)] = r == kResultRegister ? result : Value::other();
                state.madeAt[size_t(r)] = r == kResultRegister ? uint32_t(place + 1) : kMadeOnPaths;
                assigned = uint16_t(assigned | 1u << r);
                dropChoice(state, r);
            }
        state.numbersKnown = uint16_t(state.numbersKnown & ~changed);
    }
    // Whether a call's argument `k` is a copy of the stack pointer a register was added to: anywhere
    // in the local array that starts where FramePlace::arguments says.
    static bool givenIndexed(const FramePlace& frame, size_t k) { return (frame.argumentsIndexed >> k & 1) != 0; }
    // The caller-saved registers a call may change: a walked function of the object's own (a flow's
    // index), else all.
    uint16_t clobbered(size_t callee) const {
        return callee != kNone && summaries_[callee].walked ? summaries_[callee].clobbers : kCallerSaved;
    }
    // Where a call or tail call goes; the callee (a flow's index), kNone for one outside the object
    // or through a pointer.
    // A call, or a tail call (a jump that leaves the function, no return).
    bool callsOut(size_t place) const {
        return at(place).flow == Flow::kCall || (flow_->leaves(place) && !isReturn(context_, at(place)));
    }
    Destination destination(const Instruction& i) const {
        return destinationOf(context_, figures_, flows_.functions()[function_].front(), i);
    }
    size_t calleeOf(const Destination& to) const { return to.kind == Destination::kFunction ? flowIndex(to.function) : kNone; }
    // The flow index of a function of Code::functions() (its owner's).
    size_t flowIndex(size_t function) const {
        const FlowPlaces* flow = &flows_.flowOf(function);
        return size_t(flow - &flows_.flow(0));
    }
    // What a callee's summary value is in its caller: its addresses, and the caller's registers'
    // values for its entries (moved for derived ones).
    Value instantiate(const Value& summarized, const State& state) {
        Value value{};
        value.flags = summarized.flags;
        value.count = summarized.count;
        value.refs = summarized.refs;
        for (size_t k = 0; k < value.count; ++k) graph_.noteTaken(function_, refs_[value.refs[k]].node);
        for (int r = 0; r < kRegisters; ++r) {
            if ((summarized.entries >> r & 1) != 0) value = join(value, held(state, r));
            if ((summarized.derived >> r & 1) != 0) value = join(value, loosened(held(state, r)));
        }
        return value;
    }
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
    const Outside& outside(const Destination& to) {
        static const Outside none;
        if (to.kind != Destination::kOutside || to.symbol == 0) return none;
        if (outside_.empty()) outside_.resize(object_.symbols.size());
        std::optional<Outside>& known = outside_[to.symbol];
        if (!known) {
            const std::string& name = object_.symbols[to.symbol].name;
            const KernelLayerFunction* layer = kernelLayerFunction(name);
            const Builtin* one = builtin(name);
            Outside found;
            found.named = !name.empty();
            found.writes = uint8_t(layer != nullptr ? layer->written.registers : one != nullptr ? 1 : 0);
            found.fills = one != nullptr && one->kind == Builtin::kFill;
            found.copies = one != nullptr && one->kind == Builtin::kCopy;
            found.returnsDestination = one != nullptr && layer == nullptr;
            found.keeps = found.named && !found.returnsDestination;
            if (layer != nullptr) {
                std::copy(layer->written.bytes.begin(), layer->written.bytes.end(), found.bytes.begin());
                found.counted = layer->written.counted;
                found.countIn = layer->written.countIn;
            } else if (found.fills || found.copies) {
                found.counted = 0;  // their destination, by the count in %rdx
                found.countIn = 2;
            }
            known = found;
        }
        return *known;
    }

    // Where paths join: every path's candidates, each callee-saved register's writer taken from
    // the path that changed it; at a loop's head, the caller's values carried around it.
    bool merge(size_t to, State& into, const State& from, bool visited) {
        // A walk's first place holds the values at entry (a loop back to the function's start).
        if (!into.begun) into = entry_;
        // The registers whose caller's values keep growing here (carried from register to register
        // around a loop): after kRotating growths, each may hold what any of them holds.
        uint16_t rotating = 0;
        Value carried{};
        for (size_t r = 0; r < into.registers.size() && visited; ++r) {
            const Value& mine = into.registers[r];
            const Value& theirs = from.registers[r];
            uint8_t& grown = grown_[to * kRegisters + r];
            if (grown == 0 && mine == theirs) continue;
            if ((theirs.entries & ~mine.entries) != 0 || (theirs.derived & ~mine.derived) != 0 ||
                (theirs.flags & ~mine.flags) != 0)
                grown = uint8_t(std::min<int>(grown + 1, UINT8_MAX));
            if (grown < kRotating) continue;
            rotating = uint16_t(rotating | 1u << r);
            carried.entries = uint16_t(carried.entries | mine.entries | theirs.entries);
            carried.derived = uint16_t(carried.derived | mine.derived | theirs.derived);
            carried.flags = uint8_t(carried.flags | mine.flags | theirs.flags);
        }
        // (What a join keeps apart by conditions, made of the states as they came.)
        // Made anew at each join, they need not grow as the values do: where they keep changing
        // (a loop's paths taking a condition's ways in turn), the values stay joined alone, as
        // they are sound without them.
        Choices choices;
        const bool chooses = rechosen_[to] < kRotating;
        if (chooses) choose(into, from, choices);
        bool changed = false;
        for (size_t r = 0; r < into.registers.size(); ++r) {
            // (Made on each path elsewhere: a value no condition names.)
            if (into.madeAt[r] != from.madeAt[r] && into.madeAt[r] != kMadeOnPaths) {
                into.madeAt[r] = kMadeOnPaths;
                changed = true;
            }
            if (into.registers[r] == from.registers[r] && (rotating >> r & 1) == 0) continue;
            Value both = chosen(into.registers[r], from.registers[r]);
            if ((rotating >> r & 1) != 0) {
                both.entries = uint16_t(both.entries | carried.entries);
                both.derived = uint16_t(both.derived | carried.derived);
                both.flags = uint8_t(both.flags | carried.flags);
            }
            if (both == into.registers[r]) continue;
            const int saved = calleeSaved(int(r));
            if (saved >= 0 && (into.setAt[size_t(saved)] == 0 || into.registers[r].callers(int(r))))
                into.setAt[size_t(saved)] = from.setAt[size_t(saved)];
            into.registers[r] = both;
            changed = true;
        }
        if ((from.loaded & ~into.loaded) != 0) {
            into.loaded = into.loaded | from.loaded;
            changed = true;
        }
        for (size_t k = 0; k < kArgumentRegisters.size() && into.numbersKnown != 0; ++k) {
            const uint16_t bit = uint16_t(1u << kArgumentRegisters[k]);
            if ((into.numbersKnown & bit) != 0 && ((from.numbersKnown & bit) == 0 || from.numbers[k] != into.numbers[k]))
                into.numbersKnown = uint16_t(into.numbersKnown & ~bit);
        }
        for (size_t k = 0; k < from.forgottenCount; ++k) {
            const Forgotten& range = from.forgotten[k];
            if (summarize(into, range.value, range.epoch, range.low, range.high)) changed = true;
        }
        // (Most often both keep the same slots in the same order: each is the other's.)
        bool same = into.slotCount == from.slotCount;
        for (size_t k = 0; k < into.slotCount && same; ++k)
            same = into.slots[k].epoch == from.slots[k].epoch && into.slots[k].offset == from.slots[k].offset &&
                   into.slots[k].bytes == from.slots[k].bytes;
        for (size_t k = 0; k < into.slotCount; ++k) {
            const Slot& slot = into.slots[k];
            if (same && slot.value == from.slots[k].value) continue;
            const Value theirs = same                ? from.slots[k].value
                                 : slot.bytes == 8 ? slotValue(from, FrameSlot{slot.epoch, slot.offset})
                                                   : Value::other();
            Value both = chosen(slot.value, theirs);
            if (both == into.slots[k].value) continue;
            into.slots[k].value = both;
            changed = true;
        }
        for (size_t k = 0; k < from.slotCount && !same; ++k) {
            const Slot& slot = from.slots[k];
            bool known = false;
            for (size_t j = 0; j < into.slotCount && !known; ++j)
                known = into.slots[j].epoch == slot.epoch && into.slots[j].offset == slot.offset && into.slots[j].bytes == slot.bytes;
            if (known || (into.slotCount == kKeptSlots && forgettable(slot.value))) continue;
            const Value mine = slot.bytes == 8 ? slotValue(into, FrameSlot{slot.epoch, slot.offset}) : Value::other();
            keep(into, {slot.epoch, slot.offset, slot.bytes, join(mine, slot.value)});
            changed = true;
        }
        return mergeChoices(to, into, from, chooses ? &choices : nullptr, visited) || changed;
    }
    // ---- Conditions ----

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
        choice.reg = int8_t(reg);
        choice.by = uint8_t(by);
        choice.when[way] = moved;
        choice.when[1 - way] = before;
    }
    // How many low bytes of the register an instruction writes hold a bool it makes of a condition:
    // a setcc's one (all, where the register was cleared before: xor of itself; into a frame slot,
    // its byte there), an sbb of a register from itself all it writes; 0 for none.
    uint8_t boolBytes(size_t place, const State& state) const {
        const Instruction& i = at(place);
        if (i.mnemonic == ZYDIS_MNEMONIC_SBB) return passesCarry(i) ? uint8_t(8) : uint8_t(0);
        const uint8_t reading = kConditionReadings[i.mnemonic];
        if (reading == 0 || kConditionCodes[(reading >> 1) - 1][(reading & 1) != 0 ? 0 : 1].set != i.mnemonic) return 0;
        // Into a frame slot: its byte there.
        if (i.accesses[0].present())
            return frame_->places[place].accesses[0].known() && !i.accesses[0].has(Access::kIndexed) ? uint8_t(1) : uint8_t(0);
        if (i.written == 0 || (i.written & (i.written - 1)) != 0) return 0;
        int reg = 0;
        while ((i.written >> reg & 1) == 0) ++reg;
        const uint32_t made = state.madeAt[size_t(reg)];
        if ((made & (kCallers | kLowHalf)) != 0 || made == 0 || made > flow_->size()) return 1;
        const Instruction& before = at(made - 1);
        const bool cleared = before.mnemonic == ZYDIS_MNEMONIC_XOR && before.read == 0 && before.written == i.written &&
                             !before.accesses[0].present() && before.operandSize >= 32;
        return cleared ? uint8_t(8) : uint8_t(1);
    }
    // An sbb of a register from itself: a mask of the carry it reads, which it sets again.
    static bool passesCarry(const Instruction& i) {
        return i.mnemonic == ZYDIS_MNEMONIC_SBB && !i.accesses[0].present() && i.immediate.empty() && i.written != 0 &&
               (i.written & (i.written - 1)) == 0 && (i.read == 0 || i.read == i.written);
    }
    // What a bool maker reads the flags as: a setcc, its condition; an sbb, the carry.
    static uint8_t boolReading(const Instruction& i) {
        return i.mnemonic == ZYDIS_MNEMONIC_SBB ? kConditionReadings[ZYDIS_MNEMONIC_JB] : kConditionReadings[i.mnemonic];
    }
    // A movzx of a bool's low byte (0f b6): the same bool, whole; key 0 for none.
    Bool zeroExtended(size_t place, const State& state) const {
        const Instruction& i = at(place);
        Bool widened{};
        if (i.mnemonic != ZYDIS_MNEMONIC_MOVZX || i.accesses[0].present() || i.read == 0 || (i.read & (i.read - 1)) != 0)
            return widened;
        const Section& section = object_.sections[sectionOf(place)];
        if (section.bytes == nullptr) return widened;
        size_t opcode = 0;
        while (opcode + 1 < i.length && section.bytes[i.offset + opcode] != 0x0f) ++opcode;
        if (opcode + 1 >= i.length || section.bytes[i.offset + opcode + 1] != 0xb6) return widened;
        int reg = 0;
        while ((i.read >> reg & 1) == 0) ++reg;
        const uint32_t made = state.madeAt[size_t(reg)] & ~kLowHalf;
        for (size_t b = 0; b < state.boolCount; ++b)
            if (state.bools[b].made == made && !state.bools[b].inSlot()) {
                widened = state.bools[b];
                widened.made = uint32_t(place + 1);
                widened.bytes = 8;
            }
        return widened;
    }
    // A bool made at a place (or stored in a slot): the one made there before replaced, the oldest
    // let go for want of room.
    void keepBool(State& state, const Bool& made) {
        noteNamed(made.of);
        noteNamed(made.made);
        size_t kept = 0;
        for (size_t b = 0; b < state.boolCount; ++b)
            if (state.bools[b].made != made.made || !(state.bools[b].slot == made.slot)) state.bools[kept++] = state.bools[b];
        if (kept == kKeptConditions) {
            std::copy(state.bools.begin() + 1, state.bools.end(), state.bools.begin());
            --kept;
        }
        state.bools[kept++] = made;
        state.boolCount = uint8_t(kept);
    }

    // A bool of a register stored into a frame slot (its low bytes, as many as are stored), or a
    // bool kept in a slot loaded into a register (whole where what it loads of it is widened: movzx,
    // movsx, a 32-bit register); key 0 for none. A move by the slot it writes or reads.
    Bool spilled(size_t place, const State& state) const {
        const Instruction& i = at(place);
        const Access& named = i.accesses[0];
        Bool moved{};
        if (state.boolCount == 0 || !named.present() || named.has(Access::kHidden) || named.has(Access::kIndexed) ||
            (i.mnemonic != ZYDIS_MNEMONIC_MOV && i.mnemonic != ZYDIS_MNEMONIC_MOVZX && i.mnemonic != ZYDIS_MNEMONIC_MOVSX &&
             i.mnemonic != ZYDIS_MNEMONIC_MOVSXD))
            return moved;
        const FrameSlot& slot = frame_->places[place].accesses[0];
        const bool stored = named.has(Access::kWritten);
        const uint16_t reg = stored ? i.read : i.written;
        if (!slot.known() || reg == 0 || (reg & (reg - 1)) != 0 || !i.immediate.empty()) return moved;
        int r = 0;
        while ((reg >> r & 1) == 0) ++r;
        const uint32_t made = state.madeAt[size_t(r)];
        const uint32_t of = named.bytes <= 4 ? made & ~kLowHalf : made;
        for (size_t b = 0; b < state.boolCount; ++b) {
            const Bool& kept = state.bools[b];
            if (stored ? kept.inSlot() || kept.made != of : !(kept.slot == slot)) continue;
            moved = kept;
            if (stored) {
                moved.made = 0;
                moved.slot = slot;
                moved.bytes = std::min(kept.bytes, named.bytes);
            } else {
                moved.made = made;
                moved.slot = FrameSlot{};
                moved.bytes = named.bytes > kept.bytes ? kept.bytes : i.operandSize >= 32 ? uint8_t(8) : uint8_t(i.operandSize / 8);
            }
        }
        return moved;
    }

    // Where a conditional jump goes on: the condition it tested holds one way and not the other;
    // values a join or a conditional move chose by that condition, tested again unchanged, are
    // narrowed to the way the flow goes, and what other conditions chose of them to what is left.
    // Whether the flow may go that way: not where every path here took the other way of the
    // condition the jump tests again (unchanged).
    bool follow(size_t from, size_t to, State& state) {
        const Tested tested = conditionAt(from, state);
        const uint64_t key = tested.key;
        const bool taken = flow_->next(from)[1] == to && flow_->next(from)[0] != to;
        if (key == 0) {
            if (tested.back != 0) bound(from, taken, tested, state);
            return true;
        }
        // (je and jne test one condition, taken where it holds and not.)
        const int way = wayOf(tested, taken);
        for (size_t c = 0; c < state.conditionCount; ++c)
            if (state.conditions[c].key == key && int(state.conditions[c].taken) != way) return false;
        if (tested.back != 0) bound(from, taken, tested, state);
        // What it changes, to change back once the flow went on.
        followed_.conditionCount = state.conditionCount;
        followed_.conditions = state.conditions;
        followed_.narrowed = 0;
        followed_.changed = true;
        size_t by = 0;
        while (by < state.choiceCount && state.choices[by].key != key) ++by;
        if (by < state.choiceCount) {
            followed_.choiceCount = state.choiceCount;
            followed_.chosenCount = state.chosenCount;
            followed_.choices = state.choices;
            followed_.chosen = state.chosen;
            uint16_t narrowed = 0;
            for (size_t c = 0; c < state.chosenCount; ++c) {
                Chosen& choice = state.chosen[c];
                if (choice.by != by) continue;
                followed_.registers[followed_.narrowed++] = {choice.reg, state.registers[size_t(choice.reg)]};
                state.registers[size_t(choice.reg)] = choice.when[way];
                narrowed = uint16_t(narrowed | 1u << choice.reg);
                choice.reg = kNoRegister;
            }
            // (Each within what is left: the smaller of two where one lies within the other.)
            for (size_t c = 0; c < state.chosenCount; ++c) {
                Chosen& choice = state.chosen[c];
                if (choice.reg == kNoRegister || (narrowed >> choice.reg & 1) == 0) continue;
                const Value& left = state.registers[size_t(choice.reg)];
                for (Value& when : choice.when)
                    if (join(when, left) != left) when = left;
                if (choice.when[0] == choice.when[1]) choice.reg = kNoRegister;
            }
            state.choices[by].key = 0;
            compactChoices(state);
        }
        // The latest last; the oldest let go for want of room.
        size_t kept = 0;
        for (size_t c = 0; c < state.conditionCount; ++c)
            if (state.conditions[c].key != key) state.conditions[kept++] = state.conditions[c];
        if (kept == kKeptConditions) {
            std::copy(state.conditions.begin() + 1, state.conditions.end(), state.conditions.begin());
            --kept;
        }
        state.conditions[kept++] = Condition{key, tested.of, way == 1};
        state.conditionCount = uint8_t(kept);
        noteNamed(tested.of);
        return true;
    }
    void unfollow(State& state) {
        if (followed_.bounded) {
            followed_.bounded = false;
            state.boundCount = followed_.boundCount;
            state.bounds = followed_.bounds;
        }
        if (!followed_.changed) return;
        followed_.changed = false;
        state.conditionCount = followed_.conditionCount;
        state.conditions = followed_.conditions;
        if (followed_.narrowed == 0) return;
        for (size_t c = 0; c < followed_.narrowed; ++c)
            state.registers[size_t(followed_.registers[c].first)] = followed_.registers[c].second;
        state.choiceCount = followed_.choiceCount;
        state.chosenCount = followed_.chosenCount;
        state.choices = followed_.choices;
        state.chosen = followed_.chosen;
    }
    // Where a conditional jump goes on after an unsigned comparison at 64 bits of a value with an
    // address of the object's own (a relocated immediate, cmp $kzKey, %rdi; or a register holding
    // exactly one, clang's mov $kzKey, %rax; cmp %rax, %rdi), either way round: the value at or past
    // a place of an object, or at or before one, as the way the flow goes says; an end of that
    // object noted for the value (Bound), where the place lies in it.
    void bound(size_t from, bool taken, const Tested& tested, State& state) {
        const size_t setter = from - tested.back;
        const Instruction& i = at(setter);
        if (i.read == 0 || ((i.read | i.written) >> kStackPointer & 1) != 0) return;
        const int pair = kConditionReadings[at(from).mnemonic] >> 1;
        uint16_t between = 0;
        for (size_t p = setter + 1; p < from; ++p) between = uint16_t(between | at(p).written);
        // The value and the address, and which is the first (the flags are the first less the second).
        int value = kNoRegister;
        bool valueFirst = true;
        Node address = AddressGraph::kNoNode;
        if ((i.read & (i.read - 1)) == 0) {
            const Relocation* relocation = i.immediate.empty() ? nullptr : code_.relocationAt(sectionOf(setter), i, i.immediate);
            if (relocation == nullptr || !object_.symbols[relocation->symbol].inSection()) return;
            address = relocatedPoint(*relocation, i);
            for (value = 0; (i.read >> value & 1) == 0;) ++value;
        } else {
            // (The one of the two that holds exactly one address, found before their order is.)
            const State& before = (between & i.read) != 0 ? stateAt(setter) : state;
            int holder = kNoRegister;
            for (int r = 0; r < kRegisters; ++r) {
                const Value& holds = before.registers[size_t(r)];
                if ((i.read >> r & 1) == 0 || holds.count != 1 || !holds.addressesOnly() ||
                    (holds.flags & (Value::kTransformed | Value::kFrame)) != 0 || !graph_.isPoint(refs_[holds.refs[0]].node) ||
                    !graph_.pointOf(refs_[holds.refs[0]].node).exact)
                    continue;
                if (holder != kNoRegister) return;
                address = refs_[holds.refs[0]].node;
                holder = r;
            }
            if (holder == kNoRegister) return;
            const Decoded& operands = decoded(setter);
            if (operands.first < 0 || operands.second < 0 || (operands.first != holder && operands.second != holder)) return;
            valueFirst = operands.second == holder;
            value = valueFirst ? operands.first : operands.second;
        }
        if (address == AddressGraph::kNoNode) return;
        const uint32_t of = nameAt(setter, from, value, between, state);
        if (of == kMadeOnPaths || of == 0) return;
        // The first at most the second (below it: at most one less), or at least it (above it: at
        // least one more); of the value, the other way round where it is the second.
        const bool below = taken == tested.holds;
        const bool carry = pair == kCarryPair;
        bool last = below;
        int64_t delta = below ? (carry ? -1 : 0) : (carry ? 0 : 1);
        if (!valueFirst) {
            last = !last;
            delta = -delta;
        }
        // (Of the object that holds that place, found by it: the one past an object's end its
        // symbol names is another's.)
        const int64_t place = graph_.pointOf(address).offset + delta;
        const Node there = graph_.point(0, graph_.pointOf(address).section, place, true);
        if (there == AddressGraph::kNoNode || place < int64_t(graph_.pointOf(there).begin) ||
            place >= int64_t(graph_.pointOf(there).end))
            return;
        const Node object = graph_.loosened(there);
        // (What it changes, to change back once the flow went on.)
        followed_.bounded = true;
        followed_.boundCount = state.boundCount;
        followed_.bounds = state.bounds;
        noteNamed(of);
        const uint8_t end = last ? kLastEnd : kStartEnd;
        for (size_t b = 0; b < state.boundCount; ++b)
            if (state.bounds[b].of == of && state.bounds[b].object == object) {
                state.bounds[b].ends = uint8_t(state.bounds[b].ends | end);
                state.bounds[b].place = uint32_t(setter);
                return;
            }
        // The latest last; the oldest let go for want of room.
        if (state.boundCount == kKeptBounds) {
            std::copy(state.bounds.begin() + 1, state.bounds.end(), state.bounds.begin());
            --state.boundCount;
        }
        state.bounds[state.boundCount++] = Bound{of, object, uint32_t(setter), end};
    }
    // What the distance rule and a store read of a register: where the comparisons on the way here
    // put its value at or past an object's start and at or before its end, an address within it (a
    // loosened point, named by the comparison that told the last); else what it holds. (The
    // register keeps its value: a callee-saved one holds the caller's still.)
    Value bounded(const State& state, int reg) {
        for (size_t b = 0; b < state.boundCount && reg >= 0 && reg < kRegisters && reg != kStackPointer; ++b)
            if (state.bounds[b].of == state.madeAt[size_t(reg)] && state.bounds[b].ends == kBothEnds)
                return single(intern(state.bounds[b].object, state.bounds[b].place));
        return held(state, reg);
    }
    // The way of a tested condition where what reads it acts (jumps, moves, sets) or does not.
    static int wayOf(const Tested& tested, bool acts) { return int((acts == tested.holds) != tested.inverted); }
    // The name of the value a register held at the setter of the flags `user` reads: by the place
    // that made it, unchanged since, the same value; written between (GCC sets the next call's
    // argument there), the value the setter read, as the state it was walked with names it (the
    // walk steps the places between after it, none landed on), where no place between made a value
    // of that name since (a loop's next turn); kMadeOnPaths for none.
    uint32_t nameAt(size_t setter, size_t user, int reg, uint16_t between, const State& state) const {
        if ((between >> reg & 1) == 0) return state.madeAt[size_t(reg)];
        const uint32_t made =
            at(setter).writes(reg) ? uint32_t(setter + 1) : stateAt(setter).madeAt[size_t(reg)];
        const uint32_t madeBy = (made & ~kLowHalf) - 1;
        return madeBy > setter && madeBy < user ? kMadeOnPaths : made;
    }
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
    Tested conditionAt(size_t user, const State& state, uint8_t reading) {
        Tested tested;
        int pair = reading >> 1;
        tested.holds = (reading & 1) != 0;
        if (pair == 0) return tested;
        size_t setter = user;
        uint16_t between = 0;  // the registers written between
        bool stored = false;   // and whether memory was
        for (size_t k = 0;; ++k) {
            if (k == kSetterReach || !flow_->follows(setter) || flow_->landed(setter)) return tested;
            --setter;
            if (at(setter).setsFlags && (pair != kCarryPair || !passesCarry(at(setter)))) break;
            if (at(setter).flow != Flow::kOther) return tested;
            between = uint16_t(between | at(setter).written);
            stored = stored || at(setter).accesses[0].has(Access::kWritten) || at(setter).accesses[1].has(Access::kWritten) ||
                     at(setter).operation.kind == Operation::kPush;
        }
        const Instruction& i = at(setter);
        if ((pair == kCarryPair || pair == kBelowOrEqualPair) && i.mnemonic == ZYDIS_MNEMONIC_CMP && i.operandSize == 64 &&
            !i.accesses[0].present())
            tested.back = uint8_t(user - setter);
        int64_t number = 0;
        const bool immediate = !i.immediate.empty() && readImmediate(setter, number);
        // A bool kept in a frame slot, tested there unchanged since.
        if (i.accesses[0].present()) {
            const FrameSlot& slot = frame_->places[setter].accesses[0];
            if (stored || pair != kZeroPair || !slot.known() || i.read != 0 || i.accesses[0].has(Access::kIndexed) ||
                !testsBool(ZydisMnemonic(i.mnemonic), immediate, number))
                return tested;
            for (size_t b = 0; b < state.boolCount; ++b)
                if (state.bools[b].slot == slot && int(state.bools[b].bytes) * 8 >= i.operandSize) return asBool(tested, state.bools[b]);
            return tested;
        }
        // Of one register, no memory named (its record tells; the immediate's bytes are the number).
        if ((i.read & (i.read - 1)) != 0 || ((i.read | i.written) >> kStackPointer & 1) != 0) return tested;
        ZydisMnemonic form = ZydisMnemonic(i.mnemonic);
        bool numbered = immediate;
        uint16_t tests = i.read;
        switch (form) {
            case ZYDIS_MNEMONIC_TEST:
                break;
            case ZYDIS_MNEMONIC_CMP:
                if (!immediate) return tested;
                break;
            case ZYDIS_MNEMONIC_AND: case ZYDIS_MNEMONIC_OR: case ZYDIS_MNEMONIC_XOR:
            case ZYDIS_MNEMONIC_ADD: case ZYDIS_MNEMONIC_SUB: case ZYDIS_MNEMONIC_INC: case ZYDIS_MNEMONIC_DEC: {
                // (Their result's zero, sign and parity flags as a test's; a logical one's carry and
                // overflow too, cleared alike.)
                const bool logical = form == ZYDIS_MNEMONIC_AND || form == ZYDIS_MNEMONIC_OR || form == ZYDIS_MNEMONIC_XOR;
                const bool counted = form == ZYDIS_MNEMONIC_INC || form == ZYDIS_MNEMONIC_DEC;
                if (immediate == counted || i.written != i.read || i.written == 0) return tested;
                if (!logical && pair != kZeroPair && pair != kSignPair && pair != kParityPair) return tested;
                form = ZYDIS_MNEMONIC_TEST;
                numbered = false;
                break;
            }
            case ZYDIS_MNEMONIC_BT:
                // The bit's carry: the zero flag of a test of its mask, the other way round.
                if (!immediate || pair != kCarryPair || number < 0 || number > 30) return tested;
                form = ZYDIS_MNEMONIC_TEST;
                number = int64_t(1) << number;
                numbered = true;
                pair = kZeroPair;
                tested.inverted = true;
                break;
            case ZYDIS_MNEMONIC_SBB:
                // Its mask of the carry, zero where the carry was clear: a test of the bool it made.
                if (!passesCarry(i) || pair != kZeroPair) return tested;
                form = ZYDIS_MNEMONIC_TEST;
                numbered = false;
                tests = i.written;
                break;
            default:
                return tested;
        }
        if (tests == 0) return tested;
        int8_t reg = 0;
        while ((tests >> reg & 1) == 0) ++reg;
        const uint32_t made = nameAt(setter, user, reg, between, state);
        if (made == kMadeOnPaths) return tested;
        // (By the value, whichever register holds it; of its low half, where the test reads no more.)
        const uint32_t of = i.operandSize <= 32 ? made & ~kLowHalf : made;
        // (An immediate a relocation writes is an address, by its symbol and addend: no number.)
        const Relocation* relocated = numbered ? code_.relocationAt(sectionOf(setter), i, i.immediate) : nullptr;
        // A bool tested: the condition it was made of.
        if (pair == kZeroPair && relocated == nullptr && testsBool(form, numbered, number))
            for (size_t b = 0; b < state.boolCount; ++b) {
                const Bool& kept = state.bools[b];
                if (kept.made == of && !kept.inSlot() && int(kept.bytes) * 8 >= i.operandSize) return asBool(tested, kept);
            }
        tested.of = of;
        const uint64_t said = relocated == nullptr
                                  ? saying(form, numbered, number, i.immediate.size, i.operandSize, pair)
                                  : (uint64_t(relocated->symbol) << 32 ^ uint64_t(relocated->addend)) * 0xc2b2ae3d27d4eb4full ^
                                        uint64_t(pair) << 8 ^ i.operandSize;
        tested.key = (said * 0x100000001b3ull ^ of * 0x9e3779b97f4a7c15ull) | 1;
        return tested;
    }
    // What the flags a test or a comparison set say of the value, read by a pair, at the width it
    // compares: a test of the value with itself is its comparison with 0 (carry and overflow clear,
    // the rest alike). Of a comparison with a number, what the orders say: the value equal to it,
    // at most it unsigned, at most it signed, the number taken one down where an order reads below
    // it (`cmp $0x11; jb` and `cmp $0x10; jbe` say one thing; so does `jl` of 0 and `js`), exactly,
    // and at most 0 unsigned is equal to 0; a pair that says no order (below 0, or the least signed
    // number; the sign but of 0; overflow, parity), and a test of a mask, by the form, its number
    // and the pair. A hash.
    static uint64_t saying(ZydisMnemonic form, bool numbered, int64_t number, size_t immediateBytes, size_t width, int pair) {
        constexpr uint64_t kEqual = 1, kAtMost = 2, kAtMostSigned = 3;
        const uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
        const uint64_t sign = mask ^ (mask >> 1);
        uint64_t relation = uint64_t(form) << 8 | uint64_t(pair), than = numbered ? uint64_t(number) : uint64_t(1) << 63;
        if (form == ZYDIS_MNEMONIC_CMP || (form == ZYDIS_MNEMONIC_TEST && !numbered)) {
            // (The immediate sign-extended to the width; signed, the least number is `sign`.)
            const uint64_t extend = immediateBytes > 0 && immediateBytes < 8 ? uint64_t(1) << (immediateBytes * 8 - 1) : 0;
            const uint64_t value = numbered ? ((uint64_t(number) ^ extend) - extend) & mask : 0;
            relation = uint64_t(ZYDIS_MNEMONIC_CMP) << 8 | uint64_t(pair);
            than = value;
            const uint64_t order = pair == kZeroPair                   ? kEqual
                                   : pair == kCarryPair && value != 0   ? kAtMost
                                   : pair == kBelowOrEqualPair          ? kAtMost
                                   : pair == kLessPair && value != sign ? kAtMostSigned
                                   : pair == kLessOrEqualPair           ? kAtMostSigned
                                   : pair == kSignPair && value == 0    ? kAtMostSigned
                                                                        : 0;
            const bool below = pair == kCarryPair || pair == kLessPair || pair == kSignPair;
            if (order != 0) {
                relation = order;
                than = below ? (value - 1) & mask : value;
                if (relation == kAtMost && than == 0) relation = kEqual;
            }
        }
        return (relation << 8 | uint64_t(width)) * 0x9e3779b97f4a7c15ull ^ than * 0xc2b2ae3d27d4eb4full;
    }
    // Whether a test or comparison (of a number, where `numbered`) tells a bool zero or not: a test
    // of itself or of its low bit (a setcc's bool is 0 or 1, an sbb's mask 0 or all ones), a
    // comparison with 0.
    static bool testsBool(ZydisMnemonic form, bool numbered, int64_t number) {
        return form == ZYDIS_MNEMONIC_TEST ? !numbered || (number & 1) != 0 : form == ZYDIS_MNEMONIC_CMP && numbered && number == 0;
    }
    // A bool's zero flag read as the condition it was made of: set where it is zero, the way it is
    // not zero the other way round (and bt's carry of its low bit, once more).
    static Tested asBool(Tested tested, const Bool& kept) {
        tested.key = kept.key;
        tested.inverted = tested.inverted != (kept.nonzero == 1);
        return tested;
    }
    // Which way of a condition a state's paths take (a bit each), and what a register holds on
    // each: its choices where it keeps that condition's; one way where a branch tested it on the way
    // here; else both, holding its value on each.
    static uint8_t waysOf(const State& state, uint64_t key) {
        for (size_t c = 0; c < state.conditionCount; ++c)
            if (state.conditions[c].key == key) return uint8_t(1u << (state.conditions[c].taken ? 1 : 0));
        return 3;
    }
    static const Value& whenOf(const State& state, uint64_t key, size_t reg, int way) {
        for (size_t c = 0; c < state.chosenCount; ++c)
            if (size_t(state.chosen[c].reg) == reg && state.choices[state.chosen[c].by].key == key) return state.chosen[c].when[way];
        return state.registers[reg];
    }
    // What a join keeps apart by conditions: by each either side keeps values apart by, then each
    // into's and from's paths took opposite ways of (the latest first), so many as are kept; for each
    // way, what each register holds on the paths that take it, joined; kept where the ways differ and
    // a way holds an address (what a store through it is judged by), so many as are kept.
    struct Choices {
        uint8_t choiceCount = 0, chosenCount = 0;
        std::array<Choice, kKeptConditions> choices;
        std::array<Chosen, kKeptChoices> chosen;
    };
    void choose(const State& into, const State& from, Choices& out) {
        auto consider = [&](const Choice& choice) {
            if (out.choiceCount == kKeptConditions || out.chosenCount == kKeptChoices) return;
            for (size_t c = 0; c < out.choiceCount; ++c)
                if (out.choices[c].key == choice.key) return;
            const uint8_t mine = waysOf(into, choice.key), theirs = waysOf(from, choice.key);
            if ((mine | theirs) != 3) return;
            const uint8_t by = out.choiceCount;
            for (size_t r = 0; r < kRegisters && out.chosenCount < kKeptChoices; ++r) {
                // (What a condition chose of a register lies within what it holds.)
                if (into.registers[r].count == 0 && from.registers[r].count == 0) continue;
                const Value& a0 = whenOf(into, choice.key, r, 0);
                const Value& a1 = whenOf(into, choice.key, r, 1);
                const Value& b0 = whenOf(from, choice.key, r, 0);
                const Value& b1 = whenOf(from, choice.key, r, 1);
                Value when[2];
                when[0] = (mine & 1) != 0 && (theirs & 1) != 0 ? join(a0, b0) : (mine & 1) != 0 ? a0 : b0;
                when[1] = (mine & 2) != 0 && (theirs & 2) != 0 ? join(a1, b1) : (mine & 2) != 0 ? a1 : b1;
                if (when[0] == when[1]) continue;
                Chosen& chosen = out.chosen[out.chosenCount++];
                chosen.reg = int8_t(r);
                chosen.by = by;
                chosen.when[0] = when[0];
                chosen.when[1] = when[1];
            }
            if (out.chosenCount > 0 && out.chosen[out.chosenCount - 1].by == by) out.choices[out.choiceCount++] = choice;
        };
        for (size_t c = 0; c < into.choiceCount; ++c) consider(into.choices[c]);
        for (size_t c = 0; c < from.choiceCount; ++c) consider(from.choices[c]);
        for (size_t c = into.conditionCount; c-- > 0;)
            for (size_t d = 0; d < from.conditionCount; ++d)
                if (into.conditions[c].key == from.conditions[d].key) {
                    if (into.conditions[c].taken != from.conditions[d].taken)
                        consider(Choice{into.conditions[c].key, into.conditions[c].of});
                    break;
                }
    }
    // A join's choices, and the conditions both paths took the same way; whether they changed. At a
    // place walked again, the kRotating-th change of its choices other than growth drops them
    // instead.
    bool mergeChoices(size_t to, State& into, const State& from, const Choices* choices, bool visited) {
        bool moved = false;
        size_t kept = 0;
        for (size_t c = 0; c < into.conditionCount; ++c) {
            bool both = false;
            for (size_t d = 0; d < from.conditionCount && !both; ++d)
                both = from.conditions[d].key == into.conditions[c].key && from.conditions[d].taken == into.conditions[c].taken;
            if (both) into.conditions[kept++] = into.conditions[c];
        }
        if (kept != into.conditionCount) moved = true;
        into.conditionCount = uint8_t(kept);
        kept = 0;
        for (size_t b = 0; b < into.boolCount; ++b)
            if (std::find(from.bools.begin(), from.bools.begin() + from.boolCount, into.bools[b]) !=
                from.bools.begin() + from.boolCount)
                into.bools[kept++] = into.bools[b];
        if (kept != into.boolCount) moved = true;
        into.boolCount = uint8_t(kept);
        // (A value's bounds, at the ends both paths keep.)
        if (into.boundCount != 0) {
            kept = 0;
            for (size_t b = 0; b < into.boundCount; ++b) {
                Bound bound = into.bounds[b];
                uint8_t theirs = 0;
                for (size_t d = 0; d < from.boundCount; ++d)
                    if (from.bounds[d].of == bound.of && from.bounds[d].object == bound.object) theirs = from.bounds[d].ends;
                if ((bound.ends & theirs) != bound.ends) moved = true;
                bound.ends = uint8_t(bound.ends & theirs);
                if (bound.ends != 0) into.bounds[kept++] = bound;
            }
            into.boundCount = uint8_t(kept);
        }
        static const Choices none{};
        const Choices& made = choices != nullptr ? *choices : none;
        bool same = into.choiceCount == made.choiceCount && into.chosenCount == made.chosenCount;
        for (size_t c = 0; c < made.choiceCount && same; ++c) same = into.choices[c].key == made.choices[c].key;
        for (size_t c = 0; c < made.chosenCount && same; ++c)
            same = into.chosen[c].reg == made.chosen[c].reg && into.chosen[c].by == made.chosen[c].by &&
                   into.chosen[c].when[0] == made.chosen[c].when[0] && into.chosen[c].when[1] == made.chosen[c].when[1];
        if (same) return moved;
        // (Grown alone, each value within what the register holds, they are bound by the registers'
        // values, which converge: only another change counts.)
        bool grew = true;
        for (size_t c = 0; c < into.chosenCount && grew; ++c) {
            const Chosen& mine = into.chosen[c];
            grew = false;
            for (size_t d = 0; d < made.chosenCount && !grew; ++d) {
                const Chosen& theirs = made.chosen[d];
                grew = theirs.reg == mine.reg && made.choices[theirs.by].key == into.choices[mine.by].key &&
                       join(mine.when[0], theirs.when[0]) == theirs.when[0] && join(mine.when[1], theirs.when[1]) == theirs.when[1];
            }
        }
        const bool givenUp = visited && !grew && rechosen_[to] < kRotating && ++rechosen_[to] == kRotating;
        into.choiceCount = givenUp ? 0 : made.choiceCount;
        into.chosenCount = givenUp ? 0 : made.chosenCount;
        if (!givenUp) {
            std::copy(made.choices.begin(), made.choices.begin() + made.choiceCount, into.choices.begin());
            std::copy(made.chosen.begin(), made.chosen.begin() + made.chosenCount, into.chosen.begin());
        }
        return true;
    }
    // The values chosen whose register is none let go, and those of a choice whose key is 0, and
    // the choices left without values.
    static void compactChoices(State& state) {
        std::array<uint8_t, kKeptConditions> renamed;
        renamed.fill(UINT8_MAX);
        for (size_t c = 0; c < state.chosenCount; ++c)
            if (state.chosen[c].reg != kNoRegister && state.choices[state.chosen[c].by].key != 0) renamed[state.chosen[c].by] = 0;
        size_t kept = 0;
        for (size_t c = 0; c < state.choiceCount; ++c)
            if (renamed[c] == 0) {
                renamed[c] = uint8_t(kept);
                state.choices[kept++] = state.choices[c];
            }
        state.choiceCount = uint8_t(kept);
        kept = 0;
        for (size_t c = 0; c < state.chosenCount; ++c) {
            Chosen& choice = state.chosen[c];
            if (choice.reg == kNoRegister || renamed[choice.by] == UINT8_MAX) continue;
            choice.by = renamed[choice.by];
            state.chosen[kept++] = choice;
        }
        state.chosenCount = uint8_t(kept);
    }
    // A register written: what conditions chose of it no longer holds.
    static void dropChoice(State& state, int reg) {
        bool chose = false;
        for (size_t c = 0; c < state.chosenCount; ++c)
            if (state.chosen[c].reg == reg) {
                state.chosen[c].reg = kNoRegister;
                chose = true;
            }
        if (chose) compactChoices(state);
    }
    // A value named by a place (its own, not a caller's) that what the walk keeps names.
    void noteNamed(uint32_t made) {
        if (made - 1 < named_.size()) named_[made - 1] = 1;
    }
    // A value made at a place again (a loop's next turn): what the walk kept of the one made there
    // before (the conditions that tested it, the values chosen by them, the bools made of them or
    // held there, its bounds) is of another value, and let go.
    static void forgetMade(State& state, uint32_t made) {
        size_t kept = 0;
        for (size_t c = 0; c < state.conditionCount; ++c)
            if (state.conditions[c].of != made) state.conditions[kept++] = state.conditions[c];
        state.conditionCount = uint8_t(kept);
        kept = 0;
        for (size_t b = 0; b < state.boolCount; ++b)
            if (state.bools[b].of != made && state.bools[b].made != made) state.bools[kept++] = state.bools[b];
        state.boolCount = uint8_t(kept);
        kept = 0;
        for (size_t b = 0; b < state.boundCount; ++b)
            if (state.bounds[b].of != made) state.bounds[kept++] = state.bounds[b];
        state.boundCount = uint8_t(kept);
        bool chose = false;
        for (size_t c = 0; c < state.choiceCount; ++c)
            if (state.choices[c].of == made) {
                state.choices[c].key = 0;
                chose = true;
            }
        if (chose) compactChoices(state);
    }

    // ---- What is judged ----

    void judgeAt(size_t place, const State& state) {
        const Instruction& i = at(place);
        if (!i.valid()) return;
        const size_t section = sectionOf(place);
        Effects& summary = summaries_[function_];
        summary.clobbers = uint16_t(summary.clobbers | (i.written & kCallerSaved));
        const Access& named = i.accesses[0];
        const FramePlace& frame = frame_->places[place];
        const bool memoryWritten = named.present() && named.has(Access::kWritten) && !named.has(Access::kKept);
        if (named.has(Access::kWritten) && !i.displacement.empty()) judgeRelocated(place, &state);
        // (Through copies of the stack pointer that differ by path, or an address of the object's
        // own on another path: judged as any.)
        const Operation& op = i.operation;
        // What it stores may be what was loaded from memory: a register that may hold such, or a
        // copy from memory.
        const int from = !memoryWritten                       ? kNoRegister
                         : op.kind == Operation::kStore    ? op.from
                         : op.kind == Operation::kExchange ? op.to
                                                           : kNoRegister;
        const bool storesLoaded = memoryWritten && ((from >= 0 && from < kRegisters && (state.loaded >> from & 1) != 0) ||
                                                    (i.stringStore() && i.accesses[1].present()));
        if (memoryWritten && !frame.accesses[0].known() && !frame.indexed[0].known() && !named.has(Access::kSegmented)) {
            const Value stored = storedValue(place, state);
            // An argument stored outside the frame: kept.
            keepArguments(summary, stored);
            if (named.base == kInstructionPointer && !named.has(Access::kHidden) &&
                code_.relocationAt(section, i, i.displacement) == nullptr) {
                // By %rip alone, into the code's own section (a relocation is the references' to judge).
                context_.findings.add(Kind::kStore, storeInto(object_.sections[section]) + " at " + located(place));
            }
            // Into a writable object a relocation names: it holds what was stored.
            const Relocation* relocation = named.has(Access::kHidden) ? nullptr : code_.relocationAt(section, i, i.displacement);
            if (relocation != nullptr && object_.symbols[relocation->symbol].inSection())
                storeAll(relocatedPoint(*relocation, i), stored);
            // Through its base, or an index added whole: either may be the address (exactly where
            // the base is alone, or the other is not known), each judged.
            const bool alone = named.has(Access::kHidden) || !named.has(Access::kIndexed);
            const int index = named.has(Access::kHidden) ? kNoRegister : int(i.addedIndex);
            for (const int reg : {int(named.base), index}) {
                if (reg < 0 || reg >= kRegisters || reg == kStackPointer) continue;
                // (Added to addresses negated, the other register: less them, their distance where
                // it lies in them, an offset from the displacement: clang's kzSeen(%rcx,%rax) of
                // p - kzLimits, %rax the negated start.)
                const int other = reg == named.base ? index : int(named.base);
                const Value negative = held(state, other);
                const Value mine = bounded(state, reg);
                const Value value = index != kNoRegister && negatedAddresses(negative) && !negatedAddresses(mine)
                                        ? difference(mine, negated(negative))
                                        : mine;
                for (size_t k = 0; k < value.addresses(); ++k) {
                    const Node through = refs_[value.refs[k]].node;
                    storeAll(alone ? through : graph_.loosened(through), stored, alone ? i.displacementValue : 0);
                }
                if (value.addresses() > 0) {
                    Judged judged;
                    judged.function = function_;
                    judged.section = section;
                    judged.instruction = (*flow_)[place].instruction;
                    judged.reg = reg;
                    judged.displacement = named.has(Access::kHidden) ? 0 : i.displacementValue;
                    judged.value = value;
                    judged_.push_back(judged);
                }
                // Through an argument: what the function writes through it, at an offset from it
                // where the base is exactly the argument.
                for (size_t argument = 0; argument < kArgumentRegisters.size(); ++argument) {
                    if (((value.entries | value.derived) >> kArgumentRegisters[argument] & 1) == 0) continue;
                    summary.writes = uint8_t(summary.writes | 1u << argument);
                    if (storesLoaded) summary.writesLoaded = uint8_t(summary.writesLoaded | 1u << argument);
                    const bool exact = value.callers(kArgumentRegisters[argument]) && reg == named.base && alone &&
                                       !i.stringStore();
                    writeThrough(summary, argument, exact, i.displacementValue, named.bytes > 0 ? named.bytes : 8, stored);
                }
                // Through a pointer it loaded from memory: at an offset from it where the base is
                // exactly as loaded (a number alone, which a kept slot may hold already, not noted).
                if ((state.loaded >> reg & 1) != 0 && !stored.plain()) {
                    const bool exact = loadedAsIs(state, reg) && reg == named.base && alone && !i.stringStore();
                    writeThrough(summary, kThroughLoaded, exact, i.displacementValue, named.bytes > 0 ? named.bytes : 8, stored);
                }
            }
        } else if (memoryWritten && from >= 0 && from < kRegisters &&
                   ((state.registers[size_t(from)].entries | state.registers[size_t(from)].derived) & argumentBits()) != 0 &&
                   (frame.accesses[0].known() ? inEscapedObject(frame.accesses[0]) : inEscapedObject(frame.indexed[0]))) {
            // An argument stored into a local object whose address escapes: kept.
            keepArguments(summary, state.registers[size_t(from)]);
        }
        if (callsOut(place)) judgeCall(place, state);
        if (flow_->leaves(place)) {
            if (isReturn(context_, i)) {
                summary.returned = join(summary.returned, state.registers[kResultRegister]);
                summary.returnsLoaded = summary.returnsLoaded || (state.loaded >> kResultRegister & 1) != 0;
                summary.returnsMoved = summary.returnsMoved || (state.loaded >> (kResultRegister + kMovedLoaded) & 1) != 0;
            }
            if (leaving_.empty() && frame.atEntry) judgeLeaving(place, state);
        }
    }
    // A store whose displacement a relocation makes an address of code or constants, registers
    // added (by the relocation alone, the references' check judges it): refused, but where a
    // register added holds the negation of addresses all within the relocation's object (their
    // distance: GCC's kzKey+0x2f(%rsi) of buf[kzKey + 47 - p], %rsi buf less p), a store through
    // the rest, judged as any. Without the values (`state` null: a function not walked), refused.
    void judgeRelocated(size_t place, const State* state) {
        const Instruction& i = at(place);
        const Access& named = i.accesses[0];
        if (i.displacement.empty() || !named.present() || named.has(Access::kHidden) || !named.has(Access::kWritten) ||
            i.ripRelative || (named.base == kNoRegister && !named.has(Access::kIndexed)))
            return;
        const size_t section = sectionOf(place);
        const Relocation* relocation = code_.relocationAt(section, i, i.displacement);
        if (relocation == nullptr || !object_.symbols[relocation->symbol].inSection()) return;
        const Symbol& symbol = object_.symbols[relocation->symbol];
        const Section* into = object_.sectionOf(symbol);
        if (into == nullptr || !into->loaded()) return;
        const std::string refused = storeInto(*into);
        if (refused.empty()) return;
        const Node object =
            state != nullptr
                ? graph_.loosened(relocatedPoint(*relocation, i))
                : AddressGraph::kNoNode;
        for (const int reg : {int(named.base), int(i.addedIndex)}) {
            if (object == AddressGraph::kNoNode || reg < 0 || reg >= kRegisters || reg == kStackPointer) continue;
            const Value& added = state->registers[size_t(reg)];
            bool within = negatedAddresses(added);
            for (size_t k = 0; k < added.count && within; ++k) within = graph_.loosened(refs_[added.refs[k]].node) == object;
            if (within) return;
        }
        context_.findings.addOnce(Kind::kStore, refused + " at " + located(place));
    }
    // The arguments a value holds (a caller's value as it was given, or made of it): kept.
    static void keepArguments(Effects& summary, const Value& value) {
        for (size_t argument = 0; argument < kArgumentRegisters.size(); ++argument) {
            const uint8_t bit = uint8_t(1u << argument);
            if ((value.entries >> kArgumentRegisters[argument] & 1) != 0) summary.keeps |= bit;
            if ((value.derived >> kArgumentRegisters[argument] & 1) != 0) summary.keeps |= bit, summary.keepsMoved |= bit;
        }
    }
    // What a function writes through an argument (or through pointers it loaded: kThroughLoaded): at
    // an offset from it (kept where there is room), or anywhere.
    void writeThrough(Effects& summary, size_t argument, bool exact, int64_t offset, int64_t bytes, const Value& written) {
        std::vector<WrittenAt>& fields = argument == kThroughLoaded ? summary.writtenLoadedAt : summary.writtenAt;
        // (Through what it loaded, of its caller's registers its arguments alone: the others' values
        // the walk carries round a loop with them are none it can write.)
        Value value = written;
        if (argument == kThroughLoaded) {
            value.entries = uint16_t(value.entries & argumentBits());
            value.derived = uint16_t(value.derived & argumentBits());
        }
        if (exact) {
            for (WrittenAt& at : fields)
                if (at.argument == argument && at.offset == offset && at.bytes == bytes) {
                    at.value = join(at.value, value);
                    return;
                }
            if (fields.size() < (argument == kThroughLoaded ? kKeptWrittenLoadedAt : kKeptWrittenAt)) {
                fields.push_back({uint8_t(argument), uint8_t(bytes), offset, value});
                return;
            }
            // Full: a number loses nothing written anywhere, so an address or a caller's value
            // takes a number's field (a constructor fills many fields, and its pointers come last).
            if (!value.plain())
                for (WrittenAt& at : fields)
                    if (at.value.plain()) {
                        summary.written[at.argument] = join(summary.written[at.argument], at.value);
                        at = {uint8_t(argument), uint8_t(bytes), offset, value};
                        return;
                    }
        }
        summary.written[argument] = join(summary.written[argument], value);
    }
    // Every address a value holds, stored through a node (`displacement` past an exact point).
    void storeAll(Node through, const Value& stored, int64_t displacement = 0) {
        for (size_t k = 0; k < stored.count; ++k) graph_.storeThrough(through, refs_[stored.refs[k]].node, displacement);
    }
    void addAll(Node set, const Value& value) {
        for (size_t k = 0; k < value.count; ++k) graph_.add(set, refs_[value.refs[k]].node);
    }

    // A call or tail call: each argument given an address, judged against what the callee writes
    // through it; what the function passes on of its own arguments; a tail call's result its own.
    void judgeCall(size_t place, const State& state) {
        const Instruction& i = at(place);
        const Destination to = destination(i);
        const size_t callee = calleeOf(to);
        const Outside& outside = this->outside(to);
        Effects& summary = summaries_[function_];
        summary.clobbers = uint16_t(summary.clobbers | clobbered(callee));
        passOn(summary, place, state, callee);
        if (callee == kNone && !outside.named) return;  // through a pointer: outside the model
        const int writes = callee == kNone ? outside.writes : 0;
        for (size_t j = 0; j < kArgumentRegisters.size(); ++j) {
            const int reg = kArgumentRegisters[j];
            const Value& given = state.registers[size_t(reg)];
            if (given.addresses() > 0) {
                Judged judged;
                judged.function = function_;
                judged.section = sectionOf(place);
                judged.instruction = (*flow_)[place].instruction;
                judged.reg = reg;
                judged.displacement = 0;
                judged.value = given;
                judged.callee = callee;
                judged.argument = int(j);
                judged.writes = (writes >> j & 1) != 0;
                judged.called = callee != kNone ? to.function : kNone;
                judged.symbol = to.symbol;
                judged_.push_back(judged);
                // What it writes through the argument lands where the argument points.
                if (callee != kNone)
                    for (size_t k = 0; k < given.count; ++k) graph_.storeThrough(refs_[given.refs[k]].node, graph_.written(callee, j));
            }
            // The function's own arguments passed on: what the callee writes through them, at the
            // same offsets where passed as they are.
            for (size_t argument = 0; argument < kArgumentRegisters.size(); ++argument) {
                if (((given.entries | given.derived) >> kArgumentRegisters[argument] & 1) == 0) continue;
                if (callee != kNone) {
                    passed_.push_back({function_, size_t(argument), callee, j});
                    const Effects& theirs = summaries_[callee];
                    const bool exact = given.callers(kArgumentRegisters[argument]);
                    if (theirs.walked) {
                        summary.written[size_t(argument)] =
                            join(summary.written[size_t(argument)], instantiate(theirs.written[j], state));
                        for (const WrittenAt& at : theirs.writtenAt)
                            if (at.argument == j)
                                writeThrough(summary, argument, exact, at.offset, at.bytes, instantiate(at.value, state));
                    } else
                        summary.written[size_t(argument)] =
                            with(summary.written[size_t(argument)], intern(graph_.written(callee, j), place));
                } else if ((writes >> j & 1) != 0) {
                    summary.writes = uint8_t(summary.writes | 1u << argument);
                    summary.written[size_t(argument)] = join(summary.written[size_t(argument)], Value::other());
                }
            }
        }
        // A tail call returns what the callee returns.
        if (flow_->leaves(place) && callee != kNone) {
            const Effects& theirs = summaries_[callee];
            summary.returned = join(summary.returned, theirs.walked ? instantiate(theirs.returned, state)
                                                                    : with(Value::other(), intern(graph_.returned(callee), place)));
            summary.returnsLoaded = summary.returnsLoaded || !theirs.walked || theirs.returnsLoaded;
            summary.returnsMoved = summary.returnsMoved || !theirs.walked || theirs.returnsMoved;
        } else if (flow_->leaves(place)) {
            summary.returned = join(summary.returned,
                                    outside.returnsDestination ? loosened(state.registers[size_t(kArgumentRegisters[0])])
                                                                : Value::other());
        }
    }

    // What a call passes on to the function's summary of what it keeps and writes through what it
    // loaded: its own arguments given on, kept where the callee keeps them (one not walked yet keeps
    // them, moved); what the callee writes through pointers it loaded, and through those the
    // function gives it.
    void passOn(Effects& summary, size_t place, const State& state, size_t callee) {
        const Effects* theirs = callee != kNone && summaries_[callee].walked ? &summaries_[callee] : nullptr;
        for (size_t j = 0; j < kArgumentRegisters.size(); ++j) {
            const int reg = kArgumentRegisters[j];
            const Value& given = state.registers[size_t(reg)];
            const bool keeps = callee != kNone && (theirs == nullptr || (theirs->keeps >> j & 1) != 0);
            const bool keepsMoved = theirs == nullptr || (theirs->keepsMoved >> j & 1) != 0;
            const bool writesLoaded = theirs != nullptr && (theirs->writesLoaded >> j & 1) != 0;
            for (size_t argument = 0; argument < kArgumentRegisters.size() && (keeps || writesLoaded) &&
                                      ((given.entries | given.derived) & argumentBits()) != 0;
                 ++argument) {
                if (((given.entries | given.derived) >> kArgumentRegisters[argument] & 1) == 0) continue;
                const uint8_t mine = uint8_t(1u << argument);
                if (keeps) summary.keeps |= mine;
                if (keeps && (keepsMoved || !given.callers(kArgumentRegisters[argument]))) summary.keepsMoved |= mine;
                if (writesLoaded) summary.writesLoaded |= mine;
            }
            // A pointer it loaded, given: what the callee writes through it is written through what
            // the function loaded.
            if (theirs == nullptr || (state.loaded >> reg & 1) == 0 || (theirs->written[j].plain() && theirs->writtenAt.empty()))
                continue;
            const bool exact = loadedAsIs(state, reg);
            if (!theirs->written[j].plain()) writeThrough(summary, kThroughLoaded, false, 0, 0, instantiate(theirs->written[j], state));
            for (const WrittenAt& at : theirs->writtenAt)
                if (at.argument == j && !at.value.plain())
                    writeThrough(summary, kThroughLoaded, exact, at.offset, at.bytes, instantiate(at.value, state));
        }
        // What the callee writes through what it loaded is written through what the function may
        // load: the same memory.
        if (callee == kNone) return;
        if (theirs == nullptr) {
            summary.written[kThroughLoaded] =
                with(summary.written[kThroughLoaded], intern(graph_.written(callee, kThroughLoaded), place));
            return;
        }
        if (!theirs->written[kThroughLoaded].plain())
            writeThrough(summary, kThroughLoaded, false, 0, 0, instantiate(theirs->written[kThroughLoaded], state));
        for (const WrittenAt& at : theirs->writtenLoadedAt)
            writeThrough(summary, kThroughLoaded, true, at.offset, at.bytes, instantiate(at.value, state));
    }

    // "a store into read-only .rodata (kzR+0x8) through %rax, which kzF+0x0 (lea (%rip), %rax)
    // loaded, at kzF+0x7 (mov %rdx, 0x8(%rax))"; where it may reach several places, each of the
    // first kNamedPlaces with the address that may be it ("..., or into read-only
    // .rodata (kzS), which kzF+0x9 (...) loaded"), and how many more.
    std::string storeText(const Judged& judged, const std::vector<std::pair<const Ref*, Node>>& places) const {
        const Instruction& store = code_.instructions(judged.section)[judged.instruction];
        // Chosen on one path of those that joined: another holds another value.
        const bool joined = (judged.value.flags & Value::kChosen) != 0;
        const std::string how = judged.argument < 0 ? ""
                                : " by a call of " + (judged.called != kNone ? code_.name(code_.functions()[judged.called])
                                                                               : demangled(object_.symbols[judged.symbol].name));
        std::string text;
        const Ref* before = nullptr;
        for (size_t k = 0; k < std::min(places.size(), kNamedPlaces); ++k) {
            const auto& [held, constant] = places[k];
            const int64_t displacement = constant == held->node ? judged.displacement : 0;
            const Ref& ref = graph_.kind(held->node) == AddressGraph::Kind::kTook ? taking(judged.function, constant, *held) : *held;
            // (Named once where the same place loaded the next.)
            const std::string loaded =
                before != nullptr && *before == ref
                    ? ""
                    : ", which " + code_.located(ref.section, code_.instructions(ref.section)[ref.instruction]) + " loaded";
            before = &ref;
            text += k == 0 ? "a store into " + graph_.named(constant, displacement) + how + " through " + registerName(judged.reg) +
                                 loaded + (joined ? " on one path (another path gives another value)" : "")
                           : ", or into " + graph_.named(constant, displacement) + loaded;
        }
        if (places.size() > kNamedPlaces)
            text += ", or into " + grouped(places.size() - kNamedPlaces) + " more places of code or constants";
        return text + ", at " + code_.located(judged.section, store);
    }

    // What a took() set stands for is named where the function took it: the first of its refs that
    // may be the constant (the point, or a read that gives it); `held` where none is.
    const Ref& taking(size_t function, Node constant, const Ref& held) const {
        if (function < functionRefs_.size())
            for (uint32_t id = functionRefs_[function].first; id < functionRefs_[function].second; ++id)
                if (graph_.kind(refs_[id].node) != AddressGraph::Kind::kTook && graph_.mayBe(refs_[id].node, constant))
                    return refs_[id];
        return held;
    }

    // Each callee-saved register as the caller left it, where the flow leaves the function.
    void judgeLeaving(size_t place, const State& state) {
        for (size_t c = 0; c < kCalleeSaved.size(); ++c) {
            const int reg = kCalleeSaved[c];
            const Value& value = state.registers[size_t(reg)];
            if (value.callers(reg) || (place == frame_->leaving && (frame_->unrestored >> reg & 1) != 0)) continue;
            const uint16_t others = uint16_t(value.entries & ~(1u << reg));
            int another = kNoRegister;
            for (int r = 0; r < kRegisters && another == kNoRegister; ++r)
                if ((others >> r & 1) != 0) another = r;
            const Instruction& i = at(place);
            leaving_ = std::string(isReturn(context_, i) ? "a return" : "a tail call") + " with " + registerName(reg) +
                       (another != kNoRegister ? " holding the caller's " + registerName(another)
                                               : std::string(" not holding the caller's value"));
            size_t overwrittenBy = SIZE_MAX;
            for (const auto& [call, registers] : overwritten_)
                if ((registers >> reg & 1) != 0 && overwrittenBy == SIZE_MAX) overwrittenBy = call;
            leavingRest_ = (overwrittenBy != SIZE_MAX ? ", its saved slot written over by " + located(overwrittenBy)
                                                      : std::string()) +
                           (state.setAt[c] != 0 ? ", set at " + located(state.setAt[c] - 1) : std::string()) + ": " +
                           located(place);
            return;
        }
    }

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
    std::vector<uint8_t> writes_;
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
        bool bounded = false;
        uint8_t boundCount = 0;
        std::array<Bound, kKeptBounds> bounds;
    } followed_;
    // How often each register's caller's values grew at each place (place * kRegisters + register).
    std::vector<uint8_t> grown_;
    // What each place does, a bit each: reads memory through a register (a frame slot's too: a
    // value spilled there); sets one argument register to a number; loads 64 bits from a frame slot,
    // or from outside the frame.
    static constexpr uint8_t kLoads = 1, kSetsNumber = 2, kReloads = 4, kLoadsWhole = 8;
    std::vector<uint8_t> does_;
    // How often the values a join keeps apart by conditions changed at each place, walked again,
    // other than by growing (kRotating and more: no longer kept apart there).
    std::vector<uint8_t> rechosen_;
    // The places whose values a condition, a choice or a bool the walk kept names (what forgetMade
    // looks for where they make another).
    std::vector<uint8_t> named_;
    // Each place's instruction as decoded() gives it, once asked.
    std::vector<Decoded> decoded_;
    // The starts of the function's local objects (FramePlace::indexed, a repeated string
    // instruction's start, FramePlace::taken, an escaped place), by epoch and offset.
    std::vector<FrameSlot> starts_;
    // The sets of every address the function took, by reach, once made (any: tookAny_).
    std::array<Node, size_t(AddressGraph::Reach::kAny) + 1> took_{};
    bool tookAny_ = false;
    // The sets made to hold what reads through them give (set << 32 | read), each once: at most one
    // a read of the graph's, which names the set it reads through.
    std::unordered_set<uint64_t> readAgain_;
    // How each escaped place of the function's frame is kept (kKeptReachable, kKeptInMemory,
    // kKeptMoved), and where its local object ends (arrayEnd), by Frame::escapes' index; whether any
    // is kept, and kept in memory.
    std::vector<uint8_t> kept_;
    std::vector<int64_t> escapeEnds_;
    bool keptReachable_ = false, keptInMemory_ = false;
    // Whether the walk stored away a frame address the stack pointer's walk lost, or gave one to a
    // callee of the object (for keepsLost() to tell whether it keeps it).
    bool mayKeepLost_ = false;
    // The addresses of the frame the function's values name (Value::frame), at most kFrameAddresses.
    std::vector<FrameAddress> frameAddresses_;
};

ValueWalk::ValueWalk(Context& context, const StackFigures& figures, const FunctionFlows& flows)
    : walk_(new Walk(context, figures, flows)) {}
ValueWalk::~ValueWalk() = default;

void ValueWalk::judge(size_t n, const std::function<std::string()>& name, const Frame& frame) {
    walk_->judge(n, name, frame);
}

void ValueWalk::unwalked(size_t n) { walk_->unwalked(n); }

void ValueWalk::finish() { walk_->finish(); }

}  // namespace objcheck
