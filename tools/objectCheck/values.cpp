// What each general register and each slot of the frame may hold along a function's flow (its cold
// parts with it), as a may-analysis: the caller's value of a register as the function found it (or
// an address made from it), addresses of the object's own code and data (points and sets of them,
// addresses.h, each with the place that took it), or anything else. Every instruction is followed:
// those the walk knows by what they do (moves, pushes and pops, exchanges, conditional moves, lea
// and additions, loads from constants and from writable objects, calls by their callees'
// summaries), any other as writing, to what it writes, a loosened address of every address it
// reads, but where a rule of kNumberRules says it makes a number. Where paths join every path's
// candidates are kept (a fault on any path is a fault), narrowed again where a later branch tests
// the condition that chose them; a value of more addresses than are kept holds the rest in a set
// joined where the first was named (which takes in what joins it later, so that a loop carrying
// addresses from register to register converges), and a register whose caller's values keep growing at a loop's head takes those of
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
#include "tools/objectCheck/valuesWalk.h"

#include <elf.h>

#include <algorithm>
#include <string>
#include <vector>

namespace objcheck {

ValueWalk::Walk::Walk(Context& context, const StackFigures& figures, const FunctionFlows& flows)
    : context_(context), object_(context.object), code_(context.code), figures_(figures), flows_(flows),
      graph_(context), summaries_(flows.functions().size()), writes_(flows.functions().size(), 0) {
    for (int r = 0; r < kRegisters; ++r) {
        entry_.registers[size_t(r)] = r == kStackPointer ? Value::other() : Value::entry(r);
        entry_.madeAt[size_t(r)] = kCallers | uint32_t(r);
    }
    entry_.begun = true;
}

void ValueWalk::Walk::judge(size_t n, const std::function<std::string()>& name, const Frame& frame) {
    function_ = n;
    joinedMembers_.clear();
    overwritten_.clear();
    flow_ = &flows_.flow(n);
    frame_ = &frame;
    const FlowPlaces& flow = *flow_;
    // What each place does that the walk notes (does_).
    does_.assign(flow.size(), 0);
    compared_.clear();
    for (size_t place = 0; place < flow.size(); ++place) {
        const FramePlace& at = frame.places[place];
        const Instruction& i = this->at(place);
        for (size_t k = 0; k < std::size(i.accesses); ++k) {
            const Access& access = i.accesses[k];
            if (access.present() && access.has(Access::kRead) &&
                ((access.base >= 0 && access.base < kRegisters) || readsWritable(place, k)))
                does_[place] |= kLoads;
        }
        // A load of 64 bits: from a frame slot (a value spilled there), or from outside the frame
        // (the pointer there as it is).
        if ((does_[place] & kLoads) != 0 && i.operation.kind == Operation::kLoad)
            does_[place] |= inFrame(at, 0) ? kReloads
                            : i.accesses[0].bytes == 8                    ? kLoadsWhole
                                                                          : 0;
        // A number into one argument register (mov $N; xor of itself): a call's count of bytes.
        if ((i.mnemonic == ZYDIS_MNEMONIC_MOV || i.mnemonic == ZYDIS_MNEMONIC_XOR) &&
            (i.written & argumentBits()) != 0 && (i.written & (i.written - 1)) == 0)
            does_[place] |= kSetsNumber;
    }
    // How each escaped place is kept: held in a slot that escapes, or stored away (the stack
    // pointer's walk tells), or given to a call that keeps it.
    kept_.assign(frame.escapes.size(), 0);
    for (size_t e = 0; e < frame.escapes.size(); ++e)
        kept_[e] = frame.escapes[e].keeping == Escape::kStoredAway ? uint8_t(kKeptReachable | kKeptInMemory)
                   : frame.escapes[e].keeping == Escape::kHeld    ? kKeptReachable
                                                                  : uint8_t(0);
    for (size_t place = 0; place < flow.size() && !frame.escapes.empty(); ++place)
        if (at(place).branches()) noteKept(place);
    // The slots of the stack arguments it takes hold its caller's values as its argument registers
    // do; those it does not take are left as they are.
    Effects& summary = summaries_[n];
    summary.takesArguments = frame.stackArguments != 0;
    entry_.slotCount = 0;
    for (size_t k = 0; k < kStackArguments && summary.takesArguments; ++k) {
        const Value input = Value::entry(kFirstStackInput + int(k));
        if ((frame.stackArguments >> k & 1) != 0)
            entry_.slots[entry_.slotCount++] = Slot{0, FrameRange::argumentAt(k), 8, input};
        else
            summary.left[k] = input;
    }
    keptReachable_ = std::any_of(kept_.begin(), kept_.end(), [](uint8_t how) { return how != 0; });
    keptInMemory_ = std::any_of(kept_.begin(), kept_.end(), [](uint8_t how) { return (how & kKeptInMemory) != 0; });
    decoded_.assign(flow.size(), Decoded{});
    enterDepthFirst(flow, entered_, order_);
    auto walk = [&] {
        grown_.assign(flow.size() * kRegisters, 0);
        rechosen_.assign(flow.size(), 0);
        merged_.clear();
        replaced_.assign(flow.size(), 0);
        cursorGrowths_.clear();
        loopEntries_.assign(frame.loops.size(), {});
        named_.assign(flow.size(), 0);
        frameAddresses_.clear();
        mayKeepLost_ = false;
        return walkFlow(
            flow, states_, [&](size_t place, State& state, bool) { step(place, state); },
            [&](size_t to, State& into, const State& from, size_t by, bool visited) { return merge(to, into, from, by, visited); },
            kVisitsPerInstruction * flow.size(),
            [&](size_t from, size_t to, State& out, bool back) {
                const bool conditional = at(from).flow == Flow::kConditional && flow.next(from)[0] != flow.next(from)[1];
                if (back) {
                    if (conditional) unfollow(out);
                    return true;
                }
                if (conditional && !follow(from, to, out)) return false;
                // (What comes into a loop whose turns are bounded, from outside it.)
                if (const size_t loop = loopAt(to); loop != SIZE_MAX && !closesLoop(from, to))
                    for (size_t r = 0; r < kRegisters; ++r)
                        loopEntries_[loop][r] = join(loopEntries_[loop][r], out.registers[r]);
                return true;
            },
            entered_.empty() ? nullptr : &order_);
    };
    bool followed = walk();
    // Where it keeps an address of its frame the stack pointer's walk lost, walked again with
    // every place that may be kept so (once: after it, each is).
    if (followed && mayKeepLost_ && keepsLost()) followed = walk();
    summary.walked = true;
    if (!followed) {
        context_.findings.add(Kind::kStackPointer, "the registers' values not followed in " + name() + " (" +
                                                       grouped(flow.size()) + " instructions walked more than " +
                                                       grouped(kVisitsPerInstruction) + " times each on average)");
        // What it does is not known: anything, through every argument, and it keeps them.
        constexpr uint16_t kAll = uint16_t((1u << kArguments) - 1);
        summary.returned = Value::other();
        summary.written.fill(Value::other());
        summary.left.fill(Value::other());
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
    for (size_t k = 0; k < summary.written.size(); ++k)
        if (summary.written[k].count > 0) addAll(graph_.written(n, k), summary.written[k]);
    for (const WrittenAt& at : summary.writtenLoadedAt) addAll(graph_.written(n, kThroughLoaded), at.value);
    writes_[n] |= summary.writes;
}

// A function the walk does not follow: its stores by their relocations alone.
void ValueWalk::Walk::unwalked(size_t n) {
    flow_ = &flows_.flow(n);
    for (size_t place = 0; place < flow_->size(); ++place) judgeRelocated(place, nullptr);
}

void ValueWalk::Walk::finish() {
    graph_.solve();
    // Which arguments each function writes through, by the calls it makes too.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [from, argument, to, its] : passed_) {
            if ((writes_[to] >> its & 1) == 0 || (writes_[from] >> argument & 1) != 0) continue;
            writes_[from] = uint16_t(writes_[from] | 1u << argument);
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

void ValueWalk::Walk::judgeAt(size_t place, const State& state) {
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
    if (memoryWritten && !inFrame(frame, 0) && !named.has(Access::kSegmented)) {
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
            storeAll(relocatedAt(place, *relocation), stored);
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
            for (size_t argument = 0; argument < kArguments && ((value.entries | value.derived) & inputBits()) != 0; ++argument) {
                if (((value.entries | value.derived) >> inputOf(argument) & 1) == 0) continue;
                summary.writes = uint16_t(summary.writes | 1u << argument);
                if (storesLoaded) summary.writesLoaded = uint16_t(summary.writesLoaded | 1u << argument);
                const bool exact = value.callers(inputOf(argument)) && reg == named.base && alone && !i.stringStore();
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
               ((state.registers[size_t(from)].entries | state.registers[size_t(from)].derived) & inputBits()) != 0 &&
               inEscapedObject(frame.reaches[0])) {
        // An argument stored into a local object whose address escapes: kept.
        keepArguments(summary, state.registers[size_t(from)]);
    }
    if (callsOut(place)) judgeCall(place, state);
    if (flow_->leaves(place)) {
        if (isReturn(context_, i)) {
            summary.returned = join(summary.returned, state.registers[kResultRegister]);
            summary.returnsLoaded = summary.returnsLoaded || (state.loaded >> kResultRegister & 1) != 0;
            summary.returnsMoved = summary.returnsMoved || (state.loaded >> (kResultRegister + kMovedLoaded) & 1) != 0;
            for (size_t k = 0; k < kStackArguments; ++k)
                if ((frame_->stackArguments >> k & 1) != 0)
                    summary.left[k] = join(summary.left[k], slotValue(state, FrameSlot{0, FrameRange::argumentAt(k)}));
        }
        if (leaving_.empty() && frame.atEntry) judgeLeaving(place, state);
    }
}

// A store whose displacement a relocation makes an address of code or constants, registers
// added (by the relocation alone, the references' check judges it): refused, but where a
// register added holds the negation of addresses all within the relocation's object (their
// distance: GCC's kzKey+0x2f(%rsi) of buf[kzKey + 47 - p], %rsi buf less p), a store through
// the rest, judged as any. Without the values (`state` null: a function not walked), refused.
void ValueWalk::Walk::judgeRelocated(size_t place, const State* state) {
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
void ValueWalk::Walk::keepArguments(Effects& summary, const Value& value) {
    for (size_t argument = 0; argument < kArguments && ((value.entries | value.derived) & inputBits()) != 0; ++argument) {
        const uint16_t bit = uint16_t(1u << argument);
        if ((value.entries >> inputOf(argument) & 1) != 0) summary.keeps |= bit;
        if ((value.derived >> inputOf(argument) & 1) != 0) summary.keeps |= bit, summary.keepsMoved |= bit;
    }
}

// What a function writes through an argument (or through pointers it loaded: kThroughLoaded): at
// an offset from it (kept where there is room), or anywhere.
void ValueWalk::Walk::writeThrough(Effects& summary, size_t argument, bool exact, int64_t offset, int64_t bytes, const Value& written) {
    std::vector<WrittenAt>& fields = argument == kThroughLoaded ? summary.writtenLoadedAt : summary.writtenAt;
    // (Through what it loaded, of its caller's registers its arguments alone: the others' values
    // the walk carries round a loop with them are none it can write.)
    Value value = written;
    if (argument == kThroughLoaded) {
        value.entries &= inputBits();
        value.derived &= inputBits();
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
void ValueWalk::Walk::storeAll(Node through, const Value& stored, int64_t displacement) {
    for (size_t k = 0; k < stored.count; ++k) graph_.storeThrough(through, refs_[stored.refs[k]].node, displacement);
}

void ValueWalk::Walk::addAll(Node set, const Value& value) {
    for (size_t k = 0; k < value.count; ++k) graph_.add(set, refs_[value.refs[k]].node);
}

// A call or tail call: each argument given an address, judged against what the callee writes
// through it (its stack arguments too, where it takes them: a callee of the object walked); what the
// function passes on of its own arguments; a tail call's result its own, and what its stack
// arguments' slots hold where it leaves.
void ValueWalk::Walk::judgeCall(size_t place, const State& state) {
    const Instruction& i = at(place);
    const Destination to = destination(i);
    const size_t callee = calleeOf(to);
    const Outside& outside = this->outside(to);
    Effects& summary = summaries_[function_];
    summary.clobbers = uint16_t(summary.clobbers | clobbered(callee));
    passOn(summary, place, state, callee);
    const size_t arguments = argumentsOf(callee);
    const bool stacked = arguments == kArguments;
    for (size_t k = 0; k < kStackArguments && flow_->leaves(place); ++k)
        if ((frame_->stackArguments >> k & 1) != 0)
            summary.left[k] = join(summary.left[k], stacked ? instantiate(summaries_[callee].left[k], place, state)
                                                            : given(place, state, kArgumentRegisters.size() + k));
    if (callee == kNone && !outside.named) return;  // through a pointer: outside the model
    const int writes = callee == kNone ? outside.writes : 0;
    for (size_t j = 0; j < arguments; ++j) {
        const Value given = this->given(place, state, j);
        if (given.addresses() > 0) {
            Judged judged;
            judged.function = function_;
            judged.section = sectionOf(place);
            judged.instruction = (*flow_)[place].instruction;
            judged.reg = j < kArgumentRegisters.size() ? kArgumentRegisters[j] : kNoRegister;
            judged.displacement = 0;
            judged.value = given;
            judged.callee = callee;
            judged.argument = int(j);
            judged.writes = (writes >> j & 1) != 0;
            judged.called = callee != kNone ? to.function : kNone;
            judged.symbol = to.symbol;
            if (j >= kArgumentRegisters.size())
                judged.stackAt = 8 * int64_t(j - kArgumentRegisters.size()) + (i.flow == Flow::kCall ? 0 : 8);
            judged_.push_back(judged);
            // What it writes through the argument lands where the argument points.
            if (callee != kNone)
                for (size_t k = 0; k < given.count; ++k) graph_.storeThrough(refs_[given.refs[k]].node, graph_.written(callee, j));
        }
        // The function's own arguments passed on: what the callee writes through them, at the
        // same offsets where passed as they are.
        for (size_t argument = 0; argument < kArguments && ((given.entries | given.derived) & inputBits()) != 0; ++argument) {
            if (((given.entries | given.derived) >> inputOf(argument) & 1) == 0) continue;
            if (callee != kNone) {
                passed_.push_back({function_, size_t(argument), callee, j});
                const Effects& theirs = summaries_[callee];
                const bool exact = given.callers(inputOf(argument));
                if (theirs.walked) {
                    summary.written[size_t(argument)] =
                        join(summary.written[size_t(argument)], instantiate(theirs.written[j], place, state));
                    for (const WrittenAt& at : theirs.writtenAt)
                        if (at.argument == j)
                            writeThrough(summary, argument, exact, at.offset, at.bytes, instantiate(at.value, place, state));
                } else
                    summary.written[size_t(argument)] =
                        with(summary.written[size_t(argument)], intern(graph_.written(callee, j), place));
            } else if ((writes >> j & 1) != 0) {
                summary.writes = uint16_t(summary.writes | 1u << argument);
                summary.written[size_t(argument)] = join(summary.written[size_t(argument)], Value::other());
            }
        }
    }
    // A tail call returns what the callee returns.
    if (flow_->leaves(place) && callee != kNone) {
        const Effects& theirs = summaries_[callee];
        summary.returned = join(summary.returned, theirs.walked ? instantiate(theirs.returned, place, state)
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
void ValueWalk::Walk::passOn(Effects& summary, size_t place, const State& state, size_t callee) {
    const Effects* theirs = callee != kNone && summaries_[callee].walked ? &summaries_[callee] : nullptr;
    const size_t arguments = argumentsOf(callee);
    for (size_t j = 0; j < arguments; ++j) {
        const Value given = this->given(place, state, j);
        const bool keeps = callee != kNone && (theirs == nullptr || (theirs->keeps >> j & 1) != 0);
        const bool keepsMoved = theirs == nullptr || (theirs->keepsMoved >> j & 1) != 0;
        const bool writesLoaded = theirs != nullptr && (theirs->writesLoaded >> j & 1) != 0;
        for (size_t argument = 0; argument < kArguments && (keeps || writesLoaded) &&
                                  ((given.entries | given.derived) & inputBits()) != 0;
             ++argument) {
            if (((given.entries | given.derived) >> inputOf(argument) & 1) == 0) continue;
            const uint16_t mine = uint16_t(1u << argument);
            if (keeps) summary.keeps |= mine;
            if (keeps && (keepsMoved || !given.callers(inputOf(argument)))) summary.keepsMoved |= mine;
            if (writesLoaded) summary.writesLoaded |= mine;
        }
        // A pointer it loaded, given in a register: what the callee writes through it is written
        // through what the function loaded.
        if (theirs == nullptr || j >= kArgumentRegisters.size() || (state.loaded >> kArgumentRegisters[j] & 1) == 0 ||
            (theirs->written[j].plain() && theirs->writtenAt.empty()))
            continue;
        const bool exact = loadedAsIs(state, kArgumentRegisters[j]);
        if (!theirs->written[j].plain())
            writeThrough(summary, kThroughLoaded, false, 0, 0, instantiate(theirs->written[j], place, state));
        for (const WrittenAt& at : theirs->writtenAt)
            if (at.argument == j && !at.value.plain())
                writeThrough(summary, kThroughLoaded, exact, at.offset, at.bytes, instantiate(at.value, place, state));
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
        writeThrough(summary, kThroughLoaded, false, 0, 0, instantiate(theirs->written[kThroughLoaded], place, state));
    for (const WrittenAt& at : theirs->writtenLoadedAt)
        writeThrough(summary, kThroughLoaded, true, at.offset, at.bytes, instantiate(at.value, place, state));
}

// "a store into read-only .rodata (kzR+0x8) through %rax, which kzF+0x0 (lea (%rip), %rax)
// loaded, at kzF+0x7 (mov %rdx, 0x8(%rax))"; where it may reach several places, each of the
// first kNamedPlaces with the address that may be it ("..., or into read-only
// .rodata (kzS), which kzF+0x9 (...) loaded"), and how many more.
std::string ValueWalk::Walk::storeText(const Judged& judged, const std::vector<std::pair<const Ref*, Node>>& places) const {
    const Instruction& store = code_.instructions(judged.section)[judged.instruction];
    // Chosen on one path of those that joined: another holds another value.
    const bool joined = (judged.value.flags & Value::kChosen) != 0;
    const std::string how = judged.argument < 0 ? ""
                            : " by a call of " + (judged.called != kNone ? code_.name(code_.functions()[judged.called])
                                                                           : demangled(object_.symbols[judged.symbol].name));
    // (A stack argument by its slot at the call: "the stack argument at 0x8(%rsp)".)
    const std::string through = judged.reg != kNoRegister ? registerName(judged.reg)
                                : "the stack argument at " + (judged.stackAt == 0 ? "" : hexadecimal(uint64_t(judged.stackAt))) +
                                      "(%rsp)";
    std::string text;
    const Ref* before = nullptr;
    // (A place named once: points of one object anywhere in it, or of objects beside it, name it alike.)
    std::vector<std::string> shown;
    for (size_t k = 0; k < std::min(places.size(), kNamedPlaces); ++k) {
        const auto& [held, constant] = places[k];
        const int64_t displacement = constant == held->node ? judged.displacement : 0;
        const Ref& ref = graph_.kind(held->node) == AddressGraph::Kind::kJoined ? taking(judged.function, constant, *held) : *held;
        const std::string place = graph_.named(constant, displacement);
        if (std::find(shown.begin(), shown.end(), place) != shown.end() && before != nullptr && *before == ref) continue;
        shown.push_back(place);
        // (Named once where the same place loaded the next.)
        const std::string loaded =
            before != nullptr && *before == ref
                ? ""
                : ", which " + code_.located(ref.section, code_.instructions(ref.section)[ref.instruction]) + " loaded";
        before = &ref;
        text += text.empty() ? "a store into " + place + how + " through " + through + loaded +
                                   (joined ? " on one path (another path gives another value)" : "")
                             : ", or into " + place + loaded;
    }
    if (places.size() > kNamedPlaces)
        text += ", or into " + grouped(places.size() - kNamedPlaces) + " more places of code or constants";
    return text + ", at " + code_.located(judged.section, store);
}

// What a joined set holds is named where the function took it: the first of its refs that
// may be the constant (the point, or a read that gives it); `held` where none is.
const Ref& ValueWalk::Walk::taking(size_t function, Node constant, const Ref& held) const {
    if (function < functionRefs_.size())
        for (uint32_t id = functionRefs_[function].first; id < functionRefs_[function].second; ++id)
            if (graph_.kind(refs_[id].node) != AddressGraph::Kind::kJoined && graph_.mayBe(refs_[id].node, constant))
                return refs_[id];
    return held;
}

// Each callee-saved register as the caller left it, where the flow leaves the function.
void ValueWalk::Walk::judgeLeaving(size_t place, const State& state) {
    for (size_t c = 0; c < kCalleeSaved.size(); ++c) {
        const int reg = kCalleeSaved[c];
        const Value& value = state.registers[size_t(reg)];
        if (value.callers(reg) || (place == frame_->leaving && (frame_->unrestored >> reg & 1) != 0)) continue;
        const uint32_t others = value.entries & ~(1u << reg);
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

ValueWalk::ValueWalk(Context& context, const StackFigures& figures, const FunctionFlows& flows)
    : walk_(new Walk(context, figures, flows)) {}
ValueWalk::~ValueWalk() = default;

void ValueWalk::judge(size_t n, const std::function<std::string()>& name, const Frame& frame) {
    walk_->judge(n, name, frame);
}

void ValueWalk::unwalked(size_t n) { walk_->unwalked(n); }

uint16_t ValueWalk::clobbers(size_t n) const { return walk_->clobbered(n); }

void ValueWalk::finish() { walk_->finish(); }

}  // namespace objcheck
