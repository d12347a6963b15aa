// What each function does with the stack pointer, followed along its code (its cold parts with it):
// how far the stack goes below where the function was entered against the compiler's figure of its
// frame, and every place %rsp is set from, or memory is touched below it, behind the compiler's
// back. Kernel code has no red zone: an interrupt runs on the stack just below %rsp.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/flow.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

// How often a place may be reached deeper than before: more, and the stack goes down on each turn of
// a loop through it. (Code the compiler wrote reaches each place at one depth; a deeper branch to a
// place after a call that does not return reaches it once or twice more.)
constexpr uint8_t kDeeperArrivals = 8;

// An address on the stack: `offset` bytes below the base of its epoch (the place the function was
// entered, at its return address, or where a realignment left the stack pointer), and up to
// `extra` bytes further down where it was rounded down (an and with a mask).
struct StackValue {
    uint32_t epoch = 0;
    int64_t offset = 0;
    int64_t extra = 0;
    bool operator==(const StackValue& other) const {
        return epoch == other.epoch && offset == other.offset && extra == other.extra;
    }
    bool operator!=(const StackValue& other) const { return !(*this == other); }
};

// How far below the function's entry an epoch's base lies, at least and at most.
struct Epoch {
    int64_t lowest = 0, highest = 0;
};

// A stack slot known to hold a copy of the stack pointer (a register pushed or stored there).
struct Slot {
    StackValue address, value;
};

struct State {
    bool stackKnown = true;  // false once %rsp was set from something else: its stack is not this one
    StackValue stack;
    std::array<std::optional<StackValue>, 16> registers;
    std::vector<Slot> slots;
    // Under clang's figures: the stack arguments of calls still on the stack, and the pushes since
    // the last call that may be the next call's (with the deepest they took, counted unless a call
    // takes them).
    int64_t arguments = 0, pending = 0, pendingDeepest = 0;
    size_t pendingBy = 0;
};

// What a function does first of each kind, and the deepest it takes the stack: the places that do
// it (kNone: none), shown once the walk is done.
struct Notes {
    size_t below = kNone, copyBelow = kNone, set = kNone, up = kNone, loop = kNone, trampoline = kNone;
    int64_t deepest = 0;
    size_t deepestBy = kNone;
    int64_t upBy = 0;
};

void note(size_t& first, size_t place) {
    if (first == kNone) first = place;
}

// The bytes of an indirect jump through a register (jmp *%rax ... jmp *%r15), which GCC writes into
// the frame as the end of a nested function's trampoline (49 ff e3: jmp *%r11).
bool holdsIndirectJump(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i + 3 <= size; ++i)
        if ((bytes[i] == 0x41 || bytes[i] == 0x49) && bytes[i + 1] == 0xff && bytes[i + 2] >= 0xe0 && bytes[i + 2] <= 0xe7)
            return true;
    return false;
}

class StackWalk {
public:
    StackWalk(Context& context, const StackFigures& figures) : context_(context), figures_(figures) {}

    // Follows a function with its parts (their indices into Code::functions(), the function first)
    // and reports what it finds.
    void judge(const std::vector<size_t>& parts);

private:
    int64_t lowest(const StackValue& v) const { return epochs_[v.epoch].lowest + v.offset; }
    int64_t highest(const StackValue& v) const { return epochs_[v.epoch].highest + v.offset + v.extra; }
    // Whether an address may lie below the stack pointer: exactly within one epoch, else against
    // the highest the stack pointer can be.
    bool mayBeBelow(const StackValue& address, const StackValue& stack) const {
        if (address.epoch == stack.epoch) return address.offset + address.extra > stack.offset;
        return highest(address) > lowest(stack);
    }
    uint32_t epochAt(size_t place, int64_t lowestDepth, int64_t highestDepth);
    void setStack(State& state, size_t place, const StackValue& value);
    std::optional<StackValue> address(const State& state, const Instruction& instruction, const Access& access) const;
    std::optional<StackValue> slot(const State& state, const std::optional<StackValue>& at) const;
    void store(State& state, const std::optional<StackValue>& at, const std::optional<StackValue>& value) const;
    void prepare();
    void step(size_t place, State& state, Notes* notes);
    bool merge(size_t to, State& into, const State& from, size_t by, bool visited, Notes& notes);
    const Instruction& at(size_t place) const { return flow_->instruction(place); }
    // The instruction at a place, located and shown: "kzScratch+0x4 (sub $0x2000, %rsp)".
    std::string text(size_t place) const { return context_.code.located((*flow_)[place].section, at(place)); }

    Context& context_;
    const StackFigures& figures_;
    const FlowPlaces* flow_ = nullptr;
    // Places whose depth is no stack taken: a push the code pops back at once.
    std::vector<uint8_t> uncounted_;
    std::vector<State> states_;
    std::vector<uint8_t> deeper_;
    std::vector<Epoch> epochs_;
    std::unordered_map<size_t, uint32_t> epochOf_;
};

uint32_t StackWalk::epochAt(size_t place, int64_t lowestDepth, int64_t highestDepth) {
    auto found = epochOf_.find(place);
    if (found == epochOf_.end()) {
        epochs_.push_back({lowestDepth, highestDepth});
        found = epochOf_.emplace(place, uint32_t(epochs_.size() - 1)).first;
    }
    Epoch& epoch = epochs_[found->second];
    epoch.lowest = std::min(epoch.lowest, lowestDepth);
    epoch.highest = std::max(epoch.highest, highestDepth);
    return found->second;
}

// %rsp reset from a copy; one rounded down starts an epoch of its own.
void StackWalk::setStack(State& state, size_t place, const StackValue& value) {
    state.stackKnown = true;
    if (value.extra == 0) {
        state.stack = value;
        return;
    }
    state.stack = {epochAt(place, lowest(value), highest(value)), 0, 0};
}

// The stack address a memory access names: through %rsp or a register holding a copy of it, with
// no index.
std::optional<StackValue> StackWalk::address(const State& state, const Instruction& instruction,
                                             const Access& access) const {
    if (!access.present() || access.has(Access::kIndexed) || access.has(Access::kSegmented)) return std::nullopt;
    std::optional<StackValue> value;
    if (access.base == kStackPointer && state.stackKnown)
        value = state.stack;
    else if (access.base >= 0 && access.base < kRegisters && access.base != kStackPointer)
        value = state.registers[size_t(access.base)];
    if (value && !access.has(Access::kHidden)) value->offset -= instruction.displacementValue;
    return value;
}

std::optional<StackValue> StackWalk::slot(const State& state, const std::optional<StackValue>& at) const {
    if (at && at->extra == 0)
        for (const Slot& s : state.slots)
            if (s.address == *at) return s.value;
    return std::nullopt;
}

void StackWalk::store(State& state, const std::optional<StackValue>& at, const std::optional<StackValue>& value) const {
    if (!at || at->extra != 0) return;
    for (size_t i = 0; i < state.slots.size(); ++i)
        if (state.slots[i].address == *at) {
            state.slots.erase(state.slots.begin() + long(i));
            break;
        }
    if (!value) return;
    if (state.slots.size() >= kRememberedCopies) state.slots.erase(state.slots.begin());
    state.slots.push_back({*at, *value});
}

void StackWalk::prepare() {
    const size_t count = flow_->size();
    uncounted_.assign(count, 0);
    // A push the code pops back at once (pushf; pop %rax) moves a value through the stack: matched
    // as brackets along each run of pushes and pops (the pushes open, with their widths).
    std::vector<std::pair<size_t, int32_t>> open;
    for (size_t p = 0; p < count; ++p) {
        if (!flow_->follows(p)) open.clear();
        const Instruction& i = at(p);
        const Operation& op = i.operation;
        if (op.kind == Operation::kPush) {
            open.push_back({p, op.amount});
        } else if (op.kind == Operation::kPop && !i.writes(kStackPointer) && !open.empty() &&
                   open.back().second == op.amount) {
            uncounted_[open.back().first] = 1;
            open.pop_back();
        } else {
            open.clear();
        }
    }
}

// What one instruction does to the stack pointer and the copies of it; with notes, what it finds.
void StackWalk::step(size_t place, State& state, Notes* notes) {
    const Instruction& i = at(place);
    if (!i.valid()) return;
    const Operation& op = i.operation;
    const State before = state;

    // Memory it touches (a locked add of 0 writes back what it read in one step, as the kernel's
    // own full barrier does below %rsp; with an index the address may well lie above %rsp).
    for (const Access& access : i.accesses) {
        if (notes == nullptr || !access.present() || access.has(Access::kKept)) continue;
        if (access.base == kStackPointer) {
            if (!access.has(Access::kHidden) && !access.has(Access::kIndexed) && i.displacementValue < 0)
                note(notes->below, place);
            continue;
        }
        const std::optional<StackValue> at = address(before, i, access);
        if (at && before.stackKnown && mayBeBelow(*at, before.stack)) note(notes->copyBelow, place);
    }
    // A nested function's trampoline: an indirect jump's bytes stored into the frame, as code.
    const Access& named = i.accesses[0];
    if (notes != nullptr && !i.immediate.empty() && named.present() && !named.has(Access::kHidden) &&
        named.has(Access::kWritten) && address(before, i, named) &&
        holdsIndirectJump(context_.object.sections[(*flow_)[place].section].bytes + i.offset + i.immediate.offset,
                          i.immediate.size))
        note(notes->trampoline, place);

    auto unset = [&] {
        if (notes != nullptr) note(notes->set, place);
        state.stackKnown = false;
    };
    std::optional<StackValue>* registers = state.registers.data();
    // What a register holds (a copy of %rsp, or none).
    auto held = [&](int r) -> std::optional<StackValue> {
        if (r == kStackPointer) return before.stackKnown ? std::optional<StackValue>(before.stack) : std::nullopt;
        return r >= 0 && r < kRegisters ? before.registers[size_t(r)] : std::nullopt;
    };

    if (op.kind == Operation::kPush) {
        std::optional<StackValue> pushed;
        if (op.from >= 0)
            pushed = held(op.from);
        else if (named.present() && !named.has(Access::kHidden))
            pushed = slot(before, address(before, i, named));
        state.stack.offset += op.amount;
        store(state, state.stackKnown ? std::optional<StackValue>(state.stack) : std::nullopt, pushed);
    } else if (op.kind == Operation::kPop) {
        const std::optional<StackValue> popped =
            op.amount == 8 && state.stackKnown ? slot(state, state.stack) : std::nullopt;
        if (i.writes(kStackPointer)) {
            unset();
            return;
        }
        for (int r = 0; r < kRegisters; ++r)
            if (i.writes(r)) registers[r] = r == op.to ? popped : std::nullopt;
        if (named.present() && !named.has(Access::kHidden)) store(state, address(before, i, named), popped);
        state.stack.offset -= op.amount;
    } else if (i.flow == Flow::kCall) {
        for (int r = 0; r < kRegisters; ++r)
            if ((kCallerSaved >> r & 1) != 0) registers[r].reset();
    } else if (op.kind == Operation::kLeave) {
        if (!registers[kFramePointer]) {
            unset();
            return;
        }
        setStack(state, place, *registers[kFramePointer]);
        registers[kFramePointer] = slot(state, state.stack);
        state.stack.offset -= 8;
    } else if (op.kind == Operation::kEnter) {
        const std::optional<StackValue> saved = registers[kFramePointer];
        state.stack.offset += 8;
        store(state, state.stackKnown ? std::optional<StackValue>(state.stack) : std::nullopt, saved);
        if (state.stackKnown) registers[kFramePointer] = state.stack;
        state.stack.offset += op.amount;
    } else if (i.flow != Flow::kReturn) {
        const bool stackWritten = i.writes(kStackPointer);
        // The value the operation's register gets, when it is a copy of %rsp.
        std::optional<StackValue> result;
        bool understood = false;
        switch (op.kind) {
            case Operation::kCopy:
                result = held(op.from);
                understood = true;
                break;
            case Operation::kLoad:
                result = slot(before, address(before, i, named));
                break;
            case Operation::kAdd:
                result = held(op.from);
                if (result) result->offset -= op.amount;
                understood = true;
                break;
            case Operation::kSubtract:
                result = held(op.to);
                if (result) result->offset += op.amount;
                understood = true;
                break;
            case Operation::kAnd:
                if (op.amount < 0 && op.to != kStackPointer) {
                    result = held(op.to);
                    if (result) result->extra += ~int64_t(op.amount);
                }
                break;
            default:
                break;
        }
        if (stackWritten) {
            if (op.to != kStackPointer) {
                unset();
            } else if (op.kind == Operation::kAnd && op.amount < 0) {
                // Realigned: down by at most the mask's low bits above the 8 the stack is aligned
                // to. GCC's figure counts the alignment from its caller's stack pointer, so the
                // registers pushed before it lie within it. clang's counts them, and leaves out the
                // alignment and the frame below it rounded up to the alignment.
                const int64_t slack = ~int64_t(op.amount) & ~int64_t(7);
                const int64_t highestBefore = highest(before.stack);
                const int64_t within =
                    figures_.countsReturn ? std::min({std::max<int64_t>(highestBefore, 0), slack, int64_t(kRealignedSaves)})
                                          : std::min(2 * slack, int64_t(kRealignedSaves));
                if (before.stackKnown)
                    state.stack = {epochAt(place, lowest(before.stack), highestBefore + slack - within), 0, 0};
            } else if (understood && result) {
                setStack(state, place, *result);
            } else if (!(op.kind == Operation::kCopy && op.from == kStackPointer)) {
                unset();
            }
        }
        for (int r = 0; r < kRegisters; ++r)
            if (r != kStackPointer && i.writes(r)) registers[r] = r == op.to && !stackWritten ? result : std::nullopt;

        // A store: a copy saved in the frame, or the slot no longer holds one.
        if (op.kind == Operation::kStore)
            store(state, address(before, i, named), held(op.from));
        else if (named.present() && !named.has(Access::kHidden) && named.has(Access::kWritten))
            store(state, address(before, i, named), std::nullopt);
    }

    // clang's figure leaves out the stack arguments of calls: the pushes before a call (after at most
    // the padding that keeps the call's frame aligned) are its arguments until released (add, pop).
    // Pushes no call takes are counted when their run ends.
    if (!figures_.countsReturn) {
        const bool stackTarget = i.writes(kStackPointer);
        int64_t moved = 0;  // down
        if (op.to == kStackPointer && op.from == kStackPointer)
            moved = op.kind == Operation::kSubtract ? op.amount : op.kind == Operation::kAdd ? -int64_t(op.amount) : 0;
        auto flush = [&] {
            if (notes != nullptr && state.pendingDeepest > notes->deepest) {
                notes->deepest = state.pendingDeepest;
                notes->deepestBy = state.pendingBy;
            }
            state.pending = state.pendingDeepest = 0;
        };
        if (op.kind == Operation::kPush) {
            state.pending += op.amount;
        } else if (moved > 0 && moved <= int64_t(kCallPadding)) {
            state.pending += moved;
        } else if (i.flow == Flow::kCall) {
            state.arguments += state.pending;
            state.pending = state.pendingDeepest = 0;
        } else if (moved < 0 || op.kind == Operation::kPop) {
            if (state.pending == 0) state.arguments -= std::min<int64_t>(state.arguments, moved < 0 ? -moved : op.amount);
            flush();
        } else if (stackTarget || moved > 0 || op.kind == Operation::kLeave || op.kind == Operation::kEnter ||
                   i.flow == Flow::kConditional || i.flow == Flow::kJump || i.flow == Flow::kReturn) {
            flush();
            if (stackTarget && moved == 0) state.arguments = 0;  // reset from a copy: the frame again
        }
    }

    if (notes == nullptr || !state.stackKnown) return;
    if (lowest(state.stack) < 0 && i.flow != Flow::kReturn && notes->up == kNone) {
        notes->up = place;
        notes->upBy = before.stackKnown ? lowest(before.stack) - lowest(state.stack) : -lowest(state.stack);
    }
    if (uncounted_[place]) return;
    int64_t depth = highest(state.stack);
    if (!figures_.countsReturn) {
        if (state.pending > 0 && depth - state.arguments > state.pendingDeepest) {
            state.pendingDeepest = depth - state.arguments;
            state.pendingBy = place;
        }
        depth -= state.arguments + state.pending;
    }
    if (depth > notes->deepest) {
        notes->deepest = depth;
        notes->deepestBy = place;
    }
}

bool StackWalk::merge(size_t to, State& into, const State& from, size_t by, bool visited, Notes& notes) {
    bool changed = false;
    if (into.stackKnown && !from.stackKnown) {
        into.stackKnown = false;
        changed = true;
    } else if (into.stackKnown && from.stackKnown && into.stack != from.stack &&
               highest(from.stack) > highest(into.stack)) {
        // A jump's target takes the most a branch to it took.
        if (visited && ++deeper_[to] > kDeeperArrivals) {
            note(notes.loop, by);
        } else {
            into.stack = from.stack;
            changed = true;
        }
    }
    // (Not followed again for these alone: they only ever grow at a join.)
    into.arguments = std::max(into.arguments, from.arguments);
    into.pending = std::max(into.pending, from.pending);
    if (from.pendingDeepest > into.pendingDeepest) {
        into.pendingDeepest = from.pendingDeepest;
        into.pendingBy = from.pendingBy;
    }
    for (size_t r = 0; r < into.registers.size(); ++r)
        if (into.registers[r] && (!from.registers[r] || *from.registers[r] != *into.registers[r])) {
            into.registers[r].reset();
            changed = true;
        }
    for (size_t i = into.slots.size(); i-- > 0;) {
        const std::optional<StackValue> other = slot(from, into.slots[i].address);
        if (!other || *other != into.slots[i].value) {
            into.slots.erase(into.slots.begin() + long(i));
            changed = true;
        }
    }
    return changed;
}

void StackWalk::judge(const std::vector<size_t>& parts) {
    const std::string name = stackName(context_, figures_, parts.front());
    uint64_t instructions = 0;
    for (size_t part : parts) {
        const Function& function = context_.code.functions()[part];
        instructions += function.last - function.first;
    }
    if (instructions > kFollowedInstructions) {
        context_.findings.add(Kind::kStackPointer, "the stack pointer not followed in " + name + " (" +
                                                       grouped(instructions) + " instructions, above the " +
                                                       grouped(kFollowedInstructions) + " a function may hold)");
        return;
    }
    std::vector<const Function*> functions;
    for (size_t part : parts) functions.push_back(&context_.code.functions()[part]);
    const FlowPlaces flow(context_.code, functions);
    flow_ = &flow;
    prepare();
    deeper_.assign(flow.size(), 0);
    epochs_.assign(1, Epoch{});
    epochOf_.clear();
    Notes notes;
    walkFlow(
        flow, states_, [&](size_t place, State& state, bool noting) { step(place, state, noting ? &notes : nullptr); },
        [&](size_t to, State& into, const State& from, size_t by, bool visited) {
            return merge(to, into, from, by, visited, notes);
        });

    const size_t owner = parts.front();
    Findings& findings = context_.findings;
    if (notes.set != kNone)
        findings.add(Kind::kStackPointer, "the stack pointer set from other than itself or a copy of it in " + name + ": " + text(notes.set));
    if (notes.below != kNone)
        findings.add(Kind::kStackPointer, "an access below the stack pointer in " + name + ", where an interrupt writes: " + text(notes.below));
    if (notes.copyBelow != kNone)
        findings.add(Kind::kStackPointer, "an access below the stack pointer through a copy of it in " + name +
                                              ", where an interrupt writes: " + text(notes.copyBelow));
    if (notes.loop != kNone)
        findings.add(Kind::kStackPointer, "the stack moved down on each turn of a loop in " + name + ": " + text(notes.loop));
    if (notes.up != kNone)
        findings.add(Kind::kStackPointer, "the stack moved " + grouped(uint64_t(std::max<int64_t>(notes.upBy, 0))) +
                                              " bytes up in " + name + ", above its return address: " + text(notes.up));
    if (notes.trampoline != kNone)
        findings.add(Kind::kFrame, "a nested function's trampoline written into the frame of " + name +
                                       ", though the kernel's stack is not executable: " + text(notes.trampoline));
    // Without figures (named by the frame check) the depth is not judged; nor after a loop that
    // takes more on each turn, which reached it.
    if (!figures_.missing.empty() || notes.deepestBy == kNone || notes.loop != kNone) return;
    const StackFigures::OfFunction& of = figures_.functions[owner];
    const uint64_t counted = figures_.countsReturn ? 8 : 0;
    const uint64_t room = of.known && of.figure.bytes > counted ? of.figure.bytes - counted : 0;
    if (uint64_t(notes.deepest) <= room) return;
    findings.add(Kind::kStackPointer,
                 "the stack moved " + grouped(uint64_t(notes.deepest)) + " bytes down in " + name +
                     (of.known ? ", beyond its frame of " + grouped(of.figure.bytes) + " bytes"
                               : ", which has no stack usage figure") +
                     ": " + text(notes.deepestBy));
}

}  // namespace

void checkStackPointer(Context& context, const StackFigures& figures) {
    const std::vector<Function>& functions = context.code.functions();
    std::vector<std::vector<size_t>> parts(functions.size());
    for (size_t f = 0; f < functions.size(); ++f) parts[figures.functions[f].owner].push_back(f);
    StackWalk walk(context, figures);
    for (size_t f = 0; f < functions.size(); ++f)
        if (figures.functions[f].owner == f) walk.judge(parts[f]);
}

}  // namespace objcheck
