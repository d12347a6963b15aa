// What a value is (docs/kernel-object.md, "The model of values": "A value", "Writable data"): a set
// of candidates, every path's kept where paths join: the caller's value of a register, exactly, or
// an address made from one; addresses of the object's own code and data, at most kKeptAddresses of
// them named, each a point (exact, strided or loosened) or a set of points known once every function
// was walked; anything else. Past kKeptAddresses, points of one object count as one first, that
// object loosened, and a value of more holds the first and a set the rest are joined into. Here
// are the addresses and the places that took them, joins, moves and sums, and what a load gives: a
// frame slot's value, the pointers a read of constants reaches at its stride, and what any function
// stored into a writable object (flow-insensitive), a read through what a read there gave taking in
// what it gives.
#include "tools/objectCheck/valuesWalk.h"

#include <algorithm>
#include <numeric>

namespace objcheck {

uint32_t ValueWalk::Walk::intern(Node node, size_t place) {
    const Ref ref{node, uint32_t(sectionOf(place)), uint32_t((*flow_)[place].instruction)};
    return internRef(ref);
}

uint32_t ValueWalk::Walk::internRef(const Ref& ref) {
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

uint32_t ValueWalk::Walk::withNode(uint32_t id, Node node) {
    Ref ref = refs_[id];
    if (ref.node == node) return id;
    ref.node = node;
    return internRef(ref);
}

Value ValueWalk::Walk::single(uint32_t id) {
    Value value{};
    value.count = 1;
    value.refs[0] = id;
    return value;
}

// A member of a joined set, added once.
void ValueWalk::Walk::joinInto(Node set, Node member) {
    if (member != set && joinedMembers_.insert(uint64_t(set) << 32 | member).second) graph_.add(set, member);
}

// Every candidate of both (of one place's address at two offsets: the address at one not
// known). Addresses beyond kKeptAddresses are a set of them, joined where the first was named;
// points of one object among them first count as one, that object loosened.
Value ValueWalk::Walk::join(const Value& a, const Value& b) {
    if (a == b) return a;
    Value joined{};
    joined.entries = a.entries | b.entries;
    joined.derived = a.derived | b.derived;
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
            // (Of one place: points of one section, a loop's cursor on its turns, as the least
            // point both are; or a set and its points moved, loosened, so that a loop moving them
            // converges.)
            if (x.section != y.section || x.instruction != y.instruction ||
                graph_.isPoint(x.node) != graph_.isPoint(y.node) ||
                (!graph_.isPoint(x.node) && graph_.movedFrom(x.node) != graph_.movedFrom(y.node)))
                continue;
            if (graph_.isPoint(x.node)) {
                const Node both = cursorOf(x, y);
                if (both != AddressGraph::kNoNode) ids[i] = ids[j] = withNode(ids[i], both);
                continue;
            }
            const Node looseX = graph_.cursor(x.node);
            if (looseX == graph_.cursor(y.node)) ids[i] = ids[j] = withNode(ids[i], looseX);
        }
    count = distinct(ids, count);
    // Past the bound, points of one object (its symbol's, else the section's) as that object
    // loosened: a distance from it sees one object still.
    if (count > kKeptAddresses) {
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j) {
                const Node x = refs_[ids[i]].node, y = refs_[ids[j]].node;
                if (ids[i] == ids[j] || !graph_.isPoint(x) || !graph_.isPoint(y)) continue;
                const Node looseX = graph_.cursor(x);
                if (looseX == graph_.cursor(y)) ids[i] = ids[j] = withNode(ids[i], looseX);
            }
        count = distinct(ids, count);
    }
    // Past the bound, the first named and a set of the rest, made where the first was named (a
    // set of what the values held: AddressGraph::joined); a joined set of the function's among
    // them takes in the others, so that a loop carrying addresses from register to register
    // converges.
    size_t into = count;
    for (size_t i = 0; i < count && into == count; ++i)
        if (graph_.joinedIn(refs_[ids[i]].node, function_)) into = i;
    if (into < count || count > kKeptAddresses) {
        const uint32_t first = ids[0];
        const Node set = into < count ? refs_[ids[into]].node
                                      : graph_.joined(function_, refs_[first].section, refs_[first].instruction,
                                                      graph_.movedBy(refs_[first].node));
        for (size_t i = 1; i < count; ++i) joinInto(set, refs_[ids[i]].node);
        count = 1;
        if (const uint32_t rest = withNode(first, set); rest != first) ids[count++] = rest;
    }
    joined.count = uint8_t(count);
    std::copy(ids.begin(), ids.begin() + long(count), joined.refs.begin());
    return joined;
}

// Two points one place took, joined (a loop's cursor on its turns): the least point both are,
// which where it keeps growing (past kCursorGrowths joins of the place that grew it), is widened
// to the addresses the function compares registers with, or its section's end
// (AddressGraph::widened).
Node ValueWalk::Walk::cursorOf(const Ref& x, const Ref& y) {
    const Node both = graph_.hull(x.node, y.node);
    if (both == AddressGraph::kNoNode || both == x.node || both == y.node) return both;
    // Round a loop whose head is reached at most `turns` times each time the flow comes into it,
    // a cursor that one instruction moves by a step at most once a turn lies from where it came in
    // up to `turns` - 1 steps on (down, by a step below 0).
    int64_t low = kLowest, high = kHighest;
    if (cursorLoop_ != SIZE_MAX && cursorReg_ != kNoRegister) {
        const Loop& loop = frame_->loops[cursorLoop_];
        const int64_t step = loop.steps[size_t(cursorReg_)];
        const Value& came = loopEntries_[cursorLoop_][size_t(cursorReg_)];
        for (size_t k = 0; k < came.count && step != 0; ++k) {
            const Ref& in = refs_[came.refs[k]];
            if (in.section != x.section || in.instruction != x.instruction || !graph_.isPoint(in.node)) continue;
            const AddressGraph::Point& p = graph_.pointOf(in.node);
            if (!p.exact && p.stride == 0) continue;
            const int64_t moved = step * int64_t(loop.turns - 1);
            if (step > 0) high = std::max(high == kHighest ? kLowest : high, (p.exact ? p.offset : p.last) + moved);
            if (step < 0) low = std::min(low == kLowest ? kHighest : low, p.offset + moved);
        }
    }
    // (Never empty: it holds where the cursor came in.)
    auto bounded = [&](Node node) {
        const Node left = graph_.within(node, low, high);
        return left == AddressGraph::kNoNode ? node : left;
    };
    uint8_t& growths = cursorGrowths_[uint64_t(x.section) << 32 | x.instruction];
    if (growths < kCursorGrowths) {
        ++growths;
        return bounded(both);
    }
    const uint32_t section = graph_.pointOf(both).section;
    std::vector<int64_t> bounds;
    for (const auto& [of, offset] : compared_)
        if (of == section) bounds.push_back(offset);
    if (high != kHighest) bounds.push_back(high);
    if (low != kLowest) bounds.push_back(low);
    return bounded(graph_.widened(both, x.node, bounds));
}

// The loop of Frame::loops whose head a place is; SIZE_MAX for none.
size_t ValueWalk::Walk::loopAt(size_t head) const {
    for (size_t k = 0; k < frame_->loops.size(); ++k)
        if (frame_->loops[k].head == head) return k;
    return SIZE_MAX;
}

// What both of two values a register may hold hold: the one within the other; else, where the
// refs of one are all the other's (by the places that named them), those refs and the candidates
// both hold besides; else the second's refs that may be an address one of the first's may be (two
// places may name one address, a set may hold any), and the candidates both hold besides; but of
// addresses changed or made numbers, which other addresses may become, the second.
Value ValueWalk::Walk::met(const Value& a, const Value& b) {
    const Value both = join(a, b);
    if (both == b) return a;
    if (both == a) return b;
    constexpr uint8_t kRefsAsThey = Value::kTransformed | Value::kUnusable;
    if (((a.flags ^ b.flags) & kRefsAsThey) != 0 || ((a.flags & b.flags & Value::kFrame) != 0 && a.frame != b.frame))
        return b;
    auto within = [](const Value& x, const Value& y) {
        for (size_t k = 0; k < x.count; ++k)
            if (std::find(y.refs.begin(), y.refs.begin() + y.count, x.refs[k]) == y.refs.begin() + y.count) return false;
        return true;
    };
    const Value* fewer = within(b, a) ? &b : within(a, b) ? &a : nullptr;
    if (fewer == nullptr && (b.flags & kRefsAsThey) != 0) return b;
    Value made = fewer != nullptr ? *fewer : b;
    if (fewer == nullptr) {
        size_t kept = 0;
        for (size_t k = 0; k < b.count; ++k) {
            const Node node = refs_[b.refs[k]].node;
            if (std::any_of(a.refs.begin(), a.refs.begin() + a.count, [&](uint32_t id) { return mayMeet(refs_[id].node, node); }))
                made.refs[kept++] = b.refs[k];
        }
        std::fill(made.refs.begin() + long(kept), made.refs.end(), 0u);
        made.count = uint8_t(kept);
    }
    made.entries = a.entries & b.entries;
    made.derived = a.derived & b.derived;
    made.flags = uint8_t(a.flags & b.flags);
    made.frame = (made.flags & Value::kFrame) != 0 ? a.frame : 0;
    made.multiple = a.multiple == b.multiple ? a.multiple : 0;
    return made;
}

// Whether two nodes may be one address: a set may be any; points, where their places in one
// section meet (an exact one's offset, a loosened or strided one's object).
bool ValueWalk::Walk::mayMeet(Node x, Node y) const {
    if (x == y || !graph_.isPoint(x) || !graph_.isPoint(y)) return true;
    const AddressGraph::Point& p = graph_.pointOf(x);
    const AddressGraph::Point& q = graph_.pointOf(y);
    auto low = [](const AddressGraph::Point& point) { return point.exact ? point.offset : int64_t(point.begin); };
    auto high = [](const AddressGraph::Point& point) { return point.exact ? point.offset : int64_t(point.end); };
    return p.section == q.section && low(p) <= high(q) && low(q) <= high(p);
}

// The ids each once, in order; how many.
size_t ValueWalk::Walk::distinct(std::array<uint32_t, 2 * kKeptAddresses>& ids, size_t count) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        bool seen = false;
        for (size_t j = 0; j < kept && !seen; ++j) seen = ids[j] == ids[i];
        if (!seen) ids[kept++] = ids[i];
    }
    return kept;
}

// A set read through again: it holds what the read gives (once each).
void ValueWalk::Walk::readAgain(Node set, Node read) {
    if (readAgain_.insert(uint64_t(set) << 32 | read).second) graph_.add(set, read);
}

// One of two, as a join of paths or a conditional move chooses.
Value ValueWalk::Walk::chosen(const Value& a, const Value& b) {
    Value both = join(a, b);
    if (both != a || both != b) both.flags |= Value::kChosen;
    return both;
}

// The value moved by `delta` bytes (lea, add, sub of a number): an address stays one; a value at
// entry becomes an address made from it.
Value ValueWalk::Walk::moved(const Value& value, int64_t delta) {
    if (delta == 0 && value.entries == 0) return value;
    Value result{};
    result.flags = value.flags;
    result.derived = value.derived | value.entries;
    if (value.frame != 0) result.frame = movedAddress(value.frame, delta);
    for (size_t k = 0; k < value.count; ++k) result = with(result, withNode(value.refs[k], graph_.moved(refs_[value.refs[k]].node, delta)));
    result.flags = uint8_t((result.flags & ~Value::kUnusable) | (value.flags & Value::kUnusable));
    return result;
}

// The value moved by `delta` bytes and a number known to be a multiple of `multiple` (a
// register added, its multiple known: a table's entry by its index), each address strided at
// it; loosened where the number is not known (1).
Value ValueWalk::Walk::strided(const Value& value, int64_t delta, uint32_t multiple) {
    Value result{};
    result.flags = value.flags;
    result.derived = value.derived | value.entries;
    for (size_t k = 0; k < value.count; ++k)
        result = with(result, withNode(value.refs[k], graph_.strided(refs_[value.refs[k]].node, delta, multiple)));
    result.flags = uint8_t((result.flags & ~Value::kUnusable) | (value.flags & Value::kUnusable));
    return result;
}

// The value taken off zero (neg): its addresses negated, none until negated again.
Value ValueWalk::Walk::negated(const Value& value) {
    Value result = value;
    result.entries = 0;
    result.derived = value.derived | value.entries;
    result.flags = uint8_t(result.flags ^ Value::kNegated);
    return result;
}

// Two values added, with `delta` (lea, add), each a multiple of what is given for it (1: not
// known): where one is addresses negated and the other not, their distance (kNumberRules'
// kBetween); else each one's addresses moved by the other, strided at its multiple.
Value ValueWalk::Walk::sum(const Value& a, uint32_t aMultiple, const Value& b, uint32_t bMultiple, int64_t delta) {
    if (negatedAddresses(a) != negatedAddresses(b))
        return negatedAddresses(a) ? difference(b, negated(a)) : difference(a, negated(b));
    return join(strided(a, delta, bMultiple), strided(b, delta, aMultiple));
}

// What an instruction the walk does not follow makes of a value: a loosened address of each of
// its addresses, changed.
Value ValueWalk::Walk::transformed(const Value& value) {
    if (value.plain()) return Value::other();
    // (Negated, it may be negated back: as it is.)
    Value result = loosened(value);
    result.flags = uint8_t((result.flags & ~Value::kNegated) | Value::kTransformed | Value::kOther);
    return result;
}

// The address an instruction takes by its relocated field (its displacement, or a constant's
// or an addition's immediate), or by %rip alone into its own section; none.
bool ValueWalk::Walk::taken(size_t place, bool exact, uint32_t& id) {
    const Node node = takenNode(place);
    if (node == AddressGraph::kNoNode) return false;
    id = intern(exact ? node : graph_.loosened(node), place);
    return true;
}

Node ValueWalk::Walk::takenNode(size_t place, bool* whole) {
    const Instruction& i = at(place);
    const size_t section = sectionOf(place);
    const Operation& op = i.operation;
    const bool immediate = op.kind == Operation::kConstant || op.kind == Operation::kPush ||
                           op.kind == Operation::kSubtract || (op.kind == Operation::kStore && op.from < 0) ||
                           (op.kind == Operation::kAdd && i.displacement.empty());
    const Relocation* relocation = code_.relocationAt(section, i, immediate ? i.immediate : i.displacement);
    Node node = AddressGraph::kNoNode;
    if (whole != nullptr) *whole = false;
    if (relocation != nullptr) {
        node = relocatedAt(place, *relocation, whole);
    } else if (op.kind == Operation::kAdd && op.from == kInstructionPointer) {
        node = graph_.point(0, uint32_t(section), int64_t(i.end()) + i.displacementValue, true);
    }
    return node;
}

// The section a memory operand's relocation names (its own named operand's), 0 for none.
uint32_t ValueWalk::Walk::relocatedSection(size_t place, size_t k) const {
    const Instruction& i = at(place);
    if (k != 0 || i.accesses[k].has(Access::kHidden)) return 0;
    const Relocation* relocation = code_.relocationAt(sectionOf(place), i, i.displacement);
    if (relocation == nullptr) return 0;
    const Symbol& symbol = object_.symbols[relocation->symbol];
    return symbol.inSection() ? symbol.section : 0;
}

// Whether a memory operand reads writable data by its relocation; reads code or constants so.
bool ValueWalk::Walk::readsWritable(size_t place, size_t k) const {
    const uint32_t section = relocatedSection(place, k);
    return section != 0 && object_.sections[section].writable();
}

bool ValueWalk::Walk::readsConstants(size_t place, size_t k) const {
    const uint32_t section = relocatedSection(place, k);
    return section != 0 && !object_.sections[section].writable();
}

// What the instruction's memory operand `k` holds, `bytes` of it: a frame slot's value (of a
// local array through an index, any of its slots); what a read of an address gives; anything
// else. (A string instruction's source is through %rsi alone; a repeated one reads many.)
Value ValueWalk::Walk::load(size_t place, const State& state, size_t k) {
    const Value read = loaded(place, state, k);
    // Where the function keeps addresses of its frame in memory, what a load from memory (but
    // constants) may give: a kept address itself, where 64 bits are loaded.
    if (keptInMemory_ && !inFrame(frame_->places[place], k) && !readsConstants(place, k))
        return join(read, keptValue(at(place).accesses[k].bytes == 8));
    return read;
}

Value ValueWalk::Walk::loaded(size_t place, const State& state, size_t k) {
    const Instruction& i = at(place);
    const FramePlace& frame = frame_->places[place];
    const Access& access = i.accesses[k];
    const int64_t bytes = access.bytes > 0 ? access.bytes : 8;
    if (frame.accesses[k].known()) return slotValue(state, frame.accesses[k], bytes);
    // Where it may lie in the frame, not exactly: what any slot it may reach holds; where it may lie
    // elsewhere too (a choice of a copy and another value), what the register's value reaches.
    const FrameRange& reach = frame.reaches[k];
    if (reach.known()) {
        const Value read = reached(state, reach, bytes);
        return reach.elsewhere ? join(read, outsideFrame(place, state, k)) : read;
    }
    return outsideFrame(place, state, k);
}

// What a memory operand outside the frame holds: what a read of the addresses its registers or
// its relocation hold gives; anything else.
Value ValueWalk::Walk::outsideFrame(size_t place, const State& state, size_t k) {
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
        // With a register added, it chooses the entry: one of any stride (none where the point
        // holds each place the registers make).
        const bool alone = access.base == kInstructionPointer || access.base == kNoRegister;
        bool whole = false;
        const Node node = relocatedAt(place, *relocation, &whole);
        return readValue(node, 0, whole ? 0 : scaled ? strideOf(place, state, kNoRegister) : alone ? stride : 1, place);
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

}  // namespace objcheck
