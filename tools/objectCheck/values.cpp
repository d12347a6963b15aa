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
    bool operator==(const Value& o) const {
        static_assert(kKeptAddresses == 2, "compared address by address");
        return entries == o.entries && flags == o.flags && count == o.count && addresses[0] == o.addresses[0] &&
               addresses[1] == o.addresses[1];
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
    // The frame's slots of interest (plain ones are not kept), the oldest first; those past
    // slotCount are not read, nor copied (a state is copied at every step).
    std::array<Slot, kKeptSlots> slots;

    State() { registers.fill(Value{}); }
    State(const State& other) : begun(other.begun), slotCount(other.slotCount), setAt(other.setAt), registers(other.registers) {
        std::copy(other.slots.begin(), other.slots.begin() + other.slotCount, slots.begin());
    }
    State& operator=(const State& other) {
        begun = other.begun;
        slotCount = other.slotCount;
        setAt = other.setAt;
        registers = other.registers;
        std::copy(other.slots.begin(), other.slots.begin() + other.slotCount, slots.begin());
        return *this;
    }
};

// The callee-saved registers, a bit each.
constexpr uint16_t calleeSavedBits() {
    uint16_t bits = 0;
    for (const int8_t reg : kCalleeSaved) bits = uint16_t(bits | 1u << reg);
    return bits;
}

bool readOnly(const Section& section) { return section.loaded() && (section.executable() || !section.writable()); }

std::string offsetText(int64_t offset) {
    if (offset == 0) return "";
    return offset > 0 ? "+" + hexadecimal(uint64_t(offset)) : "-" + hexadecimal(0 - uint64_t(offset));
}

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
    Value load(size_t place, const State& state) {
        const Instruction& i = at(place);
        const FramePlace& frame = (*frame_)[place];
        if (frame.accesses[0].known()) return slotValue(state, frame.accesses[0]);
        const Access& access = i.accesses[0];
        if (!access.present() || access.has(Access::kSegmented)) return Value::other();
        const bool indexed = access.has(Access::kIndexed);
        const Relocation* relocation = code_.relocationAt(sectionOf(place), i, i.displacement);
        if (relocation != nullptr) {
            const Symbol& symbol = object_.symbols[relocation->symbol];
            if (!symbol.inSection()) return Value::other();
            // With registers added, they choose the entry.
            const bool exact = access.base == kInstructionPointer || (access.base == kNoRegister && !indexed);
            return memo(place, 0, [&] {
                return table(place, symbol.section, int64_t(code_.landing(*relocation, &i)), exact, relocation->symbol);
            });
        }
        if (access.base < 0 || access.base >= kRegisters || access.base == kStackPointer) return Value::other();
        const Value& base = state.registers[size_t(access.base)];
        Value read = base.entries != 0 || base.flags != 0 ? Value::other() : Value{};
        for (size_t k = 0; k < base.count; ++k) {
            const uint32_t id = base.addresses[k];
            read = join(read, memo(place, id + 1, [&] {
                            const Address& address = addresses_[id];
                            return table(place, address.section, address.offset + i.displacementValue,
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
        return Value::other();
    }
    // `bytes` written at a slot: the slots they overlap forgotten, the value kept where it is of
    // interest and whole.
    static void write(State& state, const FrameSlot& at, int64_t bytes, const Value& value) {
        if (!at.known()) return;
        size_t kept = 0;
        for (size_t k = 0; k < state.slotCount; ++k) {
            const Slot& slot = state.slots[k];
            // A slot at offset o holds [base - o, base - o + 8); the bytes [base - at, base - at + bytes).
            const bool over = slot.epoch == at.epoch && slot.offset > at.offset - bytes && slot.offset < at.offset + 8;
            if (!over) state.slots[kept++] = slot;
        }
        state.slotCount = uint8_t(kept);
        if (bytes == 8 && !value.plain()) keep(state, {at.epoch, at.offset, value});
    }
    static void keep(State& state, const Slot& slot) {
        if (state.slotCount == kKeptSlots) {
            // Forget the oldest that holds no callee-saved register's value (whose loss would make a
            // return look as if it gave back another), else the oldest.
            size_t forgotten = 0;
            for (size_t k = 0; k < state.slotCount; ++k)
                if ((state.slots[k].value.entries & calleeSavedBits()) == 0) {
                    forgotten = k;
                    break;
                }
            std::copy(state.slots.begin() + long(forgotten) + 1, state.slots.begin() + state.slotCount,
                      state.slots.begin() + long(forgotten));
            --state.slotCount;
        }
        state.slots[state.slotCount++] = slot;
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
            case Operation::kOffset: {
                Value sum = join(loosened(held(op.from)), loosened(held(op.index)));
                if (taken(place, false, id)) sum = with(sum, id);
                assign(op.to, sum);
                break;
            }
            case Operation::kStore:
                if (op.from >= 0)
                    write(state, frame.accesses[0], 8, held(op.from));
                else
                    write(state, frame.accesses[0], 8, taken(place, true, id) ? with(Value{}, id) : Value::other());
                written = true;
                break;
            case Operation::kExchange:
                if (op.from >= 0) {
                    const Value to = held(op.to), from = held(op.from);
                    assign(op.to, from);
                    assign(op.from, to);
                } else {
                    const Value read = load(place, state);
                    write(state, frame.accesses[0], 8, held(op.to));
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
                    write(state, frame.accesses[0], op.amount, popped);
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
            write(state, frame.accesses[0], i.operandSize >= 8 ? i.operandSize / 8 : 8, Value::other());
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
            if (known || into.slotCount == kKeptSlots) continue;
            keep(into, {slot.epoch, slot.offset, join(Value::other(), slot.value)});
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
                if (access.base < 0 || access.base >= kRegisters || access.base == kStackPointer) continue;
                const Value& value = state.registers[size_t(access.base)];
                if (value.count == 0) continue;
                stored_ = storeText(value.addresses[0], access.has(Access::kHidden) ? 0 : i.displacementValue, "",
                                    access.base, place);
                break;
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
};

ValueWalk::ValueWalk(Context& context) : walk_(new Walk(context)) {}
ValueWalk::~ValueWalk() = default;

void ValueWalk::judge(const std::function<std::string()>& name, const FlowPlaces& flow,
                      const std::vector<FramePlace>& frame) {
    walk_->judge(name, flow, frame);
}

}  // namespace objcheck
