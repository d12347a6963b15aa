// Where a branch goes to the walks of a function with its parts, and which functions return. The
// compiler writes nothing after a call of a function that does not return, or another path's code,
// reached at its own depth: the walks end the flow there. The object's functions are found from
// their code, as a fixed point over the calls: each instruction is read once, a path waiting at a
// call of a function not yet found to return until it is.
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {
std::vector<uint8_t> findReturning(const Context& context, const StackFigures& figures);
std::vector<FlowPlaces::Located> findTaken(const Context& context);
}  // namespace

Destination destinationOf(const Context& context, const StackFigures& figures, size_t owner,
                          const Instruction& branch) {
    Destination to;
    if (!branch.branches()) return to;
    const Target* target = context.code.target(branch);
    if (target == nullptr) {
        to.kind = Destination::kPointer;
        return to;
    }
    if (target->where == Target::kElsewhere) {
        to.kind = Destination::kOutside;
        to.symbol = target->symbol;
        return to;
    }
    if (target->instruction == Target::kNoInstruction) return to;
    const Code& code = context.code;
    const Function* there = code.functionAt(target->section, target->offset);
    to.kind = Destination::kIntoBody;
    if (there == nullptr) return to;
    to.function = size_t(there - code.functions().data());
    // A function's start, unless it is a part of another (a cold part is entered by jumps only).
    const bool start = target->offset == there->start && figures.functions[to.function].owner == to.function;
    if (branch.flow != Flow::kCall && figures.functions[to.function].owner == owner) {
        to.kind = Destination::kWithin;
        to.section = target->section;
        to.instruction = target->instruction;
    } else if (start) {
        to.kind = Destination::kFunction;
    }
    return to;
}

bool isReturn(const Context& context, const Instruction& instruction) {
    if (instruction.flow == Flow::kReturn) return true;
    const Target* target = instruction.flow == Flow::kJump ? context.code.target(instruction) : nullptr;
    return target != nullptr && target->where == Target::kElsewhere && target->symbol != 0 &&
           context.object.symbols[target->symbol].undefined() && context.object.symbols[target->symbol].name == kReturnThunk;
}

bool isIndirectThunk(const Context& context, const Instruction& branch) {
    const Target* target = context.code.target(branch);
    if (target == nullptr || target->where != Target::kElsewhere || target->symbol == 0) return false;
    const Symbol& symbol = context.object.symbols[target->symbol];
    if (!symbol.undefined() || symbol.name == kReturnThunk) return false;
    for (size_t i = 0; i < kAllowedUndefinedCount; ++i)
        if (kAllowedUndefined[i].what == Outside::kBranchThunk && symbol.name == kAllowedUndefined[i].name) return true;
    return false;
}

FunctionFlows::FunctionFlows(const Context& context, const StackFigures& figures)
    : taken_(findTaken(context)), returning_(findReturning(context, figures)) {
    const std::vector<Function>& all = context.code.functions();
    flowOf_.assign(all.size(), kNone);
    for (size_t f = 0; f < all.size(); ++f)
        if (figures.functions[f].owner == f) {
            flowOf_[f] = functions_.size();
            functions_.push_back({f});
        }
    for (size_t f = 0; f < all.size(); ++f) {
        const size_t owner = figures.functions[f].owner;
        if (owner == f) continue;
        flowOf_[f] = flowOf_[owner];
        functions_[flowOf_[f]].push_back(f);
    }
    // The addresses taken within each function's parts: where its jumps through pointers go.
    std::vector<std::vector<FlowPlaces::Located>> labels(functions_.size());
    for (const FlowPlaces::Located& at : taken_) {
        const uint64_t offset = context.code.instructions(at.first)[at.second].offset;
        const Function* holder = context.code.functionAt(at.first, offset);
        if (holder != nullptr) labels[flowOf_[size_t(holder - all.data())]].push_back(at);
    }
    flows_.reserve(functions_.size());
    for (size_t n = 0; n < functions_.size(); ++n) {
        const std::vector<size_t>& parts = functions_[n];
        std::vector<const Function*> code;
        for (size_t part : parts) code.push_back(&all[part]);
        const FlowPlaces::Branches branches = [&](const Instruction& branch) {
            const Destination to = destinationOf(context, figures, parts.front(), branch);
            FlowPlaces::Branching branching;
            branching.comesBack = comesBack(context, returning_, to);
            branching.leaves =
                to.kind == Destination::kFunction || to.kind == Destination::kOutside || to.kind == Destination::kPointer;
            branching.indirect =
                branch.flow == Flow::kJump && (to.kind == Destination::kPointer || isIndirectThunk(context, branch));
            return branching;
        };
        FlowPlaces flow(context.code, code, branches, labels[n]);
        const uint64_t ways = uint64_t(flow.indirectJumps()) * flow.labels().size();
        if (ways <= kFollowedInstructions) {
            flows_.push_back(std::move(flow));
            continue;
        }
        // Named, and followed with its jumps through pointers leaving it (the object is refused).
        context.findings.add(Kind::kStackPointer,
                             "the stack pointer not followed in " + stackName(context, figures, parts.front()) + " (" +
                                 grouped(flow.indirectJumps()) + " jumps through pointers, each to any of " +
                                 grouped(flow.labels().size()) + " labels whose addresses are taken: " + grouped(ways) +
                                 " ways, above the " + grouped(kFollowedInstructions) + " a function may hold)");
        flows_.emplace_back(context.code, code, branches);
    }
}

bool comesBack(const Context& context, const std::vector<uint8_t>& returning, const Destination& to) {
    if (to.kind == Destination::kFunction) return returning[to.function] != 0;
    if (to.kind != Destination::kOutside || to.symbol == 0) return true;
    const Symbol& symbol = context.object.symbols[to.symbol];
    if (!symbol.undefined()) return true;
    for (size_t i = 0; i < kNeverReturningCount; ++i)
        if (symbol.name == kNeverReturning[i]) return false;
    return true;
}

namespace {

// The instructions whose addresses the object takes (FunctionFlows::taken()).
std::vector<FlowPlaces::Located> findTaken(const Context& context) {
    const Object& object = context.object;
    const Code& code = context.code;
    std::vector<FlowPlaces::Located> taken;
    auto take = [&](size_t section, uint64_t offset) {
        const Instruction* there = code.startingAt(section, offset);
        if (there != nullptr) taken.emplace_back(section, code.indexOf(section, *there));
    };
    for (const Section& section : object.sections) {
        if (section.loaded()) {
            const std::vector<Relocation>& relocations = object.relocations[section.index];
            for (size_t r = 0; r < relocations.size(); ++r) {
                const Relocation& relocation = relocations[r];
                const Symbol& symbol = object.symbols[relocation.symbol];
                if (relocation.symbol == 0 || !symbol.inSection() || !object.sections[symbol.section].executable())
                    continue;
                const Instruction* holder = code.holderOf(section.index, r);
                if (section.executable() &&
                    (holder == nullptr || !holder->valid() || holder->guessed ||
                     (code.target(*holder) != nullptr && relocation.offset == holder->offset + holder->branch.offset)))
                    continue;
                take(symbol.section, code.landing(relocation, holder));
            }
        }
        if (!section.executable()) continue;
        for (const Instruction& i : code.instructions(section.index)) {
            const Operation& op = i.operation;
            if (!i.valid() || i.guessed || op.kind != Operation::kAdd || op.from != kInstructionPointer ||
                code.relocationAt(section.index, i, i.displacement) != nullptr)
                continue;
            take(section.index, i.end() + uint64_t(int64_t(i.displacementValue)));
        }
    }
    return taken;
}

// Whether each function of Code::functions() returns (a part as the function it is a part of):
// whether a path from its start reaches a return, or a tail call of a function that returns, past
// the calls of functions that return.
std::vector<uint8_t> findReturning(const Context& context, const StackFigures& figures) {
    const Code& code = context.code;
    const std::vector<Function>& functions = code.functions();
    std::vector<uint8_t> returning(functions.size(), 0);
    // An instruction to read: its function and its index in its section.
    struct Place {
        size_t function, instruction;
    };
    // What waits for a function to return: the instruction after a call of it, or (kNone) the
    // return of the function that jumps to it.
    struct Waiting {
        size_t function, instruction;
    };
    std::vector<std::vector<Waiting>> waiting(functions.size());
    std::vector<std::vector<uint8_t>> read(context.object.sections.size());
    std::vector<Place> toRead;
    std::vector<size_t> returned;  // found to return, their waiting not yet woken

    auto reach = [&](size_t function, size_t instruction) {
        std::vector<uint8_t>& seen = read[functions[function].section];
        if (seen.empty()) seen.assign(code.instructions(functions[function].section).size(), 0);
        if (seen[instruction] != 0) return;
        seen[instruction] = 1;
        toRead.push_back({function, instruction});
    };
    auto found = [&](size_t owner) {
        if (returning[owner] != 0) return;
        returning[owner] = 1;
        returned.push_back(owner);
    };
    for (size_t f = 0; f < functions.size(); ++f) {
        if (figures.functions[f].owner != f) continue;
        // Without code, nothing says that it does not return.
        if (functions[f].first == functions[f].last)
            found(f);
        else
            reach(f, functions[f].first);
    }
    while (!toRead.empty() || !returned.empty()) {
        if (toRead.empty()) {
            const size_t owner = returned.back();
            returned.pop_back();
            for (const Waiting& w : waiting[owner]) {
                if (w.instruction == kNone)
                    found(w.function);
                else
                    reach(w.function, w.instruction);
            }
            waiting[owner].clear();
            continue;
        }
        const Place place = toRead.back();
        toRead.pop_back();
        const Function& function = functions[place.function];
        const Instruction& i = code.instructions(function.section)[place.instruction];
        const size_t owner = figures.functions[place.function].owner;
        const size_t next = place.instruction + 1 < function.last ? place.instruction + 1 : kNone;
        if (!i.valid() || i.flow == Flow::kStop) continue;
        if (i.flow == Flow::kReturn) {
            found(owner);
            continue;
        }
        const Destination to = destinationOf(context, figures, owner, i);
        if (i.flow == Flow::kCall) {
            if (next == kNone) continue;
            if (to.kind == Destination::kFunction && returning[to.function] == 0)
                waiting[to.function].push_back({place.function, next});
            else if (comesBack(context, returning, to))
                reach(place.function, next);
            continue;
        }
        if (i.flow == Flow::kJump || i.flow == Flow::kConditional) {
            if (to.kind == Destination::kWithin)
                reach(to.function, to.instruction);
            else if (to.kind == Destination::kFunction && returning[to.function] == 0)
                waiting[to.function].push_back({owner, kNone});
            else if (to.kind != Destination::kNowhere && comesBack(context, returning, to))
                found(owner);
            if (i.flow == Flow::kJump) continue;
        }
        if (next != kNone) reach(place.function, next);
    }
    for (size_t f = 0; f < functions.size(); ++f) returning[f] = returning[figures.functions[f].owner];
    return returning;
}

}  // namespace

}  // namespace objcheck
