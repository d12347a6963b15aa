// What the stack pointer's walk found of each place of a function's frame, as the values' walk
// reads it (values.h: Frame): where each memory operand lies or may lie, the frame address a
// register gets, the slot a push or pop moves a register through, where each argument register
// points at a call and where the callee's stack arguments lie, which stack arguments the function
// takes, and which places of the frame escape (given to a call, pushed, stored outside the frame,
// returned) and how they are kept.
#include "tools/objectCheck/stackWalk.h"

namespace objcheck {

namespace {



void StackWalk::frame(Frame& frame) {
    frame.places.assign(flow_->size(), FramePlace{});
    frame.escapes.clear();
    frame.leaving = leaving_;
    frame.unrestored = unrestored_;
    // Where a frame address may point, as the values' walk reads it: the frame's top and its lowest
    // slot where it knows no bound (a stride kept from a bound that holds). One it knows no bound of
    // either way, of the entry's epoch, reaches the stack arguments too (the function takes them
    // where an access may reach them so; known once every access was placed: `anywhere`).
    std::vector<FrameRange*> anywhere;
    auto rangeOf = [&anywhere](const Copy& copy, FrameRange& range) {
        range = FrameRange{};
        if (!copy.frame()) return;
        range.epoch = copy.epoch;
        range.elsewhere = copy.elsewhere();
        const Strided offsets = copy.offsets();
        if (copy.epoch == FrameSlot::kAnyEpoch || (!offsets.boundedBelow() && !offsets.boundedAbove())) {
            range.low = FrameRange::kTop;
            range.high = FrameRange::kBottom;
            range.stride = 1;
            if (copy.epoch == FrameSlot::kAnyEpoch || copy.epoch == 0) anywhere.push_back(&range);
            return;
        }
        // (Up from a stack argument, up to the last the function takes: a structure passed by value
        // read by an index; else up to the return address.)
        range.low = offsets.boundedBelow() ? offsets.low : FrameRange::topAbove(copy.epoch, offsets.high);
        range.high = offsets.boundedAbove() ? offsets.high : FrameRange::kBottom;
        range.stride = offsets.exact() ? 0 : offsets.stride;
        if (range.low > range.high) range.low = range.high;
        // (Up to the frame's top at the stride from the deepest: a pointer walked up by a record's
        // size, or an index times it, past any bound the walk knows, reaches the same field of each.)
        if (!offsets.boundedBelow() && range.stride > 1)
            range.low = range.high - int64_t(uint64_t(range.high - range.low) / range.stride * range.stride);
        if (range.low == range.high) range.stride = 0;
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
    uint8_t takes = 0;
    for (size_t p = 0; p < flow_->size(); ++p) {
        const StackState& state = states_[p];
        const Instruction& i = at(p);
        FramePlace& place = frame.places[p];
        place.atEntry = state.stackKnown && state.stack == StackValue{};
        const int64_t count = i.repeatedString() ? elements(p, state) : -1;
        if (count >= 0) place.count = uint32_t(count);
        for (size_t k = 0; k < std::size(i.accesses); ++k) {
            const Access& access = i.accesses[k];
            // (Through a register that holds no address of the frame, and no index that may: elsewhere.)
            if (!access.present() || (!framed(state, access.base) && !access.has(Access::kIndexed))) continue;
            Copy address = addressed(p, state, k);
            if (!address.frame()) continue;
            // A repeated string instruction's elements, forwards: as many as %rcx counts at most.
            if (i.repeatedString() && access.has(Access::kHidden)) {
                address.setRange(elementsFrom(address.offsets(), count, access.bytes));
                address.rounding = 0;
            }
            const size_t unbounded = anywhere.size();
            rangeOf(address, place.reaches[k]);
            if (anywhere.size() > unbounded) takes = uint8_t((1u << kStackArguments) - 1);
            for (size_t a = 0; a < kStackArguments && FrameRange::inArguments(address.epoch, place.reaches[k].low); ++a) {
                const int64_t slot = FrameRange::argumentAt(a);
                if (offsetsOf(place.reaches[k]).meets(slot - 7, slot + std::max<int64_t>(access.bytes, 1) - 1))
                    takes = uint8_t(takes | 1u << a);
            }
            // (A repeated string instruction may run over none of its elements: none surely.)
            place.accesses[k] = address.rounding == 0 && !i.repeatedString() ? place.reaches[k].slot() : FrameSlot{};
        }
        // An object's table by an index: what the registers add, as the walk bounds them (one
        // register as base and index, its value 1 + scale times: clang's (%rax,%rax,2) of an index
        // shifted by 3 adds every 24 bytes, not two numbers' every 8).
        if (ranges_ && indexedObject(p)) {
            const Code::MemoryIndex scaled = context_.code.memoryIndex(sectionOf(p), i);
            auto number = [&](int reg, int64_t times) {
                if (reg < 0 || reg >= kRegisters) return Strided::exactly(0);
                const Copy value = held(state, reg);
                return value.frame() ? Strided::any() : value.range().times(times);
            };
            const int64_t times = scaled.scale <= 1 ? 1 : scaled.scale;
            place.indexAdded = scaled.base == scaled.index ? number(scaled.index, 1 + times)
                                                           : number(scaled.base, 1).plus(number(scaled.index, times));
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
                rangeOf(after.registers[size_t(to)], place.taken);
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
                rangeOf(copy, place.arguments[k]);
            }
            // The callee's stack arguments: from the stack pointer up (a tail call's, the function's
            // own, above its return address), copies there given as a push gives them.
            if (state.stackKnown && state.stack.extra == 0) {
                place.stackArguments = FrameSlot{state.stack.epoch, state.stack.offset - (i.flow == Flow::kCall ? 0 : 8)};
                const bool passes = passes_[p] != 0;
                if (passes && i.flow != Flow::kCall) takes = uint8_t((1u << kStackArguments) - 1);
                for (size_t k = 0; k < kStackArguments && passes; ++k)
                    escape(slot(state, StackValue{state.stack.epoch, place.stackArguments.offset - 8 * int64_t(k), 0}),
                           Escape::kStoredAway);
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
    loops(frame);
    frame.stackArguments = takes;
    takes_[owner_] = takes;
    if (takes != 0)
        for (FrameRange* range : anywhere) range->low = FrameRange::kArgumentsTop;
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

// Each loop's head (a place a step closes a loop to) and body (the places that reach such a step
// without passing the head): the turns a counter bounds, and each register's step where one
// instruction of the body alone moves it, by a number, at most once a turn.
void StackWalk::loops(Frame& frame) const {
    frame.loops.clear();
    const FlowPlaces& flow = *flow_;
    if (entered_.empty() || !ranges_) return;
    std::vector<std::vector<size_t>> before(flow.size());
    for (size_t p = 0; p < flow.size(); ++p)
        for (size_t to : flow.successors(p))
            if (to != FlowPlaces::kNoPlace) before[to].push_back(p);
    std::vector<uint8_t> inBody(flow.size(), 0), writers(flow.size(), 0);
    // (Each search of the body marks what it reached by its own number.)
    std::vector<uint32_t> seen(flow.size(), 0);
    uint32_t search = 0;
    std::vector<size_t> body, work, places;
    for (size_t head = 0; head < flow.size(); ++head) {
        // (The body: from each step back to the head, the places before it, the head's not.)
        body.assign(1, head);
        inBody[head] = 1;
        bool closed = false;
        for (size_t from : before[head]) {
            if (!closesLoop(entered_, from, head)) continue;
            closed = true;
            if (!inBody[from]) {
                inBody[from] = 1;
                body.push_back(from);
            }
        }
        for (size_t k = 1; k < body.size(); ++k)
            for (size_t from : before[body[k]])
                if (!inBody[from]) {
                    inBody[from] = 1;
                    body.push_back(from);
                }
        // Whether the flow goes from a place of the body to `to` within one turn (not through the
        // head but to it, nor through a place `marked`): from the head back to it past none of a
        // register's writers, or from a writer to itself.
        auto reaches = [&](size_t from, size_t to, const std::vector<uint8_t>* marked) {
            ++search;
            work.assign(1, from);
            while (!work.empty()) {
                const size_t p = work.back();
                work.pop_back();
                for (size_t next : flow.successors(p)) {
                    if (next == FlowPlaces::kNoPlace || !inBody[next]) continue;
                    if (next == to) return true;
                    if (next == head || seen[next] == search || (marked != nullptr && (*marked)[next])) continue;
                    seen[next] = search;
                    work.push_back(next);
                }
            }
            return false;
        };
        Loop loop;
        loop.head = head;
        for (int r = 0; r < kRegisters && closed; ++r) {
            if (r == kStackPointer) continue;
            // Its writers in the body: each a move by a number (add, sub, lea of itself), not a call
            // that may change it.
            for (const size_t p : places) writers[p] = 0;
            places.clear();
            int64_t least = 0, most = 0;
            bool moves = true;
            for (const size_t p : body) {
                const Instruction& i = at(p);
                const Operation& op = i.operation;
                const bool called = (i.flow == Flow::kCall || flow.leaves(p)) && (callClobbers_[p] >> r & 1) != 0;
                if (!i.writes(r) && !called) continue;
                int64_t by = 0;
                if (!called && op.kind == Operation::kAdd && op.to == r && op.from == r)
                    by = op.amount;
                else if (!called && op.kind == Operation::kSubtract && op.to == r)
                    by = -int64_t(op.amount);
                if (by == 0 || (i.written & ~(1u << r)) != 0) moves = false;
                least = places.empty() ? by : std::min(least, by);
                most = places.empty() ? by : std::max(most, by);
                writers[p] = 1;
                places.push_back(p);
            }
            if (!moves || places.empty()) continue;
            // A cursor: one writer, reached at most once a turn.
            if (places.size() == 1 && !reaches(places[0], places[0], nullptr) && std::abs(most) <= INT32_MAX)
                loop.steps[size_t(r)] = int32_t(most);
            // A counter: every turn moves it the same way, between bounds known at the head.
            if ((least < 0) != (most < 0) || reaches(head, head, &writers)) continue;
            const Copy& counted = states_[head].registers[size_t(r)];
            if (counted.state == Copy::kFrameOrElse || counted.rounding != 0 || counted.epoch == FrameSlot::kAnyEpoch) continue;
            const Strided range = counted.frame() ? counted.offsets() : counted.range();
            if (!range.boundedBelow() || !range.boundedAbove()) continue;
            const int64_t step = std::min(std::abs(least), std::abs(most));
            const uint64_t turns = uint64_t(range.high - range.low) / uint64_t(step) + 1;
            if (turns < UINT32_MAX && (loop.turns == 0 || turns < loop.turns)) loop.turns = uint32_t(turns);
        }
        for (const size_t p : body) inBody[p] = 0;
        for (const size_t p : places) writers[p] = 0;
        places.clear();
        if (loop.turns != 0) frame.loops.push_back(loop);
    }
}

}  // namespace

}  // namespace objcheck
