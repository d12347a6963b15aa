// What each general register and each slot of the frame may hold along a function's flow (its cold
// parts with it), as a may-analysis: the caller's value of a register as the function found it, an
// address within code or constants (with the place that took it), or anything else. Followed
// through moves between registers and frame slots, pushes and pops, exchanges, conditional moves
// (both candidates), lea and additions, and loads from constants whose bytes there are a pointer's
// relocation; where paths join, every path's candidates are kept (a fault on any path is a fault);
// a call changes what a callee may change. The frame's slots are those the stack pointer's walk
// found each access at. Judged: a store (a string instruction's, a locked or exchanging one too)
// through an address of code or constants, and a call of a function that writes through its first
// argument given one, which the kernel's module memory protection faults; and at each return and
// tail call, each callee-saved register holding the caller's value, or the caller goes on with
// another.
#include "tools/objectCheck/values.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_map>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

// What a register or a frame slot may hold: the caller's registers as the function found them (a
// bit each), addresses of code or constants (ids into the walk's table, the first kKeptAddresses
// of them, in order), and anything else.
struct Value {
    enum Flags : uint8_t {
        kOther = 1,  // anything else
        kMore = 2,   // more addresses than those kept
    };
    // (No initialisers: a state's slots are left as they are until used. Value{} is none.)
    uint16_t entries;
    uint8_t flags;
    uint8_t count;
    std::array<uint32_t, kKeptAddresses> addresses;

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
    // (Addresses past count are 0 in every value.)
    bool operator==(const Value& o) const {
        return entries == o.entries && flags == o.flags && count == o.count && addresses == o.addresses;
    }
    bool operator!=(const Value& o) const { return !(*this == o); }
    // Nothing a walk looks for: neither a register's value at entry nor an address.
    bool plain() const { return entries == 0 && count == 0 && (flags & kMore) == 0; }
    // Exactly the caller's value of the register, on every path.
    bool callers(int reg) const { return *this == entry(reg); }
};

// An address of code or constants, and the place that took it.
struct Address {
    uint32_t from = 0;     // the place
    uint32_t symbol = 0;   // the symbol its relocation named; 0: none, the code's own section by %rip
    uint32_t section = 0;  // code or constants
    int64_t offset = 0;    // into the section, when exact
    bool exact = true;
    bool operator==(const Address& o) const {
        return from == o.from && symbol == o.symbol && section == o.section && offset == o.offset && exact == o.exact;
    }
};

struct AddressHash {
    size_t operator()(const Address& a) const {
        uint64_t h = uint64_t(a.from) * 0x9e3779b97f4a7c15ull;
        h ^= (uint64_t(a.symbol) << 32 | a.section) + 0x7f4a7c15ull + (h << 6) + (h >> 2);
        h ^= uint64_t(a.offset) + (a.exact ? 1u : 0u) + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// A frame slot (FrameSlot's epoch and offset) and its value.
struct Slot {
    uint32_t epoch;
    int64_t offset;
    Value value;
    bool at(const FrameSlot& slot) const { return epoch == slot.epoch && offset == slot.offset; }
};
static_assert(std::is_trivial<Slot>::value, "a state's slots are left as they are until used");

struct State {
    bool begun = false;  // a walk's first place starts from the values at entry
    uint8_t slotCount = 0;
    // Each callee-saved register's last writer, a place plus one (0: none).
    std::array<uint32_t, kCalleeSaved.size()> setAt{};
    std::array<Value, kRegisters> registers;
    // The slots of interest let go for want of room, summed up: what any of them held (none: no
    // slot let go), over the offsets [forgottenLow, forgottenHigh] of one epoch (kUnknown: of
    // any). A slot there that is not kept may hold it still.
    Value forgotten;
    uint32_t forgottenEpoch = FrameSlot::kUnknown;
    int64_t forgottenLow = 0, forgottenHigh = 0;
    // The frame's slots of interest (plain ones are not kept, but over slots let go), the oldest
    // first; those past slotCount are not read, nor copied (a state is copied at every step).
    std::array<Slot, kKeptSlots> slots;

    State() : forgotten{} { registers.fill(Value{}); }
    State(const State& other) { *this = other; }
    State& operator=(const State& other) {
        begun = other.begun;
        slotCount = other.slotCount;
        setAt = other.setAt;
        registers = other.registers;
        forgotten = other.forgotten;
        forgottenEpoch = other.forgottenEpoch;
        forgottenLow = other.forgottenLow;
        forgottenHigh = other.forgottenHigh;
        std::copy(other.slots.begin(), other.slots.begin() + other.slotCount, slots.begin());
        return *this;
    }
    // Whether 8 bytes at a slot overlap a slot let go.
    bool overForgotten(const FrameSlot& at) const {
        return forgotten != Value{} && (forgottenEpoch == FrameSlot::kUnknown || forgottenEpoch == at.epoch) &&
               at.offset > forgottenLow - 8 && at.offset < forgottenHigh + 8;
    }
};

// The callee-saved registers, a bit each.
constexpr uint16_t calleeSavedBits() {
    uint16_t bits = 0;
    for (const int8_t reg : kCalleeSaved) bits = uint16_t(bits | 1u << reg);
    return bits;
}

bool readOnly(const Section& section) { return section.loaded() && (section.executable() || !section.writable()); }

}  // namespace

class ValueWalk::Walk {
public:
    explicit Walk(Context& context) : context_(context), object_(context.object), code_(context.code) {
        for (int r = 0; r < kRegisters; ++r) entry_.registers[size_t(r)] = r == kStackPointer ? Value::other() : Value::entry(r);
        entry_.begun = true;
    }

    void judge(const std::function<std::string()>& name, const FlowPlaces& flow, const std::vector<FramePlace>& frame) {
        flow_ = &flow;
        frame_ = &frame;
        // (An emptied map's clear still clears each of its buckets, as many as it ever had.)
        addresses_.clear();
        if (!addressIds_.empty()) addressIds_.clear();
        if (!tables_.empty()) tables_.clear();
        stored_.clear();
        // Where the function's local arrays and objects start (reached through an index, or their
        // address taken): each array taken to end where the next starts.
        starts_.clear();
        for (size_t place = 0; place < flow.size(); ++place)
            for (size_t k = 0; k < std::size(frame[place].indexed); ++k) {
                const FrameSlot& start = repeated(at(place)) && k == 0 ? frame[place].accesses[k] : frame[place].indexed[k];
                if (start.known()) starts_.push_back(start);
            }
        for (size_t place = 0; place < flow.size(); ++place)
            if (frame[place].taken.known()) starts_.push_back(frame[place].taken);
        std::sort(starts_.begin(), starts_.end(), [](const FrameSlot& a, const FrameSlot& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.offset < b.offset;
        });
        leaving_.clear();
        leavingAt_ = FlowPlaces::kNoPlace;
        const bool followed = walkFlow(
            flow, states_, [&](size_t place, State& state, bool noting) { step(place, state, noting); },
            [&](size_t, State& into, const State& from, size_t, bool) { return merge(into, from); },
            kVisitsPerInstruction * flow.size());
        if (!followed) {
            context_.findings.add(Kind::kStackPointer, "the registers' values not followed in " + name() + " (" +
                                                           grouped(flow.size()) + " instructions walked more than " +
                                                           grouped(kVisitsPerInstruction) + " times each on average)");
            return;
        }
        if (!stored_.empty()) context_.findings.add(Kind::kReference, stored_);
        if (!leaving_.empty())
            context_.findings.add(Kind::kStackPointer, leaving_ + " in " + name() + leavingSet_ + ": " + located(leavingAt_));
    }

private:
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    size_t sectionOf(size_t place) const { return (*flow_)[place].section; }
    std::string located(size_t place) const { return code_.located(sectionOf(place), at(place)); }

    // ---- Values ----

    uint32_t intern(const Address& address) {
        auto found = addressIds_.find(address);
        if (found != addressIds_.end()) return found->second;
        addresses_.push_back(address);
        return addressIds_.emplace(address, uint32_t(addresses_.size() - 1)).first->second;
    }
    uint32_t inexact(uint32_t id) {
        Address loose = addresses_[id];
        if (!loose.exact) return id;
        loose.exact = false;
        loose.offset = 0;
        return intern(loose);
    }

    // Every candidate of both (of one place's address at two offsets: the address at one not known).
    Value join(const Value& a, const Value& b) {
        if (a == b) return a;
        Value joined{};
        joined.entries = uint16_t(a.entries | b.entries);
        joined.flags = uint8_t(a.flags | b.flags);
        std::array<uint32_t, 2 * kKeptAddresses> ids{};
        size_t count = 0;
        for (const Value* value : {&a, &b})
            for (size_t k = 0; k < value->count; ++k) ids[count++] = value->addresses[k];
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j) {
                const Address& x = addresses_[ids[i]];
                const Address& y = addresses_[ids[j]];
                if (ids[i] != ids[j] && x.from == y.from && x.symbol == y.symbol && x.section == y.section)
                    ids[i] = ids[j] = inexact(ids[i]);
            }
        // In order, each once (an insertion: four at most).
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t at = 0;
            while (at < kept && ids[at] < ids[i]) ++at;
            if (at < kept && ids[at] == ids[i]) continue;
            const uint32_t id = ids[i];
            for (size_t j = kept; j > at; --j) ids[j] = ids[j - 1];
            ids[at] = id;
            ++kept;
        }
        count = kept;
        if (count > kKeptAddresses) {
            joined.flags |= Value::kMore;
            count = kKeptAddresses;
        }
        joined.count = uint8_t(count);
        std::copy(ids.begin(), ids.begin() + long(count), joined.addresses.begin());
        return joined;
    }
    Value with(const Value& value, uint32_t id) {
        Value one{};
        one.count = 1;
        one.addresses[0] = id;
        return join(value, one);
    }
    // The value moved by `delta` bytes (lea, add, sub of a number): an address stays one; a value at
    // entry becomes another.
    Value moved(const Value& value, int64_t delta) {
        Value result{};
        result.flags = uint8_t((value.flags & Value::kMore) |
                               ((value.flags & Value::kOther) != 0 || value.entries != 0 ? Value::kOther : 0));
        for (size_t k = 0; k < value.count; ++k) {
            Address address = addresses_[value.addresses[k]];
            if (address.exact) address.offset += delta;
            result = with(result, intern(address));
        }
        return result;
    }
    // The value moved by an amount not known (a register added).
    Value loosened(const Value& value) {
        Value result{};
        result.flags = uint8_t(Value::kOther | (value.flags & Value::kMore));
        for (size_t k = 0; k < value.count; ++k) result = with(result, inexact(value.addresses[k]));
        return result;
    }

    // The address of code or constants an instruction takes by its relocated field (its
    // displacement, or a constant's immediate), or by %rip alone into its own section; none.
    bool taken(size_t place, bool exact, uint32_t& id) {
        const Instruction& i = at(place);
        const size_t section = sectionOf(place);
        const Operation& op = i.operation;
        const bool immediate = op.kind == Operation::kConstant || (op.kind == Operation::kStore && op.from < 0);
        const Relocation* relocation = code_.relocationAt(section, i, immediate ? i.immediate : i.displacement);
        Address address;
        address.from = uint32_t(place);
        if (relocation != nullptr) {
            const Symbol& symbol = object_.symbols[relocation->symbol];
            if (!symbol.inSection()) return false;
            address.symbol = relocation->symbol;
            address.section = symbol.section;
            address.offset = int64_t(code_.landing(*relocation, &i));
        } else if (op.kind == Operation::kAdd && op.from == kInstructionPointer) {
            address.section = uint32_t(section);
            address.offset = int64_t(i.end()) + i.displacementValue;
        } else {
            return false;
        }
        if (!readOnly(object_.sections[address.section])) return false;
        id = exact ? intern(address) : inexact(intern(address));
        return true;
    }

    // What a load from constants at an address reads: a pointer where a relocation writes one there
    // (its target, when that is code or constants too), anything else otherwise. At an offset not
    // known, within the object the address lies in (the symbol's, else the one of its section that
    // holds it): any of its pointers, where it is a table of pointers to code or constants alone
    // (what a field of a table of structures holds is not known).
    Value table(size_t place, uint32_t section, int64_t offset, bool exact, uint32_t symbol) {
        if (!readOnly(object_.sections[section])) return Value::other();
        uint64_t first = uint64_t(offset), last = uint64_t(offset) + 1;
        if (!exact) {
            const Symbol* holder = symbol != 0 ? &object_.symbols[symbol] : nullptr;
            if (holder == nullptr || holder->type != STT_OBJECT || holder->size == 0 || holder->section != section)
                holder = objectAt(section, uint64_t(offset));
            if (holder == nullptr || holder->size % 8 != 0) return Value::other();
            first = holder->value;
            last = holder->value + holder->size;
        }
        Value read{};
        const auto [begin, end] = object_.relocationsIn(section, first, last);
        size_t pointers = 0;
        for (const Relocation* r = begin; r != end; ++r) {
            const Symbol& target = object_.symbols[r->symbol];
            if (r->type != R_X86_64_64 || r->symbol == 0 || (r->offset - first) % 8 != 0 || !target.inSection() ||
                !readOnly(object_.sections[target.section]))
                continue;
            ++pointers;
            Address address;
            address.from = uint32_t(place);
            address.symbol = r->symbol;
            address.section = target.section;
            address.offset = int64_t(code_.landing(*r, nullptr));
            read = with(read, intern(address));
        }
        const bool all = exact ? pointers == 1 : pointers == (last - first) / 8;
        return all ? read : Value::other();
    }
    // The sized object of a section that holds an offset, null for none.
    const Symbol* objectAt(uint32_t section, uint64_t offset) {
        if (objects_.empty()) {
            objects_.resize(object_.sections.size());
            for (const Symbol& symbol : object_.symbols)
                if (symbol.type == STT_OBJECT && symbol.size > 0 && symbol.inSection() && symbol.section < objects_.size())
                    objects_[symbol.section].push_back(&symbol);
            for (std::vector<const Symbol*>& list : objects_)
                std::sort(list.begin(), list.end(), [](const Symbol* a, const Symbol* b) { return a->value < b->value; });
        }
        const std::vector<const Symbol*>& list = objects_[section];
        auto after = std::upper_bound(list.begin(), list.end(), offset,
                                      [](uint64_t at, const Symbol* symbol) { return at < symbol->value; });
        if (after == list.begin()) return nullptr;
        const Symbol* found = *(after - 1);
        return offset - found->value < found->size ? found : nullptr;
    }

    // What the instruction's named memory operand holds: a frame slot's value; a pointer read from
    // constants (where the address is a relocation's, or one a register holds); anything else.
    // (Memory operand `k`: a string instruction's source, through %rsi alone; a repeated one reads
    // many entries.)
    Value load(size_t place, const State& state, size_t k = 0) {
        const Instruction& i = at(place);
        const FramePlace& frame = (*frame_)[place];
        if (frame.accesses[k].known()) return repeated(i) ? reached(state, frame.accesses[k]) : slotValue(state, frame.accesses[k]);
        if (frame.indexed[k].known()) return reached(state, frame.indexed[k]);
        const Access& access = i.accesses[k];
        if (!access.present() || access.has(Access::kSegmented)) return Value::other();
        const bool hidden = access.has(Access::kHidden);
        const bool indexed = access.has(Access::kIndexed) || repeated(i);
        const Relocation* relocation = hidden ? nullptr : code_.relocationAt(sectionOf(place), i, i.displacement);
        if (relocation != nullptr) {
            const Symbol& symbol = object_.symbols[relocation->symbol];
            if (!symbol.inSection()) return Value::other();
            // With registers added, they choose the entry.
            const bool exact = access.base == kInstructionPointer || (access.base == kNoRegister && !indexed);
            return memo(place, 0, [&] {
                return table(place, symbol.section, int64_t(code_.landing(*relocation, &i)), exact, relocation->symbol);
            });
        }
        // Through its base, or through an index added whole when that holds the addresses.
        int8_t through = access.base;
        if (!hidden && i.addedIndex >= 0 && i.addedIndex != kStackPointer &&
            (through < 0 || through >= kRegisters || state.registers[size_t(through)].count == 0))
            through = i.addedIndex;
        if (through < 0 || through >= kRegisters || through == kStackPointer) return Value::other();
        const Value& base = state.registers[size_t(through)];
        Value read = base.entries != 0 || base.flags != 0 ? Value::other() : Value{};
        // Memoized by the operand as well as the address: the two operands of a place read differently.
        for (size_t a = 0; a < base.count; ++a) {
            const uint32_t id = base.addresses[a];
            read = join(read, memo(place, uint32_t(k << 31 | (id + 1)), [&] {
                            const Address& address = addresses_[id];
                            return table(place, address.section, address.offset + (hidden ? 0 : i.displacementValue),
                                         address.exact && !indexed, address.symbol);
                        }));
        }
        return read;
    }
    // A table's read at a place, once: a loop reads it on every walk of its body.
    template <typename Read>
    Value memo(size_t place, uint32_t address, Read read) {
        const uint64_t key = uint64_t(place) << 32 | address;
        auto found = tables_.find(key);
        if (found != tables_.end()) return found->second;
        const Value value = read();
        tables_.emplace(key, value);
        return value;
    }

    // ---- The frame ----

    static Value slotValue(const State& state, const FrameSlot& at) {
        if (!at.known()) return Value::other();
        for (size_t k = 0; k < state.slotCount; ++k)
            if (state.slots[k].at(at)) return state.slots[k].value;
        if (!state.overForgotten(at)) return Value::other();
        Value value = state.forgotten;
        value.flags |= Value::kOther;
        return value;
    }
    // The addresses a value may be, and anything else.
    static Value addressesOf(const Value& value) {
        Value addresses = value;
        addresses.entries = 0;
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
    static bool reaches(const FrameSlot& start, int64_t end, uint32_t epoch, int64_t offset) {
        return epoch == start.epoch && offset >= end && offset <= start.offset;
    }
    // What an index from a local array's start (or a repeated string instruction from there) may
    // read: any address a slot it reaches holds.
    Value reached(const State& state, const FrameSlot& start) {
        const int64_t end = arrayEnd(start);
        Value read = Value::other();
        for (size_t k = 0; k < state.slotCount; ++k)
            if (reaches(start, end, state.slots[k].epoch, state.slots[k].offset))
                read = join(read, addressesOf(state.slots[k].value));
        if (state.forgotten != Value{} && (state.forgottenEpoch == FrameSlot::kUnknown || state.forgottenEpoch == start.epoch) &&
            state.forgottenLow <= start.offset && state.forgottenHigh >= end)
            read = join(read, addressesOf(state.forgotten));
        return read;
    }
    // An address stored through an index from a local array's start: any slot it reaches may hold
    // it since, those kept (but a callee-saved register's, which the array does not reach over its
    // guard) and those let go alike.
    void spread(State& state, const FrameSlot& start, const Value& value) {
        if (value.count == 0 && (value.flags & Value::kMore) == 0) return;
        const Value addresses = addressesOf(value);
        const int64_t end = arrayEnd(start);
        for (size_t k = 0; k < state.slotCount; ++k) {
            Slot& slot = state.slots[k];
            if (reaches(start, end, slot.epoch, slot.offset) && (slot.value.entries & calleeSavedBits()) == 0)
                slot.value = join(slot.value, addresses);
        }
        summarize(state, addresses, start.epoch, end, start.offset);
    }
    // A string instruction repeated (rep: it counts %rcx down).
    static bool repeated(const Instruction& i) { return stringInstruction(i) && i.writes(1); }
    static bool stringInstruction(const Instruction& i) {
        return i.accesses[0].has(Access::kHidden) && i.accesses[0].has(Access::kWritten);
    }

    // `bytes` written at a slot: the slots they overlap forgotten, the value kept where it is of
    // interest and whole.
    void write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
        if (!at.known()) return;
        size_t kept = 0;
        for (size_t k = 0; k < state.slotCount; ++k) {
            const Slot& slot = state.slots[k];
            // A slot at offset o holds [base - o, base - o + 8); the bytes [base - at, base - at + bytes).
            const bool over = slot.epoch == at.epoch && slot.offset > at.offset - bytes && slot.offset < at.offset + 8;
            if (!over) state.slots[kept++] = slot;
        }
        state.slotCount = uint8_t(kept);
        if (bytes == 8 && (!value.plain() || state.overForgotten(at))) keep(state, {at.epoch, at.offset, value});
    }
    // A slot kept; where all are taken, the oldest that can be let go without changing a judgement
    // (one holding only caller-saved registers' values at entry, which word a finding only), else
    // the new one when it is such a one, else the oldest that holds no callee-saved register's
    // value (whose loss would make a return look as if it gave back another), else the oldest: one
    // holding an address is let go into the state's summary of such slots, which a load of any slot
    // near them may read, so that no store through it passes unseen.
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
        return value.count == 0 && (value.flags & Value::kMore) == 0 && (value.entries & calleeSavedBits()) == 0;
    }
    // Slots of [low, high] of an epoch that held a value, let go: added to the state's summary;
    // whether it changed.
    bool summarize(State& state, const Value& value, uint32_t epoch, int64_t low, int64_t high) {
        if (value == Value{}) return false;
        if (state.forgotten == Value{}) {
            state.forgotten = value;
            state.forgottenEpoch = epoch;
            state.forgottenLow = low;
            state.forgottenHigh = high;
            return true;
        }
        const Value both = join(state.forgotten, value);
        const uint32_t bothEpoch = state.forgottenEpoch == epoch ? epoch : FrameSlot::kUnknown;
        const int64_t bothLow = std::min(state.forgottenLow, low), bothHigh = std::max(state.forgottenHigh, high);
        if (both == state.forgotten && bothEpoch == state.forgottenEpoch && bothLow == state.forgottenLow &&
            bothHigh == state.forgottenHigh)
            return false;
        state.forgotten = both;
        state.forgottenEpoch = bothEpoch;
        state.forgottenLow = bothLow;
        state.forgottenHigh = bothHigh;
        return true;
    }

    // ---- The walk ----

    void step(size_t place, State& state, bool noting) {
        if (!state.begun) state = entry_;
        const Instruction& i = at(place);
        if (!i.valid()) return;
        const FramePlace& frame = (*frame_)[place];
        if (noting) judgeAt(place, state);
        const Operation& op = i.operation;
        uint16_t assigned = 0;
        auto assign = [&](int reg, const Value& value) {
            if (reg < 0 || reg >= kRegisters || reg == kStackPointer) return;
            state.registers[size_t(reg)] = value;
            assigned = uint16_t(assigned | 1u << reg);
            const int saved = calleeSaved(reg);
            if (saved >= 0) state.setAt[size_t(saved)] = uint32_t(place + 1);
        };
        auto held = [&](int reg) {
            return reg >= 0 && reg < kRegisters && reg != kStackPointer ? state.registers[size_t(reg)] : Value::other();
        };
        const Access& named = i.accesses[0];
        const bool namedMemory = named.present() && !named.has(Access::kHidden);
        bool written = false;  // the named memory written by the operation
        // A string instruction's store into a slot of the frame: stos stores %rax, movs what it reads
        // through %rsi. (Repeated: over a local array, as a store through an index, below.)
        const bool stringStore = stringInstruction(i) && frame.accesses[0].known();
        const bool filling = i.mnemonic == ZYDIS_MNEMONIC_STOSB || i.mnemonic == ZYDIS_MNEMONIC_STOSW ||
                             i.mnemonic == ZYDIS_MNEMONIC_STOSD || i.mnemonic == ZYDIS_MNEMONIC_STOSQ;
        const Value stringValue = !stringStore ? Value{}
                                  : filling    ? held(0)
                                  : i.accesses[1].present() ? load(place, state, 1)
                                                            : Value::other();
        // (Through an index from a local array's start: spread over the slots it may reach.)
        auto store = [&](int64_t bytes, const Value& value) {
            if (frame.accesses[0].known())
                write(state, frame.accesses[0], bytes, value);
            else if (frame.indexed[0].known())
                spread(state, frame.indexed[0], value);
        };
        uint32_t id = 0;
        switch (op.kind) {
            case Operation::kCopy:
                assign(op.to, held(op.from));
                break;
            case Operation::kCopyIf:
                assign(op.to, join(held(op.to), held(op.from)));
                break;
            case Operation::kLoad:
                assign(op.to, load(place, state));
                break;
            case Operation::kLoadIf:
                assign(op.to, join(held(op.to), load(place, state)));
                break;
            case Operation::kConstant:
                assign(op.to, taken(place, true, id) ? with(Value{}, id) : Value::other());
                break;
            case Operation::kAdd:
                if (op.from == kInstructionPointer)
                    assign(op.to, taken(place, true, id) ? with(Value{}, id) : Value::other());
                else if (taken(place, false, id))  // sym(%reg): the register an offset into it
                    assign(op.to, with(Value::other(), id));
                else
                    assign(op.to, moved(held(op.from), op.amount));
                break;
            case Operation::kSubtract:
                assign(op.to, moved(held(op.to), -int64_t(op.amount)));
                break;
            case Operation::kAnd:  // realigned, or bits taken off: within reach of the address still
                assign(op.to, loosened(held(op.to)));
                break;
            case Operation::kOffset: {
                Value sum = join(loosened(held(op.from)), loosened(held(op.index)));
                if (taken(place, false, id)) sum = with(sum, id);
                assign(op.to, sum);
                break;
            }
            case Operation::kStore:
                if (op.from >= 0)
                    store(8, held(op.from));
                else
                    store(8, taken(place, true, id) ? with(Value{}, id) : Value::other());
                written = true;
                break;
            case Operation::kExchange:
                if (op.from >= 0) {
                    const Value to = held(op.to), from = held(op.from);
                    assign(op.to, from);
                    assign(op.from, to);
                } else {
                    const Value read = load(place, state);
                    store(8, held(op.to));
                    assign(op.to, read);
                    written = true;
                }
                break;
            case Operation::kPush:
                write(state, frame.moved, op.amount,
                      op.from >= 0 ? held(op.from) : namedMemory ? load(place, state) : Value::other());
                break;
            case Operation::kPop: {
                const Value popped = op.amount == 8 ? slotValue(state, frame.moved) : Value::other();
                if (op.to >= 0) {
                    assign(op.to, popped);
                } else if (namedMemory) {
                    store(op.amount, popped);
                    written = true;
                }
                break;
            }
            case Operation::kLeave:
                assign(kFramePointer, slotValue(state, frame.moved));
                break;
            case Operation::kEnter:
                write(state, frame.moved, 8, held(kFramePointer));
                assign(kFramePointer, Value::other());
                break;
            default:
                break;
        }
        if (i.flow == Flow::kCall)
            for (int r = 0; r < kRegisters; ++r)
                if ((kCallerSaved >> r & 1) != 0) assign(r, Value::other());
        for (int r = 0; r < kRegisters; ++r)
            if (i.writes(r) && (assigned >> r & 1) == 0) assign(r, Value::other());
        // (A locked read-modify-write that leaves memory as it was, the kernel's full barrier on the
        // top of the stack, changes no slot.)
        if (namedMemory && named.has(Access::kWritten) && !named.has(Access::kKept) && !written)
            store(i.operandSize >= 8 ? i.operandSize / 8 : 8, Value::other());
        if (stringStore && !repeated(i))
            write(state, frame.accesses[0], i.operandSize >= 8 ? i.operandSize / 8 : 8, stringValue);
        else if (stringStore)  // over a local array from its start
            spread(state, frame.accesses[0], stringValue);
    }

    // Where paths join: every path's candidates, each callee-saved register's writer taken from
    // the path that changed it.
    bool merge(State& into, const State& from) {
        // A walk's first place holds the values at entry (a loop back to the function's start).
        if (!into.begun) into = entry_;
        bool changed = false;
        for (size_t r = 0; r < into.registers.size(); ++r) {
            if (into.registers[r] == from.registers[r]) continue;
            const Value both = join(into.registers[r], from.registers[r]);
            if (both == into.registers[r]) continue;
            const int saved = calleeSaved(int(r));
            if (saved >= 0 && (into.setAt[size_t(saved)] == 0 || into.registers[r].callers(int(r))))
                into.setAt[size_t(saved)] = from.setAt[size_t(saved)];
            into.registers[r] = both;
            changed = true;
        }
        if (summarize(into, from.forgotten, from.forgottenEpoch, from.forgottenLow, from.forgottenHigh)) changed = true;
        for (size_t k = 0; k < into.slotCount; ++k) {
            const Slot& slot = into.slots[k];
            const Value both = join(slot.value, slotValue(from, FrameSlot{slot.epoch, slot.offset}));
            if (both == into.slots[k].value) continue;
            into.slots[k].value = both;
            changed = true;
        }
        for (size_t k = 0; k < from.slotCount; ++k) {
            const Slot& slot = from.slots[k];
            bool known = false;
            for (size_t j = 0; j < into.slotCount && !known; ++j) known = into.slots[j].at(FrameSlot{slot.epoch, slot.offset});
            if (known || (into.slotCount == kKeptSlots && forgettable(slot.value))) continue;
            keep(into, {slot.epoch, slot.offset, join(slotValue(into, FrameSlot{slot.epoch, slot.offset}), slot.value)});
            changed = true;
        }
        return changed;
    }

    // ---- What is judged ----

    void judgeAt(size_t place, const State& state) {
        const Instruction& i = at(place);
        const size_t section = sectionOf(place);
        if (stored_.empty()) {
            for (const Access& access : i.accesses) {
                if (!access.present() || !access.has(Access::kWritten)) continue;
                if (access.base == kInstructionPointer && !access.has(Access::kHidden)) {
                    // By %rip alone, into the code's own section (a relocation is the references' to judge).
                    if (code_.relocationAt(section, i, i.displacement) == nullptr)
                        stored_ = "a store into the driver's code (" + object_.sections[section].name + ") at " + located(place);
                    continue;
                }
                // Through its base, or an index added whole: either may be the address.
                for (const int reg : {int(access.base), access.has(Access::kHidden) ? kNoRegister : int(i.addedIndex)}) {
                    if (reg < 0 || reg >= kRegisters || reg == kStackPointer) continue;
                    const Value& value = state.registers[size_t(reg)];
                    if (value.count == 0) continue;
                    stored_ = storeText(value.addresses[0], access.has(Access::kHidden) ? 0 : i.displacementValue, "",
                                        reg, place);
                    break;
                }
                if (!stored_.empty()) break;
            }
        }
        const Value& destination = state.registers[kDestinationRegister];
        const Target* target = code_.target(i);
        if (stored_.empty() && destination.count > 0 && target != nullptr && target->symbol != 0 &&
            (i.flow == Flow::kCall || flow_->leaves(place))) {
            const std::string& callee = object_.symbols[target->symbol].name;
            for (size_t k = 0; k < kWritingThroughFirstArgumentCount; ++k)
                if (callee == kWritingThroughFirstArgument[k]) {
                    stored_ = storeText(destination.addresses[0], 0, " by a call of " + demangled(callee),
                                        kDestinationRegister, place);
                    break;
                }
        }
        if (leaving_.empty() && flow_->leaves(place) && (*frame_)[place].atEntry) judgeLeaving(place, state);
    }

    // "a store into read-only .rodata (kzR+0x8) through %rax, which kzF+0x0 (lea (%rip), %rax)
    // loaded, at kzF+0x7 (mov %rdx, 0x8(%rax))".
    std::string storeText(uint32_t id, int64_t displacement, const std::string& how, int reg, size_t place) const {
        const Address& address = addresses_[id];
        const Section& section = object_.sections[address.section];
        const int64_t offset = address.offset + displacement;
        std::string name;
        const Symbol* symbol = address.symbol != 0 ? &object_.symbols[address.symbol] : nullptr;
        if (symbol != nullptr && symbol->type != STT_SECTION && !symbol->name.empty())
            name = demangled(symbol->name) + (address.exact ? offsetText(offset - int64_t(symbol->value)) : "");
        else if (address.exact && section.executable())
            name = code_.place(address.section, uint64_t(offset));
        else
            name = section.name + (address.exact ? offsetText(offset) : "");
        const std::string into = section.executable() ? "the driver's code (" + section.name + ", " + name + ")"
                                                      : "read-only " + section.name + " (" + name + ")";
        return "a store into " + into + how + " through " + registerName(reg) + ", which " + located(address.from) +
               " loaded, at " + located(place);
    }

    // Each callee-saved register as the caller left it, where the flow leaves the function.
    void judgeLeaving(size_t place, const State& state) {
        for (size_t c = 0; c < kCalleeSaved.size(); ++c) {
            const int reg = kCalleeSaved[c];
            const Value& value = state.registers[size_t(reg)];
            if (value.callers(reg)) continue;
            const uint16_t others = uint16_t(value.entries & ~(1u << reg));
            int another = kNoRegister;
            for (int r = 0; r < kRegisters && another == kNoRegister; ++r)
                if ((others >> r & 1) != 0) another = r;
            const Instruction& i = at(place);
            leaving_ = std::string(isReturn(context_, i) ? "a return" : "a tail call") +
                       " with " + registerName(reg) +
                       (another != kNoRegister ? " holding the caller's " + registerName(another)
                                               : std::string(" not holding the caller's value"));
            leavingSet_ = state.setAt[c] != 0 ? ", set at " + located(state.setAt[c] - 1) : std::string();
            leavingAt_ = place;
            return;
        }
    }

    // The register a call's first argument, a destination, is passed in: %rdi.
    static constexpr int kDestinationRegister = 7;

    Context& context_;
    const Object& object_;
    const Code& code_;
    const FlowPlaces* flow_ = nullptr;
    const std::vector<FramePlace>* frame_ = nullptr;
    State entry_;
    std::vector<Address> addresses_;
    std::unordered_map<Address, uint32_t, AddressHash> addressIds_;
    std::unordered_map<uint64_t, Value> tables_;
    // The sized objects of each section, by address (made when a table is first read).
    std::vector<std::vector<const Symbol*>> objects_;
    // The first store a function makes into code or constants, and where it first leaves with a
    // callee-saved register changed (its finding without the function and the places, and where
    // the register was set); empty for none.
    std::string stored_, leaving_, leavingSet_;
    size_t leavingAt_ = FlowPlaces::kNoPlace;
    // What each place of a function starts with (kept from one function to the next, for its room).
    std::vector<State> states_;
    // The starts of the function's local objects (FramePlace::indexed, a repeated string instruction's
    // start, FramePlace::taken), by epoch and offset.
    std::vector<FrameSlot> starts_;
};

ValueWalk::ValueWalk(Context& context) : walk_(new Walk(context)) {}
ValueWalk::~ValueWalk() = default;

void ValueWalk::judge(const std::function<std::string()>& name, const FlowPlaces& flow,
                      const std::vector<FramePlace>& frame) {
    walk_->judge(name, flow, frame);
}

}  // namespace objcheck
