// What each function does with the stack pointer, followed along its code (its cold parts with it):
// how far the stack goes below where the function was entered against the compiler's figure of its
// frame, and every place %rsp is set from, or memory is touched below it, behind the compiler's
// back. Kernel code has no red zone: an interrupt runs on the stack just below %rsp.
#include <algorithm>
#include <array>
#include <optional>
#include <queue>
#include <unordered_map>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

constexpr int kStackPointer = ZYDIS_REGISTER_RSP - ZYDIS_REGISTER_RAX;
constexpr int kFramePointer = ZYDIS_REGISTER_RBP - ZYDIS_REGISTER_RAX;
// The registers a callee may change (the x86-64 calling convention's caller-saved ones).
constexpr ZydisRegister kCallerSaved[] = {ZYDIS_REGISTER_RAX, ZYDIS_REGISTER_RCX, ZYDIS_REGISTER_RDX,
                                          ZYDIS_REGISTER_RSI, ZYDIS_REGISTER_RDI, ZYDIS_REGISTER_R8,
                                          ZYDIS_REGISTER_R9,  ZYDIS_REGISTER_R10, ZYDIS_REGISTER_R11};
// How often a place may be reached deeper than before: more, and the stack goes down on each turn of
// a loop through it. (Code the compiler wrote reaches each place at one depth; a deeper branch to a
// place after a call that does not return reaches it once or twice more.)
constexpr uint8_t kDeeperArrivals = 8;

// The general-purpose register a register is part of (0: %rax ... 15: %r15), -1 for any other.
int wholeRegister(ZydisRegister reg) {
    const ZydisRegister whole = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
    return whole >= ZYDIS_REGISTER_RAX && whole <= ZYDIS_REGISTER_R15 ? int(whole - ZYDIS_REGISTER_RAX) : -1;
}
// The register's 64-bit form itself (a copy survives only a 64-bit move).
int fullRegister(ZydisRegister reg) {
    return reg >= ZYDIS_REGISTER_RAX && reg <= ZYDIS_REGISTER_R15 ? int(reg - ZYDIS_REGISTER_RAX) : -1;
}

// A register operand the instruction names (not one it uses unnamed) that is %rsp or a part of it.
bool namesStackPointer(const ZydisDecodedOperand& operand) {
    return operand.type == ZYDIS_OPERAND_TYPE_REGISTER && operand.visibility != ZYDIS_OPERAND_VISIBILITY_HIDDEN &&
           wholeRegister(operand.reg.value) == kStackPointer;
}

bool isPush(ZydisMnemonic m) {
    return m == ZYDIS_MNEMONIC_PUSH || m == ZYDIS_MNEMONIC_PUSHF || m == ZYDIS_MNEMONIC_PUSHFD || m == ZYDIS_MNEMONIC_PUSHFQ;
}
bool isPop(ZydisMnemonic m) {
    return m == ZYDIS_MNEMONIC_POP || m == ZYDIS_MNEMONIC_POPF || m == ZYDIS_MNEMONIC_POPFD || m == ZYDIS_MNEMONIC_POPFQ;
}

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
    bool reached = false, visited = false;
    // The walk that reached it: from the function's entry, or afresh from code no branch reaches.
    uint32_t walk = 0;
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

// What a function does first of each kind, and the deepest it takes the stack.
struct Notes {
    std::string below, copyBelow, set, up, loop, trampoline;
    int64_t deepest = 0;
    std::string deepestBy;
    int64_t upBy = 0;
};

void note(std::string& first, const std::string& text) {
    if (first.empty()) first = text;
}

// The bytes of an indirect jump through a register (jmp *%rax ... jmp *%r15), which GCC writes into
// the frame as the end of a nested function's trampoline (49 ff e3: jmp *%r11).
bool holdsIndirectJump(uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i + 3 <= bytes; ++i) {
        const uint8_t rex = uint8_t(value >> (8 * i)), opcode = uint8_t(value >> (8 * i + 8)),
                      modrm = uint8_t(value >> (8 * i + 16));
        if ((rex == 0x41 || rex == 0x49) && opcode == 0xff && modrm >= 0xe0 && modrm <= 0xe7) return true;
    }
    return false;
}

class StackWalk {
public:
    StackWalk(Context& context, const StackFigures& figures) : context_(context), figures_(figures) {}

    // Follows a function with its parts (their indices into Code::functions(), the function first)
    // and reports what it finds.
    void judge(const std::vector<size_t>& parts);

private:
    struct Place {
        size_t section, instruction, part;
    };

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
    std::optional<StackValue> address(const State& state, const ZydisDecodedOperand& operand) const;
    std::optional<StackValue> slot(const State& state, const std::optional<StackValue>& at) const;
    void store(State& state, const std::optional<StackValue>& at, const std::optional<StackValue>& value) const;
    size_t placeOf(const Target& target) const;
    void prepare(const std::vector<size_t>& parts);
    void step(size_t place, State& state, Notes* notes);
    void merge(size_t to, const State& from, size_t by, Notes& notes);
    std::string text(size_t place) const {
        return context_.code.text(places_[place].section, context_.code.instructions(places_[place].section)[places_[place].instruction]);
    }

    Context& context_;
    const StackFigures& figures_;
    std::vector<const Function*> parts_;
    std::vector<size_t> partBegin_;
    std::vector<Place> places_;
    // Each place is decoded again when it is walked, as a decoding is a kilobyte.
    Decoded decoded_;
    std::vector<std::array<size_t, 2>> next_;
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

// The stack address a memory operand names: through %rsp or a register holding a copy of it, with
// no index.
std::optional<StackValue> StackWalk::address(const State& state, const ZydisDecodedOperand& operand) const {
    if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || operand.mem.index != ZYDIS_REGISTER_NONE ||
        operand.mem.segment == ZYDIS_REGISTER_FS || operand.mem.segment == ZYDIS_REGISTER_GS)
        return std::nullopt;
    const int base = fullRegister(operand.mem.base);
    std::optional<StackValue> value;
    if (base == kStackPointer && state.stackKnown)
        value = state.stack;
    else if (base >= 0 && base != kStackPointer)
        value = state.registers[base];
    if (value) value->offset -= operand.mem.disp.value;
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

size_t StackWalk::placeOf(const Target& target) const {
    if (target.where != Target::kSection) return kNone;
    for (size_t part = 0; part < parts_.size(); ++part) {
        const Function& function = *parts_[part];
        if (function.section != target.section || target.offset < function.start || target.offset >= function.end)
            continue;
        const Instruction* found = context_.code.startingAt(target.section, target.offset);
        if (found == nullptr) return kNone;
        const size_t index = size_t(found - context_.code.instructions(target.section).data());
        if (index < function.first || index >= function.last) return kNone;
        return partBegin_[part] + (index - function.first);
    }
    return kNone;
}

void StackWalk::prepare(const std::vector<size_t>& parts) {
    const Code& code = context_.code;
    parts_.clear();
    partBegin_.clear();
    places_.clear();
    for (size_t part = 0; part < parts.size(); ++part) {
        const Function& function = code.functions()[parts[part]];
        parts_.push_back(&function);
        partBegin_.push_back(places_.size());
        for (size_t i = function.first; i < function.last; ++i) places_.push_back({function.section, i, part});
    }
    const size_t count = places_.size();
    next_.assign(count, {kNone, kNone});
    uncounted_.assign(count, 0);
    // A push the code pops back at once (pushf; pop %rax) moves a value through the stack: matched
    // as brackets along each run of pushes and pops (the pushes open, with their widths).
    std::vector<std::pair<size_t, uint16_t>> open;
    for (size_t p = 0; p < count; ++p) {
        if (p > 0 && places_[p - 1].part != places_[p].part) open.clear();
        const Instruction& i = code.instructions(places_[p].section)[places_[p].instruction];
        if (!code.decode(places_[p].section, i, decoded_)) {
            open.clear();
            continue;
        }
        const ZydisDecodedInstruction& d = decoded_.instruction;
        if (isPush(d.mnemonic)) {
            open.push_back({p, d.operand_width});
        } else if (isPop(d.mnemonic) && !namesStackPointer(decoded_.operands[0]) && !open.empty() &&
                   open.back().second == d.operand_width) {
            uncounted_[open.back().first] = 1;
            open.pop_back();
        } else {
            open.clear();
        }
        const ZydisInstructionCategory category = d.meta.category;
        const bool ends = category == ZYDIS_CATEGORY_RET || category == ZYDIS_CATEGORY_UNCOND_BR ||
                          d.mnemonic == ZYDIS_MNEMONIC_UD2 || d.mnemonic == ZYDIS_MNEMONIC_INT3;
        if (!ends && p + 1 < count && places_[p + 1].part == places_[p].part) next_[p][0] = p + 1;
        if (category == ZYDIS_CATEGORY_COND_BR || category == ZYDIS_CATEGORY_UNCOND_BR)
            next_[p][1] = placeOf(code.branchTarget(places_[p].section, i, decoded_));
    }
}

// A locked read-modify-write that leaves memory as it was: an interrupt between other instructions
// finds its bytes unchanged, whatever stack it took there.
bool unchanging(const ZydisDecodedInstruction& d, const ZydisDecodedOperand* operands) {
    if (!(d.attributes & ZYDIS_ATTRIB_HAS_LOCK) || d.operand_count_visible != 2 ||
        operands[1].type != ZYDIS_OPERAND_TYPE_IMMEDIATE)
        return false;
    const int64_t value = operands[1].imm.value.s;
    switch (d.mnemonic) {
        case ZYDIS_MNEMONIC_ADD:
        case ZYDIS_MNEMONIC_SUB:
        case ZYDIS_MNEMONIC_OR:
        case ZYDIS_MNEMONIC_XOR:
            return value == 0;
        case ZYDIS_MNEMONIC_AND:
            return value == -1;
        default:
            return false;
    }
}

// What one instruction does to the stack pointer and the copies of it; with notes, what it finds.
void StackWalk::step(size_t place, State& state, Notes* notes) {
    const Instruction& i = context_.code.instructions(places_[place].section)[places_[place].instruction];
    if (!context_.code.decode(places_[place].section, i, decoded_)) return;
    const Decoded& decoded = decoded_;
    const ZydisDecodedInstruction& d = decoded.instruction;
    const ZydisDecodedOperand* operands = decoded.operands;
    const ZydisMnemonic mnemonic = d.mnemonic;
    const State before = state;

    // Memory it touches (lea computes an address, a nop reads none, a locked add of 0 writes back
    // what it read in one step, as the kernel's own full barrier does below %rsp; with an index the
    // address may well lie above %rsp).
    for (size_t k = 0; notes != nullptr && k < d.operand_count && mnemonic != ZYDIS_MNEMONIC_NOP && !unchanging(d, operands);
         ++k) {
        const ZydisDecodedOperand& operand = operands[k];
        if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || operand.mem.type != ZYDIS_MEMOP_TYPE_MEM) continue;
        const int base = fullRegister(operand.mem.base);
        if (base == kStackPointer) {
            if (operand.visibility != ZYDIS_OPERAND_VISIBILITY_HIDDEN && operand.mem.index == ZYDIS_REGISTER_NONE &&
                operand.mem.disp.value < 0)
                note(notes->below, text(place));
            continue;
        }
        const std::optional<StackValue> at = address(before, operand);
        if (at && before.stackKnown && mayBeBelow(*at, before.stack)) note(notes->copyBelow, text(place));
    }
    // A nested function's trampoline: an indirect jump's bytes stored into the frame, as code.
    if (notes != nullptr && d.operand_count_visible == 2 && operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY &&
        operands[1].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && address(before, operands[0]) &&
        holdsIndirectJump(operands[1].imm.value.u, operands[0].size / 8))
        note(notes->trampoline, text(place));

    auto unset = [&] {
        if (notes != nullptr) note(notes->set, text(place));
        state.stackKnown = false;
    };
    const int64_t width = d.operand_width / 8;
    std::optional<StackValue>* registers = state.registers.data();

    if (isPush(mnemonic)) {
        std::optional<StackValue> pushed;
        if (mnemonic == ZYDIS_MNEMONIC_PUSH && operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER && width == 8) {
            const int r = fullRegister(operands[0].reg.value);
            if (r == kStackPointer && before.stackKnown) pushed = before.stack;
            if (r >= 0 && r != kStackPointer) pushed = before.registers[r];
        }
        if (mnemonic == ZYDIS_MNEMONIC_PUSH && operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY)
            pushed = slot(before, address(before, operands[0]));
        state.stack.offset += width;
        store(state, state.stackKnown ? std::optional<StackValue>(state.stack) : std::nullopt, pushed);
    } else if (isPop(mnemonic)) {
        const std::optional<StackValue> popped =
            width == 8 && state.stackKnown ? slot(state, state.stack) : std::nullopt;
        if (namesStackPointer(operands[0])) {
            unset();
            return;
        }
        if (operands[0].type == ZYDIS_OPERAND_TYPE_REGISTER && operands[0].visibility != ZYDIS_OPERAND_VISIBILITY_HIDDEN) {
            const int r = wholeRegister(operands[0].reg.value);
            if (r >= 0) registers[r] = fullRegister(operands[0].reg.value) == r ? popped : std::nullopt;
        } else if (operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY &&
                   operands[0].visibility != ZYDIS_OPERAND_VISIBILITY_HIDDEN) {
            store(state, address(before, operands[0]), popped);
        }
        state.stack.offset -= width;
    } else if (d.meta.category == ZYDIS_CATEGORY_CALL) {
        for (ZydisRegister r : kCallerSaved) registers[r - ZYDIS_REGISTER_RAX].reset();
    } else if (mnemonic == ZYDIS_MNEMONIC_LEAVE) {
        if (!registers[kFramePointer]) {
            unset();
            return;
        }
        setStack(state, place, *registers[kFramePointer]);
        registers[kFramePointer] = slot(state, state.stack);
        state.stack.offset -= 8;
    } else if (mnemonic == ZYDIS_MNEMONIC_ENTER) {
        const std::optional<StackValue> saved = registers[kFramePointer];
        state.stack.offset += 8;
        store(state, state.stackKnown ? std::optional<StackValue>(state.stack) : std::nullopt, saved);
        if (state.stackKnown) registers[kFramePointer] = state.stack;
        state.stack.offset += int64_t(operands[0].imm.value.u & 0xffff) + 8 * int64_t(operands[1].imm.value.u & 31);
    } else if (d.meta.category != ZYDIS_CATEGORY_RET) {
        // The registers it writes, and what each then holds.
        bool stackWritten = false;
        std::array<bool, 16> written{};
        for (size_t k = 0; k < d.operand_count; ++k) {
            const ZydisDecodedOperand& operand = operands[k];
            if (operand.type != ZYDIS_OPERAND_TYPE_REGISTER || !(operand.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE))
                continue;
            const int r = wholeRegister(operand.reg.value);
            if (r < 0) continue;
            if (r == kStackPointer) {
                // Instructions that move %rsp without naming it (int, iret, syscall) are another
                // family's to name.
                if (operand.visibility != ZYDIS_OPERAND_VISIBILITY_HIDDEN) stackWritten = true;
            } else {
                written[size_t(r)] = true;
            }
        }
        const ZydisDecodedOperand& target = operands[0];
        const ZydisDecodedOperand& source = operands[1];
        const bool twoOperands = d.operand_count_visible == 2;
        const int targetRegister =
            twoOperands && target.type == ZYDIS_OPERAND_TYPE_REGISTER ? fullRegister(target.reg.value) : -1;
        const bool immediate = twoOperands && source.type == ZYDIS_OPERAND_TYPE_IMMEDIATE;
        const int sourceRegister =
            twoOperands && source.type == ZYDIS_OPERAND_TYPE_REGISTER ? fullRegister(source.reg.value) : -1;
        // What a register holds that the source names (a copy of %rsp, or none).
        auto held = [&](int r) -> std::optional<StackValue> {
            if (r == kStackPointer) return before.stackKnown ? std::optional<StackValue>(before.stack) : std::nullopt;
            return r >= 0 ? before.registers[r] : std::nullopt;
        };
        // The value the target register gets, when it is a copy of %rsp.
        std::optional<StackValue> result;
        bool understood = false;
        if (targetRegister >= 0) {
            if (mnemonic == ZYDIS_MNEMONIC_MOV && sourceRegister >= 0) {
                result = held(sourceRegister);
                understood = true;
            } else if (mnemonic == ZYDIS_MNEMONIC_MOV && source.type == ZYDIS_OPERAND_TYPE_MEMORY) {
                result = slot(before, address(before, source));
            } else if (mnemonic == ZYDIS_MNEMONIC_LEA && source.mem.index == ZYDIS_REGISTER_NONE &&
                       fullRegister(source.mem.base) >= 0) {
                result = held(fullRegister(source.mem.base));
                if (result) result->offset -= source.mem.disp.value;
                understood = true;
            } else if ((mnemonic == ZYDIS_MNEMONIC_ADD || mnemonic == ZYDIS_MNEMONIC_SUB) && immediate) {
                result = held(targetRegister);
                if (result) result->offset += mnemonic == ZYDIS_MNEMONIC_SUB ? source.imm.value.s : -source.imm.value.s;
                understood = true;
            } else if (mnemonic == ZYDIS_MNEMONIC_AND && immediate && source.imm.value.s < 0 &&
                       targetRegister != kStackPointer) {
                result = held(targetRegister);
                if (result) result->extra += ~source.imm.value.s;
            }
        }
        if (stackWritten) {
            if (targetRegister != kStackPointer) {
                unset();
            } else if (mnemonic == ZYDIS_MNEMONIC_AND && immediate && source.imm.value.s < 0) {
                // Realigned: down by at most the mask's low bits above the 8 the stack is aligned
                // to. GCC's figure counts the alignment from its caller's stack pointer, so the
                // registers pushed before it lie within it. clang's counts them, and leaves out the
                // alignment and the frame below it rounded up to the alignment.
                const int64_t slack = ~source.imm.value.s & ~int64_t(7);
                const int64_t highestBefore = highest(before.stack);
                const int64_t within =
                    figures_.countsReturn ? std::min({std::max<int64_t>(highestBefore, 0), slack, int64_t(kRealignedSaves)})
                                          : std::min(2 * slack, int64_t(kRealignedSaves));
                if (before.stackKnown)
                    state.stack = {epochAt(place, lowest(before.stack), highestBefore + slack - within), 0, 0};
            } else if (understood && result) {
                setStack(state, place, *result);
            } else if (!(mnemonic == ZYDIS_MNEMONIC_MOV && sourceRegister == kStackPointer)) {
                unset();
            }
        }
        for (int r = 0; r < 16; ++r)
            if (written[size_t(r)]) registers[r] = r == targetRegister && !stackWritten ? result : std::nullopt;

        // A store: a copy saved in the frame, or the slot no longer holds one.
        if (twoOperands && target.type == ZYDIS_OPERAND_TYPE_MEMORY && (target.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE))
            store(state, address(before, target),
                  mnemonic == ZYDIS_MNEMONIC_MOV && target.size == 64 ? held(sourceRegister) : std::nullopt);
    }

    // clang's figure leaves out the stack arguments of calls: the pushes before a call (after at most
    // the padding that keeps the call's frame aligned) are its arguments until released (add, pop).
    // Pushes no call takes are counted when their run ends.
    if (!figures_.countsReturn) {
        const bool stackTarget = d.operand_count_visible >= 1 && namesStackPointer(operands[0]);
        int64_t moved = 0;  // down
        if (stackTarget && d.operand_count_visible == 2 && operands[1].type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
            (mnemonic == ZYDIS_MNEMONIC_SUB || mnemonic == ZYDIS_MNEMONIC_ADD))
            moved = mnemonic == ZYDIS_MNEMONIC_SUB ? operands[1].imm.value.s : -operands[1].imm.value.s;
        auto flush = [&] {
            if (notes != nullptr && state.pendingDeepest > notes->deepest) {
                notes->deepest = state.pendingDeepest;
                notes->deepestBy = text(state.pendingBy);
            }
            state.pending = state.pendingDeepest = 0;
        };
        if (isPush(mnemonic)) {
            state.pending += width;
        } else if (moved > 0 && moved <= int64_t(kCallPadding)) {
            state.pending += moved;
        } else if (d.meta.category == ZYDIS_CATEGORY_CALL) {
            state.arguments += state.pending;
            state.pending = state.pendingDeepest = 0;
        } else if (moved < 0 || isPop(mnemonic)) {
            if (state.pending == 0) state.arguments -= std::min(state.arguments, moved < 0 ? -moved : width);
            flush();
        } else if (stackTarget || moved > 0 || mnemonic == ZYDIS_MNEMONIC_LEAVE || mnemonic == ZYDIS_MNEMONIC_ENTER ||
                   d.meta.category == ZYDIS_CATEGORY_COND_BR || d.meta.category == ZYDIS_CATEGORY_UNCOND_BR ||
                   d.meta.category == ZYDIS_CATEGORY_RET) {
            flush();
            if (stackTarget && moved == 0) state.arguments = 0;  // reset from a copy: the frame again
        }
    }

    if (notes == nullptr || !state.stackKnown) return;
    if (lowest(state.stack) < 0 && d.meta.category != ZYDIS_CATEGORY_RET && notes->up.empty()) {
        notes->up = text(place);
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
        notes->deepestBy = text(place);
    }
}

void StackWalk::merge(size_t to, const State& from, size_t by, Notes& notes) {
    State& into = states_[to];
    if (!into.reached) {
        into = from;
        into.reached = true;
        into.visited = false;
        return;
    }
    bool changed = false;
    if (into.stackKnown && !from.stackKnown) {
        into.stackKnown = false;
        changed = true;
    } else if (into.stackKnown && from.stackKnown && into.stack != from.stack &&
               highest(from.stack) > highest(into.stack)) {
        // A jump's target takes the most a branch to it took.
        if (into.visited && ++deeper_[to] > kDeeperArrivals) {
            note(notes.loop, text(by));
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
    if (changed && into.visited) into.visited = false;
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
    prepare(parts);
    const size_t count = places_.size();
    states_.assign(count, State{});
    deeper_.assign(count, 0);
    epochs_.assign(1, Epoch{});
    epochOf_.clear();
    Notes notes;
    if (count == 0) return;

    // In the order of the code, so that a place is reached by the branches before it first.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> queue;
    states_[0].reached = true;
    queue.push(0);
    size_t unreached = 0;
    uint32_t walks = 0;
    for (;;) {
        while (!queue.empty()) {
            const size_t p = queue.top();
            queue.pop();
            if (states_[p].visited) continue;
            states_[p].visited = true;
            State out = states_[p];
            step(p, out, &notes);
            for (size_t to : next_[p]) {
                // Code no branch reaches (the padding after a jump) is walked from the code before
                // it, but changes nothing another walk reached: its state there is a guess.
                if (to == kNone || (states_[to].reached && states_[to].walk != states_[p].walk)) continue;
                merge(to, out, p, notes);
                if (!states_[to].visited) queue.push(to);
            }
        }
        // Code no branch reaches: after the code before it, or afresh at a part's start.
        while (unreached < count && states_[unreached].reached) ++unreached;
        if (unreached == count) break;
        State seed;
        if (unreached > 0 && places_[unreached - 1].part == places_[unreached].part) {
            seed = states_[unreached - 1];
            step(unreached - 1, seed, nullptr);
        }
        seed.reached = true;
        seed.visited = false;
        seed.walk = ++walks;
        states_[unreached] = seed;
        queue.push(unreached);
    }

    const size_t owner = parts.front();
    Findings& findings = context_.findings;
    if (!notes.set.empty())
        findings.add(Kind::kStackPointer, "the stack pointer set from other than itself or a copy of it in " + name + " (" + notes.set + ")");
    if (!notes.below.empty())
        findings.add(Kind::kStackPointer, "an access below the stack pointer in " + name + " (" + notes.below + "), where an interrupt writes");
    if (!notes.copyBelow.empty())
        findings.add(Kind::kStackPointer, "an access below the stack pointer through a copy of it in " + name + " (" +
                                              notes.copyBelow + "), where an interrupt writes");
    if (!notes.loop.empty())
        findings.add(Kind::kStackPointer, "the stack moved down on each turn of a loop in " + name + " (" + notes.loop + ")");
    if (!notes.up.empty())
        findings.add(Kind::kStackPointer, "the stack moved " + grouped(uint64_t(std::max<int64_t>(notes.upBy, 0))) +
                                              " bytes up in " + name + ", above its return address (" + notes.up + ")");
    if (!notes.trampoline.empty())
        findings.add(Kind::kFrame, "a nested function's trampoline written into the frame of " + name + " (" +
                                       notes.trampoline + "): the kernel's stack is not executable");
    // Without figures (named by the frame check) the depth is not judged; nor after a loop that
    // takes more on each turn, which reached it.
    if (!figures_.missing.empty() || notes.deepestBy.empty() || !notes.loop.empty()) return;
    const StackFigures::OfFunction& of = figures_.functions[owner];
    const uint64_t counted = figures_.countsReturn ? 8 : 0;
    const uint64_t room = of.known && of.figure.bytes > counted ? of.figure.bytes - counted : 0;
    if (uint64_t(notes.deepest) <= room) return;
    findings.add(Kind::kStackPointer,
                 "the stack moved " + grouped(uint64_t(notes.deepest)) + " bytes down in " + name +
                     (of.known ? ", beyond its frame of " + grouped(of.figure.bytes) + " bytes"
                               : ", which has no stack usage figure") +
                     " (" + notes.deepestBy + ")");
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
